// expect: cannot be formatted
#include <string>

#include "base/format_text.h"

std::wstring Use() {
    return kelvra::Format(L"Kelvra: %s\n", std::string("narrow"));
}
