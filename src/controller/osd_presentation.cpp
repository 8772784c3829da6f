/*
 * Runs the OSD as two cooperating state machines. On the dialog's thread osdState_ decides whether
 * a press wakes the monitor, opens the OSD, steps the brightness or closes it; on a second thread
 * the FadeState loop times the hold and the fade. Presses reach the loop through the fade_ event,
 * and the loop answers with synchronous messages to the selection window, whose hook leads to
 * OnSelectWndMessage. Presses only trace until InitOsd has made both windows. Shutdown must end
 * the thread before the windows go, since the loop keeps their handles.
 */
#include "controller/osd_presentation.h"

#include <algorithm>

#include "base/trace.h"
#include "controller/monitor_power.h"
#include "os/graphics.h"
#include "os/windows.h"
#include "osd/select_wnd.h"
#include "osd/updn_wnd.h"

namespace kelvra {
namespace {

constexpr std::uint32_t kWinVerWindows8 = 602;
constexpr std::uint32_t kFadeStepMs = 100;
// Taken off the alpha every kFadeStepMs: from 255, 25 steps lead to 5, and two more waits of 100
// ms pass before the hide, about 2.7 seconds in all.
constexpr std::uint8_t kFadeStep = 10;

// The fade thread's requests to the selection window: show both windows at the alpha in wParam
// (refused once the OSD has been closed), and hide both.
constexpr std::uint32_t kWmOsdFadeShow = os::kWmApp + 0x40;
constexpr std::uint32_t kWmOsdFadeHide = os::kWmApp + 0x41;

// The states follow one another in this order and then start again at kWaiting. A signal of fade_
// during kHolding, kFading or kHiding leads back to kShowing, and a hidden selection window leads
// back to kWaiting from any state.
enum class FadeState { kWaiting, kShowing, kHolding, kFading, kHiding };

}  // namespace

OsdPresenter::OsdPresenter(os::Os& os, const ISettingsSource& settings, const InstanceFacts& facts,
                           MonitorPowerState& monitorPower)
    : os_(os),
      settingsSource_(settings),
      facts_(facts),
      monitorPower_(monitorPower),
      levelSources_(os),
      context_{os, settings, facts.moduleDirectory, screen_, settings_, levelSources_},
      fade_(os.sync.CreateEvent(false, false)) {}

OsdPresenter::~OsdPresenter() {
    // The windows draw with this object's context, and the fade thread works on them: both go
    // with it at the latest, the thread first.
    Shutdown();
}

void OsdPresenter::Shutdown() {
    if (shutDown_)
        return;
    // Set before the wait below, which dispatches messages: a nested call made from one of them
    // returns at once.
    shutDown_ = true;
    // The flag goes before the event. Woken the other way round, the thread could still read
    // false, carry on and end up in its endless wait with the signal already used up.
    exitFadeThread_ = true;
    fade_->Set();
    WaitForFadeThread();
    DeleteWindows();
}

Outcome<void> OsdPresenter::InitOsd() {
    // The context given to both windows is built on settings_ and screen_, so both are filled
    // before the first window is created. The result of the resolution check is not needed, as
    // there is nothing to lay out yet.
    settings_ = settingsSource_.ReadOsdUi();
    UpdateScreenResolution();

    selectWnd_ = std::make_unique<OsdSelectionWindow>(context_);
    if (const Outcome<void> created = selectWnd_->CreateSelectionWindow(); !created.ok()) {
        selectWnd_.reset();
        return created;
    }
    OsdSelectionWindow& select = *selectWnd_;
    // In place before the fade thread starts, because that thread's show and hide requests arrive
    // through this hook.
    select.SetMessageHook([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
        return OnSelectWndMessage(message, wParam);
    });
    os_.windows.ShowWindow(select.windowHandle, true);
    os_.windows.ShowWindow(select.windowHandle, false);
    os_.windows.SetWindowPos(select.windowHandle, os::ZOrder::kTopMost, 0, 0, 0, 0,
                             os::kSwpNoMove | os::kSwpNoSize);

    upDnWnd_ = std::make_unique<OsdLevelWindow>(context_);
    if (const Outcome<void> created = upDnWnd_->CreateLevelWindow(); !created.ok()) {
        // The selection window exists by now and goes too, so a failure leaves neither window
        // behind.
        DeleteWindows();
        return created;
    }
    const os::WindowHandle upDn = upDnWnd_->windowHandle;
    os_.windows.ShowWindow(upDn, true);
    os_.windows.ShowWindow(upDn, false);
    os_.windows.SetWindowPos(upDn, os::ZOrder::kTopMost, 0, 0, 0, 0,
                             os::kSwpNoMove | os::kSwpNoSize);

    // Created before the thread, which sets it as its last act. Manual reset keeps it signalled
    // however often WaitForFadeThread waits on it.
    fadeEnded_ = os_.sync.CreateEvent(true, false);
    os::Result<std::unique_ptr<os::IThread>> thread =
        os_.sync.StartThread([this] { return OsdFadeThread(); });
    // If the thread did not start, fadeThread_ stays null, which WaitForFadeThread takes as
    // nothing to wait for.
    if (thread.ok())
        fadeThread_ = std::move(thread.value);
    return {};
}

void OsdPresenter::OnOsdButtonClicked(std::int32_t button) {
    const std::uint32_t monitorOn = monitorPower_.IsOn() ? 1u : 0u;
    Trace(os_.debug, L"Kelvra: Btn(%d) Clicked, MonitorIsOn=%d,\n", button, monitorOn);
    if (selectWnd_ == nullptr || upDnWnd_ == nullptr)
        return;
    OsdSelectionWindow& select = *selectWnd_;
    OsdLevelWindow& upDn = *upDnWnd_;
    // From version 602 up ShowOsd is never reached, so the state stays idle and only button 3
    // acts, switching the monitor on or off under the guard.
    const bool showsOsd = facts_.windowsVersion < kWinVerWindows8;

    if (osdState_.load() == kOsdIdle) {
        if (button == 3) {
            if (monitorOn == 0) {
                if (MonitorPowerGuardPasses())
                    PostMonitorPowerOn(os_);
            } else if (!showsOsd) {
                if (MonitorPowerGuardPasses())
                    PostMonitorPowerOff(os_);
            } else {
                ShowOsd();
            }
            return;
        }
        if (!showsOsd)
            return;
        // Buttons 1 and 2 wake the monitor first, without the guard.
        if (monitorOn == 0) {
            Trace(os_.debug, L"Kelvra: Btn%d, PostMsg to turn Screen - ON\n", button);
        } else {
            Trace(os_.debug, L"Kelvra: Btn%d, MonitorIsOnFlag=1, but PostMsg to turn Screen - ON\n",
                  button);
        }
        PostMonitorPowerOn(os_);
        Trace(os_.debug, L"Kelvra: After SetThreadExecutionState\n");
        // Uses the flag read at the start of the press: on a dark monitor the press is spent on
        // waking it, and only a further one can open the OSD.
        if (monitorOn != 0)
            ShowOsd();
        return;
    }

    // The OSD is open here. Setting fade_ after a step restarts the hold time or, during a fade,
    // brings back the full alpha. Any button other than 1 and 2 closes the OSD, even when the
    // guard refuses to switch the monitor off.
    switch (button) {
        case 1:
            select.PresentButtonPress(1);
            upDn.StepBrightness(+10);
            fade_->Set();
            break;
        case 2:
            select.PresentButtonPress(2);
            upDn.StepBrightness(-10);
            fade_->Set();
            break;
        default:
            if (monitorOn != 0 && MonitorPowerGuardPasses())
                PostMonitorPowerOff(os_);
            os_.windows.ShowWindow(select.windowHandle, false);
            os_.windows.ShowWindow(upDn.windowHandle, false);
            // The fade thread is not signalled: it finds the selection window hidden on its next
            // turn and goes back to waiting.
            osdState_ = kOsdIdle;
            break;
    }
}

bool OsdPresenter::MonitorPowerGuardPasses() const {
    return monitorPower_.GuardPasses(os_.clock.GetTickCount());
}

void OsdPresenter::ShowOsd() {
    OsdSelectionWindow& select = *selectWnd_;
    OsdLevelWindow& upDn = *upDnWnd_;
    // The level window is placed against the selection window: this order only.
    if (UpdateScreenResolution()) {
        LayoutSelectionWindow(select, true);
        LayoutLevelWindow(upDn, true);
    }
    select.ShowUpDownIcons();
    select.SetHighlight(0);
    ShowWindow(select.windowHandle);
    upDn.SetLevelMode(kLevelModeBrightness);
    upDn.StepBrightness(0);
    ShowWindow(upDn.windowHandle);
    // The windows keep the alpha they last had until the fade thread applies the full one.
    fade_->Set();
    // The fade thread may already be awake, but its show request is handled on this same thread,
    // so it can only run after this assignment and is not refused.
    osdState_ = kOsdBrightnessLevel;
}

void OsdPresenter::ShowWindow(os::WindowHandle window) {
    os_.windows.ShowWindow(window, true);
    // The flags make Windows ignore the zero position and size; only the topmost place is renewed.
    os_.windows.SetWindowPos(window, os::ZOrder::kTopMost, 0, 0, 0, 0,
                             os::kSwpNoMove | os::kSwpNoSize);
}

bool OsdPresenter::UpdateScreenResolution() {
    int width = 0;
    int height = 0;
    GetCurrentResolution(width, height);
    OsdScreen& screen = screen_;
    if (width == screen.resolutionWidth && height == screen.resolutionHeight)
        return false;
    screen.resolutionWidth = width;
    screen.resolutionHeight = height;
    return true;
}

void OsdPresenter::GetCurrentResolution(int& width, int& height) {
    os::DisplayMode mode;
    if (os_.display.EnumDisplaySettings(L"", os::kEnumCurrentSettings, mode)) {
        width = static_cast<int>(mode.pelsWidth);
        height = static_cast<int>(mode.pelsHeight);
        return;
    }
    // Fallback when the display mode cannot be read. These metrics leave out the taskbar and
    // caption, so the height can be smaller than that of the mode.
    width = os_.graphics.GetSystemMetrics(os::kSmCxFullScreen);
    height = os_.graphics.GetSystemMetrics(os::kSmCyFullScreen);
}

std::optional<std::intptr_t> OsdPresenter::OnSelectWndMessage(std::uint32_t message,
                                                              std::uintptr_t wParam) {
    // An empty result marks a message that is not one of the two requests; for those the result is
    // 1 when carried out and 0 when refused.
    if (message != kWmOsdFadeShow && message != kWmOsdFadeHide)
        return std::nullopt;
    if (selectWnd_ == nullptr || upDnWnd_ == nullptr)
        return 0;
    const os::WindowHandle windows[] = {selectWnd_->windowHandle, upDnWnd_->windowHandle};
    if (message == kWmOsdFadeShow) {
        // Closed by button 3 after the press that woke the fade thread: it stays closed.
        if (osdState_.load() != kOsdBrightnessLevel)
            return 0;
        for (os::WindowHandle window : windows) {
            os_.windows.SetLayeredWindowAttributes(window, static_cast<std::uint8_t>(wParam));
            ShowWindow(window);
        }
        return 1;
    }
    // A press since the hold ended has asked for the full alpha again: keep the OSD up.
    if (fade_->Wait(0) == os::WaitResult::kSignaled) {
        // The zero wait has used up the auto-reset signal, so it is given back. The fade thread
        // goes to kWaiting after its request, wakes on this signal at once and shows the OSD at
        // full alpha.
        fade_->Set();
        return 0;
    }
    for (os::WindowHandle window : windows) {
        os_.windows.SetLayeredWindowAttributes(window, 0);
        os_.windows.ShowWindow(window, false);
    }
    osdState_ = kOsdIdle;
    return 1;
}

std::uint32_t OsdPresenter::OsdFadeThread() {
    // The setting is a signed percentage as written; beyond 0..100 it would wrap around the
    // alpha byte, so it is taken at its nearer end.
    const int percent = std::clamp(static_cast<std::int32_t>(settings_.osdOpacity), 0, 100);
    // Integer division rounds down: 50 percent gives 127, 100 percent gives 255, and a stored 250
    // is first clamped to 100.
    const auto fullAlpha = static_cast<std::uint8_t>(percent * 255 / 100);
    std::uint8_t alpha = 0;
    const os::WindowHandle select = selectWnd_->windowHandle;
    const os::WindowHandle upDn = upDnWnd_->windowHandle;
    os::IEvent& fade = *fade_;
    FadeState fadeState = FadeState::kWaiting;
    bool woken = false;

    while (!exitFadeThread_.load()) {
        if (!os_.windows.IsWindowVisible(select))
            fadeState = FadeState::kWaiting;
        switch (fadeState) {
            case FadeState::kWaiting:
                // Shutdown also ends this wait through its signal; the loop condition then stops
                // the thread before kShowing runs.
                fade.Wait(os::kInfinite);
                fadeState = FadeState::kShowing;
                break;
            case FadeState::kShowing:
                // Drops a signal that came in since the wake-up, as the full alpha requested next
                // already answers that press.
                fade.Reset();
                alpha = fullAlpha;
                // Returns only once the dialog's thread has handled the request, so the hold time
                // starts after the windows are up.
                os_.windows.SendMessage(select, kWmOsdFadeShow, alpha, 0);
                fadeState = FadeState::kHolding;
                break;
            case FadeState::kHolding:
                // Each press in this state leads through kShowing to a fresh wait of the whole
                // duration.
                fadeState = fade.Wait(settings_.opacityDurationMs) == os::WaitResult::kSignaled
                                ? FadeState::kShowing
                                : FadeState::kFading;
                break;
            case FadeState::kFading:
                woken = fade.Wait(kFadeStepMs) == os::WaitResult::kSignaled;
                // No window is touched once the teardown has asked the thread to end.
                if (exitFadeThread_.load())
                    continue;
                if (woken) {
                    fadeState = FadeState::kShowing;
                } else if (alpha < kFadeStep) {
                    // Below one step the subtraction would wrap the byte, 5 - 10 giving 251, and
                    // the OSD would flash up again.
                    fadeState = FadeState::kHiding;
                } else {
                    alpha -= kFadeStep;
                    os_.windows.SetLayeredWindowAttributes(select, alpha);
                    os_.windows.SetLayeredWindowAttributes(upDn, alpha);
                }
                break;
            case FadeState::kHiding:
                // One last step at nearly no alpha, in which a press can still bring the OSD back
                // before the hide is requested.
                woken = fade.Wait(kFadeStepMs) == os::WaitResult::kSignaled;
                if (exitFadeThread_.load())
                    continue;
                if (woken) {
                    fadeState = FadeState::kShowing;
                } else {
                    os_.windows.SendMessage(select, kWmOsdFadeHide, 0, 0);
                    fadeState = FadeState::kWaiting;
                }
                break;
        }
    }
    fadeEnded_->Set();
    return 0;
}

void OsdPresenter::WaitForFadeThread() {
    if (fadeThread_ == nullptr)
        return;
    // The fade thread may be asking this thread to show or hide the windows: keep its requests
    // moving until it has ended.
    os::IEvent* const ended[] = {fadeEnded_.get()};
    for (;;) {
        const os::MsgWaitResult::Kind woken =
            os_.messages.MsgWaitForEvents(ended, os::kInfinite).kind;
        if (woken == os::MsgWaitResult::Kind::kEvent)
            break;
        if (woken != os::MsgWaitResult::Kind::kMessage) {
            fadeEnded_->Wait(os::kInfinite);
            break;
        }
        os::Message message;
        // PeekMessage also delivers requests sent by the fade thread, even when it finds no posted
        // message to return; that is what releases a thread blocked in SendMessage.
        while (os_.messages.PeekMessage(message)) {
            os_.messages.TranslateMessage(message);
            os_.messages.DispatchMessage(message);
        }
    }
    // The event is set shortly before the thread function returns, so the thread itself is waited
    // for before its object goes.
    fadeThread_->Wait(os::kInfinite);
    fadeThread_.reset();
}

// Called only while no fade thread is running: by InitOsd before it starts one, and by Shutdown
// after the wait.
void OsdPresenter::DeleteWindows() {
    selectWnd_.reset();
    upDnWnd_.reset();
}

}  // namespace kelvra
