#pragma once
// The main dialog: the controller of a running instance. It is run modally by the start-up and
// stays hidden for the whole run. Its initialisation subscribes the button actions to the
// firmware's WMI events and to Windows brightness changes, registers for monitor power and
// session notifications and for volume changes, opens the I/O driver and starts the GPIO
// detectors; its window procedure takes the notifications Windows sends; its teardown undoes
// what the initialisation set up, in an order in which no callback or thread outlives what it
// uses. The dialog composes the controller's components, each of which owns its state; a
// component reaches another only through what the dialog gives it.
#include <cstdint>
#include <memory>

#include "controller/button_actions.h"
#include "controller/callback_gate.h"
#include "controller/console_session.h"
#include "controller/ec_channel.h"
#include "controller/emulation.h"
#include "controller/event_listeners.h"
#include "controller/instance_facts.h"
#include "controller/monitor_power_state.h"
#include "controller/osd_presentation.h"
#include "controller/settings_source.h"
#include "controller/volume_link.h"
#include "hardware/gpio_poller.h"
#include "hardware/gpio_settings.h"
#include "hardware/io_driver.h"
#include "os/os.h"
#include "os/power.h"

namespace kelvra {

class MainDialog {
  public:
    // `settings` is where the initialisation reads the settings; it and `io` must outlive the
    // dialog.
    MainDialog(os::Os& os, const InstanceFacts& facts, const ISettingsSource& settings,
               IoDriver& io);
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // Creates the dialog from its template and runs it until it ends. Returns the exit code
    // of the quit request that ended it, IDOK when the Exit button did, -1 when it could not
    // be created.
    int DoModal();
    // True when the Exit button ended the run, rather than a quit request.
    bool EndedByExit() const { return endedByExit_; }

    os::WindowHandle windowHandle = 0;

    // The components, for a host that looks at the running instance.
    const InstanceFacts& facts() const { return facts_; }
    const MonitorPowerState& monitorPower() const { return monitorPower_; }
    VolumeLink& volume() { return volume_; }
    const EcChannel& ec() const { return ec_; }
    IoDriver& ioDriver() const { return io_; }
    const GpioSettings& gpio() const { return gpio_; }
    const OsdPresenter& osd() const { return osd_; }
    const EventListeners& listeners() const { return listeners_; }

  private:
    std::intptr_t DialogProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    int OnInitDialog();
    void OnDestroy();
    void OnCommand(std::uint32_t controlId);
    void OnStartEmulation();
    void OnStopEmulation();
    void SetButtonEnabled(std::uint32_t controlId, bool enabled);

    // The window procedure's own branches; true when the message needs no default handling.
    bool WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    void OnVolumeNotify();
    void OnPowerBroadcast(std::uintptr_t wParam, std::intptr_t lParam);
    void OnSessionChange(std::uintptr_t wParam, std::intptr_t lParam);

    void RegisterNotifications();
    void TraceWindowStationNames();
    void OpenIoDriver();

    os::Os& os_;
    const InstanceFacts facts_;
    const ISettingsSource& settings_;
    // The processor vendor choice and the one open device, shared by the EC and the detectors.
    IoDriver& io_;
    // The program's icon (resource 128); none when it could not be loaded.
    const os::IconHandle icon_;
    os::PowerNotifyHandle powerNotify_ = 0;
    bool sessionNotifyRegistered_ = false;
    bool endedByExit_ = false;
    // Set when the teardown begins; read by the window procedure on the dialog's thread.
    bool tearingDown_ = false;

    // Whether this instance's session has the console, asked by the actions and the volume
    // notification at each event.
    const ConsoleSession console_;
    MonitorPowerState monitorPower_;
    VolumeLink volume_;
    EcChannel ec_;
    // Shared with the listeners' callbacks, which a late WMI delivery may call after the dialog
    // is gone (event_listeners.h).
    const std::shared_ptr<CallbackGate> callbackGate_;
    ButtonActions actions_;
    OsdPresenter osd_;
    KeyboardEmulation emulation_;
    // [GPIO], read by the initialisation.
    GpioSettings gpio_;
    // Made once the [GPIO] settings are read.
    std::unique_ptr<GpioPoller> gpioPoller_;
    // Last, so that without a teardown its sinks are given back before anything else goes.
    EventListeners listeners_;
};

}  // namespace kelvra
