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

CIniFile::CIniFile(os::IProcess& process, os::IProfile& profile)
    : CIniFile(ModuleDirectoryOf(process.GetModuleFileName()), profile) {}

// m_strPath is initialised first (declaration order), before the directory is moved.
CIniFile::CIniFile(std::wstring directory, os::IProfile& profile)
    : m_strPath(directory + kSettingsFileName),
      m_strDir(std::move(directory)),
      m_strFileName(kSettingsFileName),
      m_profile(profile) {}

std::wstring CIniFile::ReadString(std::wstring_view section, std::wstring_view key,
                                  const wchar_t* defaultText) const {
    std::vector<wchar_t> buffer(kValueBufferChars, L'\0');
    const std::uint32_t copied =
        m_profile.GetPrivateProfileString(section, key, defaultText, buffer, m_strPath);
    return std::wstring(buffer.data(), std::min<std::size_t>(copied, buffer.size() - 1));
}

std::uint32_t CIniFile::ReadUInt(std::wstring_view section, std::wstring_view key,
                                 std::uint32_t defaultValue) const {
    const std::wstring text = ReadString(section, key);
    return text.empty() ? defaultValue : TextToUInt32(text);
}

double CIniFile::ReadDouble(std::wstring_view section, std::wstring_view key,
                            double defaultValue) const {
    const std::wstring text = ReadString(section, key);
    return text.empty() ? defaultValue : TextToDouble(text);
}

std::uint32_t CIniFile::ReadInt(std::wstring_view section, std::wstring_view key,
                                std::int32_t defaultValue) const {
    return m_profile.GetPrivateProfileInt(section, key, defaultValue, m_strPath);
}

}  // namespace kelvra
