#pragma once
// The kernel driver behind a device: opens the device when the driver runs, starts the driver's
// service when it is installed but stopped, and installs the service from the driver file when it
// is missing. Keeps the one open device handle; each operation returns its failure's text.
#include <atomic>
#include <string>

#include "base/format_text.h"
#include "base/outcome.h"
#include "os/os.h"

namespace kelvra {

// Receives the step lines of the driver operations (a diagnostic window, a log); optional.
class IProgressReceiver {
  public:
    virtual ~IProgressReceiver() = default;
    virtual void OnProgressLine(const std::wstring& line) = 0;
};

class WdmDriver {
  public:
    explicit WdmDriver(os::Os& os);
    // Closes the device; the driver service stays installed and running.
    virtual ~WdmDriver();
    WdmDriver(const WdmDriver&) = delete;
    WdmDriver& operator=(const WdmDriver&) = delete;

    // A success when deviceHandle holds an open device handle; else the failure of the last step.
    Outcome<void> OpenDevice(const std::wstring& serviceName, const std::wstring& devicePath,
                             const std::wstring& driverPath);
    // A success when the service runs at the end.
    Outcome<void> StartService(const std::wstring& serviceName);
    // A success when the service was created or already existed (its image path then renewed as
    // far as that succeeds).
    Outcome<void> Install(const std::wstring& driverPath, const std::wstring& serviceName);
    // Opens the device into deviceHandle.
    Outcome<void> OpenHandle(const std::wstring& devicePath);

    IProgressReceiver* progressReceiver = nullptr;
    // Opened on the main thread while the listener threads may already send requests: each of
    // them sees either no device or the open one.
    std::atomic<os::Handle> deviceHandle = os::kInvalidHandle;

  private:
    template <typename... Args>
    void Progress(FormatFor<Args...> format, const Args&... args) {
        if (progressReceiver == nullptr)
            return;
        try {
            progressReceiver->OnProgressLine(Format<Args...>(format, args...));
        } catch (...) {
            // A failing receiver must not stop the driver from being opened.
        }
    }

    os::Os& os_;
};

}  // namespace kelvra
