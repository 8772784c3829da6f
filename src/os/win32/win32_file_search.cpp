/*
 * Reads a path's attributes from its directory entry through a search that is closed again at
 * once.
 */
#include "os/win32/win32_file_search.h"

#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

os::Result<std::uint32_t> Win32FileSearch::FindFirstFileAttributes(std::wstring_view path) {
    const std::wstring terminatedPath(path);
    WIN32_FIND_DATAW found{};
    // With wildcards in the path, the attributes are those of the first match.
    HANDLE search = ::FindFirstFileW(terminatedPath.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return {0, LastErrorOfFailedCall()};
    ::FindClose(search);
    return {found.dwFileAttributes, os::error::kSuccess};
}

}  // namespace kelvra::win32
