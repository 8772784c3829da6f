#pragma once
// A virtual panel with one running process of the system; the test body runs the platform
// services with that process's Os on the machine's own thread, which has joined COM and owns a
// window that keeps every private message (WM_APP and above) it receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::test {

class PlatformPanelTest : public ::testing::Test {
  protected:
    PlatformPanelTest()
        : process_(
              machine_.StartProcess({L"C:\\Kelvra\\Kelvra.exe", L"", 1, false}, [](os::Os& os) {
                  // Stays alive until the machine ends it.
                  os.sync.CreateEvent(true, false)->Wait(os::kInfinite);
                  return 0u;
              })) {
        machine_.RunUntilIdle();
        os().runtime.CoInitializeEx();
        os::WindowSpec spec;
        spec.kind = L"Recorder";
        spec.procedure = [this](os::WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) -> std::intptr_t {
            // Window management's own messages (creation, ...) are not what the tests look at.
            if (message >= os::kWmApp)
                received_.push_back({message, wParam, lParam});
            return 0;
        };
        window_ = os().windows.CreateWindow(spec).value;
    }

    os::Os& os() { return process_.os(); }
    std::uint32_t CurrentThread() { return machine_.scheduler().CurrentThreadId(); }
    std::uint64_t Now() { return machine_.scheduler().NowMs(); }
    // What the process has traced since the last call.
    std::wstring TakeTrace() {
        std::wstring trace = machine_.debugOutput().captured();
        machine_.debugOutput().ClearCaptured();
        return trace;
    }
    void FailNext(std::string_view step, os::HResult hr) {
        machine_.faults().FailNext(step, static_cast<os::SystemError>(hr));
    }
    // Lets every other thread run, then hands the messages queued for the test thread to its
    // window.
    void Settle() {
        machine_.RunUntilIdle();
        os::Message message;
        while (os().messages.PeekMessage(message))
            os().messages.DispatchMessage(message);
    }

    struct Received {
        std::uint32_t message = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
    };

    sim::VirtualMachine machine_;
    sim::SimProcess& process_;
    os::WindowHandle window_ = 0;
    std::vector<Received> received_;
};

}  // namespace kelvra::test
