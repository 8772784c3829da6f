// The trace formatter with arbitrary arguments: any texts, integers and reals, against any
// format. Formats in the program are literals checked at compile time, none with a width or
// precision of more than three digits; the target holds the fuzzed formats to that too, since a
// longer one asks for a field of gigabytes by design.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/format_text.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kMostDigits = 3;
constexpr std::size_t kMostArguments = 8;

bool HasLongNumber(std::wstring_view format) {
    std::size_t run = 0;
    for (wchar_t c : format) {
        run = (c >= L'0' && c <= L'9') ? run + 1 : 0;
        if (run > kMostDigits)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvra::FormatArg;
    using kelvra::FormatArgKind;
    kelvra::fuzz::FuzzInput input(data, size);

    // The arguments first, then the format from what is left.
    const std::size_t count = input.TakeByte() % (kMostArguments + 1);
    std::vector<std::wstring> texts;
    texts.reserve(count);
    std::vector<FormatArg> args;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t kind = input.TakeByte() % 4;
        if (kind == 0) {
            const std::size_t length = input.TakeByte();
            texts.push_back(kelvra::fuzz::WideFromUtf16Le(input.TakeBytes(length * 2)));
            args.push_back(FormatArg{FormatArgKind::kText, texts.back()});
        } else if (kind == 3) {
            const auto bits = input.TakeInteger<std::uint64_t>();
            double real;
            std::memcpy(&real, &bits, sizeof real);
            args.push_back(FormatArg{FormatArgKind::kReal, {}, 0, real});
        } else {
            args.push_back(FormatArg{kind == 1 ? FormatArgKind::kSigned : FormatArgKind::kUnsigned,
                                     {},
                                     input.TakeInteger<std::int64_t>()});
        }
    }
    const std::wstring format = kelvra::fuzz::TakeWideText(input);
    if (HasLongNumber(format))
        return 0;
    kelvra::FormatArgs(format, args);
    return 0;
}
