// Kelvra in every signed-in session of one panel, with the shipped Settings.ini: the instances of
// all sessions hear every firmware event and every brightness and volume change made in Windows,
// but only the instance of the console's session acts on it, and its EC transactions never meet
// another process's at the ports. Each case runs under ten schedule seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "controller/ec_conversions.h"
#include "kelvra_panel.h"
#include "os/session_notifications.h"

namespace kelvra::test {
namespace {

constexpr std::uint64_t kSeeds = 10;
// Long enough for an action, its write-back and every echo of them.
constexpr std::uint32_t kSettleMs = 3000;

std::string ShippedSettings() {
    std::ifstream file(KELVRA_RESOURCE_DIR "/Settings.ini", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One event from the firmware or from Windows, with what the panel must show afterwards.
struct PanelEvent {
    const char* name;
    // The name in the action's trace and in the skip line of another session's instance.
    const wchar_t* actionLine;
    const wchar_t* skipped;
    std::function<void(sim::VirtualMachine&)> raise;
    std::function<void(sim::VirtualMachine&)> check;
    // Update commands the one acting instance sends.
    std::size_t updateCommands;
};

// Values that differ from the panel's levels before them (brightness 50, volume 0.5,
// orientation 0), one event after the other. Btn4 comes last: the next volume notification after
// it is dropped, whichever change caused it.
constexpr std::uint8_t kFirmwareBrightness = 195;  // level 70
constexpr std::uint8_t kFirmwareVolume = 0x44;
constexpr std::uint8_t kWindowsBrightness = 60;
constexpr float kWindowsVolume = 0.3f;

std::vector<PanelEvent> PanelEvents() {
    const auto firmware = [](int button, std::uint8_t index, std::uint8_t value) {
        return [=](sim::VirtualMachine& machine) {
            machine.embeddedController().SetRegister(index, value);
            machine.wmiService().RaiseEvent(kFirmwareButtons[button - 1].eventClass);
        };
    };
    return {
        {"Btn2", L"@[Btn2] event", L"Kelvra: [Btn2] skipped: ", firmware(2, kEcOrientationIndex, 1),
         [](sim::VirtualMachine& machine) {
             EXPECT_EQ(machine.displays().PrimaryAdapter()->mode->displayOrientation, 1u);
             EXPECT_EQ(machine.embeddedController().Register(kEcOrientationIndex), 1);
         },
         0},
        {"Btn3", L"@[Btn3]event", L"Kelvra: [Btn3] skipped: ",
         firmware(3, kEcBrightnessIndex, kFirmwareBrightness),
         [](sim::VirtualMachine& machine) {
             EXPECT_EQ(machine.wmiService().BrightnessOf(0), 70);
             // Written back once Windows reports the change.
             EXPECT_EQ(machine.embeddedController().Register(kEcBrightnessIndex),
                       EcFromBrightnessLevel(70));
         },
         1},
        {"Windows brightness", L"@[WinBri] callback function", L"Kelvra: [WinBri] skipped: ",
         [](sim::VirtualMachine& machine) {
             machine.wmiService().SetBrightnessFromWindows(kWindowsBrightness);
         },
         [](sim::VirtualMachine& machine) {
             EXPECT_EQ(machine.embeddedController().Register(kEcBrightnessIndex), 0xAF);
             EXPECT_EQ(machine.wmiService().BrightnessOf(0), kWindowsBrightness);
         },
         1},
        {"Windows volume", L"@[Winproc][WM_APP_EPVOLUME_NOTIFY]",
         L"Kelvra: [WM_APP_EPVOLUME_NOTIFY] skipped: ",
         [](sim::VirtualMachine& machine) {
             machine.audioEndpoint().SetVolumeByOtherProgram(kWindowsVolume);
         },
         [](sim::VirtualMachine& machine) {
             EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex),
                       EcFromVolumeScalar(kWindowsVolume));
             EXPECT_FLOAT_EQ(machine.audioEndpoint().volume(), kWindowsVolume);
         },
         1},
        {"Btn4", L"@[Btn4] event", L"Kelvra: [Btn4] skipped: ",
         firmware(4, kEcVolumeIndex, kFirmwareVolume),
         [](sim::VirtualMachine& machine) {
             EXPECT_FLOAT_EQ(machine.audioEndpoint().volume(), VolumeScalarFromEc(kFirmwareVolume));
             // The echo of the own change is not written back.
             EXPECT_EQ(machine.embeddedController().Register(kEcVolumeIndex), kFirmwareVolume);
         },
         0},
    };
}

struct Sessions {
    std::uint32_t count;
    std::uint32_t console;
};

void PrintTo(const Sessions& sessions, std::ostream* out) {
    *out << sessions.count << " sessions, console in " << sessions.console;
}

class SessionsOfOnePanel : public ::testing::TestWithParam<Sessions> {};

TEST_P(SessionsOfOnePanel, OnlyTheConsoleSessionsInstanceActsAndTheLevelsAreRight) {
    const Sessions sessions = GetParam();
    const std::string settings = ShippedSettings();
    ASSERT_FALSE(settings.empty());
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("schedule seed " + std::to_string(seed));
        sim::MachineOptions options;
        options.scheduleSeed = seed;
        options.activeConsoleSession = sessions.console;
        KelvraPanel panel(options);
        panel.UseSettings(settings);
        for (std::uint32_t session = 1; session <= sessions.count; ++session)
            panel.Start(L"/RUN", session);
        panel.Wait(6000);
        for (const PanelEvent& event : PanelEvents()) {
            SCOPED_TRACE(event.name);
            panel.TakeTrace();
            const std::size_t commandsBefore =
                panel.machine.embeddedController().updateCommands().size();
            event.raise(panel.machine);
            panel.Wait(kSettleMs);
            event.check(panel.machine);
            const std::wstring trace = panel.TakeTrace();
            EXPECT_EQ(KelvraPanel::Count(trace, event.actionLine), 1u) << trace;
            EXPECT_EQ(KelvraPanel::Count(trace, event.skipped), sessions.count - 1) << trace;
            for (std::uint32_t session = 1; session <= sessions.count; ++session) {
                const std::wstring skip =
                    std::wstring(event.skipped) + L"session " + std::to_wstring(session) +
                    L" is not the console session " + std::to_wstring(sessions.console) + L"\n";
                EXPECT_EQ(KelvraPanel::Count(trace, skip), session == sessions.console ? 0u : 1u)
                    << trace;
            }
            EXPECT_EQ(panel.machine.embeddedController().updateCommands().size() - commandsBefore,
                      event.updateCommands);
        }
    }
}

// Fast user switching moves the console from one session to another: Windows tells the session
// that leaves (console disconnect) and the one that comes (console connect). The instance of the
// session that has the console now acts; the session rules end neither /RUN instance, since
// neither event ends one in a session that does not have the console.
TEST(ConsoleSessionMoves, TheInstanceOfTheSessionThatHasTheConsoleNowActs) {
    sim::MachineOptions options;
    KelvraPanel panel(options);
    panel.UseSettings(ShippedSettings());
    sim::SimProcess& first = panel.Start(L"/RUN", 1);
    sim::SimProcess& second = panel.Start(L"/RUN", 2);
    panel.Wait(6000);
    const struct {
        std::uint32_t from;
        std::uint32_t to;
        std::uint8_t brightness;
    } moves[] = {{1, 2, 95}, {2, 1, 135}, {1, 2, 175}};
    for (const auto& move : moves) {
        SCOPED_TRACE("console from " + std::to_string(move.from) + " to " +
                     std::to_string(move.to));
        panel.machine.options().activeConsoleSession = move.to;
        panel.machine.sessions().Raise(os::kWtsConsoleDisconnect, move.from);
        panel.machine.sessions().Raise(os::kWtsConsoleConnect, move.to);
        panel.Wait(1000);
        panel.TakeTrace();
        panel.machine.embeddedController().SetRegister(kEcBrightnessIndex, move.brightness);
        panel.machine.wmiService().RaiseEvent(kFirmwareButtons[2].eventClass);
        panel.Wait(kSettleMs);
        const std::wstring trace = panel.TakeTrace();
        EXPECT_EQ(KelvraPanel::Count(trace, L"@[Btn3]event"), 1u) << trace;
        EXPECT_EQ(
            KelvraPanel::Count(
                trace, L"Kelvra: [Btn3] skipped: session " + std::to_wstring(move.from) +
                           L" is not the console session " + std::to_wstring(move.to) + L"\n"),
            1u)
            << trace;
        EXPECT_EQ(panel.machine.wmiService().BrightnessOf(0),
                  BrightnessLevelFromEc(move.brightness));
        EXPECT_TRUE(first.running());
        EXPECT_TRUE(second.running());
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedSettings, SessionsOfOnePanel,
                         ::testing::Values(Sessions{1, 1}, Sessions{2, 1}, Sessions{2, 2},
                                           Sessions{3, 1}, Sessions{3, 2}, Sessions{3, 3}),
                         [](const auto& info) {
                             return std::to_string(info.param.count) + "SessionsConsoleIn" +
                                    std::to_string(info.param.console);
                         });

}  // namespace
}  // namespace kelvra::test
