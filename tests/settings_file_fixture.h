#pragma once
// A Settings.ini on a virtual disk, read through the application's own settings source, by a
// program installed as "C:\Tools\Kelvra.exe".
#include <gtest/gtest.h>

#include <string>

#include "app/ini_file.h"
#include "app/settings_file_source.h"
#include "os/sim/boundary/sim_profile.h"

namespace kelvra::test {

inline constexpr wchar_t kToolsSettingsPath[] = L"C:\\Tools\\Settings.ini";

// A process that only knows where its executable is.
class ToolsProcess final : public os::IProcess {
  public:
    std::uint32_t GetCurrentProcessId() override { return 1; }
    os::Result<std::uint32_t> ProcessIdToSessionId(std::uint32_t) override { return {1}; }
    std::uint32_t WTSGetActiveConsoleSessionId() override { return 1; }
    std::wstring GetCommandLine() override { return L"\"C:\\Tools\\Kelvra.exe\""; }
    std::wstring GetModuleFileName() override { return L"C:\\Tools\\Kelvra.exe"; }
    os::Result<os::VersionInfo> GetVersionEx() override { return {}; }
    os::MutexResult CreateMutex(std::wstring_view, bool) override { return {}; }
    void CloseHandle(os::Handle) override {}
    os::Result<bool> IsWow64Process() override { return {false}; }
    bool Is64BitProcess() override { return false; }
};

class SettingsFileTest : public ::testing::Test {
  protected:
    void WriteSettings(const std::string& text) { files.WriteTextFile(kToolsSettingsPath, text); }

    sim::VirtualFileSystem files;
    sim::FaultInjector faults;
    sim::SimProfile profile{files, faults};
    ToolsProcess process;
    IniFile ini{process, profile};
    SettingsFileSource settings{ini};
};

}  // namespace kelvra::test
