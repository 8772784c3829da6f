#pragma once
// The Windows version code that other parts compare with (602 = Windows 8 and later).
#include <cstdint>

#include "os/process.h"

namespace kelvra {

inline constexpr std::uint32_t kWinVer8 = 602;

// 0 when the version query fails, the platform is not NT or the major version is below 5;
// otherwise major * 100 + minor, except that 5.3 and later 5.x count as 501. Without
// compatibility entries in the manifest, Windows 8.1 and later report 6.2 (602).
std::uint32_t GetWinVer(os::IProcess& process);

}  // namespace kelvra
