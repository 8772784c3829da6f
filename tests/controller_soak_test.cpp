// An hour of virtual time of a panel in use: random firmware buttons, brightness and volume
// changes made in Windows, monitor switches, OSD presses and session changes (which end the
// instance by its run mode; it is started again). The same seed gives the same hour. At the
// end the firmware reports its brightness and volume once more, and once every thread is idle
// the EC and Windows must agree under the system's own conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "controller/ec_conversions.h"
#include "controller_panel_fixture.h"

namespace kelvra::test {
namespace {

constexpr std::uint32_t kSeed = 20261215;
constexpr std::uint64_t kSoakMs = 60 * 60 * 1000;

class ControllerSoak : public ControllerPanel {
  protected:
    int Draw(int least, int most) {
        return std::uniform_int_distribution<int>(least, most)(random_);
    }
    // A byte the firmware stores in the brightness register: 55..255.
    std::uint8_t FirmwareBrightness() { return static_cast<std::uint8_t>(Draw(55, 255)); }

    void OneEvent() {
        auto& wmi = machine.wmiService();
        auto& ec = machine.embeddedController();
        switch (Draw(0, 9)) {
            case 0:
                wmi.RaiseEvent(L"KRO_AcpiEvent_Btn1");
                break;
            case 1:
                ec.SetRegister(kEcOrientationIndex, static_cast<std::uint8_t>(Draw(0, 3)));
                wmi.RaiseEvent(L"KRO_AcpiEvent_Btn2");
                break;
            case 2:
                ec.SetRegister(kEcBrightnessIndex, FirmwareBrightness());
                wmi.RaiseEvent(L"KRO_AcpiEvent_Btn3");
                break;
            case 3:
                ec.SetRegister(kEcVolumeIndex, static_cast<std::uint8_t>(Draw(0, 255)));
                wmi.RaiseEvent(L"KRO_AcpiEvent_Btn4");
                break;
            case 4:
                wmi.SetBrightnessFromWindows(static_cast<std::uint8_t>(Draw(0, 100)));
                break;
            case 5:
                machine.audioEndpoint().SetVolumeByOtherProgram(static_cast<float>(Draw(0, 100)) /
                                                                100.0f);
                break;
            case 6:
                machine.notifications().SwitchMonitor(!machine.notifications().monitorOn());
                break;
            case 7:
                machine.sessions().Raise(static_cast<std::uint32_t>(Draw(1, 8)), 1);
                break;
            case 8:
                machine.wmiService().RaiseEvent(Draw(0, 1) ? L"KRO_AcpiEvent_Btn3"
                                                           : L"KRO_AcpiEvent_Btn4");
                break;
            default:
                machine.keyboard().keybd_event(0xAF, 0);
                machine.keyboard().keybd_event(0xAF, 2);
                break;
        }
    }

    std::mt19937 random_{kSeed};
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
        OneEvent();
        ++events;
        Wait(static_cast<std::uint32_t>(Draw(0, 4000)));
        machine.debugOutput().ClearCaptured();
    }
    EXPECT_GT(events, 1000u);
    EXPECT_GT(starts, 1u) << "session changes end the instance now and then";

    // The firmware reports its levels once more; the instance must still answer.
    if (!kelvra->running())
        kelvra = &Start();
    machine.embeddedController().SetRegister(kEcBrightnessIndex, FirmwareBrightness());
    machine.embeddedController().SetRegister(kEcVolumeIndex,
                                             static_cast<std::uint8_t>(Draw(0, 255)));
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
