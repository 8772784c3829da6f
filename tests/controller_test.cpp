// The controller on the virtual panel: the main dialog's initialisation and teardown, the
// window procedure's branches and the button actions, driven through the firmware, Windows and
// the desktop as a user and the panel would.
#include <gtest/gtest.h>

#include "controller/ec_conversions.h"
#include "controller_panel_fixture.h"
#include "os/keyboard.h"
#include "os/sim/machine/virtual_wmi_steps.h"

namespace kelvra::test {
namespace {

constexpr std::uint32_t kSession = 1;

// The listeners start one after another in a fixed order: Btn3, Wmi, Btn4, Btn2, Btn1. The fault
// test below counts subscriptions by that order, so reordering the starts moves which listener its
// fault hits.
TEST_F(ControllerPanel, InitialisesInOrderAndTracesEveryStep) {
    Start();
    const std::wstring trace = TakeTrace();
    EXPECT_TRUE(InOrder(trace,
                        {
                            L"Kelvra: WinVer=602\n",
                            L"Kelvra: ListenToWmiEvent_Start(Btn3-Bri) return OK\n",
                            L"Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK\n",
                            L"Kelvra: ListenToWmiEvent_Start(Btn4-Bri) return OK\n",
                            L"Kelvra: ListenToWmiEvent_Start(Btn2-Rotate) return OK\n",
                            L"Kelvra: ListenToWmiEvent_Start(Btn1-ONOFF) return OK\n",
                            L"Kelvra: ProcessWorkStation=WinSta0\n",
                            L"Kelvra: ThreadDesktop=Default\n",
                            L"Kelvra: MainDlgInit OK\n",
                        }))
        << trace;
    // The controller is reached through the fixture, and a null here would make the sink lookups
    // below dereference nothing, so the test stops at once.
    ASSERT_NE(ControllerOf(0), nullptr);
    for (const wchar_t* label :
         {L"KelvraBtn3", L"KelvraWmiBri", L"KelvraBtn4", L"KelvraBtn2", L"KelvraBtn1"}) {
        const EventSink* sink = ControllerOf(0)->listeners().SinkOf(label);
        ASSERT_NE(sink, nullptr) << label;
        // A listener that is up and waiting holds -1 as its status. The trace alone shows that the
        // start returned, while this shows the state that the start left in the sink.
        EXPECT_EQ(sink->listenerStatus.load(), -1) << label;
    }
    // The five listeners of the dialog, and the level window's own.
    EXPECT_EQ(machine.wmiService().ActiveSubscriptionCount(), 6u);
    EXPECT_EQ(machine.notifications().powerRegistrationCount(), 1u);
    EXPECT_EQ(machine.notifications().sessionRegistrationCount(), 1u);
}

TEST_F(ControllerPanel, ListenerThatFailsToStartLeavesTheOthersRunning) {
    // The fourth subscription, Btn4's, is refused by the service (the level window of the OSD
    // subscribes first).
    machine.faults().FailAt(sim::wmi_step::kExecNotificationQuery, 0x80041003u, 4);
    // The fault counts from the first query after it is armed, so it has to be set before the
    // start: the level window is 1, Btn3 is 2, Wmi-Bri is 3 and Btn4 is 4. One more subscription
    // ahead of Btn4 would shift the refusal to another listener.
    Start();
    const std::wstring trace = TakeTrace();
    EXPECT_TRUE(InOrder(trace, {L"Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK\n",
                                L"Kelvra: Fail to ListenToWmiEvent_Start(Btn4-Vol): "
                                L"Thread_ListenToWmiEvent exit code 9\n",
                                L"Kelvra: ListenToWmiEvent_Start(Btn2-Rotate) return OK\n",
                                L"Kelvra: ListenToWmiEvent_Start(Btn1-ONOFF) return OK\n",
                                L"Kelvra: MainDlgInit OK\n"}))
        << trace;
    // Six subscriptions on a clean start less the refused one: a failed listener leaves no
    // half-made subscription behind, and the dialog still finishes its initialisation.
    EXPECT_EQ(machine.wmiService().ActiveSubscriptionCount(), 5u);
    // Btn4 is not served; Btn3 is.
    machine.embeddedController().SetRegister(kEcBrightnessIndex, 255);
    // Both events are raised before the machine runs, so the silence of Btn4 is judged in the same
    // stretch of time in which Btn3 does its work. EC byte 255 becomes level (255 - 55) / 2 = 100.
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn4");
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    Wait(1000);
    const std::wstring actions = TakeTrace();
    EXPECT_EQ(actions.find(L"@[Btn4] event"), std::wstring::npos) << actions;
    EXPECT_EQ(machine.wmiService().BrightnessOf(0), 100);
}

TEST_F(ControllerPanel, Btn3CarriesTheEcBrightnessIntoWindows) {
    Start();
    // The event carries no level; the action reads the EC register when it runs, so the register
    // is set first. Byte 155 gives (155 - 55) / 2 = 50.
    machine.embeddedController().SetRegister(kEcBrightnessIndex, 155);
    TakeTrace();
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    Wait(1000);
    const std::wstring trace = TakeTrace();
    // The order is the point here. The Wmi-Bri listener is stopped before the brightness is set
    // and started again afterwards, so the action's own change is not taken for one made in
    // Windows and written back into the EC.
    EXPECT_TRUE(InOrder(trace, {L"@[Btn3]event\n", L"[Btn3]Bri value from EC:155\n",
                                L"[Btn3]m_pEventSinkWMIBri->ListenToWmiEvent_Stop();\n",
                                L"[Btn3]g_wmiBriObj.SetBrightness(50)\n",
                                L"[Btn3]OK!g_wmiBriObj.SetBrightness(50)\n",
                                L"[Btn3]Kelvra: ListenToWmiEvent_Start(Wmi-Bri) return OK\n"}))
        << trace;
    EXPECT_EQ(machine.wmiService().BrightnessOf(0), 50);
}

// The level is (byte - 55) / 2 in signed integer arithmetic, which drops the fraction toward zero:
// 56 gives 0.5 and so 0, 54 gives -0.5 and so 0, 53 gives -1, and 0 gives -27.5 and so -27.
// Rounding down would turn 54 into -1 and 0 into -28. Bytes below 54 ask for a negative level,
// which is passed on unclamped.
TEST_F(ControllerPanel, EcBrightnessBytesBecomeLevelsTruncatedTowardZero) {
    Start();
    const struct {
        std::uint8_t ecByte;
        std::int32_t level;
    } cases[] = {{55, 0}, {255, 100}, {56, 0}, {54, 0}, {53, -1}, {0, -27}};
    for (const auto& c : cases) {
        machine.embeddedController().SetRegister(kEcBrightnessIndex, c.ecByte);
        TakeTrace();
        machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
        Wait(1000);
        // The success line reads OK! between the tag and the call, so it does not match this text
        // and the count stays at one for each event.
        EXPECT_EQ(Count(TakeTrace(),
                        L"[Btn3]g_wmiBriObj.SetBrightness(" + std::to_wstring(c.level) + L")\n"),
                  1u)
            << "EC byte " << int{c.ecByte};
    }
}

// The way back is level * 2 + 55: 0 gives 55, 37 gives 129 and 100 gives 255. Levels 0 to 100
// therefore use the bytes 55 to 255, and a level written this way reads back as itself.
TEST_F(ControllerPanel, WindowsBrightnessIsWrittenBackIntoTheEcWithTheUpdateCommand) {
    Start();
    const struct {
        std::uint8_t level;
        std::uint8_t ecByte;
    } cases[] = {{0, 55}, {100, 255}, {37, 129}};
    for (const auto& c : cases) {
        TakeTrace();
        machine.ioSpace().TakeLog();
        machine.wmiService().SetBrightnessFromWindows(c.level);
        // The handler pauses 100 ms before it sends the update command, so the wait has to be well
        // past that for the last expected trace line to appear.
        Wait(1000);
        EXPECT_EQ(machine.embeddedController().Register(kEcBrightnessIndex), c.ecByte);
        const std::wstring trace = TakeTrace();
        EXPECT_TRUE(
            InOrder(trace, {L"@[WinBri] callback function\n",
                            L"[WinBri] current Wmi Bri value:" + std::to_wstring(c.level) + L"\n",
                            L"[WinBri] write Wmi to EC:" + std::to_wstring(c.ecByte) + L"\n",
                            L"Delay 100ms before 0x8D command\n"}))
            << trace;
    }
}

TEST_F(ControllerPanel, UnreadWindowsBrightnessLeavesTheEcAlone) {
    Start();
    machine.embeddedController().SetRegister(kEcBrightnessIndex, 200);
    // The handler queries Windows for the current level when the change is announced, and this
    // makes that query fail. The handler then holds -1 in place of a level.
    machine.faults().FailNext(sim::wmi_step::kExecQuery, 0x80041001u);
    machine.wmiService().SetBrightnessFromWindows(10);
    // The change has been raised but not handled yet, so this drops earlier text and loses nothing
    // of the handler's trace.
    TakeTrace();
    Wait(1000);
    const std::wstring trace = TakeTrace();
    EXPECT_NE(trace.find(L"[WinBri] current Wmi Bri value:-1\n"), std::wstring::npos) << trace;
    EXPECT_EQ(trace.find(L"write Wmi to EC"), std::wstring::npos) << trace;
    EXPECT_EQ(trace.find(L"Delay 100ms"), std::wstring::npos) << trace;
    // Converted like a level, -1 would give 53, so a register still at 200 shows that the failed
    // read was stopped before the conversion reached the EC.
    EXPECT_EQ(machine.embeddedController().Register(kEcBrightnessIndex), 200);
}

TEST_F(ControllerPanel, UnreadEcValuesAreNeverPushedIntoWindows) {
    Start();
    const std::uint8_t brightnessBefore = machine.wmiService().BrightnessOf(0);
    const float volumeBefore = machine.audioEndpoint().volume();
    // The fault is used up by one call, so it is armed again for each event. Both actions begin
    // with an EC read and have to give up when it fails.
    for (const wchar_t* event : {L"KRO_AcpiEvent_Btn3", L"KRO_AcpiEvent_Btn4"}) {
        // The command write of the read fails: the register is never read.
        machine.faults().FailNext("DeviceIoControl", os::error::kGenFailure);
        machine.wmiService().RaiseEvent(event);
        Wait(1000);
    }
    EXPECT_EQ(machine.wmiService().BrightnessOf(0), brightnessBefore);
    EXPECT_EQ(machine.audioEndpoint().volume(), volumeBefore);
    // No own change was made, so the user's next change reaches the EC.
    ASSERT_NE(ControllerOf(0), nullptr);
    // A Btn4 action that gives up early must not leave the discard flag set, or the 0.2 change
    // below would be swallowed instead of reaching the EC.
    EXPECT_FALSE(ControllerOf(0)->volume().DiscardPending());
    TakeTrace();
    machine.audioEndpoint().SetVolumeByOtherProgram(0.2f);
    Wait(1000);
    EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), EcFromVolumeScalar(0.2f));
}

// The discard flag covers exactly one notification. Btn4 unregisters, reads the EC, sets the
// volume and registers again, and the flag it leaves behind is spent by whichever notification
// arrives next.
TEST_F(ControllerPanel, AfterBtn4TheNextVolumeNotificationIsDroppedAndTheOneAfterIsWritten) {
    Start();
    machine.embeddedController().SetRegister(kEcVolumeIndex, 128);
    TakeTrace();
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn4");
    Wait(1000);
    // The EC byte is a share of 255, so 128 becomes 0.501961. The tolerance allows for the
    // endpoint keeping the volume as a float.
    EXPECT_NEAR(machine.audioEndpoint().volume(), 128 / 255.0, 1e-6);
    EXPECT_TRUE(InOrder(
        TakeTrace(), {L"@[Btn4] event\n", L"[Btn4]m_AudioVolumeNotify.UnregisterChangeNotify();\n",
                      L"[Btn4]Vol value from EC:128\n", L"[Btn4]SetVolumeScale(0.501961)\n",
                      L"[Btn4]m_AudioVolumeNotify.RegisterChangeNotify(m_hWnd);\n"}));
    // Whichever notification comes next is the one dropped: here the action's own change was
    // made while it was not registered, so it is the next change made in Windows.
    machine.audioEndpoint().SetVolumeByOtherProgram(0.3f);
    Wait(1000);
    std::wstring trace = TakeTrace();
    EXPECT_EQ(Count(trace, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Discard this notify once\n"), 1u)
        << trace;
    EXPECT_EQ(Count(trace, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Do operation\n"), 0u) << trace;
    // A volume of 0.3 would be about 76 of 255, so 128 still in the register proves that the
    // change was dropped and not merely traced as dropped.
    EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), 128);

    machine.audioEndpoint().SetVolumeByOtherProgram(1.0f);
    Wait(1000);
    trace = TakeTrace();
    // The write line is traced without a newline, so the command text follows it directly. That is
    // why two of the literals stand without a comma between them and form one expected string.
    // Full volume 1.0 becomes byte 255, shown as 0xff.
    EXPECT_TRUE(
        InOrder(trace, {L"@[Winproc][WM_APP_EPVOLUME_NOTIFY]\n",
                        L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Do operation\n",
                        L"[Winproc][WM_APP_EPVOLUME_NOTIFY] Win Vol:1.000000\n",
                        L"[Winproc][WM_APP_EPVOLUME_NOTIFY] WriteECByteViaIndex(0x21,bVolEC[0xff]);"
                        L"[Winproc][WM_APP_EPVOLUME_NOTIFY] EC Vol Update command:0x8c\n",
                        L"Delay 100ms before 0x8C command\n"}))
        << trace;
    EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), 255);
}

TEST_F(ControllerPanel, DiscardFlagWithoutItsEchoDropsTheUsersNextChange) {
    sim::SimProcess& kelvra = Start();
    ASSERT_NE(ControllerOf(0), nullptr);
    // As left by a Btn4 action whose own change caused no notification.
    VolumeLink& volume = ControllerOf(0)->volume();
    // The flag is set from inside the instance, as one of its own actions would do it. The
    // captured reference points into the controller and is valid only while that controller
    // exists.
    RunInInstance(kelvra, [&volume] { volume.DiscardNextNotify(); });
    ASSERT_TRUE(volume.DiscardPending());
    machine.embeddedController().SetRegister(kEcVolumeIndex, 10);
    machine.audioEndpoint().SetVolumeByOtherProgram(0.8f);
    Wait(1000);
    EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), 10);
    // The dropped notification clears the flag, so 0.8 is lost and 0.6 below is written.
    EXPECT_FALSE(volume.DiscardPending());
    machine.audioEndpoint().SetVolumeByOtherProgram(0.6f);
    Wait(1000);
    EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), EcFromVolumeScalar(0.6f));
}

// A set that Windows refused causes no notification, so there is nothing to discard: the user's
// next change reaches the EC.
TEST_F(ControllerPanel, RefusedVolumeSetLeavesNothingToDiscard) {
    Start();
    ASSERT_NE(ControllerOf(0), nullptr);
    const VolumeLink& volume = ControllerOf(0)->volume();
    machine.embeddedController().SetRegister(kEcVolumeIndex, 40);
    // The set itself is refused, after the EC read has succeeded. This differs from the failed EC
    // read above, where no set is attempted.
    machine.faults().FailNext(sim::audio_step::kSetVolume, 0x88890004u);
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn4");
    Wait(1000);
    // Shows that the action did get as far as the set. Without this check the test would also pass
    // if the action had stopped earlier for another reason.
    EXPECT_NE(TakeTrace().find(L"[Btn4]SetVolumeScale("), std::wstring::npos);
    EXPECT_FALSE(volume.DiscardPending());
    machine.audioEndpoint().SetVolumeByOtherProgram(0.8f);
    Wait(1000);
    EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), EcFromVolumeScalar(0.8f));
}

TEST_F(ControllerPanel, UnreadVolumeIsNotWrittenToTheEc) {
    Start();
    machine.embeddedController().SetRegister(kEcVolumeIndex, 77);
    // The notification handler reads the volume from the endpoint, and that read is the one made
    // to fail.
    machine.faults().FailNext(sim::audio_step::kGetVolume, 0x88890004u);
    machine.ioSpace().TakeLog();
    machine.audioEndpoint().SetVolumeByOtherProgram(0.9f);
    TakeTrace();
    Wait(1000);
    EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), 77);
    // An empty port log says more than the unchanged register: it also rules out writing the old
    // 77 again, or sending the update command by itself.
    EXPECT_TRUE(machine.ioSpace().TakeLog().empty());
    EXPECT_EQ(TakeTrace().find(L"Update command"), std::wstring::npos);
}

}  // namespace
}  // namespace kelvra::test
