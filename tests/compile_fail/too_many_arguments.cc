// expect: TooManyArgumentsForFormat
#include "base/format_text.h"

std::wstring Use() {
    // Only 1u has a conversion; 2u is left over.
    return kelvra::Format(L"%u\n", 1u, 2u);
}
