// expect: ArgumentTypeDoesNotMatchConversion
#include <string>

#include "base/format_text.h"

void Use(std::wstring& error) {
    // The text holds a digit, but %d needs an integer type.
    kelvra::FormatText(error, L"ERR %d", std::wstring(L"5"));
}
