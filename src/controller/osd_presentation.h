#pragma once
// The OSD presentation control: what a press of OSD button 1, 2 or 3 does (switch the monitor,
// show the OSD, step the brightness, close the OSD), and the fade thread that keeps the OSD at
// full opacity while presses keep coming, then fades it out and hides it.
//
// Every change of the OSD's visibility happens on the dialog's thread, where the presses are
// handled: the fade thread asks for its show and its hide there, so a press and a hide never
// interleave and a shown OSD never sits under the Idle state.
#include <cstdint>
#include <memory>
#include <optional>

#include "controller/controller_state.h"
#include "controller/wmi_level_sources.h"
#include "os/os.h"
#include "osd/osd_context.h"

namespace kelvra {

inline constexpr std::uint32_t kOsdIdle = 0;
inline constexpr std::uint32_t kOsdBrightnessLevel = 100;

class COsdPresentation {
  public:
    COsdPresentation(os::Os& os, ControllerState& state);
    ~COsdPresentation();
    COsdPresentation(const COsdPresentation&) = delete;
    COsdPresentation& operator=(const COsdPresentation&) = delete;

    // Reads the [OSDUI] settings, creates both OSD windows and starts the fade thread. FALSE
    // with g_strOsdInitError set when a window cannot be created; nothing of the OSD exists then.
    int OSDUI_Init();
    // One press of OSD button 1, 2 or 3, on the dialog's thread.
    void OnOsdButtonClicked(std::int32_t button);
    // The teardown's part, once it has set g_bExitFadeThread and g_evFade: returns when the fade
    // thread has ended, moving the dialog thread's messages meanwhile.
    void WaitForFadeThread();
    void DeleteWindows();

  private:
    // Reads the current resolution; true, with it stored, when it differs from the one kept.
    bool UpdateScreenResolution();
    void GetCurrentResolution(int& width, int& height);
    void ShowOsd();
    void ShowWindow(os::WindowHandle window);
    // The fade thread's requests, handled on the dialog's thread.
    std::optional<std::intptr_t> OnSelectWndMessage(std::uint32_t message, std::uintptr_t wParam);
    std::uint32_t OsdFadeThread();

    os::Os& os_;
    ControllerState& state_;
    WmiLevelSources levelSources_;
    OsdContext context_;
    std::unique_ptr<os::IThread> fadeThread_;
    // Set by the fade thread as it ends (manual reset).
    std::unique_ptr<os::IEvent> fadeEnded_;
};

}  // namespace kelvra
