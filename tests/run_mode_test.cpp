/*
 * Checks how a command line and a session number turn into a run mode and a mutex name. A table
 * covers the switches and their precedence, and a second test covers how the session number is
 * written into the name.
 */
#include "app/run_mode.h"

#include <gtest/gtest.h>

namespace kelvra {
namespace {

struct RunModeCase {
    const wchar_t* commandLine;
    std::int32_t cmdMode;
    const wchar_t* mutexName;
};

// Modes 0, 1 and 2 share the OSDSRV name and mode 3 has PROV. With several switches, /RUN beats
// /OSDSRV, which beats /PROV, so "/RUN /PROV" gives mode 1 and the OSDSRV name.
TEST(RunMode, ChoosesModeAndMutexOfItsGroup) {
    const RunModeCase cases[] = {
        {LR"("C:\Program Files\Kelvra\Kelvra.exe")", 0, L"Local\\OSDSRV2"},
        {LR"("C:\Program Files\Kelvra\Kelvra.exe" /RUN)", 1, L"Local\\OSDSRV2"},
        {LR"("C:\Program Files\Kelvra\Kelvra.exe" /OSDSRV)", 2, L"Local\\OSDSRV2"},
        {LR"("C:\Program Files\Kelvra\Kelvra.exe" /PROV)", 3, L"Local\\PROV2"},
        // The later switch of the search order wins, wherever it stands on the line.
        {LR"("C:\Kelvra.exe" /RUN /PROV)", 1, L"Local\\OSDSRV2"},
        {LR"("C:\Kelvra.exe" /PROV /OSDSRV)", 2, L"Local\\OSDSRV2"},
        {LR"("C:\Kelvra.exe" /OSDSRV /RUN)", 1, L"Local\\OSDSRV2"},
        // Plain substrings: a longer word counts, and so does the executable's own path.
        {LR"("C:\Kelvra.exe" /RUNX)", 1, L"Local\\OSDSRV2"},
        {LR"("C:\Kelvra.exe"/PROVIDER)", 3, L"Local\\PROV2"},
        {LR"("C:\Tools/PROV\Kelvra.exe")", 3, L"Local\\PROV2"},
        // Case-sensitive.
        {LR"("C:\Kelvra.exe" /run /prov /OsdSrv)", 0, L"Local\\OSDSRV2"},
    };
    for (const RunModeCase& c : cases) {
        const RunMode mode = ChooseRunMode(c.commandLine, 2);
        EXPECT_EQ(mode.CmdMode, c.cmdMode) << c.commandLine;
        EXPECT_EQ(mode.mutexName, c.mutexName) << c.commandLine;
    }
}

// The largest session value must print as 4294967295; formatting it as signed would give -1.
TEST(RunMode, MutexNameCarriesSessionInDecimal) {
    EXPECT_EQ(ChooseRunMode(L"x /PROV", 0).mutexName, L"Local\\PROV0");
    EXPECT_EQ(ChooseRunMode(L"x", 0xFFFFFFFF).mutexName, L"Local\\OSDSRV4294967295");
    EXPECT_EQ(ChooseRunMode(L"x /PROV", 0xFFFFFFFF).mutexName, L"Local\\PROV4294967295");
}

}  // namespace
}  // namespace kelvra
