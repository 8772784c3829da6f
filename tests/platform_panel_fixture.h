#pragma once
// A virtual panel with one running process of the system; the test body runs the platform
// services with that process's Os on the machine's own thread, which has joined COM. Posted
// window messages are recorded.
#include <gtest/gtest.h>

#include <string>

#include "os/sim/virtual_machine.h"
#include "recording_windows.h"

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

    sim::VirtualMachine machine_;
    sim::SimProcess& process_;
    RecordingWindows windows_{[this] { return CurrentThread(); }};
};

}  // namespace kelvra::test
