// expect: IntegerWiderThanConversion
#include <cstdint>

#include "base/format_text.h"

std::wstring Use(std::int64_t value) {
    // The value has 64 bits, plain %d takes 32; %lld would match.
    return kelvra::Format(L"%d", value);
}
