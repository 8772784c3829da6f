#pragma once
// The virtual machine's disks: Windows paths, without regard to letter case.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::sim {

class VirtualFileSystem {
  public:
    // Stores a file, creating its directories.
    void WriteFile(std::wstring_view path, std::vector<std::uint8_t> bytes);
    void WriteTextFile(std::wstring_view path, std::string_view utf8);
    void MakeDirectory(std::wstring_view path);
    void Remove(std::wstring_view path);
    std::optional<std::vector<std::uint8_t>> ReadFile(std::wstring_view path) const;
    // Which write made the file now at `path`: every write gives a new number, so that a reader
    // may keep what it made of the file until the number changes. None when there is no file.
    std::optional<std::uint64_t> VersionOf(std::wstring_view path) const;
    bool IsFile(std::wstring_view path) const;
    bool IsDirectory(std::wstring_view path) const;

    // "C:\a\b\" and "c:/A/B" name the same directory.
    static std::wstring Normalize(std::wstring_view path);
    // The directory part of a path, with its trailing backslash.
    static std::wstring DirectoryOf(std::wstring_view path);

  private:
    struct File {
        std::vector<std::uint8_t> bytes;
        std::uint64_t version = 0;
    };
    std::map<std::wstring, File> files_;
    std::set<std::wstring> directories_;
    std::uint64_t writes_ = 0;
};

}  // namespace kelvra::sim
