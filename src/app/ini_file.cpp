/*
 * Reads single values of the settings file through the platform's profile calls. The constructors
 * fix the path once, and every read passes that same path on. ReadUInt and ReadDouble fetch text
 * with ReadString and convert it themselves, whereas ReadInt leaves both lookup and conversion to
 * the profile.
 */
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

}  // namespace

IniFile::IniFile(os::IProcess& process, os::IProfile& profile)
    : IniFile(ModuleDirectoryOf(process.GetModuleFileName()), profile) {}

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

// The result is unsigned, so a negative number arrives as a large one: -1 is 4294967295 until the
// caller converts it back.
std::uint32_t IniFile::ReadInt(std::wstring_view section, std::wstring_view key,
                               std::int32_t defaultValue) const {
    return iniProfile_.GetPrivateProfileInt(section, key, defaultValue, iniPath);
}

}  // namespace kelvra
