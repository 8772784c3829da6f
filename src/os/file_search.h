#pragma once
#include <cstdint>
#include <string_view>

#include "os/result.h"

namespace kelvra::os {

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;

class IFileSearch {
  public:
    virtual ~IFileSearch() = default;
    // FindFirstFileW and FindClose: the attributes of the first entry the path names.
    virtual Result<std::uint32_t> FindFirstFileAttributes(std::wstring_view path) = 0;
};

}  // namespace kelvra::os
