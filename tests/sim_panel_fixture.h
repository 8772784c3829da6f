#pragma once
// A virtual panel with the shipped hardware and the application installed in
// "C:\Program Files\Kelvra\": the kernel driver files lie next to the executable, their services
// are not installed yet. Tests run portable code on the test thread against an application
// process's os().
#include <gtest/gtest.h>

#include <string>

#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::test {

inline const std::wstring kAppDirectory = L"C:\\Program Files\\Kelvra\\";
inline const std::wstring kAppPath = kAppDirectory + L"Kelvra.exe";

// An application process with nothing to do of its own.
inline sim::SimProcess& StartAppProcess(sim::VirtualMachine& machine, bool is64Bit = false,
                                        const std::wstring& modulePath = kAppPath) {
    sim::SimProcess& process =
        machine.StartProcess({modulePath, L"", 1, is64Bit}, [](os::Os&) { return 0u; });
    machine.RunUntilIdle();
    return process;
}

class SimPanelTest : public ::testing::Test {
  protected:
    SimPanelTest() {
        sim::SetUpShippedHardware(machine);
        sim::PutDriverFiles(machine, kAppDirectory);
    }

    sim::VirtualMachine machine;
};

}  // namespace kelvra::test
