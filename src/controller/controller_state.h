#pragma once
// The controller state of one running instance: the values shared by the start-up, the main
// dialog, the button actions, the window procedure and the worker threads, with the objects
// that exist from load time. Members are declared, and so constructed, in load-time order;
// they are destroyed in the reverse order.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "controller/settings_source.h"
#include "hardware/ec_settings.h"
#include "hardware/gpio_settings.h"
#include "hardware/io_driver.h"
#include "os/os.h"
#include "osd/screen_layout.h"
#include "osd/select_wnd.h"
#include "osd/updn_wnd.h"
#include "platform/audio_volume_notify.h"
#include "platform/event_sink.h"
#include "platform/wmi_ctrl_brightness.h"

namespace kelvra {

struct ControllerState {
    // `settings` is where the initialisation reads the settings; it must outlive the state.
    ControllerState(os::Os& os, const ISettingsSource& settings);

    // Load-time objects, in the order in which they come into being.
    // The I/O driver: the processor vendor choice (g_bIntelCpu) and the one open device
    // (g_wdmDriver), closed when the process ends; the driver service stays installed.
    IoDriver ioDriver;

    // The executable's directory with its trailing backslash (picture paths).
    std::wstring g_strModuleDir;
    // Settings.ini next to the executable.
    const ISettingsSource& settingsFile;
    // Why the OSD windows could not be created.
    std::wstring g_strOsdInitError;
    // Wakes the OSD fade thread (auto-reset, not signalled).
    std::unique_ptr<os::IEvent> g_evFade;
    // The Windows brightness through WMI, used under g_csEC.
    CWmiCtrlBrightness g_wmiBriObj;
    // The master volume with its change notification to the main dialog.
    CAudioVolumeNotify m_AudioVolumeNotify;

    // Written by the start-up.
    std::int32_t CmdMode = 0;
    std::uint32_t g_MySessId = 0;
    std::uint32_t WinVer = 0;
    std::uint32_t g_uMsgOSDUI = 0;
    std::uintptr_t g_ulGdiplusToken = 0;

    // Copies of the settings, read once by the main dialog's initialisation.
    OsdUiSettings osdUi;

    // The two OSD windows, created by the OSD initialisation and deleted by the teardown, and
    // the screen they are laid out for (g_ScreenWidth, g_ScreenHeight, g_nSelectWndBottom).
    // All of them are used on the dialog's thread only.
    OsdScreen screen;
    std::unique_ptr<CSelectWnd> g_pSelectWnd;
    std::unique_ptr<CUpDnWnd> g_pUpDnWnd;
    GpioSettings gpio;
    EcSettings ec;

    // The three locks, created with the state and deleted with it, so that a handler or a
    // callback that still runs while the dialog is being torn down never takes a deleted lock.
    // The lock order is g_csVolNotify, then g_csEC, then the shared EC mutex of [EC] SharedLock
    // (taken inside g_csEC by EcTransactionGroup); none is waited for while a later one is held.
    const std::unique_ptr<os::ICriticalSection> g_csMonitorPower;  // updates of MonitorIsOnFlag
    // One EC transaction group with its Windows side.
    const std::unique_ptr<os::ICriticalSection> g_csEC;
    const std::unique_ptr<os::ICriticalSection> g_csVolNotify;  // g_bDiscardVolNotify

    // The five WMI listeners, each holding one reference of its sink. The Btn3 action stops and
    // restarts the brightness listener from a WMI delivery thread, so the records are atomic.
    std::atomic<CEventSink*> m_pEventSinkBtn3{nullptr};
    std::atomic<CEventSink*> m_pEventSinkWMIBri{nullptr};
    std::atomic<CEventSink*> m_pEventSinkBtn4{nullptr};
    std::atomic<CEventSink*> m_pEventSinkBtn2{nullptr};
    std::atomic<CEventSink*> m_pEventSinkBtn1{nullptr};

    // Kept while the system runs. Those written on one thread and read without a lock on
    // another are atomic, so that each read sees a whole, current value.
    std::atomic<std::uint32_t> MonitorIsOnFlag = 1;
    std::atomic<std::uint32_t> g_dwLastMonitorPwrChangeTick = 0;
    std::uint32_t g_bDiscardVolNotify = 0;  // only under g_csVolNotify
    // The window the volume notifications go to; set once the audio endpoint is open.
    std::atomic<os::WindowHandle> g_hVolNotifyWnd = 0;
    std::atomic<std::uint32_t> g_OsdState = 0;
    std::atomic<std::uint32_t> g_bExitFadeThread = 0;
    std::atomic<std::uint32_t> g_bStopEmulation = 0;
};

}  // namespace kelvra
