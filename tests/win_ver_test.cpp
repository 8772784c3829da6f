/*
 * Checks how GetWinVer turns the Windows version reported by a simulated machine into a single
 * number. The result is mostly major * 100 + minor, so 6.12 gives 612, but NT 4.0 and the Windows
 * 9x platform give 0, and 5.3 and 5.9 give 501. The query is made for a process that
 * StartIdleProcess keeps alive in its message loop.
 */
#include "app/win_ver.h"

#include <gtest/gtest.h>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra {
namespace {

// A process that waits in its message loop, so the test can make its queries.
sim::SimProcess& StartIdleProcess(sim::VirtualMachine& machine) {
    sim::SimProcess& process =
        machine.StartProcess({L"C:\\Kelvra.exe", L"", 1, false}, [](os::Os& os) {
            os::Message message;
            while (os.messages.GetMessage(message)) {
            }
            return 0u;
        });
    machine.RunUntilIdle();
    return process;
}

struct WinVerCase {
    os::VersionInfo reported;
    std::uint32_t code;
};

TEST(WinVer, CodeFromReportedVersion) {
    constexpr std::uint32_t kNt = os::kVerPlatformWin32Nt;
    const WinVerCase cases[] = {
        {{1, 5, 1, 0}, 0},  // the Windows 9x family
        {{kNt, 4, 0, 0}, 0},   {{kNt, 5, 0, 0}, 500},   {{kNt, 5, 1, 0}, 501},
        {{kNt, 5, 2, 0}, 502}, {{kNt, 5, 3, 0}, 501},   {{kNt, 5, 9, 0}, 501},
        {{kNt, 6, 0, 0}, 600}, {{kNt, 6, 1, 0}, 601},   {{kNt, 6, 2, 0}, 602},
        {{kNt, 6, 3, 0}, 603}, {{kNt, 6, 4, 0}, 604},   {{kNt, 6, 12, 0}, 612},
        {{kNt, 7, 0, 0}, 700}, {{kNt, 10, 0, 0}, 1000}, {{kNt, 10, 5, 0}, 1005},
    };
    sim::VirtualMachine machine;
    sim::SimProcess& process = StartIdleProcess(machine);
    for (const WinVerCase& c : cases) {
        // The version changes while the process runs, so the table works only because GetWinVer
        // asks the system again on each call instead of keeping its first result.
        machine.options().version = c.reported;
        EXPECT_EQ(GetWinVer(process), c.code)
            << c.reported.platformId << ":" << c.reported.majorVersion << "."
            << c.reported.minorVersion;
    }
}

TEST(WinVer, FailedQueryGivesZero) {
    sim::VirtualMachine machine;
    sim::SimProcess& process = StartIdleProcess(machine);
    machine.faults().FailNext("GetVersionExW", os::error::kInvalidParameter);
    EXPECT_EQ(GetWinVer(process), 0u);
    EXPECT_EQ(GetWinVer(process), 602u) << "the machine reports 6.2 by default";
}

}  // namespace
}  // namespace kelvra
