/*
 * Configures a virtual machine in separate steps: hardware, driver files, then the services whose
 * paths point at those files. Two constant tables drive the last two steps, and their file names
 * have to agree. SetUpAsShipped runs the steps in that order, while each can also be called alone
 * to change one part of a machine.
 */
#include "os/sim/machine/shipped_panel.h"

#include <array>
#include <string>

namespace kelvra::sim {

namespace {

// The port driver and the memory-map driver of 32-bit Windows, and the one 64-bit driver that
// serves both.
constexpr std::array<std::wstring_view, 3> kDriverFiles{L"GenPort.sys", L"MemMap.sys",
                                                        L"ZTRKDrv.sys"};

// The services the application installs for them, the 64-bit driver under two names.
struct DriverService {
    std::wstring_view name;
    std::wstring_view file;
};
// Each file named here must also stand in kDriverFiles, or PutDriverFiles writes nothing at the
// path the service is given.
constexpr std::array<DriverService, 4> kDriverServices{{
    {L"genport", L"GenPort.sys"},
    {L"MemMap", L"MemMap.sys"},
    {L"ZTRKRwa", L"ZTRKDrv.sys"},
    {L"ZTRKMem", L"ZTRKDrv.sys"},
}};

constexpr std::wstring_view kDisplay = L"\\\\.\\DISPLAY1";
constexpr std::uint32_t kDisplayWidth = 1920;
constexpr std::uint32_t kDisplayHeight = 1080;

// Adds no separator: "C:\Panel" and "GenPort.sys" would join to "C:\PanelGenPort.sys", so the
// directory must bring its own final backslash.
std::wstring PathOf(std::wstring_view directory, std::wstring_view file) {
    return std::wstring(directory) + std::wstring(file);
}

}  // namespace

void SetUpShippedHardware(VirtualMachine& machine, const EcFirmware& ec) {
    machine.registry().SetStringValue(VirtualRegistry::kProcessorKey, L"VendorIdentifier",
                                      L"GenuineIntel");
    machine.options().is64BitWindows = true;
    VirtualAdapter& display = machine.displays().SetUpAdapter(
        kDisplay, kDisplayWidth, kDisplayHeight, os::kDmdoDefault, os::kDisplayDeviceActive);
    // Or'ed in, so that the flags SetUpAdapter left on the display stay set.
    display.stateFlags |= os::kDisplayDevicePrimaryDevice;
    machine.embeddedController().Install(ec);
}

void PutDriverFiles(VirtualMachine& machine, std::wstring_view directory) {
    for (std::wstring_view file : kDriverFiles) {
        // The names are plain ASCII; the content only has to be there.
        machine.files().WriteTextFile(
            PathOf(directory, file),
            "MZ " + std::string(file.begin(), file.end()) + ", a simulated kernel driver\n");
    }
}

void RemoveDriverFiles(VirtualMachine& machine, std::wstring_view directory) {
    for (std::wstring_view file : kDriverFiles)
        machine.files().Remove(PathOf(directory, file));
}

void SetUpDriverServices(VirtualMachine& machine, std::wstring_view directory,
                         std::optional<ServiceSetup> setup) {
    for (const DriverService& service : kDriverServices) {
        if (setup) {
            machine.serviceManager().InstallService(service.name, PathOf(directory, service.file),
                                                    *setup);
        } else {
            // Removal goes by the service name alone; `directory` plays no part and the driver
            // files stay where they are.
            machine.serviceManager().RemoveService(service.name);
        }
    }
}

void SetUpAsShipped(VirtualMachine& machine, std::wstring_view directory, const EcFirmware& ec) {
    SetUpShippedHardware(machine, ec);
    // The files are written before the services that name them are installed as running.
    PutDriverFiles(machine, directory);
    SetUpDriverServices(machine, directory, ServiceSetup::kRunning);
}

}  // namespace kelvra::sim
