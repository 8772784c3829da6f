/*
 * Checks the driver object that reaches I/O ports and physical memory, against a virtual machine
 * that records services, device opens and device requests. A test first sets machine options, then
 * calls Start to create the process and its IoDriver, opens the port or memory driver, and issues
 * requests. Results are compared on both sides: the Outcome the caller gets, and the bytes and
 * control codes that arrived at the virtual device. Tests that count requests clear the logs after
 * opening, so that start-up traffic is left out.
 */
#include "hardware/io_driver.h"

#include <gtest/gtest.h>
#include <ostream>

#include <optional>
#include <string>
#include <vector>

#include "sim_panel_fixture.h"

namespace kelvra {
namespace {

using test::kAppDirectory;

class IoDriverTest : public test::SimPanelTest {
  protected:
    // The application process and its driver object; machine options are set before this.
    IoDriver& Start(bool is64BitProcess = false, const std::wstring& modulePath = test::kAppPath) {
        // The process must exist first, because the driver object is built over its Os. Before
        // Start runs, process_ is null and io_ is empty, so os() must not be called.
        process_ = &test::StartAppProcess(machine, is64BitProcess, modulePath);
        io_.emplace(process_->os());
        return *io_;
    }
    os::Os& os() { return process_->os(); }
    // This is a reference to the machine's own log, so it shows later requests too and is emptied
    // by ClearLogs.
    const std::vector<sim::DeviceRequest>& requests() { return machine.driverDevices().requests(); }

    sim::SimProcess* process_ = nullptr;
    std::optional<IoDriver> io_;
};

// One processor description and its effect on the flag. When keyPresent is false the whole key is
// deleted and vendor is not looked at; when the key stays, an empty vendor removes just the value.
struct VendorCase {
    const char* name;
    bool keyPresent;
    std::optional<std::wstring> vendor;  // none: no "VendorIdentifier" value
    int initial;
    int expected;
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const VendorCase& c, std::ostream* out) {
    *out << c.name;
}

class CpuVendorTest : public IoDriverTest, public ::testing::WithParamInterface<VendorCase> {};

TEST_P(CpuVendorTest, SetsTheFlagFromTheProcessorDescription) {
    const VendorCase& c = GetParam();
    if (!c.keyPresent) {
        machine.registry().DeleteKey(sim::VirtualRegistry::kProcessorKey);
    } else if (c.vendor) {
        machine.registry().SetStringValue(sim::VirtualRegistry::kProcessorKey, L"VendorIdentifier",
                                          *c.vendor);
    } else {
        machine.registry().DeleteValue(sim::VirtualRegistry::kProcessorKey, L"VendorIdentifier");
    }
    IoDriver& io = Start();
    // Set after construction, so the case decides the starting value. That lets the cases with an
    // unknown vendor show that the flag is kept, whether it was 0 or 1.
    io.cpuIsIntel = c.initial;

    EXPECT_EQ(io.DetectCpuVendor(), c.expected);
    EXPECT_EQ(io.cpuIsIntel, c.expected);
    // The registry key must be closed on every path, including those where the value or the key is
    // absent.
    EXPECT_EQ(machine.registry().openKeyCount(), 0u);
}

// Text naming both vendors ends as AMD (0). A description naming neither, a missing value and a
// missing key leave the flag as it was.
INSTANTIATE_TEST_SUITE_P(
    Vendors, CpuVendorTest,
    ::testing::Values(VendorCase{"Intel", true, L"GenuineIntel", 0, 1},
                      VendorCase{"Amd", true, L"AuthenticAMD", 1, 0},
                      VendorCase{"NeitherKeepsOne", true, L"CentaurHauls", 1, 1},
                      VendorCase{"NeitherKeepsZero", true, L"CentaurHauls", 0, 0},
                      VendorCase{"BothMeansAmd", true, L"Intel inside, AMD outside", 1, 0},
                      VendorCase{"MissingValue", true, std::nullopt, 1, 1},
                      VendorCase{"MissingKey", false, std::nullopt, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored vendor would turn the flag to 0, so a result of 1 shows that the failed call stopped
// the detection. It also shows that a new IoDriver starts with the flag at 1. When the query fails
// the key is already open, which is why the open key count is checked at the end.
TEST_F(IoDriverTest, FailedRegistryCallsLeaveTheFlag) {
    IoDriver& io = Start();
    machine.registry().SetStringValue(sim::VirtualRegistry::kProcessorKey, L"VendorIdentifier",
                                      L"AuthenticAMD");
    for (const char* step : {"RegOpenKeyExW", "RegQueryValueExW"}) {
        machine.faults().FailNext(step, os::error::kAccessDenied);
        EXPECT_EQ(io.DetectCpuVendor(), 1) << step;
    }
    EXPECT_EQ(machine.registry().openKeyCount(), 0u);
}

// The four booleans describe the system and the call to make; the three strings are the device,
// driver file and service that must result.
struct ConfigurationCase {
    const char* name;
    bool windows64;
    bool process64;
    bool wow64QueryFails;
    bool memoryMap;
    const wchar_t* device;
    const wchar_t* file;
    const wchar_t* service;
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const ConfigurationCase& c, std::ostream* out) {
    *out << c.name;
}

class DriverConfigurationTest : public IoDriverTest,
                                public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(DriverConfigurationTest, InstallsAndOpensTheDriverOfThisWindows) {
    const ConfigurationCase& c = GetParam();
    machine.options().is64BitWindows = c.windows64;
    IoDriver& io = Start(c.process64);
    // The fault is set after the driver object is built, so it meets the query made while the
    // driver is being initialised. That failure is not reported as an error: the 32-bit driver is
    // chosen even though this Windows is 64-bit.
    if (c.wow64QueryFails)
        machine.faults().FailNext("IsWow64Process", os::error::kAccessDenied);

    const Outcome<void> opened = c.memoryMap ? io.InitMemMapDriver() : io.InitIoDriver();

    EXPECT_TRUE(opened.ok()) << opened.error();
    const sim::VirtualService* service = machine.serviceManager().Find(c.service);
    // An assertion, because the lines below dereference the service and would crash on null.
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->record.serviceName, c.service);
    EXPECT_EQ(service->record.imagePath, kAppDirectory + c.file);
    // The last open is the one compared, so earlier attempts on the same or another device do not
    // disturb the check.
    EXPECT_EQ(machine.driverDevices().createFileCalls().back(), c.device);
    EXPECT_NE(io.wdmDriver.deviceHandle, os::kInvalidHandle);
}

// On 64-bit Windows the port and memory paths share one driver file, ZTRKDrv.sys, but use separate
// service and device names. On 32-bit Windows each has a file of its own.
INSTANTIATE_TEST_SUITE_P(
    Bitness, DriverConfigurationTest,
    ::testing::Values(
        ConfigurationCase{"Port32On32", false, false, false, false, L"\\\\.\\GpdDev",
                          L"GenPort.sys", L"genport"},
        ConfigurationCase{"PortUnderWow64", true, false, false, false, L"\\\\.\\ZTRKRwa",
                          L"ZTRKDrv.sys", L"ZTRKRwa"},
        // A 64-bit process is not under WOW64, yet only the 64-bit Windows driver loads there.
        ConfigurationCase{"Port64BitProcess", true, true, false, false, L"\\\\.\\ZTRKRwa",
                          L"ZTRKDrv.sys", L"ZTRKRwa"},
        ConfigurationCase{"PortWow64QueryFails", true, false, true, false, L"\\\\.\\GpdDev",
                          L"GenPort.sys", L"genport"},
        ConfigurationCase{"MemMap32On32", false, false, false, true, L"\\\\.\\MemMap",
                          L"MemMap.sys", L"MemMap"},
        ConfigurationCase{"MemMapUnderWow64", true, false, false, true, L"\\\\.\\ZTRKMem",
                          L"ZTRKDrv.sys", L"ZTRKMem"},
        ConfigurationCase{"MemMap64BitProcess", true, true, false, true, L"\\\\.\\ZTRKMem",
                          L"ZTRKDrv.sys", L"ZTRKMem"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no directory in the module path the driver is looked for under ".\", and the error text
// quotes the path that was tried.
TEST_F(IoDriverTest, ModulePathWithoutBackslashLooksForTheDriverInTheCurrentDirectory) {
    machine.options().is64BitWindows = false;
    IoDriver& io = Start(false, L"Kelvra.exe");

    const Outcome<void> opened = io.InitIoDriver();

    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), L"Init driver ERR: \".\\GenPort.sys\" doesn't exist");
}

// A write sends the port as four little-endian bytes followed by the value, with no padding:
// 0x00010066 and 0xA5 become 66 00 01 00 A5. A read sends just the four port bytes and asks for
// one byte back. The ports lie above 0xFFFF, so cutting them to 16 bits would show up here.
TEST_F(IoDriverTest, PortRequestsCarryTheirExactBytes) {
    IoDriver& io = Start();
    const Outcome<void> opened = io.InitIoDriver();
    ASSERT_TRUE(opened.ok()) << opened.error();
    machine.driverDevices().ClearLogs();
    machine.ioSpace().SetByte(0x00010062, 0x3C);

    const Outcome<void> written = io.WriteIo(0xA5, 0x00010066);
    EXPECT_TRUE(written.ok()) << written.error();
    const Outcome<std::uint8_t> read = io.ReadIo(0x00010062);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), 0x3C);

    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requests()[0].controlCode, 0x9C41A440u);
    EXPECT_EQ(requests()[0].input, (std::vector<std::uint8_t>{0x66, 0x00, 0x01, 0x00, 0xA5}));
    EXPECT_EQ(requests()[0].outputSize, 0u);
    EXPECT_EQ(requests()[1].controlCode, 0x9C416400u);
    EXPECT_EQ(requests()[1].input, (std::vector<std::uint8_t>{0x62, 0x00, 0x01, 0x00}));
    EXPECT_EQ(requests()[1].outputSize, 1u);
    // The request log shows what was sent; this log shows what reached the ports, in order, with
    // the write first.
    const std::vector<sim::PortAccess> ports = machine.ioSpace().TakeLog();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_TRUE(ports[0].isWrite);
    EXPECT_EQ(ports[0].port, 0x00010066u);
    EXPECT_EQ(ports[0].value, 0xA5);
}

TEST_F(IoDriverTest, FailedRequestsReportTheCode) {
    IoDriver& io = Start();
    // MemMapCopy refuses some destinations before it sends anything. A real byte below 4 GiB gets
    // past those checks, so the error comes from the device request.
    std::uint8_t* destination = static_cast<std::uint8_t*>(os().memory.AllocateBelow4GiB(1));
    ASSERT_NE(destination, nullptr);
    struct Case {
        bool openFirst;
        os::SystemError code;
    };
    // Before any driver is open the handle is invalid: the system's code 6.
    for (const Case& c : {Case{false, os::error::kInvalidHandle}, Case{true, 31}}) {
        if (c.openFirst) {
            const Outcome<void> opened = io.InitIoDriver();
            ASSERT_TRUE(opened.ok()) << opened.error();
            // Three failures, one for each request below: the read, the write and the memory copy.
            machine.faults().FailNext("DeviceIoControl", c.code, 3);
        }
        const std::wstring code = std::to_wstring(c.code);
        const Outcome<std::uint8_t> read = io.ReadIo(0x62);
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.error(), L"ReadIo ERR " + code);
        // The system code is carried as a number beside the text, so callers need not parse the
        // message.
        EXPECT_EQ(read.code(), c.code);
        const Outcome<void> written = io.WriteIo(1, 0x66);
        EXPECT_EQ(written.error(), L"WriteIo ERR " + code);
        EXPECT_EQ(written.code(), c.code);
        const Outcome<std::uint32_t> copied = io.MemMapCopy(0x1000, destination);
        EXPECT_FALSE(copied.ok());
        EXPECT_EQ(copied.error(), L"MemMapCopy ERR #" + code);
        EXPECT_EQ(copied.code(), c.code);
    }
    os().memory.Free(destination);
}

// The driver is open here, so the refusal comes from the null pointer and not from an invalid
// handle.
TEST_F(IoDriverTest, MemoryCopyWithoutDestinationSendsNothing) {
    IoDriver& io = Start();
    const Outcome<void> opened = io.InitMemMapDriver();
    ASSERT_TRUE(opened.ok()) << opened.error();
    machine.driverDevices().ClearLogs();

    const Outcome<std::uint32_t> copied = io.MemMapCopy(0x1000, nullptr);

    EXPECT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(), L"Invalid pOutBuf address or buffer size too small");
    EXPECT_TRUE(requests().empty());
}

// The request record has four bytes for the destination address, so a higher address would lose
// its upper half and the driver would store to some other place. The call must fail before a
// request is sent.
TEST_F(IoDriverTest, DestinationAbove4GiBIsRefusedNotCut) {
    IoDriver& io = Start(/*is64BitProcess=*/true);
    const Outcome<void> opened = io.InitMemMapDriver();
    ASSERT_TRUE(opened.ok()) << opened.error();
    machine.driverDevices().ClearLogs();
    std::uint8_t onTheStack = 0x11;
    // Where the stack lies is up to the platform running the test. A low address would be
    // accepted, so the case proves nothing there and is skipped.
    if (reinterpret_cast<std::uintptr_t>(&onTheStack) <= 0xFFFFFFFFu) {
        GTEST_SKIP() << "the stack lies below 4 GiB here";
    }

    const Outcome<std::uint32_t> copied = io.MemMapCopy(0x1000, &onTheStack);

    EXPECT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(), L"MemMapCopy: destination above 4 GiB");
    // The starting value is still there, so nothing was stored at the destination.
    EXPECT_EQ(onTheStack, 0x11);
    EXPECT_TRUE(requests().empty());
}

// The record layout follows the bitness of Windows, not of the process: both cases run a 32-bit
// process, yet the reserved field grows from 4 to 8 bytes on 64-bit Windows.
struct MemoryCopyCase {
    const char* name;
    bool windows64;
    std::uint32_t code;
    std::size_t recordSize;
    std::size_t fieldsAt;  // after the pointer-sized reserved field
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const MemoryCopyCase& c, std::ostream* out) {
    *out << c.name;
}

class MemoryCopyTest : public IoDriverTest, public ::testing::WithParamInterface<MemoryCopyCase> {};

TEST_P(MemoryCopyTest, DriverStoresThePhysicalByteAtTheDestination) {
    const MemoryCopyCase& c = GetParam();
    machine.options().is64BitWindows = c.windows64;
    IoDriver& io = Start();
    const Outcome<void> opened = io.InitMemMapDriver();
    ASSERT_TRUE(opened.ok()) << opened.error();
    machine.driverDevices().ClearLogs();
    // The value differs from the 0 put in the destination below, so a copy that does nothing is
    // noticed.
    machine.physicalMemory().SetByte(0xFED0C50C, 0x5A);
    auto* destination = static_cast<std::uint8_t*>(os().memory.AllocateBelow4GiB(1));
    ASSERT_NE(destination, nullptr);
    *destination = 0;

    const Outcome<std::uint32_t> copied = io.MemMapCopy(0xFED0C50C, destination);

    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_EQ(*destination, 0x5A);
    // The value returned on success is the size of the record, not the single byte that was
    // copied.
    EXPECT_EQ(copied.value(), c.recordSize);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].controlCode, c.code);
    EXPECT_EQ(requests()[0].outputSize, c.recordSize);
    // The expected record starts as zeros, which covers the reserved field and the upper bytes of
    // the last field. On 64-bit Windows the physical address is at 8, the destination at 12 and
    // the 1 at 16, for 20 bytes in all; on 32-bit Windows they are at 4, 8 and 12, for 16.
    std::vector<std::uint8_t> record(c.recordSize, 0);
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(destination));
    for (std::size_t i = 0; i < 4; ++i) {
        // Taking the lowest byte first gives little-endian order: 0xFED0C50C is stored as 0C C5 D0
        // FE.
        record[c.fieldsAt + i] = static_cast<std::uint8_t>(0xFED0C50Cu >> (8 * i));
        record[c.fieldsAt + 4 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    record[c.fieldsAt + 8] = 1;
    EXPECT_EQ(requests()[0].input, record);
    os().memory.Free(destination);
}

INSTANTIATE_TEST_SUITE_P(Records, MemoryCopyTest,
                         ::testing::Values(MemoryCopyCase{"Windows32", false, 0x222000, 16, 4},
                                           MemoryCopyCase{"Windows64", true, 0x9C423C00, 20, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvra
