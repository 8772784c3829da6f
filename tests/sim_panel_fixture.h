#pragma once
// A virtual panel with the application installed in "C:\Program Files\Kelvra\": the kernel
// driver files lie next to the executable and an application process has started. Tests run
// portable code on the test thread against that process's os().
#include <gtest/gtest.h>

#include <string>

#include "os/sim/virtual_machine.h"

namespace kelvra::test {

inline const std::wstring kAppDirectory = L"C:\\Program Files\\Kelvra\\";
inline const std::wstring kAppPath = kAppDirectory + L"Kelvra.exe";

// The driver files the application ships; their content does not matter to the virtual machine.
inline void PutDriverFiles(sim::VirtualMachine& machine,
                           const std::wstring& directory = kAppDirectory) {
    for (const wchar_t* file : {L"GenPort.sys", L"MemMap.sys", L"ZTRKDrv.sys"}) {
        machine.files().WriteFile(directory + file, {'M', 'Z'});
    }
}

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
    SimPanelTest() { PutDriverFiles(machine); }

    sim::VirtualMachine machine;
};

}  // namespace kelvra::test
