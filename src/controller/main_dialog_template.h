#pragma once
// The main dialog's template 102: the Windows program holds it as a dialog resource, the
// virtual panel builds the dialog from this description of it.
#include <cstdint>

#include "os/windows.h"

namespace kelvra {

inline constexpr std::uint32_t kIddKelvraDialog = 102;

// The push buttons of the test panel.
inline constexpr std::uint32_t kIdcBtn1 = 1000;
inline constexpr std::uint32_t kIdcBtn2 = 1001;
inline constexpr std::uint32_t kIdcBtn3 = 1002;
inline constexpr std::uint32_t kIdcExit = 1003;
inline constexpr std::uint32_t kIdcStartEmulation = 1004;
inline constexpr std::uint32_t kIdcStopEmulation = 1005;

const os::DialogTemplate& MainDialogTemplate();

}  // namespace kelvra
