/*
 * Keeps files and directories in memory, keyed by normalized path. Lookups and changes pass
 * through Normalize, so spellings that differ in case, slash direction or repeated slashes meet at
 * one entry. Writing a file also records its directory and the parents above it.
 */
#include "os/sim/machine/virtual_file_system.h"

#include <cwctype>

namespace kelvra::sim {

std::wstring VirtualFileSystem::Normalize(std::wstring_view path) {
    std::wstring normal;
    normal.reserve(path.size());
    for (wchar_t c : path) {
        if (c == L'/')
            c = L'\\';
        if (c == L'\\' && !normal.empty() && normal.back() == L'\\')
            continue;
        normal.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))));
    }
    // Three characters are kept so that the root "C:\" does not lose its backslash.
    while (normal.size() > 3 && normal.back() == L'\\')
        normal.pop_back();
    return normal;
}

std::wstring VirtualFileSystem::DirectoryOf(std::wstring_view path) {
    const auto cut = path.find_last_of(L"\\/");
    return cut == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, cut + 1));
}

void VirtualFileSystem::MakeDirectory(std::wstring_view path) {
    std::wstring normal = Normalize(path);
    while (!normal.empty()) {
        directories_.insert(normal);
        const auto cut = normal.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut < 2)
            break;
        // Climbs to the parent: "C:\A\B" is cut at 4 to "C:\A", then at 2 to "C:\", where the
        // backslash stays.
        normal.resize(cut == 2 ? 3 : cut);
        // A known parent was added along with its own parents. This check also ends the loop at
        // "C:\", which resizes to itself.
        if (directories_.count(normal))
            break;
    }
}

void VirtualFileSystem::WriteFile(std::wstring_view path, std::vector<std::uint8_t> bytes) {
    const std::wstring directory = DirectoryOf(path);
    if (!directory.empty())
        MakeDirectory(directory);
    // The counter is shared by all files and never goes back, so a file removed and written again
    // gets a new number.
    files_[Normalize(path)] = File{std::move(bytes), ++writes_};
}

void VirtualFileSystem::WriteTextFile(std::wstring_view path, std::string_view utf8) {
    WriteFile(path, std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
}

void VirtualFileSystem::Remove(std::wstring_view path) {
    // Erases just the exact path; entries below a removed directory stay.
    const std::wstring normal = Normalize(path);
    files_.erase(normal);
    directories_.erase(normal);
}

std::optional<std::vector<std::uint8_t>> VirtualFileSystem::ReadFile(std::wstring_view path) const {
    auto it = files_.find(Normalize(path));
    if (it == files_.end())
        return std::nullopt;
    return it->second.bytes;
}

std::optional<std::uint64_t> VirtualFileSystem::VersionOf(std::wstring_view path) const {
    auto it = files_.find(Normalize(path));
    if (it == files_.end())
        return std::nullopt;
    return it->second.version;
}

bool VirtualFileSystem::IsFile(std::wstring_view path) const {
    return files_.count(Normalize(path)) != 0;
}

bool VirtualFileSystem::IsDirectory(std::wstring_view path) const {
    return directories_.count(Normalize(path)) != 0;
}

}  // namespace kelvra::sim
