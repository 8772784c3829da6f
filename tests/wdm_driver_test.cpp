/*
 * Tests how a WdmDriver gets a kernel driver's device open: it tries the device first, starts the
 * service if that fails, and if the start fails installs the service and starts it again. A test
 * puts the simulated service manager, disk and fault injector into a chosen state, makes the call
 * and checks the result, the recorded service calls, the progress lines and what was left open.
 * The driver's pauses run on the simulated clock, so a ten-second time-out takes little real time
 * and can be checked to the millisecond.
 */
#include "hardware/wdm_driver.h"

#include <gtest/gtest.h>
#include <ostream>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim_panel_fixture.h"

namespace kelvra {
namespace {

using sim::ServiceSetup;
using test::kAppDirectory;

const std::wstring kService = L"genport";
const std::wstring kDevice = L"\\\\.\\GpdDev";
// Joined without a separator, so kAppDirectory has to end with one.
const std::wstring kDriverPath = kAppDirectory + L"GenPort.sys";

class RecordingProgress : public IProgressReceiver {
  public:
    void OnProgressLine(const std::wstring& line) override { lines.push_back(line); }
    bool Saw(const std::wstring& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::wstring> lines;
};

class WdmDriverTest : public test::SimPanelTest {
  protected:
    WdmDriverTest() : process_(test::StartAppProcess(machine)), driver_(process_.os()) {
        driver_.progressReceiver = &progress_;
        // Taken after the application's process has been started, so the times in the tests count
        // from the first call on the driver.
        startMs_ = machine.scheduler().NowMs();
    }

    sim::VirtualServiceManager& services() { return machine.serviceManager(); }
    sim::VirtualDriverDevices& devices() { return machine.driverDevices(); }
    std::uint64_t ElapsedMs() { return machine.scheduler().NowMs() - startMs_; }

    // The service calls as "+<ms since the test began> <call>".
    std::vector<std::wstring> TimedCalls() {
        std::vector<std::wstring> timed;
        for (const sim::ServiceCall& call : services().calls()) {
            timed.push_back(L"+" + std::to_wstring(call.timeMs - startMs_) + L" " + call.call);
        }
        return timed;
    }
    std::size_t CountCalls(const std::wstring& prefix) {
        return std::count_if(
            services().calls().begin(), services().calls().end(),
            [&](const sim::ServiceCall& call) { return call.call.starts_with(prefix); });
    }
    // Looks at service handles and the database lock only. The device handle is left out because
    // it stays open after a successful OpenDevice.
    void ExpectNothingLeftOpen() {
        EXPECT_EQ(services().openHandleCount(), 0u);
        EXPECT_FALSE(services().databaseLocked());
    }

    // process_ must stay ahead of driver_: members are built in this order, and the driver takes
    // its Os from the process.
    sim::SimProcess& process_;
    WdmDriver driver_;
    RecordingProgress progress_;
    std::uint64_t startMs_ = 0;
};

TEST_F(WdmDriverTest, RunningDriverIsOpenedWithOneCreateFileAndNoServiceCall) {
    services().InstallService(kService, kDriverPath, ServiceSetup::kRunning);

    EXPECT_TRUE(driver_.OpenDevice(kService, kDevice, kDriverPath).ok());

    EXPECT_NE(driver_.deviceHandle, os::kInvalidHandle);
    EXPECT_EQ(devices().createFileCalls(), std::vector<std::wstring>{kDevice});
    EXPECT_TRUE(services().calls().empty());
    EXPECT_TRUE(progress_.lines.empty());
}

TEST_F(WdmDriverTest, StoppedDriverIsStartedAndPolledOnceASecondUntilItRuns) {
    services().InstallService(kService, kDriverPath, ServiceSetup::kStopped);

    EXPECT_TRUE(driver_.OpenDevice(kService, kDevice, kDriverPath).ok());

    // The virtual driver takes 1.5 s to report running: interrogated at 1 s and at 2 s.
    EXPECT_EQ(TimedCalls(), (std::vector<std::wstring>{
                                L"+0 OpenSCManagerW(0xF003F)",
                                L"+0 OpenServiceW(genport, 0xF01FF)",
                                L"+0 ControlService(genport, 4)",
                                L"+0 StartServiceW(genport)",
                                L"+1000 ControlService(genport, 4)",
                                L"+2000 ControlService(genport, 4)",
                                L"+2000 CloseServiceHandle(genport)",
                                L"+2000 CloseServiceHandle(manager)",
                            }));
    // One failed attempt before the service was started and one that worked after it ran.
    EXPECT_EQ(devices().createFileCalls().size(), 2u);
    EXPECT_NE(driver_.deviceHandle, os::kInvalidHandle);
    EXPECT_EQ(progress_.lines,
              (std::vector<std::wstring>{L"<<< StartService(\"genport\")\n", L"OpenService() OK.\n",
                                         L">>> StartService.\n"}));
    ExpectNothingLeftOpen();
}

TEST_F(WdmDriverTest, MissingServiceIsCreatedWithTheDriverRecordAndStarted) {
    EXPECT_TRUE(driver_.OpenDevice(kService, kDevice, kDriverPath).ok());

    // Codes are written as eight hex digits: 1060, the code for a missing service, is 0x424.
    EXPECT_TRUE(progress_.Saw(L"Open Service ERR#00000424 (ERROR_SERVICE_DOES_NOT_EXIST)\n"));
    EXPECT_TRUE(progress_.Saw(L"<<< Install(\"" + kDriverPath + L"\", \"genport\")\n"));
    EXPECT_TRUE(progress_.Saw(L"CreateService() OK.\n"));
    EXPECT_EQ(
        CountCalls(L"CreateServiceW(genport, genport, 0xF01FF, 1, 3, 1, " + kDriverPath + L")"),
        1u);
    const sim::VirtualService* service = services().Find(kService);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->record.displayName, kService);
    EXPECT_EQ(service->record.serviceType, os::kServiceKernelDriver);
    EXPECT_EQ(service->record.startType, os::kServiceDemandStart);
    EXPECT_EQ(service->record.errorControl, os::kServiceErrorNormal);
    EXPECT_EQ(service->record.imagePath, kDriverPath);
    EXPECT_EQ(service->state, os::kServiceRunning);
    EXPECT_NE(driver_.deviceHandle, os::kInvalidHandle);
    ExpectNothingLeftOpen();
}

TEST_F(WdmDriverTest, DriverPathThatIsNoFileStopsTheInstall) {
    struct Case {
        bool makeDirectory;
        std::wstring error;
    };
    for (const Case& c : {Case{false, L"\"" + kDriverPath + L"\" doesn't exist"},
                          Case{true, L"\"" + kDriverPath + L"\" is a directory"}}) {
        // Both passes begin with nothing at this path; the second then puts a directory there, so
        // the two ways of not being a file are told apart by their error texts.
        machine.files().Remove(kDriverPath);
        if (c.makeDirectory)
            machine.files().MakeDirectory(kDriverPath);

        const Outcome<void> result = driver_.OpenDevice(kService, kDevice, kDriverPath);

        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(CountCalls(L"CreateServiceW"), 0u);
        EXPECT_EQ(driver_.deviceHandle, os::kInvalidHandle);
        ExpectNothingLeftOpen();
    }
}

TEST_F(WdmDriverTest, ServiceWithAnotherImagePathIsPointedAtTheApplicationsDriver) {
    // An older installation elsewhere, since removed: its start fails, the reinstall renews it.
    services().InstallService(kService, L"C:\\Old\\GenPort.sys", ServiceSetup::kStopped);

    EXPECT_TRUE(driver_.OpenDevice(kService, kDevice, kDriverPath).ok());

    EXPECT_TRUE(progress_.Saw(L"StartService ERR#00000002 (\?\?)\n"));
    EXPECT_TRUE(progress_.Saw(L"CreateService() return ERROR_SERVICE_EXISTS\n"));
    // The value 0xFFFFFFFF tells Windows to leave a setting as it is, so the type, start and error
    // settings survive and the path alone is replaced.
    EXPECT_EQ(CountCalls(L"ChangeServiceConfigW(genport, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, " +
                         kDriverPath + L")"),
              1u);
    EXPECT_EQ(services().Find(kService)->record.imagePath, kDriverPath);
    EXPECT_EQ(services().Find(kService)->state, os::kServiceRunning);
    ExpectNothingLeftOpen();
}

TEST_F(WdmDriverTest, FailedImagePathChangeStillCountsAsInstalled) {
    services().InstallService(kService, L"C:\\Old\\GenPort.sys", ServiceSetup::kStopped);
    machine.faults().FailNext("ChangeServiceConfigW", os::error::kAccessDenied);

    EXPECT_TRUE(driver_.Install(kDriverPath, kService).ok());

    // A failed path change is told to the receiver but does not fail the install, and the service
    // keeps its old path.
    EXPECT_TRUE(progress_.Saw(L"ChangeServiceConfig() ERR#00000005\n"));
    EXPECT_EQ(progress_.lines.back(), L">>> Install\n");
    EXPECT_EQ(services().Find(kService)->record.imagePath, L"C:\\Old\\GenPort.sys");
    ExpectNothingLeftOpen();
}

TEST_F(WdmDriverTest, StartThatNeverRunsGivesUpAfterTenOneSecondPauses) {
    services().InstallService(kService, kDriverPath, ServiceSetup::kHang);

    const Outcome<void> result = driver_.StartService(kService);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), L"StartService time out (> 10 sec).");
    EXPECT_EQ(ElapsedMs(), 10'000u);
    std::vector<std::uint64_t> interrogations;
    for (const sim::ServiceCall& call : services().calls()) {
        if (call.call.starts_with(L"ControlService"))
            interrogations.push_back(call.timeMs - startMs_);
    }
    // Eleven interrogations for ten pauses: one at 0 before the service is started, then one after
    // each pause up to 10000.
    EXPECT_EQ(interrogations, (std::vector<std::uint64_t>{0, 1000, 2000, 3000, 4000, 5000, 6000,
                                                          7000, 8000, 9000, 10000}));
    ExpectNothingLeftOpen();
}

TEST_F(WdmDriverTest, OpenDeviceAfterATimedOutStartMakesOneMoreAttemptWithoutWaiting) {
    services().InstallService(kService, kDriverPath, ServiceSetup::kHang);

    const Outcome<void> result = driver_.OpenDevice(kService, kDevice, kDriverPath);

    // The second start finds the first one still pending.
    EXPECT_FALSE(result.ok());
    // The first start used up its ten seconds. The second is refused at once with 1056, which is
    // 0x420, so no more time passes and this later error is the one returned.
    EXPECT_EQ(result.error(), L"StartService ERR#00000420 (ERROR_SERVICE_ALREADY_RUNNING)");
    EXPECT_EQ(ElapsedMs(), 10'000u);
    EXPECT_EQ(CountCalls(L"StartServiceW"), 2u);
    ExpectNothingLeftOpen();
}

TEST_F(WdmDriverTest, DisabledServiceFailsBothStarts) {
    services().InstallService(kService, kDriverPath, ServiceSetup::kDisabled);

    const Outcome<void> result = driver_.OpenDevice(kService, kDevice, kDriverPath);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), L"StartService ERR#00000422 (ERROR_SERVICE_DISABLED)");
    EXPECT_EQ(CountCalls(L"StartServiceW"), 2u);
    // Between the two starts the install finds the service there and changes its path only; the
    // disabled start type stays, so the second start fails in the same way.
    EXPECT_EQ(CountCalls(L"ChangeServiceConfigW"), 1u);
    EXPECT_EQ(driver_.deviceHandle, os::kInvalidHandle);
    ExpectNothingLeftOpen();
}

TEST_F(WdmDriverTest, RunningServiceWhoseDeviceCannotBeOpened) {
    services().InstallService(kService, kDriverPath, ServiceSetup::kRunning);
    // Two failures, one for the attempt before the service is looked at and one for the attempt
    // after it is found running. With one, the second attempt would succeed.
    machine.faults().FailNext("CreateFileW", os::error::kAccessDenied, 2);

    const Outcome<void> result = driver_.OpenDevice(kService, kDevice, kDriverPath);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              L"Service(genport) is running but cannot CreateFile, CreateFile() ERR#00000005");
    EXPECT_EQ(CountCalls(L"CreateServiceW"), 0u);
    ExpectNothingLeftOpen();
}

// One injected failure: the call that fails, the code it fails with and the text expected for it.
// The code must also come back unchanged in the result.
struct FailedStep {
    const char* step;
    os::SystemError code;
    const wchar_t* error;
};

// GoogleTest finds this by the namespace of FailedStep, so the two must stay together; without it
// a failed case would be printed as raw bytes.
void PrintTo(const FailedStep& c, std::ostream* out) {
    *out << c.step << " " << c.code;
}

// Test names must be unique within a suite. A step comes up with several codes, so both go into
// the name, as in OpenServiceW_5 and OpenServiceW_123.
std::string NameOfCase(const ::testing::TestParamInfo<FailedStep>& info) {
    return std::string(info.param.step) + "_" + std::to_string(info.param.code);
}

class WdmDriverStartFailureTest : public WdmDriverTest,
                                  public ::testing::WithParamInterface<FailedStep> {};

TEST_P(WdmDriverStartFailureTest, NamesTheCodeAndClosesWhatItOpened) {
    // Installed and stopped, so that the open and the start are both reached and the armed failure
    // is what ends the call.
    services().InstallService(kService, kDriverPath, ServiceSetup::kStopped);
    machine.faults().FailNext(GetParam().step, GetParam().code);

    const Outcome<void> result = driver_.StartService(kService);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_EQ(result.code(), GetParam().code);
    EXPECT_EQ(progress_.lines.back(), L">>> StartService.\n");
    ExpectNothingLeftOpen();
}

// Whether a code is shown with a name depends on the step that fails. 1058 is
// ERROR_SERVICE_DISABLED when a start fails but has no name when an open fails; 1060 is the other
// way round, named for a missing service on an open and unnamed on a start.
INSTANTIATE_TEST_SUITE_P(
    ErrorNames, WdmDriverStartFailureTest,
    ::testing::Values(
        FailedStep{"OpenSCManagerW", 5, L"OpenServiceControlManager ERR#00000005"},
        FailedStep{"OpenServiceW", 5, L"Open Service ERR#00000005 (ERROR_ACCESS_DENIED)"},
        FailedStep{"OpenServiceW", 123, L"Open Service ERR#0000007B (ERROR_INVALID_NAME)"},
        FailedStep{"OpenServiceW", 1058, L"Open Service ERR#00000422 (\?\?)"},
        FailedStep{"StartServiceW", 1055,
                   L"StartService ERR#0000041F (ERROR_SERVICE_DATABASE_LOCKED)"},
        FailedStep{"StartServiceW", 1075,
                   L"StartService ERR#00000433 (ERROR_SERVICE_DEPENDENCY_DELETED)"},
        FailedStep{"StartServiceW", 1060, L"StartService ERR#00000424 (\?\?)"}),
    NameOfCase);

class WdmDriverInstallFailureTest : public WdmDriverTest,
                                    public ::testing::WithParamInterface<FailedStep> {};

TEST_P(WdmDriverInstallFailureTest, NamesTheCodeAndClosesWhatItOpened) {
    machine.faults().FailNext(GetParam().step, GetParam().code);

    const Outcome<void> result = driver_.Install(kDriverPath, kService);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_EQ(result.code(), GetParam().code);
    EXPECT_TRUE(progress_.Saw(std::wstring(GetParam().error) + L"\n"));
    EXPECT_EQ(progress_.lines.back(), L">>> Install\n");
    EXPECT_EQ(services().Find(kService), nullptr);
    ExpectNothingLeftOpen();
}

// The install writes names in square brackets where a start uses round ones. The text for a
// manager that cannot be opened carries no code, yet the result still gives 5 as its code.
INSTANTIATE_TEST_SUITE_P(
    ErrorNames, WdmDriverInstallFailureTest,
    ::testing::Values(FailedStep{"OpenSCManagerW", 5, L"OpenSCManager() failed."},
                      FailedStep{"CreateServiceW", 1078,
                                 L"CreateService ERR#00000436 [ERROR_DUPLICATE_SERVICE_NAME]"},
                      FailedStep{"CreateServiceW", 87,
                                 L"CreateService ERR#00000057 [ERROR_INVALID_PARAMETER]"},
                      FailedStep{"CreateServiceW", 2, L"CreateService ERR#00000002 [(]]"}),
    NameOfCase);

TEST_F(WdmDriverTest, InstallGoesOnWhenTheDatabaseCannotBeLocked) {
    machine.faults().FailNext("LockServiceDatabase", 1055);

    EXPECT_TRUE(driver_.Install(kDriverPath, kService).ok());

    EXPECT_NE(services().Find(kService), nullptr);
    // No lock was gained, so there is none to give back; an unlock here would be a call without a
    // lock.
    EXPECT_EQ(CountCalls(L"UnlockServiceDatabase"), 0u);
    ExpectNothingLeftOpen();
}

class ThrowingProgress : public IProgressReceiver {
  public:
    void OnProgressLine(const std::wstring&) override { throw std::runtime_error("receiver"); }
};

TEST_F(WdmDriverTest, ThrowingReceiverDoesNotStopTheOpenAndTheEndClosesTheDevice) {
    services().InstallService(kService, kDriverPath, ServiceSetup::kStopped);
    {
        // Declared before the driver, so it is destroyed after it and the driver's pointer stays
        // good to the end.
        ThrowingProgress throwing;
        WdmDriver driver(process_.os());
        driver.progressReceiver = &throwing;
        EXPECT_TRUE(driver.OpenDevice(kService, kDevice, kDriverPath).ok());
        EXPECT_EQ(devices().openHandleCount(), 1u);
    }
    EXPECT_EQ(devices().openHandleCount(), 0u);
    // The service stays installed and running after the application's end.
    EXPECT_EQ(services().Find(kService)->state, os::kServiceRunning);
}

}  // namespace
}  // namespace kelvra
