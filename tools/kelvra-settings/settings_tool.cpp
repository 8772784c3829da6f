#include "kelvra-settings/settings_tool.h"

#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings_check.h"
#include "tool-args/command_line_words.h"

namespace kelvra::settingstool {

namespace {

constexpr std::wstring_view kHelpText =
    L"Prints every key of [OSDUI], [GPIO], [EC] and of each [Resolution_WxH] section as Kelvra\n"
    L"reads it, and a warning for each trap: a leading 0 read as octal, text after a value,\n"
    L"a value outside its key's range or wider than its byte, an unknown key or section, a key\n"
    L"or section given twice. Exit codes: 0 no warning, 1 warnings or no such file, 2 a bad\n"
    L"command line.\n";

// "C:\..." or "\\server\...": the profile calls look for any other path in the Windows folder.
bool IsFullPath(std::wstring_view path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    return drive || path.starts_with(L"\\\\");
}

}  // namespace

std::uint32_t RunSettingsTool(os::Os& os, os::IConsole& console) {
    const std::vector<std::wstring> words =
        toolargs::QuotedArgumentWords(os.process.GetCommandLine());
    for (const std::wstring& word : words) {
        if (word == L"--help" || word == L"-h" || word == L"/?") {
            console.WriteOutput(std::wstring(kUsage) + std::wstring(kHelpText));
            return kExitSuccess;
        }
        if (word == L"--version") {
            console.WriteOutput(L"kelvra-settings " KELVRA_WIDE_VERSION L"\n");
            return kExitSuccess;
        }
    }
    if (words.size() > 1) {
        console.WriteError(L"kelvra-settings: one settings file at a time\n" +
                           std::wstring(kUsage));
        return kExitUsage;
    }
    if (!words.empty() && !IsFullPath(words[0])) {
        console.WriteError(L"kelvra-settings: '" + words[0] +
                           L"' is no full path: give it with its drive (C:\\...\\Settings.ini)\n" +
                           std::wstring(kUsage));
        return kExitUsage;
    }
    const IniFile ini = words.empty() ? IniFile(os.process, os.profile)
                                      : IniFile(std::wstring_view(words[0]), os.profile);
    const SettingsCheck check = CheckSettings(ini);
    for (const SettingLine& line : check.lines)
        console.WriteOutput(L"[" + line.section + L"] " + line.key + L" = " + line.value + L"\n");
    std::vector<std::wstring> warnings = check.warnings;
    if (!os.files.FindFirstFileAttributes(ini.iniPath).ok())
        warnings.insert(warnings.begin(), ini.iniPath + L" does not exist: every default applies");
    for (const std::wstring& warning : warnings)
        console.WriteOutput(L"warning: " + warning + L"\n");
    return warnings.empty() ? kExitSuccess : kExitWarnings;
}

}  // namespace kelvra::settingstool
