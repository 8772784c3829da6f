/*
 * Checks that the simulated service manager answers with the states and error codes of Windows for
 * opening, starting, stopping, deleting and listing services. The fixture holds a fresh machine,
 * one driver image on its disk and a manager handle through which services are opened. A start
 * takes simulated time, so a test moves the machine's clock to see a service go from pending to
 * running.
 */
#include "os/sim/machine/virtual_service_manager.h"

#include <gtest/gtest.h>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {
namespace {

class VirtualServiceManagerTest : public ::testing::Test {
  protected:
    VirtualServiceManagerTest() {
        // The one image file the fixture writes. A start looks for the service's file, so services
        // that are to start use this path.
        machine.files().WriteFile(L"C:\\K\\GenPort.sys", {'M', 'Z'});
        manager_ = scm().OpenSCManager(os::kScManagerAllAccess).value;
    }
    VirtualServiceManager& scm() { return machine.serviceManager(); }
    // Drops the error code, so it suits names that are known to exist; a refused open has to be
    // tested on OpenService itself.
    os::ScHandle Open(const wchar_t* name) {
        return scm().OpenService(manager_, name, os::kServiceAllAccess).value;
    }

    VirtualMachine machine;
    os::ScHandle manager_ = 0;
};

TEST_F(VirtualServiceManagerTest, AnswersAsTheRealManagerDoes) {
    EXPECT_EQ(scm().OpenService(manager_, L"genport", os::kServiceAllAccess).error,
              os::error::kServiceDoesNotExist);
    scm().InstallService(L"genport", L"C:\\K\\GenPort.sys");
    // Installed in lower case and opened in upper case: service names match without regard to
    // case.
    const os::ScHandle service = Open(L"GENPORT");

    const auto stopped = scm().ControlService(service, os::kServiceControlInterrogate);
    EXPECT_EQ(stopped.error, os::error::kServiceNotActive);

    EXPECT_EQ(scm().StartService(service), os::error::kSuccess);
    EXPECT_EQ(scm().StartService(service), os::error::kServiceAlreadyRunning);
    // StartService returns while the service is still pending; it reports running once the start
    // delay has passed on the simulated clock.
    EXPECT_EQ(scm().ControlService(service, os::kServiceControlInterrogate).value.currentState,
              os::kServiceStartPending);
    machine.Sleep(VirtualServiceManager::kDefaultStartDelayMs);
    EXPECT_EQ(scm().ControlService(service, os::kServiceControlInterrogate).value.currentState,
              os::kServiceRunning);

    const os::ServiceRecord record{L"genport", L"genport", os::kServiceAllAccess, 1,
                                   3,          1,          L"C:\\K\\GenPort.sys"};
    EXPECT_EQ(scm().CreateService(manager_, record).error, os::error::kServiceExists);
}

TEST_F(VirtualServiceManagerTest, StartNeedsTheImageFileAndAnEnabledService) {
    scm().InstallService(L"gone", L"C:\\K\\Gone.sys");
    scm().InstallService(L"off", L"C:\\K\\GenPort.sys", ServiceSetup::kDisabled);
    // The kernel form of the path, with its leading prefix, must lead to the same file on the
    // disk.
    scm().InstallService(L"kernel", L"\\??\\C:\\K\\GenPort.sys");

    EXPECT_EQ(scm().StartService(Open(L"gone")), os::error::kFileNotFound);
    EXPECT_EQ(scm().StartService(Open(L"off")), os::error::kServiceDisabled);
    EXPECT_EQ(scm().StartService(Open(L"kernel")), os::error::kSuccess);
}

TEST_F(VirtualServiceManagerTest, DeletedServiceGoesWithItsKeyOnceStoppedAndClosed) {
    scm().InstallService(L"genport", L"C:\\K\\GenPort.sys", ServiceSetup::kRunning);
    const std::wstring key = std::wstring(os::kServicesKeyPath) + L"genport";
    EXPECT_TRUE(machine.registry().HasKey(key));
    const os::ScHandle service = Open(L"genport");
    const os::ScHandle other = Open(L"genport");

    // The first delete only marks the service. It goes away when it is stopped and its last handle
    // is closed, and until then a second delete or a new open gets 1072.
    EXPECT_EQ(scm().DeleteService(service), os::error::kSuccess);
    EXPECT_EQ(scm().DeleteService(service), 1072u);  // ERROR_SERVICE_MARKED_FOR_DELETE
    EXPECT_EQ(scm().OpenService(manager_, L"genport", os::kServiceAllAccess).error, 1072u);
    // Still running: it stays.
    scm().CloseServiceHandle(other);
    ASSERT_NE(scm().Find(L"genport"), nullptr);

    const auto stop = scm().ControlService(service, os::kServiceControlStop);
    EXPECT_EQ(stop.error, os::error::kSuccess);
    EXPECT_EQ(stop.value.currentState, os::kServiceStopped);
    EXPECT_EQ(scm().ControlService(service, os::kServiceControlStop).error,
              os::error::kServiceNotActive);
    // Stopped, with a handle still open: it stays until that closes.
    ASSERT_NE(scm().Find(L"genport"), nullptr);
    scm().CloseServiceHandle(service);
    EXPECT_EQ(scm().Find(L"genport"), nullptr);
    EXPECT_FALSE(machine.registry().HasKey(key));
}

TEST_F(VirtualServiceManagerTest, ListsEachServiceWithAStateWord) {
    // Put straight into the running state, so its image need not exist; the fixture writes no
    // A.sys.
    scm().InstallService(L"a", L"C:\\K\\A.sys", ServiceSetup::kRunning);
    scm().InstallService(L"b", L"C:\\K\\B.sys", ServiceSetup::kStopped);
    scm().InstallService(L"c", L"C:\\K\\C.sys", ServiceSetup::kDisabled);
    scm().InstallService(L"d", L"C:\\K\\GenPort.sys", ServiceSetup::kHang);
    // The start is accepted, but the service is listed as hang and not as running.
    EXPECT_EQ(scm().StartService(Open(L"d")), os::error::kSuccess);

    std::vector<std::wstring> listed;
    for (const ServiceSummary& entry : scm().ListServices()) {
        listed.push_back(entry.name + L" " + entry.state + L" " + entry.imagePath);
    }
    EXPECT_EQ(listed, (std::vector<std::wstring>{
                          L"a running C:\\K\\A.sys", L"b stopped C:\\K\\B.sys",
                          L"c disabled C:\\K\\C.sys", L"d hang C:\\K\\GenPort.sys"}));
}

}  // namespace
}  // namespace kelvra::sim
