/*
 * These tests check simulated driver devices, which can be opened by name only while a service
 * with the right driver image is running. A test installs a driver, opens its device and sends
 * control requests, and the result depends on the driver behind the handle, the request code, the
 * two buffer lengths and, for memory copies, the destination address. A table of requests covers
 * which driver takes what, and the remaining cases cover addresses, closed handles and planned
 * faults.
 */
#include "os/sim/machine/virtual_driver_devices.h"

#include <gtest/gtest.h>
#include <ostream>

#include <vector>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {
namespace {

constexpr std::uint32_t kRead = VirtualDriverDevices::kPortReadCode;
constexpr std::uint32_t kWrite = VirtualDriverDevices::kPortWriteCode;
constexpr std::uint32_t kCopy32 = VirtualDriverDevices::kMemoryCopyCode32BitWindows;
constexpr std::uint32_t kCopy64 = VirtualDriverDevices::kMemoryCopyCode64BitWindows;

class VirtualDriverDevicesTest : public ::testing::Test {
  protected:
    // Uses the image file name as the service name too, and leaves the service running, so the
    // driver's devices exist on return.
    void Run(const wchar_t* imageFile) {
        machine.serviceManager().InstallService(imageFile, std::wstring(L"C:\\K\\") + imageFile,
                                                ServiceSetup::kRunning);
    }
    // Every open goes through here with the same access, sharing and flags, so the tests differ
    // only in the device name and the state of the driver.
    os::Result<os::Handle> Open(const wchar_t* device) {
        return machine.driverDevices().CreateFile(device, os::kGenericRead | os::kGenericWrite, 3,
                                                  os::kOpenExisting, os::kFileFlagOverlapped);
    }

    VirtualMachine machine;
};

TEST_F(VirtualDriverDevicesTest, DeviceExistsWhileItsDriverRuns) {
    EXPECT_EQ(Open(L"\\\\.\\GpdDev").error, os::error::kFileNotFound);
    EXPECT_EQ(Open(L"\\\\.\\GpdDev").value, os::kInvalidHandle);

    // An installed but stopped driver offers no device, just like one that is absent.
    machine.serviceManager().InstallService(L"genport", L"C:\\K\\GenPort.sys",
                                            ServiceSetup::kStopped);
    EXPECT_EQ(Open(L"\\\\.\\GpdDev").error, os::error::kFileNotFound);

    Run(L"GenPort.sys");
    // The lower-case name opens the same device.
    EXPECT_TRUE(Open(L"\\\\.\\gpddev").ok());
    // A running driver brings only its own devices: GenPort does not provide MemMap.
    EXPECT_EQ(Open(L"\\\\.\\MemMap").error, os::error::kFileNotFound);
    // After C++ escaping this name begins with a single backslash, so it does not match the
    // device.
    EXPECT_EQ(Open(L"\\.\\GpdDev").error, os::error::kFileNotFound);

    Run(L"ZTRKDrv.sys");
    // This driver offers two device names at once.
    EXPECT_TRUE(Open(L"\\\\.\\ZTRKRwa").ok());
    EXPECT_TRUE(Open(L"\\\\.\\ZTRKMem").ok());
    // Three opens before the driver ran, three with GenPort and two with ZTRKDrv make eight;
    // failed opens are counted as well.
    EXPECT_EQ(machine.driverDevices().createFileCalls().size(), 8u);
}

// One request and its outcome: 0 for success, 87 for the system's invalid parameter error.
struct RequestCase {
    const wchar_t* imageFile;
    const wchar_t* device;
    std::uint32_t code;
    std::size_t inputSize;
    std::size_t outputSize;
    os::SystemError expected;
};

// Found by GoogleTest through the type's namespace, so a failing case is shown by its code and
// lengths instead of raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << std::hex << c.code << std::dec << " in " << c.inputSize << " out " << c.outputSize;
}

class VirtualDriverRequestTest : public VirtualDriverDevicesTest,
                                 public ::testing::WithParamInterface<RequestCase> {};

// Each driver serves only its own requests, with their exact buffer lengths.
TEST_P(VirtualDriverRequestTest, ChecksCodeAndLengths) {
    const RequestCase& c = GetParam();
    Run(c.imageFile);
    const os::Handle device = Open(c.device).value;
    // A one-byte target from the low memory pool. Its address fits in 32 bits, so the narrowing
    // cast below loses nothing.
    auto* destination = static_cast<std::uint8_t*>(machine.lowMemory().AllocateBelow4GiB(1));
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(destination));
    // A well-formed record for whichever memory copy the code names; ports take byte 0.
    std::vector<std::uint8_t> input(c.inputSize, 0);
    // The fields start at byte 4 in the 32-bit record and at byte 8 in the 64-bit one. Twelve
    // bytes follow, which gives the full sizes of 16 and 20.
    const std::size_t fieldsAt = c.code == kCopy32 ? 4 : 8;
    // Inputs too short for the record stay all zero. That covers the port requests and a 64-bit
    // copy of 16 bytes, since 8 + 12 is more than 16.
    if (c.inputSize >= fieldsAt + 12) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Lowest byte first: an address of 0x12345678 is stored as 78 56 34 12.
            input[fieldsAt + 4 + i] = static_cast<std::uint8_t>(address >> (8 * i));
        }
        // A count of 1, matching the single byte allocated above.
        input[fieldsAt + 8] = 1;
    }
    std::vector<std::uint8_t> output(c.outputSize, 0);

    EXPECT_EQ(machine.driverDevices().DeviceIoControl(device, c.code, input, output).error,
              c.expected);
}

// Accepted requests stand next to near misses. GenPort takes port reads of 4 bytes in and 1 out,
// and port writes of 5 in and none out. MemMap takes only the 32-bit copy with 16 bytes each way.
// ZTRKDrv takes port requests and the 64-bit copy with 20 bytes each way, through either of its
// device names.
INSTANTIATE_TEST_SUITE_P(
    Drivers, VirtualDriverRequestTest,
    ::testing::Values(RequestCase{L"GenPort.sys", L"\\\\.\\GpdDev", kRead, 4, 1, 0},
                      RequestCase{L"GenPort.sys", L"\\\\.\\GpdDev", kRead, 4, 0, 87},
                      RequestCase{L"GenPort.sys", L"\\\\.\\GpdDev", kRead, 2, 1, 87},
                      RequestCase{L"GenPort.sys", L"\\\\.\\GpdDev", kWrite, 5, 0, 0},
                      RequestCase{L"GenPort.sys", L"\\\\.\\GpdDev", kWrite, 8, 0, 87},
                      RequestCase{L"GenPort.sys", L"\\\\.\\GpdDev", kWrite, 5, 1, 87},
                      RequestCase{L"GenPort.sys", L"\\\\.\\GpdDev", kCopy32, 16, 16, 87},
                      RequestCase{L"MemMap.sys", L"\\\\.\\MemMap", kCopy32, 16, 16, 0},
                      RequestCase{L"MemMap.sys", L"\\\\.\\MemMap", kCopy32, 16, 0, 87},
                      RequestCase{L"MemMap.sys", L"\\\\.\\MemMap", kCopy64, 20, 20, 87},
                      RequestCase{L"MemMap.sys", L"\\\\.\\MemMap", kRead, 4, 1, 87},
                      RequestCase{L"ZTRKDrv.sys", L"\\\\.\\ZTRKMem", kCopy64, 20, 20, 0},
                      RequestCase{L"ZTRKDrv.sys", L"\\\\.\\ZTRKMem", kCopy64, 16, 16, 87},
                      RequestCase{L"ZTRKDrv.sys", L"\\\\.\\ZTRKMem", kCopy32, 16, 16, 87},
                      RequestCase{L"ZTRKDrv.sys", L"\\\\.\\ZTRKMem", kRead, 4, 1, 0},
                      RequestCase{L"ZTRKDrv.sys", L"\\\\.\\ZTRKRwa", kWrite, 5, 0, 0},
                      RequestCase{L"ZTRKDrv.sys", L"\\\\.\\ZTRKRwa", kCopy64, 20, 20, 0}));

TEST_F(VirtualDriverDevicesTest, MemoryCopyWritesOnlyIntoMemoryHandedOutBelow4GiB) {
    Run(L"MemMap.sys");
    const os::Handle device = Open(L"\\\\.\\MemMap").value;
    // Destination 0x1000: not memory of the process.
    std::vector<std::uint8_t> record{0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 1, 0, 0, 0};

    // The code and both lengths of 16 are ones MemMap accepts, so only the destination address can
    // cause the refusal.
    const auto sent = machine.driverDevices().DeviceIoControl(device, kCopy32, record, record);

    EXPECT_EQ(sent.error, os::error::kInvalidParameter);
}

TEST_F(VirtualDriverDevicesTest, ClosedHandleAndPlannedFaultsFail) {
    Run(L"GenPort.sys");
    const os::Handle device = Open(L"\\\\.\\GpdDev").value;
    // Four bytes in and one out are the lengths a port read needs, so the failures below have
    // other causes.
    const std::vector<std::uint8_t> input{0x62, 0, 0, 0};
    std::vector<std::uint8_t> output(1);

    // The fault hits one call and returns its number unchanged; the identical request after it
    // succeeds.
    machine.faults().FailNext("DeviceIoControl", 1167);
    EXPECT_EQ(machine.driverDevices().DeviceIoControl(device, kRead, input, output).error, 1167u);
    EXPECT_TRUE(machine.driverDevices().DeviceIoControl(device, kRead, input, output).ok());

    // The driver is still running, so the next request fails because of the handle alone.
    machine.driverDevices().CloseHandle(device);
    EXPECT_EQ(machine.driverDevices().DeviceIoControl(device, kRead, input, output).error,
              os::error::kInvalidHandle);
    EXPECT_EQ(machine.driverDevices().openHandleCount(), 0u);

    // The driver runs and the name is right, so this error can come only from the plan.
    machine.faults().FailNext("CreateFileW", os::error::kAccessDenied);
    EXPECT_EQ(Open(L"\\\\.\\GpdDev").error, os::error::kAccessDenied);
}

}  // namespace
}  // namespace kelvra::sim
