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
    bool IsFile(std::wstring_view path) const;
    bool IsDirectory(std::wstring_view path) const;

    // "C:\a\b\" and "c:/A/B" name the same directory.
    static std::wstring Normalize(std::wstring_view path);
    // The directory part of a path, with its trailing backslash.
    static std::wstring DirectoryOf(std::wstring_view path);

  private:
    std::map<std::wstring, std::vector<std::uint8_t>> files_;
    std::set<std::wstring> directories_;
};

}  // namespace kelvra::sim
