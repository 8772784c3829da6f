// The C run-time's text-to-number conversions as the system computes them, over any text: the
// first character that cannot continue a number ends it, so a ";" after the text changes
// nothing.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/text_to_number.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvra::fuzz::Require;
    kelvra::fuzz::FuzzInput input(data, size);
    const std::wstring text = kelvra::fuzz::TakeWideText(input);
    const std::wstring ended = text + L";";

    Require(kelvra::TextToUInt32(text) == kelvra::TextToUInt32(ended),
            "an unsigned number read on past its end");
    const double real = kelvra::TextToDouble(text);
    const double realEnded = kelvra::TextToDouble(ended);
    Require(std::memcmp(&real, &realEnded, sizeof real) == 0 ||
                (std::isnan(real) && std::isnan(realEnded)),
            "a real number read on past its end");
    return 0;
}
