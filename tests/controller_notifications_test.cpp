// The main dialog's window procedure on the virtual panel: monitor power notifications, session
// changes with the run-mode rules, and the OSD presses broadcast on the desktop; and the Btn1
// action that asks for the monitor power.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "controller_panel_fixture.h"
#include "os/power.h"
#include "os/windows.h"

namespace kelvra::test {
namespace {

// Feeds the main dialog the messages that Windows and other programs would send it, and checks the
// recorded monitor state, the trace and whether the instance lives on. Power and session changes
// come from the machine's own simulated services, while crafted messages come from small helper
// processes started beside the instance. The Btn1 tests close the circle: the monitor state and
// change time kept from earlier notifications decide whether a firmware event leads to a new power
// request. Timing matters throughout, so the tests set the tick count or wait in virtual time
// before they raise an event.
class ControllerNotifications : public ControllerPanel {
  protected:
    // Gives 0 when the process has no dialog.
    os::WindowHandle DialogOf(const sim::SimProcess& process) {
        const auto dialog = machine.desktop().FindByKind(process.id(), os::kDialogKind);
        return dialog ? dialog->handle : 0;
    }
    // Another program of the session sends the dialog a power-setting change.
    void SendPowerSetting(const sim::SimProcess& to, const os::Guid& setting, std::uint32_t length,
                          std::uint32_t data) {
        // Looked up before the sender starts; the sender's body then works on copies of the
        // handle, the setting and the numbers.
        const os::WindowHandle dialog = DialogOf(to);
        machine.StartProcess(
            {L"C:\\Windows\\System32\\power.exe", L"", to.sessionId(), false}, [=](os::Os& os) {
                os::PowerBroadcastSetting record;
                record.PowerSetting = setting;
                // Only the stated length varies. Four bytes of data are copied in either case, so
                // a length of 1 or 8 misstates what the record holds.
                record.DataLength = length;
                std::memcpy(record.Data, &data, sizeof data);
                // Sent, not posted: the call returns after the dialog has handled the message, so
                // the record on this stack frame is still alive while its address is in use.
                os.windows.SendMessage(dialog, os::kWmPowerBroadcast, os::kPbtPowerSettingChange,
                                       reinterpret_cast<std::intptr_t>(&record));
                return 0u;
            });
        machine.RunUntilIdle();
    }
};

TEST_F(ControllerNotifications, MonitorPowerNotificationsKeepTheFlagAndTheTime) {
    sim::SimProcess& kelvra = Start();
    const MonitorPowerState& monitorPower = ControllerOf(0)->monitorPower();
    // Starts the clock at a known 5000, so the switch-on that follows Wait(200) must be stamped
    // 5200.
    machine.scheduler().SetTickCount(5000);
    TakeTrace();
    machine.notifications().SwitchMonitor(false);
    machine.RunUntilIdle();
    EXPECT_EQ(monitorPower.IsOn(), false);
    EXPECT_TRUE(InOrder(TakeTrace(), {L"Kelvra: CKelvraDlg receive WM_POWERBROADCAST\n",
                                      L"Remove PBT_POWERSETTINGCHANGE msg action\n",
                                      L"Kelvra: Monitor Power: 1 -> 0 (OFF)\n"}));
    Wait(200);
    machine.notifications().SwitchMonitor(true);
    machine.RunUntilIdle();
    EXPECT_EQ(monitorPower.IsOn(), true);
    EXPECT_EQ(monitorPower.LastChangeTick(), 5200u);
    EXPECT_NE(TakeTrace().find(L"Kelvra: Monitor Power: 0 -> 1 (ON, Data=1)\n"),
              std::wstring::npos);

    // Another setting, or the monitor setting with a data length other than 4, is ignored.
    const os::Guid otherSetting{
        0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x48}};
    const struct {
        os::Guid setting;
        std::uint32_t length;
    } ignored[] = {{otherSetting, 4}, {os::kGuidMonitorPowerOn, 1}, {os::kGuidMonitorPowerOn, 8}};
    for (const auto& c : ignored) {
        // Moves the clock past 5200, so a notification taken by mistake would show in the change
        // time. The data of 0 would also turn the flag off.
        Wait(100);
        SendPowerSetting(kelvra, c.setting, c.length, 0);
        EXPECT_EQ(monitorPower.IsOn(), true);
        EXPECT_EQ(monitorPower.LastChangeTick(), 5200u);
        const std::wstring trace = TakeTrace();
        // The message did arrive and was traced as such; only the line about the monitor must be
        // missing.
        EXPECT_NE(trace.find(L"Remove PBT_POWERSETTINGCHANGE msg action\n"), std::wstring::npos);
        EXPECT_EQ(trace.find(L"Monitor Power"), std::wstring::npos) << trace;
    }
    // Data other than 0 means on.
    SendPowerSetting(kelvra, os::kGuidMonitorPowerOn, 4, 2);
    EXPECT_NE(TakeTrace().find(L"Kelvra: Monitor Power: 1 -> 1 (ON, Data=2)\n"),
              std::wstring::npos);
}

// Which session events end an instance of each run mode in the console session.
struct SessionCase {
    // The command line that selects the run mode; empty means started without a switch.
    const wchar_t* arguments;
    std::uint32_t event;
    // Holds for the console session only; outside it the test expects the instance to survive
    // whatever this says.
    bool ends;
};

class RunModeOutcome : public ControllerNotifications,
                       public ::testing::WithParamInterface<SessionCase> {};

TEST_P(RunModeOutcome, InTheConsoleSessionByTheTableAndOutsideItNever) {
    const SessionCase& c = GetParam();
    for (const bool inConsole : {true, false}) {
        // The instance always runs in session 1, so a console session of 2 leaves it outside. This
        // is set before Start so that it holds for the instance's whole run.
        machine.options().activeConsoleSession = inConsole ? 1 : 2;
        sim::SimProcess& kelvra = Start(c.arguments, 1);
        ASSERT_TRUE(kelvra.running());
        TakeTrace();
        machine.sessions().Raise(c.event, 1);
        machine.RunUntilIdle();
        const bool ends = inConsole && c.ends;
        EXPECT_EQ(!kelvra.running(), ends) << (inConsole ? "console session" : "other session");
        const std::wstring trace = TakeTrace();
        EXPECT_NE(trace.find(L"Kelvra: CKelvraDlg receive WM_WTSSESSION_CHANGE\n"),
                  std::wstring::npos);
        // The termination line must appear exactly when the instance ends, so the comparison
        // checks its presence and its absence alike.
        EXPECT_EQ(trace.find(L"Kelvra: Terminate ") != std::wstring::npos, ends) << trace;
        // A surviving instance is ended by hand, so that the second pass starts with no instance
        // left from the first.
        if (ends)
            EXPECT_EQ(kelvra.exitCode(), 0u);
        else
            machine.TerminateProcess(kelvra, 0);
        machine.RunUntilIdle();
    }
}

std::vector<SessionCase> SessionCases() {
    // Events 1..8 and an unknown one; P ends /PROV, N every other mode.
    const bool prov[] = {false, true, false, false, false, true, false, false, true, false};
    // Both tables are indexed by the event number, so entry 0 is a filler and entry 9 the unknown
    // event. /PROV ends on 1, 5 and 8, the other modes on 2 and 7.
    const bool others[] = {false, false, true, false, false, false, false, true, false, false};
    std::vector<SessionCase> cases;
    // Four command lines by nine events make 36 cases.
    for (const wchar_t* arguments : {L"", L"/RUN", L"/OSDSRV", L"/PROV"}) {
        // Compared as a view because comparing the bare pointers would compare addresses, not
        // text.
        const bool isProv = std::wstring_view(arguments) == L"/PROV";
        for (std::uint32_t event = 1; event <= 9; ++event)
            cases.push_back({arguments, event, isProv ? prov[event] : others[event]});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EverySessionEvent, RunModeOutcome, ::testing::ValuesIn(SessionCases()),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // leading slash is cut off and an empty command line gets a word of
                             // its own. /PROV with event 7 becomes PROV_Event7.
                             std::string mode = "NoSwitch";
                             const std::wstring_view arguments = info.param.arguments;
                             if (!arguments.empty())
                                 mode = std::string(arguments.begin() + 1, arguments.end());
                             return mode + "_Event" + std::to_string(info.param.event);
                         });

TEST_F(ControllerNotifications, SessionTracesNameTheEventAndTheSessions) {
    Start(L"/PROV", 1);
    TakeTrace();
    // Event 7 does not end a /PROV instance, so the same one is still there for the next event.
    machine.sessions().Raise(7, 1);
    machine.RunUntilIdle();
    EXPECT_NE(TakeTrace().find(L"Kelvra: WTS_SESSION_LOCK, My SessID=00000001, Msg "
                               L"SessId=00000001, Act SessId=00000001, CmdMode=3\n"),
              std::wstring::npos);
    // An event without a known name is traced by its number, in a shorter line without the active
    // session and the mode.
    machine.sessions().Raise(42, 1);
    machine.RunUntilIdle();
    EXPECT_NE(TakeTrace().find(L"Kelvra: Event=42, My SessID=00000001, Msg SessId=00000001\n"),
              std::wstring::npos);
}

// The Btn1 action by Windows version and monitor state, with the guard after the last change.
TEST_F(ControllerNotifications, Btn1AsksForTheMonitorPowerFromWindows8OnAndWithinTheGuard) {
    const struct {
        std::uint32_t minor;  // 6.x
        bool monitorOn;
        // Virtual time between the last monitor change and the button event, which the guard is
        // measured against.
        std::uint32_t sinceChangeMs;
        // Compared as the start of the trace. In the third row the switch-off is announced
        // although the guard then holds the request back; the monitor state and the request count
        // below tell the two apart.
        const wchar_t* trace;
        std::optional<bool> switchedOn;  // none: no request
    } cases[] = {
        {1, true, 1000, L"@[Btn1] event\n", std::nullopt},
        {2, true, 1000, L"@[Btn1] event\n[Btn1]turn monitor off\n", false},
        {2, true, 100, L"@[Btn1] event\n[Btn1]turn monitor off\n", std::nullopt},
        {2, false, 1000, L"@[Btn1] event\n[Btn1]turn monitor on\n", true},
        {2, false, 299, L"@[Btn1] event\n", std::nullopt},
        {1, false, 1000, L"@[Btn1] event\n[Btn1]turn monitor on\n", true},
    };
    for (const auto& c : cases) {
        sim::VirtualMachine& m = machine;
        // Version and monitor state are set before Start, so the instance meets them from its
        // beginning.
        m.options().version.minorVersion = c.minor;
        m.notifications().SwitchMonitor(c.monitorOn);
        sim::SimProcess& kelvra = Start();
        // The registration told the state; wait, then place the last change before the event.
        Wait(1000);
        // Switches to the opposite state first, so that the switch back below is a real change
        // with a fresh time.
        m.notifications().SwitchMonitor(!c.monitorOn);
        m.RunUntilIdle();
        // This is 256 ms before the 32-bit count wraps. After 299 ms the tick reads 43, and only
        // an unsigned difference still gives 299.
        m.scheduler().SetTickCount(0xFFFFFF00u);  // the guard counts across the tick wrap
        m.notifications().SwitchMonitor(c.monitorOn);
        m.RunUntilIdle();
        Wait(c.sinceChangeMs);
        // The machine and its list serve all rows, so the check counts from what earlier rows
        // left.
        const std::size_t statesBefore = m.notifications().executionStates().size();
        TakeTrace();
        m.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn1");
        Wait(1000);
        const std::wstring trace = TakeTrace();
        EXPECT_TRUE(trace.starts_with(c.trace)) << trace;
        if (c.switchedOn) {
            EXPECT_EQ(m.notifications().monitorOn(), *c.switchedOn);
        } else {
            EXPECT_EQ(m.notifications().monitorOn(), c.monitorOn);
        }
        // A monitor-on request also tells Windows that the display is wanted.
        const bool askedOn = c.switchedOn.value_or(false);
        // Must stop the test on a mismatch, because the next check reads the last entry and needs
        // one to exist.
        ASSERT_EQ(m.notifications().executionStates().size(), statesBefore + (askedOn ? 1 : 0));
        if (askedOn) {
            // 3 combines ES_SYSTEM_REQUIRED (1) and ES_DISPLAY_REQUIRED (2).
            EXPECT_EQ(m.notifications().executionStates().back(), 3u);
        }
        // Ends this row's instance, or the next row's button event would be answered by two.
        m.TerminateProcess(kelvra, 0);
        m.RunUntilIdle();
    }
}

// The guard time is the one Settings.ini gives, once the initialisation has read it.
TEST_F(ControllerNotifications, Btn1KeepsTheGuardTimeOfTheSettings) {
    // Written before Start because the initialisation reads the file.
    machine.files().WriteTextFile(kKelvraDirectory + L"Settings.ini",
                                  "[OSDUI]\r\nMsecToWaitForNextMonitroPwrChange=2000\r\n");
    Start();
    Wait(1000);
    machine.notifications().SwitchMonitor(false);
    machine.RunUntilIdle();
    // Past the default guard, within the configured one: no request.
    Wait(1500);
    TakeTrace();
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn1");
    Wait(100);
    const std::wstring refused = TakeTrace();
    EXPECT_TRUE(refused.starts_with(L"@[Btn1] event\n")) << refused;
    EXPECT_EQ(refused.find(L"[Btn1]turn monitor"), std::wstring::npos) << refused;
    EXPECT_FALSE(machine.notifications().monitorOn());
    // Brings the time since the change to 1500 + 100 + 500 = 2100 ms, just past the configured
    // 2000, so the same event now leads to a request.
    Wait(500);
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn1");
    Wait(100);
    EXPECT_TRUE(TakeTrace().starts_with(L"@[Btn1] event\n[Btn1]turn monitor on\n"));
    EXPECT_TRUE(machine.notifications().monitorOn());
}

TEST_F(ControllerNotifications, WithoutTheRegisteredMessageTheNullMessageIsNoPress) {
    // A failed registration leaves the message number at 0, which is also the number of WM_NULL.
    // The dialog must not take that for its OSD message.
    machine.faults().FailNext("RegisterWindowMessageW", os::error::kNotEnoughMemory);
    sim::SimProcess& kelvra = Start();
    ASSERT_NE(ControllerOf(0), nullptr);
    ASSERT_EQ(ControllerOf(0)->facts().osdUiMessage, 0u);
    const os::WindowHandle dialog = DialogOf(kelvra);
    TakeTrace();
    machine.StartProcess({L"C:\\Windows\\System32\\null.exe", L"", 1, false}, [dialog](os::Os& os) {
        // The 3 stands where an OSD press carries its button number, so a mistaken match would be
        // traced as a click.
        os.windows.SendMessage(dialog, os::kWmNull, 3, 0);
        return 0u;
    });
    machine.RunUntilIdle();
    EXPECT_EQ(TakeTrace().find(L"Clicked"), std::wstring::npos);
}

TEST_F(ControllerNotifications, OsdPressesBroadcastOnTheDesktopReachEveryInstance) {
    Start(L"/RUN");
    Start(L"/PROV");
    TakeTrace();
    // Windows gives the same number for the same string to every caller, so asking through the
    // first instance yields the message both dialogs listen for.
    const std::uint32_t message =
        machine.processes()[0]->os().runtime.RegisterWindowMessage(L"KELVRA_OSDUI");
    machine.StartProcess({L"C:\\Windows\\System32\\osdpress.exe", L"", 1, false},
                         [message](os::Os& os) {
                             os.windows.BroadcastMessage(message, 7, 0);
                             return 0u;
                         });
    machine.RunUntilIdle();
    // Both instances write to the one trace, so two lines mean one press in each.
    EXPECT_EQ(Count(TakeTrace(), L"Kelvra: Btn(7) Clicked, MonitorIsOn=1,\n"), 2u);
}

}  // namespace
}  // namespace kelvra::test
