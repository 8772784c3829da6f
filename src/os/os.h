#pragma once
// The operating system as the portable code sees it: one reference per service. The real
// backend (win32) and the virtual panel (sim) each hand out a complete set.
#include "os/audio.h"
#include "os/clock.h"
#include "os/com.h"
#include "os/debug_output.h"
#include "os/device_io.h"
#include "os/display.h"
#include "os/file_search.h"
#include "os/graphics.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "os/message_queue.h"
#include "os/power.h"
#include "os/process.h"
#include "os/profile.h"
#include "os/registry.h"
#include "os/runtime.h"
#include "os/services.h"
#include "os/session_notifications.h"
#include "os/sync.h"
#include "os/user_interface.h"
#include "os/window_station.h"
#include "os/windows.h"
#include "os/wmi.h"

namespace kelvra::os {

struct Os {
    IClock& clock;
    ISync& sync;
    IMessageQueue& messages;
    IWindows& windows;
    IProcess& process;
    IRuntime& runtime;
    IUserInterface& ui;
    IProfile& profile;
    IDebugOutput& debug;
    IServiceControl& services;
    IFileSearch& files;
    IDeviceIo& devices;
    IMemory& memory;
    IRegistry& registry;
    IDisplaySettings& display;
    ICom& com;
    IWmi& wmi;
    IAudio& audio;
    IKeyboard& keyboard;
    IPower& power;
    ISessionNotifications& sessionNotifications;
    IWindowStation& windowStation;
    IGraphics& graphics;
};

// The same services with another debugger output channel (a tool that also keeps the trace
// for its own report).
inline Os WithDebugOutput(const Os& os, IDebugOutput& debug) {
    return Os{.clock = os.clock,
              .sync = os.sync,
              .messages = os.messages,
              .windows = os.windows,
              .process = os.process,
              .runtime = os.runtime,
              .ui = os.ui,
              .profile = os.profile,
              .debug = debug,
              .services = os.services,
              .files = os.files,
              .devices = os.devices,
              .memory = os.memory,
              .registry = os.registry,
              .display = os.display,
              .com = os.com,
              .wmi = os.wmi,
              .audio = os.audio,
              .keyboard = os.keyboard,
              .power = os.power,
              .sessionNotifications = os.sessionNotifications,
              .windowStation = os.windowStation,
              .graphics = os.graphics};
}

}  // namespace kelvra::os
