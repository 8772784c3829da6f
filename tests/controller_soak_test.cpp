// An hour of virtual time of a panel in use: random firmware buttons, brightness and volume
// changes made in Windows, monitor switches, OSD presses and session changes (which end the
// instance by its run mode; it is started again). The same seed gives the same hour. At the
// end the firmware reports its brightness and volume once more, and once every thread is idle
// the EC and Windows must agree under the system's own conversions.
#include <gtest/gtest.h>

#include <cmath>

#include "controller/ec_conversions.h"
#include "controller_panel_fixture.h"
#include "panel_event_driver.h"

namespace kelvra::test {
namespace {

constexpr std::uint32_t kSeed = 20261215;
constexpr std::uint64_t kSoakMs = 60 * 60 * 1000;

class ControllerSoak : public ControllerPanel {
  protected:
    PanelEventDriver driver_{machine, kSeed};
};

TEST_F(ControllerSoak, OneVirtualHourEndsWithTheEcAndWindowsInStep) {
    sim::SimProcess* kelvra = &Start();
    const std::uint64_t endMs = machine.scheduler().NowMs() + kSoakMs;
    std::size_t starts = 1;
    std::size_t events = 0;
    while (machine.scheduler().NowMs() < endMs) {
        if (!kelvra->running()) {
            kelvra = &Start();
            ++starts;
        }
        driver_.OneEvent();
        ++events;
        Wait(static_cast<std::uint32_t>(driver_.Draw(0, 4000)));
        machine.debugOutput().ClearCaptured();
    }
    EXPECT_GT(events, 1000u);
    EXPECT_GT(starts, 1u) << "session changes end the instance now and then";

    // The firmware reports its levels once more; the instance must still answer.
    if (!kelvra->running())
        kelvra = &Start();
    machine.embeddedController().SetRegister(kEcBrightnessIndex, driver_.FirmwareBrightness());
    machine.embeddedController().SetRegister(kEcVolumeIndex, driver_.FirmwareVolume());
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    Wait(2000);
    machine.wmiService().RaiseEvent(L"KRO_AcpiEvent_Btn4");
    Wait(2000);
    const std::wstring trace = TakeTrace();
    EXPECT_NE(trace.find(L"[Btn3]OK!g_wmiBriObj.SetBrightness("), std::wstring::npos) << trace;
    EXPECT_NE(trace.find(L"[Btn4]m_AudioVolumeNotify.RegisterChangeNotify(m_hWnd);"),
              std::wstring::npos)
        << trace;

    const std::uint8_t ecBrightness = machine.embeddedController().Register(kEcBrightnessIndex);
    EXPECT_EQ(BrightnessLevelFromEc(ecBrightness), machine.wmiService().BrightnessOf(0))
        << "EC brightness " << int{ecBrightness};
    const int ecVolume = machine.embeddedController().Register(kEcVolumeIndex);
    const double windowsVolume = machine.audioEndpoint().volume() * 255.0;
    EXPECT_LE(std::abs(ecVolume - windowsVolume), 1.0)
        << "EC volume " << ecVolume << ", Windows volume x 255 " << windowsVolume;
}

}  // namespace
}  // namespace kelvra::test
