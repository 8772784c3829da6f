#pragma once

namespace kelvra::win32 {

// Whether the program runs under Wine rather than on Windows itself.
bool RunsUnderWine();

}  // namespace kelvra::win32
