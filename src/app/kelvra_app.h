#pragma once
// The application object: the start-up of one process, its single-instance guard, the
// process-wide COM and GDI+ runtimes, and the modal run of the main dialog inside which the
// whole life of the system happens.
#include <cstdint>
#include <functional>
#include <string>

#include "controller/settings_source.h"
#include "hardware/io_driver.h"
#include "os/os.h"

namespace kelvra {

class MainDialog;

// Told of the main dialog once it is made, and of null before it goes.
using DialogObserver = std::function<void(MainDialog*)>;

class KelvraApplication {
  public:
    // `settings` and `io` must outlive this object.
    KelvraApplication(os::Os& os, const ISettingsSource& settings, IoDriver& io,
                      DialogObserver observer = {});

    // Always false, also after a normal run: the process ends when this returns, since the
    // modal run of the main dialog has already been the whole of its life.
    bool InitInstance();

    // 0 when the Exit button ended the modal run, else the code of the quit request that did.
    std::uint32_t ExitCode() const { return processExitCode_; }

  private:
    std::uint32_t ReadSessionId();
    bool TakeSingleInstanceMutex(const std::wstring& mutexName);
    bool JoinComApartment();
    bool StartGdiplus(std::uintptr_t& token);

    os::Os& os_;
    const ISettingsSource& settings_;
    IoDriver& io_;
    const DialogObserver observer_;
    std::uint32_t processExitCode_ = 0;
};

}  // namespace kelvra
