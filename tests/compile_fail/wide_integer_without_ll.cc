// expect: IntegerWiderThanConversion
#include <cstdint>

#include "app/format_text.h"

std::wstring Use(std::int64_t value) {
    return kelvra::Format(L"%d", value);
}
