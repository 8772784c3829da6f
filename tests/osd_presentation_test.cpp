#include "controller/osd_presentation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "controller_panel_fixture.h"
#include "os/power.h"
#include "os/sim/machine/virtual_displays.h"
#include "osd_test_doubles.h"

namespace kelvra::test {
namespace {

constexpr std::intptr_t kOn = os::kMonitorPowerOn;
constexpr std::intptr_t kOff = os::kMonitorPowerOff;

std::vector<std::uint8_t> ReadIcon(const char* name) {
    std::ifstream in(std::string(KELVRA_RESOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Kelvra as shipped with its icons, on a Windows version chosen by the test, with a program on
// the desktop that notes every monitor power request broadcast to the top-level windows.
class OsdPresentation : public ControllerPanel {
  protected:
    struct Osd {
        std::uint32_t state = 0;
        bool selectVisible = false;
        bool levelVisible = false;
        std::optional<std::uint8_t> selectAlpha;
        std::optional<std::uint8_t> levelAlpha;
        int highlight = 0;
        os::WindowRect selectRect;
        os::WindowRect levelRect;
    };

    OsdPresentation() {
        for (const char* icon : {"Up.PNG", "Down.PNG", "screen_off.PNG", "Brightness.PNG"}) {
            machine.files().WriteFile(kKelvraDirectory + std::wstring(icon, icon + strlen(icon)),
                                      ReadIcon(icon));
        }
        StartSpy();
    }

    // Starts Kelvra under Windows 6.minor and lets the start-up's monitor state age past the
    // guard.
    void StartOn(std::uint32_t minor) {
        machine.options().version.minorVersion = minor;
        kelvra_ = &Start();
        ASSERT_NE(ControllerOf(0), nullptr);
        Wait(1000);
        TakeTrace();
    }

    // A press of OSD button `button`, broadcast by another program on the desktop after
    // `delayMs`.
    void Press(int button, std::uint32_t delayMs = 0) {
        machine.StartProcess(
            {L"C:\\Windows\\System32\\osdpress.exe", L"", 1, false}, [button, delayMs](os::Os& os) {
                if (delayMs != 0)
                    os.clock.Sleep(delayMs);
                const std::uint32_t message = os.runtime.RegisterWindowMessage(L"KELVRA_OSDUI");
                os.windows.BroadcastMessage(message, button, 0);
                return 0u;
            });
        machine.RunUntilIdle();
    }

    // Switches the monitor as its power button does; Kelvra notes the time of the change.
    void SwitchMonitor(bool on) {
        machine.notifications().SwitchMonitor(on);
        machine.RunUntilIdle();
    }

    Osd Look() {
        const OsdPresenter& presentation = ControllerOf(0)->osd();
        Osd osd;
        osd.state = presentation.State();
        const auto select = machine.desktop().Describe(presentation.SelectWindow()->windowHandle);
        const auto level = machine.desktop().Describe(presentation.LevelWindow()->windowHandle);
        osd.selectVisible = select->visible;
        osd.levelVisible = level->visible;
        osd.selectAlpha = select->alpha;
        osd.levelAlpha = level->alpha;
        osd.selectRect = select->screenRect;
        osd.levelRect = level->screenRect;
        osd.highlight = presentation.SelectWindow()->Highlight();
        return osd;
    }
    bool Shown() {
        const Osd osd = Look();
        return osd.selectVisible && osd.levelVisible;
    }
    // Both windows' alpha, once they agree.
    std::optional<std::uint8_t> Alpha() {
        const Osd osd = Look();
        EXPECT_EQ(osd.selectAlpha, osd.levelAlpha);
        return osd.selectAlpha;
    }
    std::uint8_t Brightness() { return machine.wmiService().BrightnessOf(0); }

    sim::SimProcess* kelvra_ = nullptr;

    // The monitor power requests since the last call: -1 on, 2 off.
    std::vector<std::intptr_t> TakeRequests() {
        std::vector<std::intptr_t> taken;
        taken.swap(requests_);
        return taken;
    }

  private:
    void StartSpy() {
        machine.StartProcess(
            {L"C:\\Windows\\System32\\spy.exe", L"", 1, false}, [this](os::Os& os) {
                os::WindowSpec spec;
                spec.kind = L"Spy";
                spec.style = os::kWsPopup;
                spec.procedure = [this, &os](os::WindowHandle window, std::uint32_t message,
                                             std::uintptr_t wParam, std::intptr_t lParam) {
                    if (message == os::kWmSysCommand && wParam == os::kScMonitorPower) {
                        requests_.push_back(lParam);
                        return std::intptr_t{0};
                    }
                    return os.windows.DefWindowProc(window, message, wParam, lParam);
                };
                if (!os.windows.CreateWindow(spec).ok())
                    return 1u;
                os::Message message;
                while (os.messages.GetMessage(message))
                    os.messages.DispatchMessage(message);
                return 0u;
            });
        machine.RunUntilIdle();
    }

    std::vector<std::intptr_t> requests_;
};

struct PressCase {
    const char* name;
    std::uint32_t minor;  // Windows 6.1 is 601, 6.2 is 602
    bool shownBefore;     // in BrightnessLevel: shown by a press of button 3 first
    bool monitorOn;
    bool guardPasses;  // the last monitor change lies 1000 ms back, or just now
    int button;
    std::vector<std::intptr_t> requests;
    bool shownAfter;
    std::vector<std::wstring> trace;  // in this order, after the press's own first line
};

class OsdPressTable : public OsdPresentation, public ::testing::WithParamInterface<PressCase> {};

TEST_P(OsdPressTable, ActsByStateButtonWindowsVersionMonitorAndGuard) {
    const PressCase& c = GetParam();
    StartOn(c.minor);
    if (c.shownBefore) {
        Press(3);
        ASSERT_TRUE(Shown());
    }
    // The monitor's last change: just now, or long enough ago for the guard.
    SwitchMonitor(!c.monitorOn);
    SwitchMonitor(c.monitorOn);
    if (c.guardPasses)
        Wait(1000);
    TakeRequests();
    TakeTrace();

    Press(c.button);
    // A monitor-on request pauses the dialog for a millisecond before it goes on.
    Wait(1);

    const std::wstring trace = TakeTrace();
    std::vector<std::wstring> lines = {L"Kelvra: Btn(" + std::to_wstring(c.button) +
                                       L") Clicked, MonitorIsOn=" +
                                       std::to_wstring(c.monitorOn ? 1 : 0) + L",\n"};
    lines.insert(lines.end(), c.trace.begin(), c.trace.end());
    EXPECT_TRUE(InOrder(trace, lines)) << trace;
    EXPECT_EQ(TakeRequests(), c.requests);
    EXPECT_EQ(Shown(), c.shownAfter);
    EXPECT_EQ(Look().state, c.shownAfter ? kOsdBrightnessLevel : kOsdIdle);
}

INSTANTIATE_TEST_SUITE_P(
    Presses, OsdPressTable,
    ::testing::Values(
        // From Windows 8 on no OSD: button 3 switches the monitor, within the guard only.
        PressCase{"win8_on_btn3", 2, false, true, true, 3, {kOff}, false, {}},
        PressCase{"win8_on_btn3_guarded", 2, false, true, false, 3, {}, false, {}},
        PressCase{"win8_off_btn3", 2, false, false, true, 3, {kOn}, false, {}},
        PressCase{"win8_off_btn3_guarded", 2, false, false, false, 3, {}, false, {}},
        PressCase{"win8_on_btn1", 2, false, true, true, 1, {}, false, {}},
        PressCase{"win8_off_btn2", 2, false, false, true, 2, {}, false, {}},
        // Windows 7: button 3 shows the OSD with the monitor on, guarded or not.
        PressCase{"win7_on_btn3", 1, false, true, true, 3, {}, true, {}},
        PressCase{"win7_on_btn3_guarded", 1, false, true, false, 3, {}, true, {}},
        PressCase{"win7_off_btn3", 1, false, false, true, 3, {kOn}, false, {}},
        PressCase{"win7_off_btn3_guarded", 1, false, false, false, 3, {}, false, {}},
        // Buttons 1 and 2 wake the monitor without the guard; with it on they also show the OSD.
        PressCase{"win7_off_btn1_guarded",
                  1,
                  false,
                  false,
                  false,
                  1,
                  {kOn},
                  false,
                  {L"Kelvra: Btn1, PostMsg to turn Screen - ON\n",
                   L"Kelvra: After SetThreadExecutionState\n"}},
        PressCase{"win7_on_btn2_guarded",
                  1,
                  false,
                  true,
                  false,
                  2,
                  {kOn},
                  true,
                  {L"Kelvra: Btn2, MonitorIsOnFlag=1, but PostMsg to turn Screen - ON\n",
                   L"Kelvra: After SetThreadExecutionState\n"}},
        // Another number counts as 1 and 2 when idle, as 3 when shown.
        PressCase{"win7_on_btn7", 1, false, true, true, 7, {kOn}, true, {}},
        PressCase{"shown_btn7", 1, true, true, true, 7, {kOff}, false, {}},
        // Shown: 1 and 2 step and keep it up; 3 closes it, switching the monitor off if it is on
        // and the guard passes.
        PressCase{"shown_btn1", 1, true, true, false, 1, {}, true, {}},
        PressCase{"shown_btn2", 1, true, false, true, 2, {}, true, {}},
        PressCase{"shown_btn3", 1, true, true, true, 3, {kOff}, false, {}},
        PressCase{"shown_btn3_guarded", 1, true, true, false, 3, {}, false, {}},
        PressCase{"shown_btn3_monitor_off", 1, true, false, true, 3, {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OsdPresentation, ShownButtonsOneAndTwoStepTheBrightnessAndHighlightTheirCell) {
    StartOn(1);
    machine.wmiService().SetMonitorBrightness(0, 45);
    Press(3);
    // Shown with the level the window holds re-applied: XPBrightnessValue, 100.
    EXPECT_EQ(Brightness(), 100);
    Press(2);
    EXPECT_EQ(Look().highlight, 2);
    EXPECT_EQ(Brightness(), 90);
    Wait(300);
    EXPECT_EQ(Look().highlight, 0);
    Press(2);
    Press(1);
    EXPECT_EQ(Look().highlight, 1);
    EXPECT_EQ(Brightness(), 90);
    EXPECT_TRUE(Shown());
}

struct FadeCase {
    const char* name;
    const char* settings;
    std::uint8_t fullAlpha;
    std::uint32_t holdMs;
    std::uint32_t fadeMs;  // from the end of the hold until hidden
};

class OsdFade : public OsdPresentation, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(OsdFade, HoldsFullAlphaThenFadesByTenEveryTenthOfASecondAndHides) {
    const FadeCase& c = GetParam();
    machine.files().WriteTextFile(kKelvraDirectory + L"Settings.ini", c.settings);
    StartOn(1);
    Press(3);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(Alpha(), c.fullAlpha);
    Wait(c.holdMs - 1);
    EXPECT_EQ(Alpha(), c.fullAlpha);
    Wait(1);
    // Every tenth of a second ten less, as long as ten are left.
    const int steps = c.fullAlpha / 10;
    for (int step = 1; step <= steps; ++step) {
        Wait(100);
        ASSERT_EQ(Alpha(), c.fullAlpha - 10 * step) << "step " << step;
    }
    Wait(c.fadeMs - 100 * steps - 1);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Look().state, kOsdBrightnessLevel);
    Wait(1);
    EXPECT_FALSE(Look().selectVisible);
    EXPECT_FALSE(Look().levelVisible);
    EXPECT_EQ(Alpha(), 0);
    EXPECT_EQ(Look().state, kOsdIdle);
    // It sleeps while hidden: nothing changes however long.
    Wait(60000);
    EXPECT_FALSE(Shown());
}

INSTANTIATE_TEST_SUITE_P(
    Opacities, OsdFade,
    ::testing::Values(
        // 75 % is 191: 19 steps down to 1, one cycle that finds it below ten, one that hides.
        FadeCase{"default", "", 191, 3500, 2100},
        FadeCase{"opacity_0", "[OSDUI]\r\nOSD_Opacity=0\r\n", 0, 3500, 200},
        FadeCase{"hold_1000_opacity_100", "[OSDUI]\r\nOpacityDuration=1000\r\nOSD_Opacity=100\r\n",
                 255, 1000, 2700},
        // Beyond 0..100 the percentage is taken at its nearer end, never as the low byte of a
        // larger alpha (150 % would otherwise give 126).
        FadeCase{"opacity_150", "[OSDUI]\r\nOSD_Opacity=150\r\n", 255, 3500, 2700},
        FadeCase{"opacity_minus_10", "[OSDUI]\r\nOSD_Opacity=-10\r\n", 0, 3500, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OsdPresentation, PressDuringTheFadeRestoresFullAlphaAndRestartsTheHold) {
    StartOn(1);
    Press(3);
    Wait(3500 + 500);
    EXPECT_EQ(Alpha(), 141);
    Press(1);
    EXPECT_EQ(Alpha(), 191);
    Wait(3499);
    EXPECT_EQ(Alpha(), 191);
    Wait(101);
    EXPECT_EQ(Alpha(), 181);
    EXPECT_EQ(Look().state, kOsdBrightnessLevel);
}

TEST_F(OsdPresentation, PressAsTheFadeHidesIsNeverLeftUnderIdle) {
    StartOn(1);
    Press(3);
    // One tick before the hiding cycle ends; the press lands on the same tick as the hide.
    Wait(3500 + 2100 - 1);
    ASSERT_TRUE(Shown());
    Press(1, 1);
    Wait(2);
    const Osd osd = Look();
    EXPECT_EQ(osd.selectVisible && osd.levelVisible, osd.state == kOsdBrightnessLevel);
    // The press came first or second: either way the next press of button 3 finds what it sees.
    Press(3);
    EXPECT_FALSE(Shown() && Look().state == kOsdIdle);
}

TEST_F(OsdPresentation, ResolutionChangeLaysBothWindowsOutAgainBeforeTheyShow) {
    machine.files().WriteTextFile(kKelvraDirectory + L"Settings.ini",
                                  "[OSDUI]\r\nBtnSide=Right\r\n");
    StartOn(1);
    Press(3);
    // As created: one pixel short each way, on the right edge of 1920.
    EXPECT_EQ(RectText(Look().selectRect), "1888,265,1918,393");
    EXPECT_EQ(RectText(Look().levelRect), "1674,50,1820,392");
    Wait(6000);
    ASSERT_FALSE(Shown());

    machine.displays().PrimaryAdapter()->mode->pelsWidth = 1280;
    machine.displays().PrimaryAdapter()->mode->pelsHeight = 800;
    TakeTrace();
    Press(3);
    EXPECT_TRUE(InOrder(TakeTrace(),
                        {L"Current screen Resolution_1280x800 is not a pre-defined resolution!\n",
                         L"Kelvra: Current screen Resolution_1280x800 is not a pre-defined "
                         L"resolution!\n"}));
    EXPECT_EQ(RectText(Look().selectRect), "1248,265,1279,394");
    EXPECT_EQ(RectText(Look().levelRect), "1034,50,1180,393");
    Wait(6000);

    // Unchanged: no layout.
    Press(3);
    EXPECT_EQ(TakeTrace().find(L"pre-defined"), std::wstring::npos);
    EXPECT_TRUE(Shown());
}

TEST_F(OsdPresentation, FailedInitialisationSaysWhyAndEndsTheRun) {
    const struct {
        const char* step;
        unsigned nth;
        const wchar_t* error;
    } cases[] = {
        {"CreateWindowExW", 1, L"Create SelectWnd ERR"},
        {"GdipLoadImageFromFile", 1, L"LoadPic(C:\\Program Files\\Kelvra\\screen_off.PNG) ERR"},
        {"GdipLoadImageFromFile", 3, L"LoadPic(C:\\Program Files\\Kelvra\\Down.PNG) ERR"},
        // The level window's picture, after its window was made.
        {"GdipLoadImageFromFile", 4, L"Create UpDn ERR"},
    };
    for (const auto& c : cases) {
        machine.faults().FailAt(c.step, os::error::kNotEnoughMemory, c.nth);
        const std::size_t shown = machine.userInterface().shown().size();
        sim::SimProcess& kelvra = Start();
        EXPECT_FALSE(kelvra.running()) << c.step << " " << c.nth;
        ASSERT_EQ(machine.userInterface().shown().size(), shown + 1);
        EXPECT_EQ(machine.userInterface().shown().back().text, c.error);
        // Nothing after the OSD's initialisation was started.
        EXPECT_EQ(TakeTrace().find(L"MainDlgInit"), std::wstring::npos);
    }
}

TEST_F(OsdPresentation, TeardownEndsTheFadeThreadBeforeTheWindowsGo) {
    StartOn(1);
    Press(3);
    Wait(3500 + 300);  // in the middle of the fade
    ASSERT_TRUE(Shown());
    ASSERT_EQ(machine.desktop().ClickControl(kelvra_->id(), L"Exit"), sim::ClickResult::kClicked);
    machine.RunUntilIdle();
    EXPECT_FALSE(kelvra_->running());
    EXPECT_EQ(ControllerOf(0), nullptr);
}

}  // namespace
}  // namespace kelvra::test
