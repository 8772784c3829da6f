#pragma once
// The C run-time's text-to-number conversions as the Windows build of the system sees them,
// computed the same way on every platform (Linux' unsigned long has 64 bits, Windows' 32).
#include <cstdint>
#include <string_view>

namespace kelvra {

// Like wcstoul with base 0 and a 32-bit unsigned long: leading white space, an optional sign,
// then hexadecimal after "0x" or "0X", octal after a leading "0", else decimal; the first other
// character ends the number. No digits give 0; a value beyond 32 bits gives 0xFFFFFFFF; a
// minus sign negates modulo 2^32.
std::uint32_t TextToUInt32(std::wstring_view text);

// Like _wtof: leading white space, an optional sign, digits with "." as the decimal point and
// an optional exponent; the first other character ends the number, and no number gives 0.0.
double TextToDouble(std::wstring_view text);

}  // namespace kelvra
