#pragma once
// Random use of a running panel, drawn from one seed so that a run replays exactly: firmware
// buttons with the values the firmware stores beside them, brightness, volume and mute changes
// made in Windows, the volume keys, the monitor's power, session changes, OSD presses and display
// changes. The soaks draw their events from here.
#include <cstdint>
#include <random>
#include <utility>

#include "base/firmware_buttons.h"
#include "controller/ec_conversions.h"
#include "os/session_notifications.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::test {

class PanelEventDriver {
  public:
    PanelEventDriver(sim::VirtualMachine& machine, std::uint32_t seed)
        : machine_(machine), random_(seed) {}

    int Draw(int least, int most) {
        return std::uniform_int_distribution<int>(least, most)(random_);
    }
    // A byte the firmware stores in the brightness register: 55..255.
    std::uint8_t FirmwareBrightness() { return static_cast<std::uint8_t>(Draw(55, 255)); }
    std::uint8_t FirmwareVolume() { return static_cast<std::uint8_t>(Draw(0, 255)); }

    // The firmware stores its value, then raises the button's event (1..4).
    void FirmwareButton(int button) {
        auto& ec = machine_.embeddedController();
        switch (button) {
            case 2:
                ec.SetRegister(kEcOrientationIndex, static_cast<std::uint8_t>(Draw(0, 3)));
                break;
            case 3:
                ec.SetRegister(kEcBrightnessIndex, FirmwareBrightness());
                break;
            case 4:
                ec.SetRegister(kEcVolumeIndex, FirmwareVolume());
                break;
            default:
                break;
        }
        RaiseButton(button);
    }
    void RaiseButton(int button) {
        machine_.wmiService().RaiseEvent(kFirmwareButtons[button - 1].eventClass);
    }

    // The events every driver draws with the same kinds: a firmware button (0..3), a brightness
    // set in Windows (4), a volume set by another program (5). False for any other kind.
    bool CommonEvent(int kind) {
        switch (kind) {
            case 0:
            case 1:
            case 2:
            case 3:
                FirmwareButton(kind + 1);
                break;
            case 4:
                machine_.wmiService().SetBrightnessFromWindows(
                    static_cast<std::uint8_t>(Draw(0, 100)));
                break;
            case 5:
                machine_.audioEndpoint().SetVolumeByOtherProgram(static_cast<float>(Draw(0, 100)) /
                                                                 100.0f);
                break;
            default:
                return false;
        }
        return true;
    }

    // The events of a panel in use by one session: the buttons, Windows' brightness and volume,
    // the monitor, a session change of session 1 and the volume-up key.
    void OneEvent() {
        const int kind = Draw(0, 9);
        if (CommonEvent(kind))
            return;
        switch (kind) {
            case 6:
                machine_.notifications().SwitchMonitor(!machine_.notifications().monitorOn());
                break;
            case 7:
                machine_.sessions().Raise(static_cast<std::uint32_t>(Draw(1, 8)), 1);
                break;
            case 8:
                // The firmware raises the event again without storing a new value.
                RaiseButton(Draw(3, 4));
                break;
            default:
                machine_.keyboard().keybd_event(kVkVolumeUp, 0);
                machine_.keyboard().keybd_event(kVkVolumeUp, kKeyEventKeyUp);
                break;
        }
    }

    // The same and more, across sessions 1 and 2: mutes and the volume keys both ways, OSD
    // presses (`pressOsd` broadcasts the press in a session), and changes of the display's
    // resolution and orientation made in Windows.
    template <typename PressOsd>
    void OneEventOfTheWholePanel(PressOsd&& pressOsd) {
        const int kind = Draw(0, 13);
        if (CommonEvent(kind))
            return;
        switch (kind) {
            case 6:
                machine_.audioEndpoint().SetMuteByOtherProgram(!machine_.audioEndpoint().muted());
                break;
            case 7:
                machine_.audioEndpoint().PressVolumeKey(Draw(0, 1) == 1);
                break;
            case 8:
                machine_.notifications().SwitchMonitor(!machine_.notifications().monitorOn());
                break;
            case 9: {
                const auto event = static_cast<std::uint32_t>(Draw(1, 8));
                const auto session = static_cast<std::uint32_t>(Draw(1, 2));
                // A session that connects to the console becomes the console's session, whose
                // instances the session changes end.
                if (event == os::kWtsConsoleConnect)
                    machine_.options().activeConsoleSession = session;
                machine_.sessions().Raise(event, session);
                break;
            }
            case 10:
            case 11:
                pressOsd(Draw(1, 3), static_cast<std::uint32_t>(Draw(1, 2)));
                break;
            case 12:
                ChangeResolution();
                break;
            default:
                Rotate(Draw(0, 3));
                break;
        }
    }

    // Another program sets a resolution of the primary display, in its current orientation.
    void ChangeResolution() {
        static constexpr std::uint32_t kSizes[][2] = {
            {1920, 1080}, {1280, 800}, {1024, 768}, {800, 480}};
        os::DisplayMode& mode = *machine_.displays().PrimaryAdapter()->mode;
        const auto& size = kSizes[Draw(0, 3)];
        const bool upright = mode.displayOrientation % 2 == 0;
        mode.pelsWidth = upright ? size[0] : size[1];
        mode.pelsHeight = upright ? size[1] : size[0];
    }
    // Windows turns the primary display (0..3, a quarter turn each); the sides swap with it.
    void Rotate(int orientation) {
        os::DisplayMode& mode = *machine_.displays().PrimaryAdapter()->mode;
        if ((mode.displayOrientation + static_cast<std::uint32_t>(orientation)) % 2 == 1)
            std::swap(mode.pelsWidth, mode.pelsHeight);
        mode.displayOrientation = static_cast<std::uint32_t>(orientation);
    }

  private:
    static constexpr std::uint8_t kVkVolumeUp = 0xAF;
    static constexpr std::uint32_t kKeyEventKeyUp = 2;

    sim::VirtualMachine& machine_;
    std::mt19937 random_;
};

}  // namespace kelvra::test
