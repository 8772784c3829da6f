#pragma once
// A directory of its own under the user's temporary directory, for test programs that run on the
// real Windows calls: files are written with exactly the bytes given, and the directory goes
// away with everything written into it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"

namespace kelvra::win32 {

class Win32ScratchDirectory {
  public:
    // A new directory "<temp>\<stem>-<process id>-<n>\"; null when none could be created.
    static std::unique_ptr<Win32ScratchDirectory> Create(std::wstring_view stem);
    ~Win32ScratchDirectory();
    Win32ScratchDirectory(const Win32ScratchDirectory&) = delete;
    Win32ScratchDirectory& operator=(const Win32ScratchDirectory&) = delete;

    // The full path, ending with a backslash.
    const std::wstring& path() const { return path_; }
    // Creates a directory below this one; `relativePath` uses backslashes.
    os::SystemError MakeDirectory(std::wstring_view relativePath);
    // Creates or replaces a file below this one.
    os::SystemError WriteFile(std::wstring_view relativePath, std::span<const std::uint8_t> bytes);

  private:
    explicit Win32ScratchDirectory(std::wstring path) : path_(std::move(path)) {}

    std::wstring path_;
    // Everything created below the directory, in the order it was created.
    std::vector<std::wstring> files_;
    std::vector<std::wstring> directories_;
};

}  // namespace kelvra::win32
