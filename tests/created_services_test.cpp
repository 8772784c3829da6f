/*
 * Opens Kelvra's port driver and runs its /UNINSTALL on a simulated machine to pin down which
 * services a removal may delete. Opening the driver creates the missing service and marks it in
 * the service's registry key; the removal later reads that mark, stops and deletes a marked
 * service and leaves an unmarked one alone. The two steps share nothing but the machine's service
 * manager and registry, so a test opens the driver first and then runs the removal against what
 * that left behind.
 */
#include "hardware/created_services.h"

#include <gtest/gtest.h>

#include <string>

#include "app/kelvra_process.h"
#include "hardware/io_driver.h"
#include "hardware/wdm_driver.h"
#include "sim_panel_fixture.h"

namespace kelvra {
namespace {

using test::kAppDirectory;

const std::wstring kPortService = L"ZTRKRwa";
const std::wstring kMemoryService = L"ZTRKMem";
const std::wstring kDriverPath = kAppDirectory + L"ZTRKDrv.sys";

// The name is appended as it is, so the path constant has to end with its own separator.
std::wstring KeyOf(const std::wstring& service) {
    return os::kServicesKeyPath + service;
}

// A 64-bit Windows panel with the driver files and no driver service: Kelvra creates the port
// driver's service when it opens the driver; the memory-map service, when a test wants one, was
// there before Kelvra (stopped: running, its driver would serve the port device too).
class CreatedServicesTest : public test::SimPanelTest {
  protected:
    sim::VirtualServiceManager& services() { return machine.serviceManager(); }
    sim::VirtualRegistry& registry() { return machine.registry(); }

    // Kelvra opening its port driver, as the dialog's initialisation does.
    Outcome<void> OpenPortDriver() {
        sim::SimProcess& process = test::StartAppProcess(machine, true);
        // The driver object lives for this call only. The service it created outlives it and is
        // still running when a removal is started later.
        WdmDriver driver(process.os());
        return driver.OpenDevice(kPortService, L"\\\\.\\ZTRKRwa", kDriverPath);
    }

    // Kelvra.exe /UNINSTALL, as the package's removal runs it; its exit code.
    std::uint32_t RunUninstall() {
        // Drops what opening the driver traced, so that Trace() afterwards holds the lines of this
        // run alone and can be compared as a whole.
        machine.debugOutput().ClearCaptured();
        sim::SimProcess& process =
            machine.StartProcess({test::kAppPath, L"/UNINSTALL", 0, true},
                                 [](os::Os& os) { return RunKelvraProcess(os); });
        machine.RunUntilIdle();
        EXPECT_TRUE(process.exitCode().has_value());
        // A run that has not ended yields 99, which matches neither 0 nor 1, so the caller's check
        // fails too.
        return process.exitCode().value_or(99);
    }
    std::wstring Trace() { return machine.debugOutput().captured(); }
};

TEST_F(CreatedServicesTest, ServiceKelvraCreatesCarriesTheMarkAndOneThatWasThereDoesNot) {
    services().InstallService(kMemoryService, kDriverPath, sim::ServiceSetup::kStopped);

    ASSERT_TRUE(OpenPortDriver().ok());

    EXPECT_EQ(registry().DwordValue(KeyOf(kPortService), kCreatedByKelvraValue), 1u);
    // The value is absent, not zero: opening the port driver does not touch the key of a service
    // it did not create.
    EXPECT_EQ(registry().DwordValue(KeyOf(kMemoryService), kCreatedByKelvraValue), std::nullopt);
    EXPECT_TRUE(WasCreatedByKelvra(registry(), kPortService));
    EXPECT_FALSE(WasCreatedByKelvra(registry(), kMemoryService));
}

TEST_F(CreatedServicesTest, RemovalStopsAndDeletesOnlyWhatKelvraCreated) {
    services().InstallService(kMemoryService, kDriverPath, sim::ServiceSetup::kStopped);
    ASSERT_TRUE(OpenPortDriver().ok());
    ASSERT_NE(services().Find(kPortService), nullptr);
    ASSERT_EQ(services().Find(kPortService)->state, os::kServiceRunning);
    services().ClearCalls();

    EXPECT_EQ(RunUninstall(), 0u);

    EXPECT_EQ(services().Find(kPortService), nullptr);
    EXPECT_FALSE(registry().HasKey(KeyOf(kPortService)));
    ASSERT_NE(services().Find(kMemoryService), nullptr);
    EXPECT_EQ(services().Find(kMemoryService)->state, os::kServiceStopped);
    EXPECT_TRUE(registry().HasKey(KeyOf(kMemoryService)));
    // The whole trace is compared, so the order of the four services is fixed too. A service that
    // is missing or left alone is no failure, and the exit code stays 0.
    EXPECT_EQ(Trace(),
              L"Kelvra: /UNINSTALL: genport is not installed\n"
              L"Kelvra: /UNINSTALL: ZTRKRwa stopped and deleted\n"
              L"Kelvra: /UNINSTALL: MemMap is not installed\n"
              L"Kelvra: /UNINSTALL: ZTRKMem was not created by Kelvra, left alone\n");
    EXPECT_EQ(services().openHandleCount(), 0u);
}

TEST_F(CreatedServicesTest, AServiceThatCannotBeDeletedIsReportedInTheExitCode) {
    ASSERT_TRUE(OpenPortDriver().ok());
    machine.faults().FailNext("DeleteService", os::error::kAccessDenied);

    EXPECT_EQ(RunUninstall(), 1u);

    EXPECT_NE(Trace().find(L"Kelvra: /UNINSTALL: Fail to DeleteService(ZTRKRwa) ERR#00000005\n"),
              std::wstring::npos);
    ASSERT_NE(services().Find(kPortService), nullptr);
    // Asked again, the removal finishes the work.
    EXPECT_EQ(RunUninstall(), 0u);
    EXPECT_EQ(services().Find(kPortService), nullptr);
}

TEST_F(CreatedServicesTest, AFailedMarkStillOpensTheDriverAndTheServiceIsThenLeftAlone) {
    // Writing the mark is the step that fails, after the service has been created. The open goes
    // on regardless, and without a mark the removal treats the service as someone else's.
    machine.faults().FailNext("RegSetValueExW", os::error::kAccessDenied);
    ASSERT_TRUE(OpenPortDriver().ok());
    EXPECT_FALSE(WasCreatedByKelvra(registry(), kPortService));

    EXPECT_EQ(RunUninstall(), 0u);
    EXPECT_NE(services().Find(kPortService), nullptr);
}

TEST_F(CreatedServicesTest, UninstallStartsNoInstance) {
    EXPECT_EQ(RunUninstall(), 0u);
    EXPECT_EQ(Trace().find(L"Kelvra: WinVer="), std::wstring::npos);
    // The ended process is still listed, so the one counted is the /UNINSTALL run itself.
    EXPECT_EQ(machine.processes().size(), 1u);
}

}  // namespace
}  // namespace kelvra
