#pragma once
// The OSD presentation control: what a press of OSD button 1, 2 or 3 does (switch the monitor,
// show the OSD, step the brightness, close the OSD), and the fade thread that keeps the OSD at
// full opacity while presses keep coming, then fades it out and hides it. It owns both OSD
// windows, the [OSDUI] settings they are drawn with, the fade thread with its wake-up event and
// exit request, and the OSD state.
//
// Every change of the OSD's visibility happens on the dialog's thread, where the presses are
// handled: the fade thread asks for its show and its hide there, so a press and a hide never
// interleave and a shown OSD never sits under the Idle state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "controller/instance_facts.h"
#include "controller/monitor_power_state.h"
#include "controller/settings_source.h"
#include "controller/wmi_level_sources.h"
#include "os/os.h"
#include "osd/osd_context.h"
#include "osd/select_wnd.h"
#include "osd/updn_wnd.h"

namespace kelvra {

inline constexpr std::uint32_t kOsdIdle = 0;
inline constexpr std::uint32_t kOsdBrightnessLevel = 100;

class OsdPresenter {
  public:
    // Everything given must outlive this object.
    OsdPresenter(os::Os& os, const ISettingsSource& settings, const InstanceFacts& facts,
                 MonitorPowerState& monitorPower);
    // Shuts down what the teardown has not.
    ~OsdPresenter();
    OsdPresenter(const OsdPresenter&) = delete;
    OsdPresenter& operator=(const OsdPresenter&) = delete;

    // Reads the [OSDUI] settings, creates both OSD windows and starts the fade thread. Fails with
    // the reason when a window cannot be created; nothing of the OSD exists then.
    Outcome<void> InitOsd();
    // One press of OSD button 1, 2 or 3, on the dialog's thread.
    void OnOsdButtonClicked(std::int32_t button);
    // Asks the fade thread to end, returns once it has ended, moving the dialog thread's messages
    // meanwhile, and then deletes both windows, which the thread draws on. Only the first call
    // does anything.
    void Shutdown();

    // The OSD state: kOsdIdle or kOsdBrightnessLevel.
    std::uint32_t State() const { return osdState_.load(); }
    // The [OSDUI] settings as the initialisation read them.
    const OsdUiSettings& Settings() const { return settings_; }
    // The windows from the initialisation to the shutdown, null outside it.
    const OsdSelectionWindow* SelectWindow() const { return selectWnd_.get(); }
    const OsdLevelWindow* LevelWindow() const { return upDnWnd_.get(); }

  private:
    // Reads the current resolution; true, with it stored, when it differs from the one kept.
    bool UpdateScreenResolution();
    void GetCurrentResolution(int& width, int& height);
    bool MonitorPowerGuardPasses() const;
    void ShowOsd();
    void ShowWindow(os::WindowHandle window);
    // The fade thread's requests, handled on the dialog's thread.
    std::optional<std::intptr_t> OnSelectWndMessage(std::uint32_t message, std::uintptr_t wParam);
    std::uint32_t OsdFadeThread();
    void WaitForFadeThread();
    void DeleteWindows();

    os::Os& os_;
    const ISettingsSource& settingsSource_;
    const InstanceFacts& facts_;
    MonitorPowerState& monitorPower_;
    OsdUiSettings settings_;
    // The screen the windows are laid out for.
    OsdScreen screen_;
    WmiLevelSources levelSources_;
    OsdContext context_;
    std::unique_ptr<OsdSelectionWindow> selectWnd_;
    std::unique_ptr<OsdLevelWindow> upDnWnd_;
    std::atomic<std::uint32_t> osdState_ = kOsdIdle;
    // Wakes the fade thread (auto-reset, not signalled).
    const std::unique_ptr<os::IEvent> fade_;
    std::atomic<bool> exitFadeThread_ = false;
    bool shutDown_ = false;
    std::unique_ptr<os::IThread> fadeThread_;
    // Set by the fade thread as it ends (manual reset).
    std::unique_ptr<os::IEvent> fadeEnded_;
};

}  // namespace kelvra
