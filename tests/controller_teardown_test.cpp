// The end of an instance with work still in flight: every way a run ends, against every kind of
// message or callback that can still arrive while the teardown runs. Whatever arrives, the run
// ends with its own exit code, no handler touches what the teardown has ended, and nothing of
// the instance is left behind. Under AddressSanitizer and ThreadSanitizer these rows are the
// proof that no lock or object is used after it is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller_panel_fixture.h"
#include "os/keyboard.h"
#include "os/session_notifications.h"

namespace kelvra::test {
namespace {

enum class Ending {
    kExitButton,
    kSessionLockEndsRun,       // rule N ends a /RUN instance
    kSessionUnlockEndsProv,    // rule P ends a /PROV instance
    kFailedOsdInit,            // the quit request with exit code 1
    kProcessEndsAtScenarioEnd  // what kelvra-sim does to the instances left at the end
};

enum class InFlight {
    kVolumeNotifications,
    kPowerBroadcasts,
    kSessionChanges,
    kOsdPresses,
    kWmiDeliveries,
    kFadeMidway,
    kEmulationRunning
};

struct TeardownCase {
    Ending ending;
    InFlight inFlight;
};

std::string EndingName(Ending ending) {
    switch (ending) {
        case Ending::kExitButton:
            return "ExitButton";
        case Ending::kSessionLockEndsRun:
            return "SessionLockEndsRun";
        case Ending::kSessionUnlockEndsProv:
            return "SessionUnlockEndsProv";
        case Ending::kFailedOsdInit:
            return "FailedOsdInit";
        case Ending::kProcessEndsAtScenarioEnd:
            return "ProcessEndsAtScenarioEnd";
    }
    return "";
}

std::string InFlightName(InFlight inFlight) {
    switch (inFlight) {
        case InFlight::kVolumeNotifications:
            return "VolumeNotifications";
        case InFlight::kPowerBroadcasts:
            return "PowerBroadcasts";
        case InFlight::kSessionChanges:
            return "SessionChanges";
        case InFlight::kOsdPresses:
            return "OsdPresses";
        case InFlight::kWmiDeliveries:
            return "WmiDeliveries";
        case InFlight::kFadeMidway:
            return "FadeMidway";
        case InFlight::kEmulationRunning:
            return "EmulationRunning";
    }
    return "";
}

class ControllerTeardown : public ControllerPanel,
                           public ::testing::WithParamInterface<TeardownCase> {
  protected:
    ControllerTeardown() {
        // Windows 7: an OSD press shows the OSD, so presses and the fade have work to do.
        machine.options().version.minorVersion = 1;
    }

    // Work that must already be going on when the end comes.
    void StartLongRunningWork(sim::SimProcess& kelvra, InFlight inFlight) {
        if (inFlight == InFlight::kFadeMidway) {
            PressOsd(1);
            machine.RunUntilIdle();
            // Past the hold of OpacityDuration, into the steps of the fade.
            Wait(3500 + 350);
        } else if (inFlight == InFlight::kEmulationRunning) {
            ASSERT_EQ(machine.desktop().ClickControl(kelvra.id(), L"Start Emulation"),
                      sim::ClickResult::kClicked);
            machine.RunUntilIdle();
            machine.keyboard().SetKeyDown(os::kVkLShift, true);
            Wait(250);
        }
    }

    // Asks the instance to end; nothing runs until the caller lets the machine run.
    void RequestEnd(sim::SimProcess& kelvra, Ending ending) {
        switch (ending) {
            case Ending::kExitButton:
                ASSERT_EQ(machine.desktop().ClickControl(kelvra.id(), L"Exit"),
                          sim::ClickResult::kClicked);
                break;
            case Ending::kSessionLockEndsRun:
                machine.sessions().Raise(os::kWtsSessionLock, 1);
                break;
            case Ending::kSessionUnlockEndsProv:
                machine.sessions().Raise(os::kWtsSessionUnlock, 1);
                break;
            case Ending::kFailedOsdInit:
            case Ending::kProcessEndsAtScenarioEnd:
                break;
        }
    }

    // Everything of the kind that can arrive while the teardown runs.
    void SendInFlight(InFlight inFlight) {
        switch (inFlight) {
            case InFlight::kVolumeNotifications:
                for (int step = 1; step <= 6; ++step)
                    machine.audioEndpoint().SetVolumeByOtherProgram(0.1f * step);
                break;
            case InFlight::kPowerBroadcasts:
                machine.notifications().SwitchMonitor(false);
                machine.notifications().SwitchMonitor(true);
                break;
            case InFlight::kSessionChanges:
                machine.sessions().Raise(os::kWtsSessionLogoff, 1);
                machine.sessions().Raise(os::kWtsConsoleConnect, 1);
                break;
            case InFlight::kOsdPresses:
                for (int button = 1; button <= 3; ++button)
                    PressOsd(button);
                break;
            case InFlight::kWmiDeliveries:
                for (const wchar_t* event : {L"KRO_AcpiEvent_Btn1", L"KRO_AcpiEvent_Btn2",
                                             L"KRO_AcpiEvent_Btn3", L"KRO_AcpiEvent_Btn4"})
                    machine.wmiService().RaiseEvent(event);
                machine.wmiService().SetBrightnessFromWindows(30);
                break;
            case InFlight::kFadeMidway:
            case InFlight::kEmulationRunning:
                break;
        }
    }

    // What kelvra-press does: the OSD message broadcast on the session's desktop.
    void PressOsd(int button) {
        machine.StartProcess(
            {L"C:\\Windows\\System32\\osdpress.exe", L"", 1, false}, [button](os::Os& os) {
                const std::uint32_t message = os.runtime.RegisterWindowMessage(L"KELVRA_OSDUI");
                os.windows.BroadcastMessage(message, static_cast<std::uintptr_t>(button), 0);
                return 0u;
            });
    }
};

TEST_P(ControllerTeardown, EndsWithItsExitCodeWhateverIsStillInFlight) {
    const TeardownCase c = GetParam();
    const bool prov = c.ending == Ending::kSessionUnlockEndsProv;
    if (c.ending == Ending::kFailedOsdInit) {
        // The level window cannot be created; what is in flight arrives while the message box
        // that says so is up, right before the quit request.
        machine.faults().FailAt("CreateWindowExW", os::error::kNotEnoughMemory, 2);
        machine.userInterface().SetListener(
            [this, c](const sim::ShownMessageBox&) { SendInFlight(c.inFlight); });
    }
    sim::SimProcess& kelvra = Start(prov ? L"/PROV" : L"/RUN");
    if (c.ending != Ending::kFailedOsdInit) {
        ASSERT_TRUE(kelvra.running());
        StartLongRunningWork(kelvra, c.inFlight);
        RequestEnd(kelvra, c.ending);
        SendInFlight(c.inFlight);
    }

    std::uint32_t expectedExitCode = 0;
    if (c.ending == Ending::kProcessEndsAtScenarioEnd) {
        machine.TerminateProcess(kelvra, 0);
    } else if (c.ending == Ending::kFailedOsdInit) {
        expectedExitCode = 1;
    }
    Wait(3000);
    machine.keyboard().SetKeyDown(os::kVkLShift, false);

    EXPECT_FALSE(kelvra.running());
    EXPECT_EQ(kelvra.exitCode(), expectedExitCode);
    EXPECT_EQ(machine.wmiService().ActiveSubscriptionCount(), 0u);
    // A teardown unregisters; an ended process leaves Windows to drop its window's
    // registrations with the window.
    if (c.ending != Ending::kProcessEndsAtScenarioEnd) {
        EXPECT_EQ(machine.notifications().powerRegistrationCount(), 0u);
        EXPECT_EQ(machine.notifications().sessionRegistrationCount(), 0u);
    }
    EXPECT_TRUE(machine.desktop().WindowsOf(kelvra.id()).empty());
    // Whatever arrives after the end reaches nobody.
    TakeTrace();
    SendInFlight(c.inFlight);
    Wait(3000);
    EXPECT_EQ(TakeTrace(), L"");
}

std::vector<TeardownCase> AllTeardownCases() {
    std::vector<TeardownCase> cases;
    for (Ending ending :
         {Ending::kExitButton, Ending::kSessionLockEndsRun, Ending::kSessionUnlockEndsProv,
          Ending::kFailedOsdInit, Ending::kProcessEndsAtScenarioEnd}) {
        for (InFlight inFlight :
             {InFlight::kVolumeNotifications, InFlight::kPowerBroadcasts, InFlight::kSessionChanges,
              InFlight::kOsdPresses, InFlight::kWmiDeliveries, InFlight::kFadeMidway,
              InFlight::kEmulationRunning})
            cases.push_back({ending, inFlight});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryEndingAgainstEveryMessage, ControllerTeardown,
                         ::testing::ValuesIn(AllTeardownCases()),
                         [](const ::testing::TestParamInfo<TeardownCase>& info) {
                             return EndingName(info.param.ending) + "_" +
                                    InFlightName(info.param.inFlight);
                         });

}  // namespace
}  // namespace kelvra::test
