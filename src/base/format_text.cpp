/*
 * Expands a printf-style format at run time. FormatArgs copies plain text, parses each conversion
 * into a Field and takes the next argument in order. Integers and reals are first turned into a
 * sign or prefix and a body by EmitInteger and EmitReal, while text and characters go straight on;
 * EmitField then applies the width for all of them. The argument's kind is not tested here, so
 * callers must pass arguments already checked against the format, as Format does.
 */
#include "base/format_text.h"

#include <cstdio>

namespace kelvra {

namespace {

struct Field {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    std::size_t width = 0;
    // -1 means that no precision was given, which differs from 0: "%d" prints 0 as "0", "%.0d"
    // prints no digit for it.
    int precision = -1;
    bool wide64 = false;
    bool half = false;
    wchar_t conversion = 0;
};

void Pad(std::wstring& out, std::size_t count, wchar_t fill) {
    out.append(count, fill);
}

// Writes `body` (with its sign or prefix kept in front of zero padding) into the field width.
void EmitField(std::wstring& out, const Field& field, std::wstring_view prefix,
               std::wstring_view body) {
    const std::size_t length = prefix.size() + body.size();
    // A field longer than the width is written whole; the test also keeps the unsigned subtraction
    // from wrapping.
    const std::size_t padding = field.width > length ? field.width - length : 0;
    // Tested first, so "-" overrides "0" when both flags are given.
    if (field.leftAlign) {
        out.append(prefix);
        out.append(body);
        Pad(out, padding, L' ');
    } else if (field.zeroPad && field.conversion != L's' && field.conversion != L'c' &&
               (field.conversion == L'f' || field.precision < 0)) {
        // A precision turns zero padding off for integers only; reals keep it ("%08.2f").
        out.append(prefix);
        // The zeros go between prefix and body: "%05d" with -42 has length 3 and padding 2, giving
        // "-0042".
        Pad(out, padding, L'0');
        out.append(body);
    } else {
        Pad(out, padding, L' ');
        out.append(prefix);
        out.append(body);
    }
}

std::wstring Digits(std::uint64_t value, unsigned base, bool upper) {
    const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    // The body runs at least once so that 0 yields "0". Remainders come lowest digit first, hence
    // the insertion at the front.
    do {
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

void EmitInteger(std::wstring& out, const Field& field, const FormatArg& arg) {
    // Integers have the width of the conversion: 32 bits unless "ll" (16 with "h").
    const std::uint64_t bits = static_cast<std::uint64_t>(arg.integer);
    const bool isSigned = field.conversion == L'd' || field.conversion == L'i';
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (isSigned) {
        // The narrowing cast comes before the sign test, so the sign is that of the narrowed
        // value: 40000 under "%hd" becomes -25536.
        std::int64_t value = field.wide64 ? static_cast<std::int64_t>(bits)
                             : field.half ? static_cast<std::int16_t>(bits)
                                          : static_cast<std::int32_t>(bits);
        negative = value < 0;
        // Negating in unsigned arithmetic avoids signed overflow for the lowest 64-bit value,
        // whose magnitude has no positive signed form.
        magnitude =
            negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    } else {
        magnitude = field.wide64 ? bits
                    : field.half ? static_cast<std::uint16_t>(bits)
                                 : static_cast<std::uint32_t>(bits);
    }
    const unsigned base = (field.conversion == L'x' || field.conversion == L'X') ? 16 : 10;
    std::wstring body = Digits(magnitude, base, field.conversion == L'X');
    if (field.precision >= 0) {
        if (field.precision == 0 && magnitude == 0)
            body.clear();
        // Precision sets a minimum number of digits, not counting the sign: "%.3d" with -7 gives
        // "-007".
        if (body.size() < static_cast<std::size_t>(field.precision)) {
            body.insert(0, static_cast<std::size_t>(field.precision) - body.size(), L'0');
        }
    }
    std::wstring prefix;
    if (negative) {
        prefix = L"-";
    } else if (isSigned && field.plusSign) {
        prefix = L"+";
    } else if (isSigned && field.spaceSign) {
        prefix = L" ";
    }
    // Zero gets no prefix, and "#" has no effect on decimal output.
    if (field.alternate && base == 16 && magnitude != 0) {
        prefix += field.conversion == L'X' ? L"0X" : L"0x";
    }
    EmitField(out, field, prefix, body);
}

void EmitReal(std::wstring& out, const Field& field, double value) {
    // The longest format built here, "%+ #.*f", takes 8 characters with its terminator. Width, "0"
    // and "-" are left out because EmitField handles them.
    char format[16];
    char* f = format;
    *f++ = '%';
    if (field.plusSign)
        *f++ = '+';
    if (field.spaceSign)
        *f++ = ' ';
    if (field.alternate)
        *f++ = '#';
    *f++ = '.';
    *f++ = '*';
    *f++ = 'f';
    *f = '\0';
    const int precision = field.precision < 0 ? 6 : field.precision;
    // The first call only measures. The second may write size() + 1 characters because its
    // terminator lands on the string's own.
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(narrow.data(), narrow.size() + 1, format, precision, value);
    std::wstring body(narrow.begin(), narrow.end());
    std::wstring prefix;
    // The sign moves to the prefix so that zero padding follows it: "%08.2f" with -3.14159 gives
    // "-0003.14".
    if (!body.empty() && (body[0] == L'-' || body[0] == L'+' || body[0] == L' ')) {
        prefix = body.substr(0, 1);
        body.erase(0, 1);
    }
    EmitField(out, field, prefix, body);
}

}  // namespace

std::wstring FormatArgs(std::wstring_view format, std::span<const FormatArg> args) {
    std::wstring out;
    out.reserve(format.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            out.push_back(format[i]);
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == L'%') {
            out.push_back(L'%');
            continue;
        }
        Field field;
        // A leading 0 is taken here as a flag, so the width that follows starts at a nonzero
        // digit: "%08d" means zero padding and width 8.
        for (; i < format.size(); ++i) {
            const wchar_t flag = format[i];
            if (flag == L'-') {
                field.leftAlign = true;
            } else if (flag == L'0') {
                field.zeroPad = true;
            } else if (flag == L'+') {
                field.plusSign = true;
            } else if (flag == L' ') {
                field.spaceSign = true;
            } else if (flag == L'#') {
                field.alternate = true;
            } else {
                break;
            }
        }
        for (; i < format.size() && format[i] >= L'0' && format[i] <= L'9'; ++i) {
            field.width = field.width * 10 + static_cast<std::size_t>(format[i] - L'0');
        }
        if (i < format.size() && format[i] == L'.') {
            // A point without digits means precision 0, not the default.
            field.precision = 0;
            for (++i; i < format.size() && format[i] >= L'0' && format[i] <= L'9'; ++i) {
                field.precision = field.precision * 10 + (format[i] - L'0');
            }
        }
        // "ll" has to be tried before "l", or its second letter would be taken as the conversion.
        // A single "l" changes nothing: "%lu" formats 32 bits like "%u".
        if (i + 1 < format.size() && format[i] == L'l' && format[i + 1] == L'l') {
            field.wide64 = true;
            i += 2;
        } else if (i < format.size() && format[i] == L'l') {
            ++i;
        } else if (i < format.size() && format[i] == L'h') {
            field.half = true;
            ++i;
        }
        if (i >= format.size() || next >= args.size())
            break;  // excluded at compile time
        // The index stays on the conversion letter, and the outer loop's increment steps past it.
        field.conversion = format[i];
        const FormatArg& arg = args[next++];
        switch (field.conversion) {
            case L's': {
                std::wstring_view text = arg.text;
                // For text the precision is a maximum: "%.2s" with "abc" gives "ab".
                if (field.precision >= 0 &&
                    text.size() > static_cast<std::size_t>(field.precision)) {
                    text = text.substr(0, static_cast<std::size_t>(field.precision));
                }
                EmitField(out, field, {}, text);
                break;
            }
            case L'c': {
                const wchar_t c = static_cast<wchar_t>(arg.integer);
                EmitField(out, field, {}, std::wstring_view(&c, 1));
                break;
            }
            case L'f':
                EmitReal(out, field, arg.real);
                break;
            default:
                EmitInteger(out, field, arg);
                break;
        }
    }
    return out;
}

}  // namespace kelvra
