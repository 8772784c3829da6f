/*
 * Checks the functions that turn a bare VirtualMachine into a panel with its processor entry,
 * display, controller firmware, driver files and driver services. Three helpers reduce the
 * registry, the service list and the file system to plain values, so that a test can compare a
 * whole state in one step. Each test builds its own machine, so nothing carries over between them.
 */
#include "os/sim/machine/shipped_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {
namespace {

constexpr wchar_t kDirectory[] = L"D:\\Panel\\";

// A missing key or value comes back as a marker in parentheses, so a bare machine can be compared
// like any other. The key is closed whether or not the query succeeded.
std::wstring ProcessorVendor(VirtualMachine& machine) {
    const os::Result<os::RegistryKey> key = machine.registry().OpenKey(
        os::kHkeyLocalMachine, VirtualRegistry::kProcessorKey, os::kKeyRead);
    if (!key.ok())
        return L"(no key)";
    const os::Result<std::wstring> vendor =
        machine.registry().QueryStringValue(key.value, L"VendorIdentifier", 512);
    machine.registry().CloseKey(key.value);
    return vendor.ok() ? vendor.value : L"(no value)";
}

std::vector<std::wstring> Services(VirtualMachine& machine) {
    std::vector<std::wstring> lines;
    for (const ServiceSummary& service : machine.serviceManager().ListServices())
        lines.push_back(service.name + L" " + service.state + L" " + service.imagePath);
    return lines;
}

// The flags follow the order of the list below: {true, false, false} would mean that just
// GenPort.sys is there.
std::vector<bool> DriverFilesPresent(VirtualMachine& machine) {
    std::vector<bool> present;
    for (const wchar_t* file : {L"GenPort.sys", L"MemMap.sys", L"ZTRKDrv.sys"})
        present.push_back(machine.files().IsFile(std::wstring(kDirectory) + file));
    return present;
}

TEST(ShippedPanel, SetsTheBareMachineUpAsPanelsAreShipped) {
    VirtualMachine machine;
    // The bare state is pinned first; without it, the checks below could pass on values the
    // machine had from the start.
    EXPECT_EQ(ProcessorVendor(machine), L"(no key)");
    EXPECT_FALSE(machine.options().is64BitWindows);
    EXPECT_EQ(machine.displays().Describe(), L"");
    EXPECT_FALSE(machine.embeddedController().firmware());
    EXPECT_EQ(DriverFilesPresent(machine), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(Services(machine).empty());

    SetUpAsShipped(machine, kDirectory);

    EXPECT_EQ(ProcessorVendor(machine), L"GenuineIntel");
    EXPECT_TRUE(machine.options().is64BitWindows);
    EXPECT_EQ(machine.displays().Describe(),
              L"\\\\.\\DISPLAY1 state 0x00000005 mode 1920x1080 orientation 0\n"
              L"  \\\\.\\DISPLAY1\\Monitor0 state 0x00000001\n");
    ASSERT_TRUE(machine.embeddedController().firmware());
    // The value goes straight into register 0x22 and must come back through the ports: 0x80 to
    // 0x66, the register number to 0x62, then a read of 0x62.
    machine.embeddedController().SetRegister(0x22, 2);
    machine.ioSpace().Out(0x66, 0x80);
    machine.ioSpace().Out(0x62, 0x22);
    EXPECT_EQ(machine.ioSpace().In(0x62), 2) << "the controller answers on 0x66 and 0x62";
    EXPECT_EQ(DriverFilesPresent(machine), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(Services(machine), (std::vector<std::wstring>{
                                     L"genport running D:\\Panel\\GenPort.sys",
                                     L"MemMap running D:\\Panel\\MemMap.sys",
                                     L"ZTRKMem running D:\\Panel\\ZTRKDrv.sys",
                                     L"ZTRKRwa running D:\\Panel\\ZTRKDrv.sys",
                                 }));
}

TEST(ShippedPanel, DriverPartsCanBeTakenAwayAndSetUpAgain) {
    VirtualMachine machine;
    SetUpAsShipped(machine, kDirectory);

    RemoveDriverFiles(machine, kDirectory);
    // std::nullopt asks for no services, so the four from SetUpAsShipped must be gone from the
    // list and not merely stopped.
    SetUpDriverServices(machine, kDirectory, std::nullopt);
    EXPECT_EQ(DriverFilesPresent(machine), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(Services(machine).empty());

    SetUpDriverServices(machine, kDirectory, ServiceSetup::kStopped);
    const std::vector<std::wstring> services = Services(machine);
    ASSERT_EQ(services.size(), 4u);
    for (const std::wstring& service : services)
        EXPECT_NE(service.find(L" stopped D:\\Panel\\"), std::wstring::npos) << service;
}

TEST(ShippedPanel, TheControllerTakesTheFirmwareItIsGiven) {
    VirtualMachine machine;
    SetUpShippedHardware(machine, {0x906, 0x902, 0x90, 0x91});
    // The same register read as above, but with the ports and the first byte of the given
    // firmware: 0x90 goes to 0x906, then 0x902 takes the register number and returns its value.
    machine.embeddedController().SetRegister(0x20, 0x9B);
    machine.ioSpace().Out(0x906, 0x90);
    machine.ioSpace().Out(0x902, 0x20);
    EXPECT_EQ(machine.ioSpace().In(0x902), 0x9B);
}

}  // namespace
}  // namespace kelvra::sim
