/*
 * Expands a printf-style format over wide text. FormatArgs walks the format once, gathers each
 * conversion into a fresh Spec and takes the next argument for it. Text and characters go straight
 * to EmitField, while numbers pass through EmitInteger or EmitReal, which split the sign or "0x"
 * from the digits. EmitField alone applies the field width, and every step appends to the same
 * output string.
 */
#include "app/format_text.h"

#include <cstdio>

namespace kelvra {

namespace {

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    std::size_t width = 0;
    // -1 means that no precision was given, which differs from 0: the value 0 prints as "0" with
    // "%d" but as nothing with "%.0d".
    int precision = -1;
    bool wide64 = false;
    bool half = false;
    wchar_t conversion = 0;
};

void Pad(std::wstring& out, std::size_t count, wchar_t fill) {
    out.append(count, fill);
}

// Writes `body` (with its sign or prefix kept in front of zero padding) into the field width.
void EmitField(std::wstring& out, const Spec& spec, std::wstring_view prefix,
               std::wstring_view body) {
    const std::size_t length = prefix.size() + body.size();
    // The comparison comes first because the sizes are unsigned: width 3 with 5 characters would
    // wrap to a huge count instead of giving 0. Longer text is never cut to the width.
    const std::size_t padding = spec.width > length ? spec.width - length : 0;
    // Tested before zero padding, so "-" wins over "0": 42 with "%-05d" gives "42" and three
    // blanks.
    if (spec.leftAlign) {
        out.append(prefix);
        out.append(body);
        Pad(out, padding, L' ');
    } else if (spec.zeroPad && spec.conversion != L's' && spec.conversion != L'c' &&
               (spec.conversion == L'f' || spec.precision < 0)) {
        // A precision turns zero padding off for integers only; reals keep it ("%08.2f").
        out.append(prefix);
        // Zeros go between prefix and body: -42 with "%05d" has length 3, so two zeros make
        // "-0042". Blanks, in the last branch, go before the sign instead.
        Pad(out, padding, L'0');
        out.append(body);
    } else {
        Pad(out, padding, L' ');
        out.append(prefix);
        out.append(body);
    }
}

// Remainders come lowest digit first, so each goes in at the front: 255 in base 16 yields "f",
// then "ff". The loop tests at its end so that 0 still gives "0".
std::wstring Digits(std::uint64_t value, unsigned base, bool upper) {
    const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring text;
    do {
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

void EmitInteger(std::wstring& out, const Spec& spec, const FormatArg& arg) {
    // Integers have the width of the conversion: 32 bits unless "ll" (16 with "h").
    const std::uint64_t bits = static_cast<std::uint64_t>(arg.integer);
    const bool isSigned = spec.conversion == L'd' || spec.conversion == L'i';
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (isSigned) {
        // The cast drops the higher bits and reads the sign from the narrower type: 65535 is -1
        // with "%hd" but stays 65535 with "%d".
        std::int64_t value = spec.wide64 ? static_cast<std::int64_t>(bits)
                             : spec.half ? static_cast<std::int16_t>(bits)
                                         : static_cast<std::int32_t>(bits);
        negative = value < 0;
        // Negated as unsigned because the lowest 64-bit value has no positive counterpart in the
        // signed type; this way it gives 9223372036854775808 without overflow.
        magnitude =
            negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    } else {
        // Narrowing removes the sign extension of a negative argument: -1 prints as 4294967295
        // with "%u" and as 65535 with "%hu".
        magnitude = spec.wide64 ? bits
                    : spec.half ? static_cast<std::uint16_t>(bits)
                                : static_cast<std::uint32_t>(bits);
    }
    const unsigned base = (spec.conversion == L'x' || spec.conversion == L'X') ? 16 : 10;
    std::wstring body = Digits(magnitude, base, spec.conversion == L'X');
    // For integers the precision is a least number of digits, the sign not counted: -42 with
    // "%.5d" gives "-00042".
    if (spec.precision >= 0) {
        if (spec.precision == 0 && magnitude == 0)
            body.clear();
        if (body.size() < static_cast<std::size_t>(spec.precision)) {
            body.insert(0, static_cast<std::size_t>(spec.precision) - body.size(), L'0');
        }
    }
    std::wstring prefix;
    if (negative) {
        prefix = L"-";
    } else if (isSigned && spec.plusSign) {
        prefix = L"+";
    } else if (isSigned && spec.spaceSign) {
        prefix = L" ";
    }
    // Zero gets no "0x". The prefix counts towards the width, so 255 with "%#06x" gives "0x00ff".
    if (spec.alternate && base == 16 && magnitude != 0) {
        prefix += spec.conversion == L'X' ? L"0X" : L"0x";
    }
    EmitField(out, spec, prefix, body);
}

// The narrow format built here carries only the flags that snprintf must see. Width, "-" and "0"
// are left to EmitField, which would otherwise pad a second time.
void EmitReal(std::wstring& out, const Spec& spec, double value) {
    char format[16];
    char* f = format;
    *f++ = '%';
    if (spec.plusSign)
        *f++ = '+';
    if (spec.spaceSign)
        *f++ = ' ';
    if (spec.alternate)
        *f++ = '#';
    *f++ = '.';
    *f++ = '*';
    *f++ = 'f';
    *f = '\0';
    const int precision = spec.precision < 0 ? 6 : spec.precision;
    // This first call only measures, so the text fits whatever the value and precision; a failure
    // counts as length 0. The second call passes one more than the size, for the terminator.
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(narrow.data(), narrow.size() + 1, format, precision, value);
    std::wstring body(narrow.begin(), narrow.end());
    std::wstring prefix;
    // The sign moves to the prefix so that zeros follow it: -3.5 with "%08.2f" becomes "-" and
    // "3.50", then "-0003.50".
    if (!body.empty() && (body[0] == L'-' || body[0] == L'+' || body[0] == L' ')) {
        prefix = body.substr(0, 1);
        body.erase(0, 1);
    }
    EmitField(out, spec, prefix, body);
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
        Spec spec;
        // Flags may come in any order and must be read before the width, since a leading 0 is a
        // flag: "%08d" sets zeroPad and width 8, while "%80d" is width 80.
        for (; i < format.size(); ++i) {
            const wchar_t flag = format[i];
            if (flag == L'-') {
                spec.leftAlign = true;
            } else if (flag == L'0') {
                spec.zeroPad = true;
            } else if (flag == L'+') {
                spec.plusSign = true;
            } else if (flag == L' ') {
                spec.spaceSign = true;
            } else if (flag == L'#') {
                spec.alternate = true;
            } else {
                break;
            }
        }
        for (; i < format.size() && format[i] >= L'0' && format[i] <= L'9'; ++i) {
            spec.width = spec.width * 10 + static_cast<std::size_t>(format[i] - L'0');
        }
        if (i < format.size() && format[i] == L'.') {
            // A point without digits means precision 0, not the default.
            spec.precision = 0;
            for (++i; i < format.size() && format[i] >= L'0' && format[i] <= L'9'; ++i) {
                spec.precision = spec.precision * 10 + (format[i] - L'0');
            }
        }
        // "ll" is tested before "l", or the second "l" would be taken for the conversion. A single
        // "l" is skipped and changes nothing, so "%lu" stays at 32 bits.
        if (i + 1 < format.size() && format[i] == L'l' && format[i + 1] == L'l') {
            spec.wide64 = true;
            i += 2;
        } else if (i < format.size() && format[i] == L'l') {
            ++i;
        } else if (i < format.size() && format[i] == L'h') {
            spec.half = true;
            ++i;
        }
        // This leaves the outer loop: the rest of the format is dropped and the text built so far
        // is returned.
        if (i >= format.size() || next >= args.size())
            break;  // excluded at compile time
        spec.conversion = format[i];
        const FormatArg& arg = args[next++];
        switch (spec.conversion) {
            case L's': {
                std::wstring_view text = arg.text;
                // For text the precision is an upper limit: "abcdef" with "%.3s" gives "abc".
                if (spec.precision >= 0 && text.size() > static_cast<std::size_t>(spec.precision)) {
                    text = text.substr(0, static_cast<std::size_t>(spec.precision));
                }
                EmitField(out, spec, {}, text);
                break;
            }
            case L'c': {
                const wchar_t c = static_cast<wchar_t>(arg.integer);
                EmitField(out, spec, {}, std::wstring_view(&c, 1));
                break;
            }
            case L'f':
                EmitReal(out, spec, arg.real);
                break;
            default:
                // Conversions other than s, c and f land here; those that are not d, i, x or X
                // print as unsigned decimal.
                EmitInteger(out, spec, arg);
                break;
        }
    }
    return out;
}

}  // namespace kelvra
