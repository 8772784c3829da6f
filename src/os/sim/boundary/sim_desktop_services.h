#pragma once
// Machine-wide services of the virtual panel that the application shell uses: the debugger
// output channel, message boxes, registered window messages, COM and GDI+ start-up, and the
// file search.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/debug_output.h"
#include "os/file_search.h"
#include "os/runtime.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/virtual_file_system.h"
#include "os/sim/machine/virtual_scheduler.h"
#include "os/user_interface.h"

namespace kelvra::sim {

// Keeps everything written to the debugger channel and hands each text to a listener.
class SimDebugOutput final : public os::IDebugOutput {
  public:
    void OutputDebugString(std::wstring_view text) override;
    void SetListener(std::function<void(std::wstring_view)> listener) {
        listener_ = std::move(listener);
    }
    const std::wstring& captured() const { return captured_; }
    void ClearCaptured() { captured_.clear(); }

  private:
    std::wstring captured_;
    std::function<void(std::wstring_view)> listener_;
};

struct ShownMessageBox {
    os::WindowHandle owner = 0;
    std::wstring caption;
    std::wstring text;
    std::uint32_t style = 0;
};

// Message boxes are closed at once, as if the user pressed OK, and kept for inspection.
class SimUserInterface final : public os::IUserInterface {
  public:
    void MessageBox(os::WindowHandle owner, std::wstring_view text, std::wstring_view caption,
                    std::uint32_t style) override;
    void SetListener(std::function<void(const ShownMessageBox&)> listener) {
        listener_ = std::move(listener);
    }
    const std::vector<ShownMessageBox>& shown() const { return shown_; }

  private:
    std::vector<ShownMessageBox> shown_;
    std::function<void(const ShownMessageBox&)> listener_;
};

// COM apartments are joined per thread, as on Windows: the virtual COM services ask
// CheckApartment before they serve a call, so that a call from a thread that never joined fails.
class SimRuntime final : public os::IRuntime {
  public:
    SimRuntime(VirtualScheduler& scheduler, FaultInjector& faults)
        : scheduler_(scheduler), faults_(faults) {}
    void InitCommonControls() override {}
    os::HResult CoInitializeEx() override;
    void CoUninitialize() override;
    int GdiplusStartup(std::uintptr_t& token) override;
    void GdiplusShutdown(std::uintptr_t) override {}
    std::uint32_t RegisterWindowMessage(std::wstring_view name) override;

    // What a COM call made on the calling thread meets: kOk inside an apartment,
    // kNotInitialized outside.
    os::HResult CheckApartment() const;
    bool InApartment(std::uint32_t threadId) const { return apartments_.contains(threadId); }
    // A thread COM itself runs in the multithreaded apartment (callbacks of COM services) joins
    // and leaves it without a call of the program's.
    void EnterApartment(std::uint32_t threadId) { ++apartments_[threadId]; }
    void LeaveApartment(std::uint32_t threadId);

  private:
    VirtualScheduler& scheduler_;
    FaultInjector& faults_;
    // Per thread, the CoInitializeEx calls not yet undone.
    std::map<std::uint32_t, unsigned> apartments_;
    std::map<std::wstring, std::uint32_t> registered_;
    std::uintptr_t nextGdiplusToken_ = 1;
};

class SimFileSearch final : public os::IFileSearch {
  public:
    SimFileSearch(const VirtualFileSystem& files, FaultInjector& faults)
        : files_(files), faults_(faults) {}
    os::Result<std::uint32_t> FindFirstFileAttributes(std::wstring_view path) override;

  private:
    const VirtualFileSystem& files_;
    FaultInjector& faults_;
};

}  // namespace kelvra::sim
