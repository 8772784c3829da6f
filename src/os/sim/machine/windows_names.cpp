/*
 * Folds names to upper case one character at a time through towupper, so the outcome follows the C
 * locale in force and a name's length never changes.
 */
#include "os/sim/machine/windows_names.h"

#include <algorithm>
#include <cwctype>

namespace kelvra::sim {

namespace {
wchar_t Upper(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}
}  // namespace

std::wstring UpperCase(std::wstring_view name) {
    std::wstring upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
    return upper;
}

bool SameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // Sizes are compared first because std::equal reads b for the full length of a.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return Upper(x) == Upper(y); });
}

}  // namespace kelvra::sim
