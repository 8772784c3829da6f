// The main dialog's test panel, its emulation thread, and the end of an instance: what the
// teardown stops, in which order, and that nothing runs on once it is gone.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "controller/ec_conversions.h"
#include "controller_panel_fixture.h"
#include "os/keyboard.h"
#include "os/sim/boundary/sim_windows.h"
#include "os/windows.h"

namespace kelvra::test {
namespace {

// Runs the program on the virtual machine and works its main dialog as a user would, with button
// clicks and held keys, then reads the outcome from the debug trace, the window list and the
// machine's registration counts. Each test first calls Start, empties the trace with TakeTrace
// where it wants only later lines, acts, and lets virtual time pass before it checks. The tests
// cover the dialog's look, the emulation thread that turns held keys into presses, and the two
// ways a run ends here: the Exit button with code 0 and a failed initialisation with code 1.
class ControllerLifecycle : public ControllerPanel {
  protected:
    // The assertion returns from this helper only, so the calling test goes on after a failed
    // click. Running until idle lets the instance handle the click before the caller looks at its
    // effects.
    void Click(const sim::SimProcess& process, const wchar_t* button) {
        ASSERT_EQ(machine.desktop().ClickControl(process.id(), button), sim::ClickResult::kClicked)
            << "button " << testing::PrintToString(std::wstring(button));
        machine.RunUntilIdle();
    }
    // A key stays down until a second call releases it, so every press here needs its matching
    // release.
    void Key(std::uint8_t key, bool down) {
        machine.keyboard().SetKeyDown(key, down);
        machine.RunUntilIdle();
    }
};

TEST_F(ControllerLifecycle, DialogIsAHiddenToolWindowWithoutArea) {
    sim::SimProcess& kelvra = Start();
    const auto dialog = machine.desktop().FindByKind(kelvra.id(), os::kDialogKind);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->title, L"Kelvra");
    EXPECT_EQ(dialog->exStyle & os::kWsExToolWindow, os::kWsExToolWindow);
    EXPECT_EQ(dialog->exStyle & os::kWsExAppWindow, 0u);
    EXPECT_EQ(dialog->screenRect, (os::WindowRect{0, 0, 0, 0}));
    EXPECT_EQ(dialog->bigIcon, sim::kProgramIconHandle);
    EXPECT_EQ(dialog->smallIcon, sim::kProgramIconHandle);
    // Stop Emulation starts disabled; the other five buttons are there and enabled.
    std::map<std::wstring, bool> buttons;
    // The process owns other windows too, so only direct children of the dialog are taken. The
    // whole map is compared, which makes a missing, additional or renamed button fail.
    for (const sim::WindowInfo& window : machine.desktop().WindowsOf(kelvra.id())) {
        if (window.parent == dialog->handle)
            buttons[window.title] = window.enabled;
    }
    EXPECT_EQ(buttons, (std::map<std::wstring, bool>{{L"Btn1", true},
                                                     {L"Btn2", true},
                                                     {L"Btn3", true},
                                                     {L"Exit", true},
                                                     {L"Start Emulation", true},
                                                     {L"Stop Emulation", false}}));
}

TEST_F(ControllerLifecycle, DialogButtonsPressTheOsdButtonsAndExitEndsTheRun) {
    sim::SimProcess& kelvra = Start();
    // The result is dropped on purpose: taking the trace empties it, so the search below sees only
    // what the clicks wrote.
    TakeTrace();
    Click(kelvra, L"Btn1");
    Click(kelvra, L"Btn3");
    EXPECT_TRUE(InOrder(TakeTrace(), {L"Kelvra: Btn(1) Clicked, MonitorIsOn=1,\n",
                                      L"Kelvra: Btn(3) Clicked, MonitorIsOn=1,\n"}));
    Click(kelvra, L"Exit");
    EXPECT_FALSE(kelvra.running());
    EXPECT_EQ(kelvra.exitCode(), 0u) << "Exit ends the process cleanly";
}

TEST_F(ControllerLifecycle, HeldLeftKeysBecomePressesTenTimesASecondInTheirOrder) {
    sim::SimProcess& kelvra = Start();
    Click(kelvra, L"Start Emulation");
    // Goes to the desktop directly because Click insists on kClicked, while a running emulation
    // must have disabled its start button.
    EXPECT_EQ(machine.desktop().ClickControl(kelvra.id(), L"Start Emulation"),
              sim::ClickResult::kDisabled);
    TakeTrace();
    Key(os::kVkLShift, true);
    Wait(1000);
    Key(os::kVkLShift, false);
    // Ten presses a second for 1000 ms makes 10; one more or less is allowed for where the period
    // falls against the press and the release.
    const std::size_t presses = Count(TakeTrace(), L"Kelvra: Btn(1) Clicked");
    EXPECT_GE(presses, 9u);
    EXPECT_LE(presses, 11u);

    // Held together: 1 then 3 in every period; the right-hand keys post nothing.
    Key(os::kVkLMenu, true);
    // The key for 3 went down before this one for 1, so the expected order cannot come from the
    // order of pressing.
    Key(os::kVkLShift, true);
    Key(os::kVkRShift, true);
    Key(os::kVkRControl, true);
    Key(os::kVkRMenu, true);
    // 300 ms hold three periods of 100 ms, each giving 1 and then 3, hence 131313 below.
    Wait(300);
    for (std::uint8_t key :
         {os::kVkLMenu, os::kVkLShift, os::kVkRShift, os::kVkRControl, os::kVkRMenu})
        Key(key, false);
    const std::wstring trace = TakeTrace();
    std::wstring order;
    // Collects the character after each "Btn(", four places past the match, so "Btn(1) Clicked"
    // adds 1. A press from a right-hand key would add its own character and break the comparison.
    for (std::size_t at = trace.find(L"Btn("); at != std::wstring::npos;
         at = trace.find(L"Btn(", at + 1))
        order += trace[at + 4];
    EXPECT_EQ(order, L"131313") << trace;
}

TEST_F(ControllerLifecycle, StopThenImmediateStartLeavesExactlyOneEmulationThread) {
    sim::SimProcess& kelvra = Start();
    Click(kelvra, L"Start Emulation");
    // Held across the stop and the restart, so that any emulation thread still alive keeps
    // pressing.
    Key(os::kVkLControl, true);
    Wait(50);
    // Stop and start come in one right after the other, the start while the stop still runs.
    const os::WindowHandle dialog =
        machine.desktop().FindByKind(kelvra.id(), os::kDialogKind)->handle;
    machine.StartProcess(
        {L"C:\\Windows\\System32\\clicks.exe", L"", 1, false}, [dialog](os::Os& os) {
            // The stop command goes first. Posting returns without waiting for the dialog, so the
            // start is queued while the stop is handled; Click would let the machine go idle in
            // between.
            for (std::uint32_t id : {1005u, 1004u}) {
                os.windows.PostMessage(
                    dialog, {dialog, os::kWmCommand, os::CommandWParam(id, os::kBnClicked), 0});
            }
            return 0u;
        });
    // Lets the stop and the start play out, then drops their trace so that the next second counts
    // the settled state alone.
    Wait(200);
    TakeTrace();
    Wait(1000);
    Key(os::kVkLControl, false);
    // One thread presses ten times a second; two would press twenty times.
    const std::size_t presses = Count(TakeTrace(), L"Kelvra: Btn(2) Clicked");
    EXPECT_GE(presses, 9u);
    EXPECT_LE(presses, 11u);
}

TEST_F(ControllerLifecycle, TeardownLetsARunningActionFinishAndEndsEverySubscription) {
    sim::SimProcess& kelvra = Start();
    machine.embeddedController().SetRegister(kEcBrightnessIndex, 255);
    TakeTrace();
    // The Btn3 action is inside its EC read when the run ends.
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    // Just long enough for the action to enter its read. If it finished before Exit, the test
    // would no longer show that the teardown waits for it.
    machine.Sleep(5);
    ASSERT_EQ(machine.desktop().ClickControl(kelvra.id(), L"Exit"), sim::ClickResult::kClicked);
    Wait(1000);
    EXPECT_FALSE(kelvra.running());
    EXPECT_EQ(kelvra.exitCode(), 0u) << "Exit ends the process cleanly";
    const std::wstring trace = TakeTrace();
    // This line shows that the action went on to subscribe to brightness events again after Exit
    // was clicked, so the subscription count of 0 below covers that late subscription too.
    EXPECT_NE(trace.find(L"[Btn3]Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK\n"),
              std::wstring::npos)
        << trace;
    // The EC value 255 set above has reached Windows as 100 percent.
    EXPECT_EQ(machine.wmiService().BrightnessOf(0), 100);
    EXPECT_EQ(machine.wmiService().ActiveSubscriptionCount(), 0u);
    EXPECT_EQ(machine.notifications().powerRegistrationCount(), 0u);
    EXPECT_EQ(machine.notifications().sessionRegistrationCount(), 0u);
    // An event after the end reaches nobody.
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    Wait(1000);
    EXPECT_EQ(TakeTrace().find(L"@[Btn3]"), std::wstring::npos);
}

TEST_F(ControllerLifecycle, FailedOsdInitialisationEndsTheRunWithNothingElseSetUp) {
    // The second OSD window, the level window, cannot be created.
    machine.faults().FailAt("CreateWindowExW", os::error::kNotEnoughMemory, 2);
    // The box is owned by the dialog, which exists while the box is up.
    std::optional<sim::WindowInfo> owner;
    // The description is copied while the box is up, because the dialog is gone by the time Start
    // returns.
    machine.userInterface().SetListener([this, &owner](const sim::ShownMessageBox& box) {
        owner = machine.desktop().Describe(box.owner);
    });
    sim::SimProcess& kelvra = Start();
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->kind, os::kDialogKind);
    EXPECT_EQ(owner->title, L"Kelvra");
    EXPECT_FALSE(kelvra.running());
    EXPECT_EQ(kelvra.exitCode(), 1u);
    ASSERT_EQ(machine.userInterface().shown().size(), 1u);
    EXPECT_EQ(machine.userInterface().shown()[0].caption, L"Kelvra - OSDUI_Init");
    EXPECT_EQ(machine.userInterface().shown()[0].text, L"Create UpDn ERR");
    const std::wstring trace = TakeTrace();
    // Neither the event subscriptions nor the end of the dialog's initialisation may be traced,
    // since the failure comes before both.
    EXPECT_EQ(trace.find(L"ListenToWmiEvent_Start"), std::wstring::npos) << trace;
    EXPECT_EQ(trace.find(L"MainDlgInit OK"), std::wstring::npos) << trace;
    EXPECT_EQ(machine.wmiService().ActiveSubscriptionCount(), 0u);
    EXPECT_EQ(machine.notifications().powerRegistrationCount(), 0u);
}

}  // namespace
}  // namespace kelvra::test
