/*
 * Declares a stateless lookup of file attributes that reports a failed search as a system error.
 */
#pragma once
#include "os/file_search.h"

namespace kelvra::win32 {

class Win32FileSearch final : public os::IFileSearch {
  public:
    os::Result<std::uint32_t> FindFirstFileAttributes(std::wstring_view path) override;
};

}  // namespace kelvra::win32
