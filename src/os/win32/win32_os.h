/*
 * Owns the services by value and binds them into a single os::Os, through which callers reach
 * Windows by the os interfaces alone. Constructing a Win32Os builds the services first and the
 * os::Os last; destruction runs the other way, so os_ is gone before anything it refers to.
 */
#pragma once
// The real operating system: one Windows implementation of every os service, handed out as the
// one os::Os of the running process.
#include "os/os.h"
#include "os/win32/win32_audio.h"
#include "os/win32/win32_clock.h"
#include "os/win32/win32_com.h"
#include "os/win32/win32_debug_output.h"
#include "os/win32/win32_device_io.h"
#include "os/win32/win32_display.h"
#include "os/win32/win32_file_search.h"
#include "os/win32/win32_graphics.h"
#include "os/win32/win32_keyboard.h"
#include "os/win32/win32_memory.h"
#include "os/win32/win32_messages.h"
#include "os/win32/win32_notifications.h"
#include "os/win32/win32_process.h"
#include "os/win32/win32_profile.h"
#include "os/win32/win32_registry.h"
#include "os/win32/win32_runtime.h"
#include "os/win32/win32_services.h"
#include "os/win32/win32_sync.h"
#include "os/win32/win32_user_interface.h"
#include "os/win32/win32_window_station.h"
#include "os/win32/win32_windows.h"
#include "os/win32/win32_wmi.h"

namespace kelvra::win32 {

class Win32Os {
  public:
    Win32Os() = default;
    // os_ refers to the services inside this very object, so a copied os_ would still point at the
    // original's services. Deleting the copy operations also rules out moves.
    Win32Os(const Win32Os&) = delete;
    Win32Os& operator=(const Win32Os&) = delete;

    // The reference points into this object and is valid only while it lives.
    os::Os& os() { return os_; }

  private:
    // Members are built in this order and destroyed in reverse. The list that initializes os_ is
    // positional, so a new service is declared above os_ and entered at the place where os::Os
    // expects it.
    Win32Clock clock_;
    Win32Sync sync_;
    Win32MessageQueue messages_;
    Win32Windows windows_;
    Win32Process process_;
    Win32Runtime runtime_;
    Win32UserInterface ui_;
    Win32Profile profile_;
    Win32DebugOutput debug_;
    Win32ServiceControl services_;
    Win32FileSearch files_;
    Win32DeviceIo devices_;
    Win32Memory memory_;
    Win32Registry registry_;
    Win32DisplaySettings display_;
    Win32Com com_;
    Win32Wmi wmi_;
    Win32Audio audio_;
    Win32Keyboard keyboard_;
    Win32Power power_;
    Win32SessionNotifications sessionNotifications_;
    Win32WindowStation windowStation_;
    Win32Graphics graphics_;
    // Declared last: it refers to every service above.
    os::Os os_{
        clock_,         sync_,    messages_, windows_, process_,  runtime_, ui_,
        profile_,       debug_,   services_, files_,   devices_,  memory_,  registry_,
        display_,       com_,     wmi_,      audio_,   keyboard_, power_,   sessionNotifications_,
        windowStation_, graphics_};
};

}  // namespace kelvra::win32
