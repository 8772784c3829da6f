// The application's settings readers over any bytes of the Settings.ini next to the program:
// every section the system reads, with its ranges and truncations, and the description of all
// keys.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings_file_source.h"
#include "app/settings_readers.h"
#include "fuzz_input.h"
#include "os/sim/boundary/sim_profile.h"

namespace {

using kelvra::fuzz::Require;

// A process that only knows where its executable is.
class ToolsProcess final : public kelvra::os::IProcess {
  public:
    std::uint32_t GetCurrentProcessId() override { return 1; }
    kelvra::os::Result<std::uint32_t> ProcessIdToSessionId(std::uint32_t) override { return {1}; }
    std::uint32_t WTSGetActiveConsoleSessionId() override { return 1; }
    std::wstring GetCommandLine() override { return L"\"C:\\Tools\\Kelvra.exe\""; }
    // IniFile's constructor asks the process for nothing but this path, so the settings file of
    // every run belongs in C:\Tools.
    std::wstring GetModuleFileName() override { return L"C:\\Tools\\Kelvra.exe"; }
    kelvra::os::Result<kelvra::os::VersionInfo> GetVersionEx() override { return {}; }
    kelvra::os::MutexResult CreateMutex(std::wstring_view, bool) override { return {}; }
    void CloseHandle(kelvra::os::Handle) override {}
    kelvra::os::Result<bool> IsWow64Process() override { return {false}; }
    bool Is64BitProcess() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvra::sim::VirtualFileSystem files;
    kelvra::sim::FaultInjector faults;
    kelvra::sim::SimProfile profile(files, faults);
    ToolsProcess process;
    // The reader is made before the file because it works out iniPath, which the write below needs
    // as its target. Constructing it reads nothing, so the file may still be absent here.
    const kelvra::IniFile ini(process, profile);
    files.WriteFile(ini.iniPath, std::vector<std::uint8_t>(data, data + size));

    const kelvra::SettingsFileSource settings(ini);
    settings.ReadOsdUi();
    settings.ReadOsdLayout();
    settings.ReadGpio();
    settings.ReadEc();
    for (const wchar_t* section : {L"OSDUI", L"GPIO", L"EC", L"Resolution_1920x1080"})
        settings.SectionHasEntries(section);

    // Each described key goes through all four typed readers below, whatever type it is meant to
    // have, so that text such as "abc" also reaches the integer and real conversions.
    const std::vector<kelvra::SettingLine> lines = kelvra::DescribeSettings(ini);
    for (const kelvra::SettingLine& line : lines) {
        const std::wstring text = ini.ReadString(line.section, line.key);
        // The read buffer has 4096 places and one goes to the terminator, so the longest text is
        // 4095 characters; a value of 5000 must come back cut.
        Require(text.size() < 4096, "a value longer than the read buffer");
        ini.ReadUInt(line.section, line.key, 7);
        ini.ReadDouble(line.section, line.key, 0.5);
        ini.ReadInt(line.section, line.key, -1);
    }
    return 0;
}
