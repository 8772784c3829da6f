/*
 * Turns text into a 32-bit integer or a double, reporting neither errors nor where the number
 * ended. Both conversions skip white space and take the sign off before they read digits. The
 * integer is built up digit by digit in 64 bits; the double is first copied as a bare number into
 * a narrow string, which the library then converts.
 */
#include "base/text_to_number.h"

#include <charconv>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace kelvra {
namespace {

constexpr std::uint64_t kUInt32Max = 0xFFFFFFFFu;

std::wstring_view SkipWhiteSpace(std::wstring_view text) {
    while (!text.empty() && std::iswspace(static_cast<wint_t>(text.front())))
        text.remove_prefix(1);
    return text;
}

// Letters beyond F give 16 to 35 and other characters 99, so a comparison with the base is enough
// to end a number in TextToUInt32.
int DigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'z')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'Z')
        return c - L'A' + 10;
    return 99;
}

bool IsDecimalDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

}  // namespace

std::uint32_t TextToUInt32(std::wstring_view text) {
    text = SkipWhiteSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        // "0x" without a hexadecimal digit after it is the number 0 followed by an "x".
        if (text.size() >= 3 && DigitValue(text[2]) < 16) {
            base = 16;
            text.remove_prefix(2);
        } else {
            return 0;
        }
    } else if (!text.empty() && text[0] == L'0') {
        // The leading 0 stays in the text as a digit: "010" gives 8, while "08" stops at the 8 and
        // gives 0.
        base = 8;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (wchar_t c : text) {
        const int digit = DigitValue(c);
        if (digit >= base)
            break;
        // value is at most kUInt32Max before this step, so even times 16 plus 15 it fits in 64
        // bits and the excess shows in the comparison.
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > kUInt32Max) {
            overflow = true;
            value = kUInt32Max;
        }
    }
    // An overflow drops the sign: "-4294967296" gives 0xFFFFFFFF, whereas "-2" is negated to
    // 0xFFFFFFFE.
    if (overflow)
        return static_cast<std::uint32_t>(kUInt32Max);
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? 0u - result : result;
}

double TextToDouble(std::wstring_view text) {
    text = SkipWhiteSpace(text);
    // Copy the longest prefix that forms a number, in plain ASCII, for the locale-free parser.
    std::string number;
    std::size_t i = 0;
    auto takeDigits = [&] {
        std::size_t count = 0;
        while (i < text.size() && IsDecimalDigit(text[i])) {
            number.push_back(static_cast<char>(text[i++]));
            ++count;
        }
        return count;
    };
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    std::size_t mantissaDigits = takeDigits();
    if (i < text.size() && text[i] == L'.') {
        number.push_back('.');
        ++i;
        mantissaDigits += takeDigits();
    }
    // Digits on one side of the point are enough, so "5." and ".5" go on; a lone sign or point
    // ends here.
    if (mantissaDigits == 0)
        return 0.0;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        const std::size_t beforeExponent = number.size();
        const std::size_t exponentStart = i;
        number.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
            number.push_back(static_cast<char>(text[i++]));
        }
        // An "e" without digits is not part of the number.
        if (takeDigits() == 0) {
            // For "1.5e+" this takes the "e+" back out and leaves 1.5.
            number.resize(beforeExponent);
            i = exponentStart;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Out of range: strtod gives the infinity or the underflowed value the run-time gives.
    if (error == std::errc::result_out_of_range)
        value = std::strtod(number.c_str(), nullptr);
    return negative ? -value : value;
}

}  // namespace kelvra
