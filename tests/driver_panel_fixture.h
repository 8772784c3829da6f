#pragma once
// A virtual panel as shipped, with one running process of the system installed in "C:\Kelvra\";
// OpenDriver opens its I/O driver. The test body drives the hardware code with that process's
// Os, on the machine's own thread.
#include <gtest/gtest.h>

#include "hardware/io_driver.h"
#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra {

class DriverPanelFixture : public ::testing::Test {
  protected:
    DriverPanelFixture() : process_(StartOnShippedPanel(machine_)), io_(process_.os()) {}

    os::Os& os() { return process_.os(); }

    // Opens the 64-bit Windows driver's port device (Intel) or memory device (AMD).
    void OpenDriver(bool intelCpu = true) {
        io_.cpuIsIntel = intelCpu ? 1 : 0;
        const Outcome<void> opened = intelCpu ? io_.InitIoDriver() : io_.InitMemMapDriver();
        ASSERT_TRUE(opened.ok()) << opened.error();
    }

    sim::VirtualMachine machine_;
    sim::SimProcess& process_;
    IoDriver io_;

  private:
    static sim::SimProcess& StartOnShippedPanel(sim::VirtualMachine& machine) {
        sim::SetUpAsShipped(machine, L"C:\\Kelvra\\");
        return machine.StartProcess({L"C:\\Kelvra\\Kelvra.exe", L"", 1, false}, [](os::Os& os) {
            // Stays alive until the machine ends it.
            os.sync.CreateEvent(true, false)->Wait(os::kInfinite);
            return 0u;
        });
    }
};

}  // namespace kelvra
