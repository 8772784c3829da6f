/*
 * Splits the path as text alone: C:\K\k.exe gives C:\K\, while k.exe comes back whole.
 */
#include "base/module_directory.h"

namespace kelvra {

std::wstring ModuleDirectoryOf(std::wstring_view modulePath) {
    const std::size_t cut = modulePath.rfind(L'\\');
    if (cut == std::wstring_view::npos)
        return std::wstring(modulePath);
    return std::wstring(modulePath.substr(0, cut + 1));
}

}  // namespace kelvra
