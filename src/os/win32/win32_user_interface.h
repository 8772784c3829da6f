/*
 * Implements os::IUserInterface with one blocking call; text and caption need not end in a NUL.
 */
#pragma once
#include "os/user_interface.h"

namespace kelvra::win32 {

class Win32UserInterface final : public os::IUserInterface {
  public:
    void MessageBox(os::WindowHandle owner, std::wstring_view text, std::wstring_view caption,
                    std::uint32_t style) override;
};

}  // namespace kelvra::win32
