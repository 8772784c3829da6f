#include "app/ini_file.h"

#include <algorithm>
#include <vector>

#include "base/module_directory.h"
#include "base/text_to_number.h"

namespace kelvra {
namespace {

constexpr wchar_t kSettingsFileName[] = L"Settings.ini";
// Values are read into a buffer of this many characters, the terminator included.
constexpr std::size_t kValueBufferChars = 4096;
// A list of sections or lines is read with at most this many characters (16 MiB of text).
constexpr std::size_t kLargestListChars = 16 * 1024 * 1024;

}  // namespace

IniFile::IniFile(os::IProcess& process, os::IProfile& profile)
    : IniFile(ModuleDirectoryOf(process.GetModuleFileName()), profile) {}

IniFile::IniFile(std::wstring_view path, os::IProfile& profile)
    : iniPath(path),
      iniDirectory(ModuleDirectoryOf(iniPath)),
      iniFileName(iniPath.substr(iniDirectory.size())),
      iniProfile_(profile) {}

// iniPath is initialised first (declaration order), before the directory is moved.
IniFile::IniFile(std::wstring directory, os::IProfile& profile)
    : iniPath(directory + kSettingsFileName),
      iniDirectory(std::move(directory)),
      iniFileName(kSettingsFileName),
      iniProfile_(profile) {}

std::wstring IniFile::ReadString(std::wstring_view section, std::wstring_view key,
                                 const wchar_t* defaultText) const {
    std::vector<wchar_t> buffer(kValueBufferChars, L'\0');
    const std::uint32_t copied =
        iniProfile_.GetPrivateProfileString(section, key, defaultText, buffer, iniPath);
    // The length comes from the reported count, held to 4095 so that the last place stays a
    // terminator and the copy cannot run past the buffer.
    return std::wstring(buffer.data(), std::min<std::size_t>(copied, buffer.size() - 1));
}

std::uint32_t IniFile::ReadUInt(std::wstring_view section, std::wstring_view key,
                                std::uint32_t defaultValue) const {
    // No default text is passed, so a missing key shows as empty text. A value of "0" is not empty
    // and gives 0, not the default.
    const std::wstring text = ReadString(section, key);
    return text.empty() ? defaultValue : TextToUInt32(text);
}

double IniFile::ReadDouble(std::wstring_view section, std::wstring_view key,
                           double defaultValue) const {
    const std::wstring text = ReadString(section, key);
    return text.empty() ? defaultValue : TextToDouble(text);
}

namespace {
// The NUL-ended entries of a profile list (the section names, a section's lines), read with a
// buffer that grows until the list fits: a list cut to the buffer ends two short of its size.
template <typename Read>
std::vector<std::wstring> ReadNulList(Read read) {
    for (std::size_t size = kValueBufferChars;; size *= 4) {
        std::vector<wchar_t> buffer(size, L'\0');
        const std::uint32_t count = read(std::span<wchar_t>(buffer));
        if (count + 2 >= size && size < kLargestListChars)
            continue;
        std::vector<std::wstring> entries;
        for (std::size_t at = 0; at < count;) {
            const std::wstring entry(buffer.data() + at);
            at += entry.size() + 1;
            entries.push_back(entry);
        }
        return entries;
    }
}
}  // namespace

std::vector<std::wstring> IniFile::SectionNames() const {
    return ReadNulList([this](std::span<wchar_t> buffer) {
        return iniProfile_.GetPrivateProfileSectionNames(buffer, iniPath);
    });
}

std::vector<std::wstring> IniFile::SectionLines(std::wstring_view section) const {
    return ReadNulList([this, section](std::span<wchar_t> buffer) {
        return iniProfile_.GetPrivateProfileSection(section, buffer, iniPath);
    });
}

// The result is unsigned, so a negative number arrives as a large one: -1 is 4294967295 until the
// caller converts it back.
std::uint32_t IniFile::ReadInt(std::wstring_view section, std::wstring_view key,
                               std::int32_t defaultValue) const {
    return iniProfile_.GetPrivateProfileInt(section, key, defaultValue, iniPath);
}

}  // namespace kelvra
