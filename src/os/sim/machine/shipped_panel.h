#pragma once
// The panel as it is shipped, known in this one place: an Intel processor, 64-bit Windows (the
// 32-bit program runs under WOW64), one display, the embedded controller on its ports, and the
// application's kernel driver files beside its executable with their services installed and
// running. The runner and the tests set their machines up from here and then change what their
// case is about.
#include <optional>
#include <string_view>

#include "os/sim/machine/virtual_embedded_controller.h"
#include "os/sim/machine/virtual_machine.h"
#include "os/sim/machine/virtual_service_manager.h"

namespace kelvra::sim {

// The controller firmware of the shipped boards; the Settings.ini they ship with names the same
// ports and commands, or none at all.
inline constexpr EcFirmware kShippedEcFirmware{0x66, 0x62, 0x80, 0x81};

// The processor, Windows' bitness, the display and the controller, with `ec` as its firmware.
void SetUpShippedHardware(VirtualMachine& machine, const EcFirmware& ec = kShippedEcFirmware);

// Writes the three driver files into `directory` (which ends with a backslash).
void PutDriverFiles(VirtualMachine& machine, std::wstring_view directory);
void RemoveDriverFiles(VirtualMachine& machine, std::wstring_view directory);

// Installs the four driver services as `setup` says, loading their drivers from `directory`;
// none removes them.
void SetUpDriverServices(VirtualMachine& machine, std::wstring_view directory,
                         std::optional<ServiceSetup> setup);

// All of it, for the application installed in `directory`: the hardware, the driver files and
// their services running.
void SetUpAsShipped(VirtualMachine& machine, std::wstring_view directory,
                    const EcFirmware& ec = kShippedEcFirmware);

}  // namespace kelvra::sim
