#pragma once
// printf-style formatting of wide text, checked at compile time: a conversion whose argument
// has the wrong type, or a count of arguments that does not match the format, does not compile.
// "%s" takes a wide string on every platform. Conversions: %s %d %i %u %x %X %c %f with the
// flags "-0+ #", a width, a precision and the length letters h, l, ll (integers are 32 bits
// wide, as on Windows, unless "ll" is given).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kelvra {

enum class FormatArgKind : std::uint8_t { kText, kSigned, kUnsigned, kReal };

struct FormatArg {
    FormatArgKind kind;
    std::wstring_view text;
    std::int64_t integer = 0;  // kSigned and kUnsigned (the bits of the unsigned value)
    double real = 0.0;
};

namespace format_detail {

template <typename T>
constexpr bool kIsText = std::is_convertible_v<const T&, std::wstring_view>;

template <typename T>
consteval FormatArgKind KindOf() {
    if constexpr (kIsText<T>) {
        return FormatArgKind::kText;
    } else if constexpr (std::is_enum_v<T>) {
        return std::is_signed_v<std::underlying_type_t<T>> ? FormatArgKind::kSigned
                                                           : FormatArgKind::kUnsigned;
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return std::is_signed_v<T> ? FormatArgKind::kSigned : FormatArgKind::kUnsigned;
    } else if constexpr (std::is_floating_point_v<T>) {
        return FormatArgKind::kReal;
    } else {
        static_assert(sizeof(T) == 0, "this type cannot be formatted (no pointers, no bool)");
    }
}

template <typename T>
consteval std::size_t WidthOf() {
    if constexpr (kIsText<T> || std::is_floating_point_v<T>) {
        return 0;
    } else {
        return sizeof(T);
    }
}

struct ArgSpec {
    FormatArgKind kind;
    std::size_t width;
};

// Compile-time failures: calling these in a constant evaluation stops the build, and their
// names say why.
void TooFewArgumentsForFormat();
void TooManyArgumentsForFormat();
void ArgumentTypeDoesNotMatchConversion();
void UnknownConversionInFormat();
void IntegerWiderThanConversion();

consteval void Check(std::wstring_view format, std::span<const ArgSpec> args) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%')
            continue;
        ++i;
        if (i < format.size() && format[i] == L'%')
            continue;
        while (i < format.size() &&
               std::wstring_view(L"-0+ #").find(format[i]) != std::wstring_view::npos)
            ++i;
        while (i < format.size() && format[i] >= L'0' && format[i] <= L'9')
            ++i;
        if (i < format.size() && format[i] == L'.') {
            ++i;
            while (i < format.size() && format[i] >= L'0' && format[i] <= L'9')
                ++i;
        }
        std::size_t lengthBytes = 4;
        if (i + 1 < format.size() && format[i] == L'l' && format[i + 1] == L'l') {
            lengthBytes = 8;
            i += 2;
        } else if (i < format.size() && (format[i] == L'l' || format[i] == L'h')) {
            ++i;
        }
        if (i >= format.size())
            UnknownConversionInFormat();
        if (next >= args.size())
            TooFewArgumentsForFormat();
        const ArgSpec arg = args[next++];
        switch (format[i]) {
            case L's':
                if (arg.kind != FormatArgKind::kText)
                    ArgumentTypeDoesNotMatchConversion();
                break;
            case L'd':
            case L'i':
            case L'u':
            case L'x':
            case L'X':
            case L'c':
                if (arg.kind != FormatArgKind::kSigned && arg.kind != FormatArgKind::kUnsigned) {
                    ArgumentTypeDoesNotMatchConversion();
                }
                if (arg.width > lengthBytes)
                    IntegerWiderThanConversion();
                break;
            case L'f':
                if (arg.kind != FormatArgKind::kReal)
                    ArgumentTypeDoesNotMatchConversion();
                break;
            default:
                UnknownConversionInFormat();
        }
    }
    if (next != args.size())
        TooManyArgumentsForFormat();
}

}  // namespace format_detail

// A format string checked against the types of its arguments.
template <typename... Args>
class FormatString {
  public:
    template <std::size_t N>
    consteval FormatString(const wchar_t (&text)[N]) : text_(text, N - 1) {
        const format_detail::ArgSpec specs[] = {
            {format_detail::KindOf<Args>(), format_detail::WidthOf<Args>()}...,
            {FormatArgKind::kText, 0}};
        format_detail::Check(text_, std::span(specs, sizeof...(Args)));
    }
    std::wstring_view text() const { return text_; }

  private:
    std::wstring_view text_;
};

template <typename... Args>
using FormatFor = FormatString<std::type_identity_t<std::remove_cvref_t<Args>>...>;

template <typename T>
FormatArg MakeFormatArg(const T& value) {
    constexpr FormatArgKind kind = format_detail::KindOf<T>();
    if constexpr (kind == FormatArgKind::kText) {
        if constexpr (std::is_pointer_v<T>) {
            // A null text pointer prints as the platform's runtime prints it, instead of being
            // read.
            if (value == nullptr)
                return FormatArg{kind, L"(null)"};
        }
        return FormatArg{kind, std::wstring_view(value)};
    } else if constexpr (kind == FormatArgKind::kReal) {
        return FormatArg{kind, {}, 0, static_cast<double>(value)};
    } else if constexpr (kind == FormatArgKind::kSigned) {
        return FormatArg{kind, {}, static_cast<std::int64_t>(value)};
    } else {
        return FormatArg{kind, {}, static_cast<std::int64_t>(static_cast<std::uint64_t>(value))};
    }
}

// Formats with arguments already checked against the format.
std::wstring FormatArgs(std::wstring_view format, std::span<const FormatArg> args);

template <typename... Args>
std::wstring Format(FormatFor<Args...> format, const Args&... args) {
    const FormatArg packed[] = {MakeFormatArg(args)..., FormatArg{FormatArgKind::kText, {}}};
    return FormatArgs(format.text(), std::span(packed, sizeof...(Args)));
}

// Formats into `target`, replacing what it held; used for the last-error texts objects keep.
template <typename... Args>
void FormatText(std::wstring& target, FormatFor<Args...> format, const Args&... args) {
    target = Format<Args...>(format, args...);
}

}  // namespace kelvra
