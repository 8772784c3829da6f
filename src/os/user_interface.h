#pragma once
#include <cstdint>
#include <string_view>

#include "os/windows.h"

namespace kelvra::os {

inline constexpr std::uint32_t kMbOk = 0x00000000;
inline constexpr std::uint32_t kMbIconError = 0x00000010;

class IUserInterface {
  public:
    virtual ~IUserInterface() = default;
    // A modal message box owned by `owner` (0: none); returns when the user has closed it.
    virtual void MessageBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption,
                            std::uint32_t style) = 0;
};

}  // namespace kelvra::os
