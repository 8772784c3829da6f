// expect: ArgumentTypeDoesNotMatchConversion
#include "base/format_text.h"

// The int 5 meets %s, which takes text, so compilation must stop.
std::wstring Use() {
    return kelvra::Format(L"Kelvra: %s\n", 5);
}
