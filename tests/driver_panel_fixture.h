#pragma once
// A virtual panel with one running process of the system whose I/O driver is open: the test
// body drives the hardware code with that process's Os, on the machine's own thread.
#include <gtest/gtest.h>

#include "hardware/io_driver.h"
#include "os/sim/virtual_machine.h"

namespace kelvra {

class DriverPanelFixture : public ::testing::Test {
  protected:
    DriverPanelFixture()
        : process_(machine_.StartProcess({L"C:\\Kelvra\\Kelvra.exe", L"", 1, false},
                                         [](os::Os& os) {
                                             // Stays alive until the machine ends it.
                                             os.sync.CreateEvent(true, false)->Wait(os::kInfinite);
                                             return 0u;
                                         })),
          io_(process_.os()) {}

    os::Os& os() { return process_.os(); }

    // Runs the 64-bit Windows driver and opens its port device (Intel) or memory device (AMD).
    void OpenDriver(bool intelCpu = true) {
        machine_.serviceManager().InstallService(intelCpu ? L"ZTRKRwa" : L"ZTRKMem",
                                                 L"\\??\\C:\\Kelvra\\ZTRKDrv.sys",
                                                 sim::ServiceSetup::kRunning);
        io_.g_bIntelCpu = intelCpu ? 1 : 0;
        std::wstring errorText;
        const int opened = intelCpu ? io_.InitIoDriver(errorText) : io_.InitMemMapDriver(errorText);
        ASSERT_EQ(opened, 1) << errorText;
    }

    sim::VirtualMachine machine_;
    sim::SimProcess& process_;
    IoDriver io_;
};

}  // namespace kelvra
