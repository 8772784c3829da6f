/*
 * Creates a uniquely named temporary directory, records what is made through it and deletes
 * exactly that in the destructor. Windows removes only empty directories, so the files go first,
 * then the subdirectories from newest to oldest, then the directory itself. Cleanup results are
 * ignored, while the creating and writing methods return the system error.
 */
#include "os/win32/test_support/win32_scratch_directory.h"

#include <algorithm>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

std::unique_ptr<Win32ScratchDirectory> Win32ScratchDirectory::Create(std::wstring_view stem) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // Zero means failure; a length above MAX_PATH is the size that would have been needed, and the
    // buffer then holds no usable path.
    if (length == 0 || length > MAX_PATH)
        return nullptr;
    const std::wstring base =
        std::wstring(temp) + std::wstring(stem) + L"-" + std::to_wstring(::GetCurrentProcessId());
    // A directory left behind by an earlier run of a process with the same id is not reused.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = base + L"-" + std::to_wstring(attempt) + L"\\";
        if (::CreateDirectoryW(path.c_str(), nullptr))
            return std::unique_ptr<Win32ScratchDirectory>(new Win32ScratchDirectory(path));
        // Only a name clash is worth another number; any other error ends the search.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    return nullptr;
}

Win32ScratchDirectory::~Win32ScratchDirectory() {
    for (const std::wstring& file : files_)
        ::DeleteFileW(file.c_str());
    // Innermost first.
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it)
        ::RemoveDirectoryW(it->c_str());
    ::RemoveDirectoryW(path_.c_str());
}

os::SystemError Win32ScratchDirectory::MakeDirectory(std::wstring_view relativePath) {
    const std::wstring path = path_ + std::wstring(relativePath);
    if (!::CreateDirectoryW(path.c_str(), nullptr))
        return LastErrorOfFailedCall();
    // Recorded only on success, so a directory that already existed is not removed later. Parents
    // must exist first and so precede their children here, which the destructor's reverse walk
    // relies on.
    directories_.push_back(path);
    return os::error::kSuccess;
}

os::SystemError Win32ScratchDirectory::WriteFile(std::wstring_view relativePath,
                                                 std::span<const std::uint8_t> bytes) {
    const std::wstring path = path_ + std::wstring(relativePath);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastErrorOfFailedCall();
    // Recorded before writing, so a partly written file is deleted too; the search keeps a
    // rewritten file from being listed twice.
    if (std::find(files_.begin(), files_.end(), path) == files_.end())
        files_.push_back(path);
    os::SystemError result = os::error::kSuccess;
    std::size_t written = 0;
    while (written < bytes.size() && result == os::error::kSuccess) {
        // Chunks of at most 1 MiB keep the size within a DWORD: 2.5 MiB takes three writes. Empty
        // input skips the loop and leaves an empty file.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        DWORD done = 0;
        // A write that succeeds with zero bytes is treated as an error, or the loop would never
        // end.
        if (!::WriteFile(file, bytes.data() + written, chunk, &done, nullptr))
            result = LastErrorOfFailedCall();
        else if (done == 0)
            result = ERROR_WRITE_FAULT;
        written += done;
    }
    ::CloseHandle(file);
    return result;
}

}  // namespace kelvra::win32
