// Hours of a fully running panel with faults (panel_soak.h; the benchmark runs a whole day), and
// storms: events with no pause between them, which must neither crash an instance, nor grow a
// queue without bound, nor lose the last event's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "controller_panel_fixture.h"
#include "os/session_notifications.h"
#include "panel_soak.h"

namespace kelvra::test {
namespace {

// A few virtual hours in CI (fewer where the sanitizers slow every step); KELVRA_SOAK_HOURS
// chooses another length.
std::uint64_t SoakHours() {
    if (const char* text = std::getenv("KELVRA_SOAK_HOURS"); text != nullptr && *text != '\0')
        return std::strtoull(text, nullptr, 10);
    return KELVRA_SOAK_HOURS_DEFAULT;
}

// How far the live heap may rise per virtual hour from the end of the first one on. It rises
// about 190 kB an hour: the virtual machine keeps a record of each of the about 40 instances
// that end in an hour (some 5 kB each). The surfaces of the OSD windows of ended instances,
// once kept for the whole run, rose 9 MB an hour and fail the bound. The resident memory is no
// measure of a leak here: it follows the free space glibc keeps in the malloc arenas it makes for
// new threads, which rose by up to 7 MB in the first hour of one run and not in the next.
constexpr std::uint64_t kLiveHeapRisePerHourKb = 1024;

// The storm's firmware events: fewer where the sanitizers slow every thread start.
#ifdef KELVRA_SANITIZED
constexpr int kFirmwareStormEvents = 500;
#else
constexpr int kFirmwareStormEvents = 2000;
#endif

// Not named after the controller: the explored thread orders rerun those tests forty times.
class PanelDaySoak : public ControllerPanel {};

TEST_F(PanelDaySoak, HoursWithFaultsKeepTheEcAndWindowsInStepAndLeaveNothingBehind) {
    PanelSoak soak(*this, 20261215);
    const std::uint64_t hours = SoakHours();
    const SoakReport report = soak.Run(hours);
    EXPECT_EQ(report.quietPoints, hours);
    EXPECT_GT(report.events, hours * 1000);
    EXPECT_GT(report.starts, 4 + hours) << "session changes end instances now and then";
    EXPECT_GT(report.faults, hours * 100);
    for (const std::string& problem : report.problems)
        ADD_FAILURE() << problem;
#ifndef KELVRA_SANITIZED
    ASSERT_EQ(report.liveHeapKb.size(), hours);
    for (std::size_t hour = 1; hour < report.liveHeapKb.size(); ++hour) {
        EXPECT_LE(report.liveHeapKb[hour], report.liveHeapKb[0] + hour * kLiveHeapRisePerHourKb)
            << "live heap at hour " << hour + 1 << " against hour 1";
    }
#endif
}

class PanelStorm : public ControllerPanel {
  protected:
    // The thread that runs the instance's dialog: its first.
    std::uint32_t DialogThreadOf(const sim::SimProcess& process) {
        for (const auto& thread : machine.scheduler().Threads()) {
            if (thread.processId == process.id())
                return thread.id;
        }
        return 0;
    }
    // Follows the longest the dialog thread's posted queue grows while the storm is handled.
    void WatchQueue(std::uint32_t dialogThread) {
        machine.debugOutput().SetListener([this, dialogThread](std::wstring_view) {
            longestQueue_ = std::max(longestQueue_, machine.messages().PendingCount(dialogThread));
        });
    }
    // Windows holds at most this many posted messages for a thread; PostMessage fails beyond.
    static constexpr std::size_t kPostedMessageLimit = 10'000;

    std::size_t longestQueue_ = 0;
};

TEST_F(PanelStorm, TwoThousandFirmwareEventsEndWithTheLastValues) {
    sim::SimProcess& kelvra = Start(L"/RUN", 1);
    ASSERT_TRUE(kelvra.running());
    const Holdings before = HoldingsOf(machine, {kelvra.id()});
    WatchQueue(DialogThreadOf(kelvra));
    PanelEventDriver driver(machine, 7);
    TakeTrace();
    for (int event = 0; event < kFirmwareStormEvents - 2; ++event)
        driver.FirmwareButton(driver.Draw(1, 4));
    // The storm ends with a brightness and a volume the firmware reports.
    auto& ec = machine.embeddedController();
    ec.SetRegister(kEcBrightnessIndex, 77);
    driver.RaiseButton(3);
    ec.SetRegister(kEcVolumeIndex, 201);
    driver.RaiseButton(4);
    // Every action waits its turn at the EC; a virtual quarter hour sees them all through.
    Wait(15 * 60 * 1000);
    machine.debugOutput().SetListener(nullptr);

    ASSERT_TRUE(kelvra.running());
    const std::wstring trace = TakeTrace();
    EXPECT_GE(Count(trace, L"[Btn3]OK!g_wmiBriObj.SetBrightness("), kFirmwareStormEvents / 5u);
    EXPECT_EQ(machine.wmiService().BrightnessOf(0), BrightnessLevelFromEc(77));
    EXPECT_NEAR(machine.audioEndpoint().volume() * 255.0, 201.0, 1.0);
    EXPECT_LT(longestQueue_, kPostedMessageLimit);
    EXPECT_EQ(HoldingsOf(machine, {kelvra.id()}), before)
        << Describe(HoldingsOf(machine, {kelvra.id()})) << " against " << Describe(before);
}

TEST_F(PanelStorm, FiveHundredOnScreenPressesAreEachHandled) {
    machine.options().version.minorVersion = 1;  // Windows 7 shows the OSD
    sim::SimProcess& kelvra = Start(L"/RUN", 1);
    ASSERT_TRUE(kelvra.running());
    WatchQueue(DialogThreadOf(kelvra));
    const int startLevel = machine.wmiService().BrightnessOf(0);
    // Button 3 opens the OSD; then steps of ten up and down, whose end is known only if none is
    // lost.
    std::vector<int> presses{3};
    PanelEventDriver driver(machine, 11);
    int expected = startLevel;
    while (presses.size() < 500) {
        const int button = driver.Draw(1, 2);
        presses.push_back(button);
        expected = std::clamp(expected + (button == 1 ? 10 : -10), 0, 100);
    }
    TakeTrace();
    machine.StartProcess(
        {L"C:\\Windows\\System32\\osdpress.exe", L"", 1, false}, [&presses](os::Os& os) {
            const std::uint32_t message = os.runtime.RegisterWindowMessage(L"KELVRA_OSDUI");
            for (int button : presses)
                os.windows.BroadcastMessage(message, button, 0);
            return 0u;
        });
    machine.RunUntilIdle();
    Wait(1000);
    machine.debugOutput().SetListener(nullptr);

    ASSERT_TRUE(kelvra.running());
    EXPECT_EQ(Count(TakeTrace(), L"Clicked, MonitorIsOn=1,"), 500u);
    EXPECT_EQ(machine.wmiService().BrightnessOf(0), expected) << "from " << startLevel;
    EXPECT_LT(longestQueue_, kPostedMessageLimit);
}

TEST_F(PanelStorm, AHundredLockUnlockPairsEndTheConsoleSessionsInstancesCleanly) {
    UseSettings(kSharedEcSettings);
    // Session 2's instances first: the session changes end only those of the console's session
    // (1), and leave those of session 2 as they were.
    const struct {
        const wchar_t* arguments;
        std::uint32_t session;
    } kInstances[] = {{L"/RUN", 2}, {L"/PROV", 2}, {L"/RUN", 1}, {L"/PROV", 1}};
    std::vector<std::uint32_t> ids;
    std::vector<sim::SimProcess*> instances;
    Holdings session2;
    for (const auto& instance : kInstances) {
        instances.push_back(&Start(instance.arguments, instance.session));
        ASSERT_TRUE(instances.back()->running());
        ids.push_back(instances.back()->id());
        if (ids.size() == 2)
            session2 = HoldingsOf(machine, ids);
    }
    const Holdings all = HoldingsOf(machine, ids);
    for (int round = 0; round < 2; ++round) {
        for (int pair = 0; pair < 100; ++pair) {
            const std::uint32_t session = 1 + pair % 2;
            machine.sessions().Raise(os::kWtsSessionLock, session);
            machine.sessions().Raise(os::kWtsSessionUnlock, session);
        }
        Wait(5000);
        EXPECT_TRUE(instances[0]->running() && instances[1]->running()) << "round " << round;
        for (std::size_t ended = 2; ended < 4; ++ended) {
            EXPECT_FALSE(instances[ended]->running()) << "round " << round;
            EXPECT_EQ(instances[ended]->exitCode(), 0u);
            EXPECT_EQ(machine.scheduler().LiveThreadCount(instances[ended]->id()), 0u);
            EXPECT_TRUE(machine.desktop().WindowsOf(instances[ended]->id()).empty());
        }
        const Holdings afterStorm = HoldingsOf(machine, ids);
        EXPECT_EQ(afterStorm.audioRegistrations, session2.audioRegistrations);
        EXPECT_EQ(afterStorm.powerRegistrations, session2.powerRegistrations);
        EXPECT_EQ(afterStorm.sessionRegistrations, session2.sessionRegistrations);
        EXPECT_EQ(afterStorm.driverHandles, session2.driverHandles);
        EXPECT_EQ(afterStorm.threads, session2.threads) << Describe(afterStorm);
        // The console session's instances start again, and hold what they held.
        for (std::size_t ended = 2; ended < 4; ++ended) {
            instances[ended] = &Start(kInstances[ended].arguments, kInstances[ended].session);
            ASSERT_TRUE(instances[ended]->running()) << "round " << round;
            ids.push_back(instances[ended]->id());
        }
        EXPECT_EQ(HoldingsOf(machine, ids), all)
            << "round " << round << ": " << Describe(HoldingsOf(machine, ids)) << " against "
            << Describe(all);
    }
    // The firmware's last value reaches Windows, once the new instances' first brightness
    // events have been written back into the EC.
    Wait(2000);
    machine.embeddedController().SetRegister(kEcBrightnessIndex, 180);
    PanelEventDriver(machine, 1).RaiseButton(3);
    Wait(2000);
    EXPECT_EQ(machine.wmiService().BrightnessOf(0), BrightnessLevelFromEc(180));
}

}  // namespace
}  // namespace kelvra::test
