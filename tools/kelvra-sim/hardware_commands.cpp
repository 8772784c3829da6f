// Scenario commands of the panel's hardware: the processor and Windows bitness, the kernel
// driver services, the embedded controller (the firmware's side and Kelvra's own operations),
// GPIO level bytes and the displays.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "app/settings_readers.h"
#include "base/utf8.h"
#include "hardware/display_rotation.h"
#include "hardware/embedded_controller.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_error.h"
#include "os/sim/machine/shipped_panel.h"

namespace kelvra::simrun {

namespace {

// A failed port request reports a device fault, as a driver whose hardware does not answer.
constexpr os::SystemError kPortRequestError = os::error::kGenFailure;

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::uint8_t RequireByte(std::string_view text, std::string_view what) {
    const std::uint32_t value = RequireUnsigned(text, what);
    if (value > 0xFF)
        throw ScriptError(std::string(what) + " must fit in a byte, not '" + std::string(text) +
                          "'");
    return static_cast<std::uint8_t>(value);
}

void SetUpDriver(ScenarioContext& context, std::string_view state) {
    struct Setup {
        std::string_view name;
        std::optional<sim::ServiceSetup> setup;  // none: not installed
    };
    static constexpr std::array<Setup, 6> kStates{{
        {"running", sim::ServiceSetup::kRunning},
        {"stopped", sim::ServiceSetup::kStopped},
        {"disabled", sim::ServiceSetup::kDisabled},
        {"hang", sim::ServiceSetup::kHang},
        {"missing", std::nullopt},
        {"nofile", std::nullopt},
    }};
    const auto chosen = std::find_if(kStates.begin(), kStates.end(),
                                     [&](const Setup& entry) { return entry.name == state; });
    if (chosen == kStates.end()) {
        throw ScriptError("unknown driver state '" + std::string(state) +
                          "' (running, stopped, missing, disabled, hang or nofile)");
    }
    sim::VirtualMachine& machine = context.machine();
    const std::wstring& directory = context.options().exeDir;
    if (state == "nofile") {
        sim::RemoveDriverFiles(machine, directory);
    } else {
        sim::PutDriverFiles(machine, directory);
    }
    sim::SetUpDriverServices(machine, directory, chosen->setup);
}

// The board's controller firmware is built for the Settings.ini it ships with: it sits on the
// ports the file names and answers its read and write commands. The file is read as Kelvra reads
// it, by a short process started from the executable.
sim::EcFirmware FirmwareForTheSettings(ScenarioContext& context) {
    sim::VirtualMachine& machine = context.machine();
    EcSettings settings;
    machine.StartProcess(
        sim::ProcessSpec{context.ExecutablePath(), L"", context.options().session, false},
        [&settings](os::Os& os) {
            settings = ReadEcSettings(IniFile(os.process, os.profile));
            return 0u;
        });
    machine.RunUntilIdle();
    return sim::EcFirmware{settings.CommandPort(), settings.DataPort(), settings.ecReadCmd,
                           settings.ecWriteCmd};
}

void Cpu(const CommandCall& call) {
    call.ExpectArguments(1, SIZE_MAX);
    sim::VirtualRegistry& registry = call.context.machine().registry();
    const std::string vendor = call.RestOfLine();
    if (vendor == "none") {
        registry.DeleteValue(sim::VirtualRegistry::kProcessorKey, L"VendorIdentifier");
    } else {
        registry.SetStringValue(sim::VirtualRegistry::kProcessorKey, L"VendorIdentifier",
                                FromUtf8(vendor));
    }
}

void Wow64(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::string& value = call.arguments[0];
    if (value != "0" && value != "1")
        throw ScriptError("wow64 takes 0 or 1, not '" + value + "'");
    // The 32-bit program runs under WOW64 exactly when Windows is 64-bit.
    call.context.machine().options().is64BitWindows = value == "1";
}

void Driver(const CommandCall& call) {
    call.ExpectArguments(0, 1);
    if (call.arguments.size() == 1) {
        SetUpDriver(call.context, call.arguments[0]);
        return;
    }
    for (const sim::ServiceSummary& service :
         call.context.machine().serviceManager().ListServices()) {
        call.context.output().Answer("service " + ToUtf8(service.name) + " " +
                                     ToUtf8(service.state) + " " + ToUtf8(service.imagePath));
    }
}

void EcGet(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::uint8_t index = RequireByte(call.arguments[0], "the register index");
    const std::uint8_t value = call.context.machine().embeddedController().Register(index);
    call.context.output().Answer("ec " + Hex(index) + " = " + Hex(value));
}

void EcSet(const CommandCall& call) {
    call.ExpectArguments(2, 2);
    call.context.machine().embeddedController().SetRegister(
        RequireByte(call.arguments[0], "the register index"),
        RequireByte(call.arguments[1], "the value"));
}

// The calls made to the service control manager since the last `driver log`, with their time
// in ms since the first one listed.
void DriverLog(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    sim::VirtualServiceManager& manager = call.context.machine().serviceManager();
    const std::vector<sim::ServiceCall> calls = manager.calls();
    manager.ClearCalls();
    for (const sim::ServiceCall& logged : calls) {
        call.context.output().Answer(std::to_string(logged.timeMs - calls.front().timeMs) + " ms " +
                                     ToUtf8(logged.call));
    }
}

void EcLog(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    const std::vector<sim::PortAccess> accesses = call.context.machine().ioSpace().TakeLog();
    for (const sim::PortAccess& access : accesses) {
        const std::string time = std::to_string(access.timeMs - accesses.front().timeMs);
        call.context.output().Answer(time + " ms " +
                                     (access.isWrite
                                          ? "out " + Hex(access.port) + " " + Hex(access.value)
                                          : "in " + Hex(access.port) + " -> " + Hex(access.value)));
    }
}

std::uint32_t RequireAtLeastOne(std::string_view text, std::string_view what) {
    const std::uint32_t value = RequireUnsigned(text, what);
    if (value == 0)
        throw ScriptError(std::string(what) + " must be at least 1");
    return value;
}

// `ec fail [COUNT]`: the next COUNT port requests fail; `ec fail at N`: the Nth from now fails,
// the ones before it go through. A later `ec fail` replaces what is left of an earlier one.
void EcFail(const CommandCall& call) {
    call.ExpectArguments(0, 2);
    sim::FaultInjector& faults = call.context.machine().faults();
    const bool at = !call.arguments.empty() && call.arguments[0] == "at";
    if (at || call.arguments.size() == 2) {
        if (!at || call.arguments.size() != 2)
            call.RejectArguments();
        faults.FailAt("DeviceIoControl", kPortRequestError,
                      RequireAtLeastOne(call.arguments[1], "the request number"));
        return;
    }
    const std::uint32_t count =
        call.arguments.empty() ? 1 : RequireAtLeastOne(call.arguments[0], "the request count");
    faults.FailNext("DeviceIoControl", kPortRequestError, count);
}

// Runs one EC operation of the current instance, through its open driver and its [EC] values.
void WithInstanceController(const CommandCall& call,
                            const std::function<std::string(EmbeddedController&)>& operation) {
    ScenarioContext& context = call.context;
    sim::SimProcess& instance = context.CurrentInstance();
    MainDialog& dialog = context.ControllerOf(instance);
    std::string answer;
    context.RunInInstance(instance, [&](os::Os& os) {
        EmbeddedController controller(os, dialog.ioDriver(), dialog.ec().Settings());
        answer = operation(controller);
    });
    context.output().Answer(answer);
}

void EcRead(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::uint8_t index = RequireByte(call.arguments[0], "the register index");
    WithInstanceController(call, [index](EmbeddedController& controller) {
        std::uint8_t value = 0;
        const int result = controller.ReadECByteViaIndex(index, value);
        return "ReadECByteViaIndex(" + Hex(index) + ") returned " + std::to_string(result) +
               ", byte " + Hex(value);
    });
}

void EcWrite(const CommandCall& call) {
    call.ExpectArguments(2, 2);
    const std::uint8_t index = RequireByte(call.arguments[0], "the register index");
    const std::uint8_t value = RequireByte(call.arguments[1], "the value");
    WithInstanceController(call, [index, value](EmbeddedController& controller) {
        const int result = controller.WriteECByteViaIndex(index, value);
        return "WriteECByteViaIndex(" + Hex(index) + ", " + Hex(value) + ") returned " +
               std::to_string(result);
    });
}

void EcCommand(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::uint8_t command = RequireByte(call.arguments[0], "the command byte");
    WithInstanceController(call, [command](EmbeddedController& controller) {
        return "WriteECCommand(" + Hex(command) + ") returned " +
               std::to_string(controller.WriteECCommand(command));
    });
}

// `ec busy MICROSECONDS`: how long the controller takes up each byte written to it.
void EcBusy(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    call.context.machine().embeddedController().SetBusyMicroseconds(
        RequireUnsigned(call.arguments[0], "the busy time"));
}

// `ec contend on [SEED] | off`: the ACPI firmware starts register reads of its own at random
// moments (the same ones for the same seed, 1 when none is given).
void EcContend(const CommandCall& call) {
    call.ExpectArguments(1, 2);
    sim::VirtualAcpiEcUser& user = call.context.machine().acpiEcUser();
    const std::string& state = call.arguments[0];
    if (state == "on") {
        user.Start(call.arguments.size() == 2 ? RequireUnsigned(call.arguments[1], "the seed") : 1);
    } else if (state == "off" && call.arguments.size() == 1) {
        user.Stop();
    } else {
        call.RejectArguments();
    }
}

// `ec lock hold | release`: another EC tool takes "Global\Access_EC" and keeps it, or lets go.
void EcLock(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    sim::VirtualEcLockHolder& holder = call.context.machine().ecLockHolder();
    const std::string& state = call.arguments[0];
    if (state == "hold") {
        holder.Hold();
    } else if (state == "release") {
        holder.LetGo();
    } else {
        call.RejectArguments();
    }
}

void Gpio(const CommandCall& call) {
    call.ExpectArguments(2, 2);
    const std::uint32_t address = RequireUnsigned(call.arguments[0], "the GPIO address");
    const std::uint8_t value = RequireByte(call.arguments[1], "the level byte");
    // The port driver reads the byte as an I/O port, the memory-map driver as physical memory.
    call.context.machine().ioSpace().SetByte(address, value);
    call.context.machine().physicalMemory().SetByte(address, value);
}

// An adapter number N names \\.\DISPLAYN; anything else is the device name itself.
std::wstring AdapterName(const std::string& adapter) {
    return ParseUnsigned(adapter) ? L"\\\\.\\DISPLAY" + FromUtf8(adapter) : FromUtf8(adapter);
}

void ListDisplays(const CommandCall& call) {
    const std::wstring listing = call.context.machine().displays().Describe();
    std::size_t start = 0;
    while (start < listing.size()) {
        const std::size_t end = listing.find(L'\n', start);
        call.context.output().Answer(ToUtf8(listing.substr(start, end - start)));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
}

// `display ADAPTER refuse test|apply|none`: the adapter's driver refuses every test or every
// apply of a mode change from now on; `none` takes both refusals back.
void RefuseDisplayChanges(const CommandCall& call) {
    const std::string& adapterText = call.arguments[0];
    sim::VirtualAdapter* adapter =
        call.context.machine().displays().FindAdapter(AdapterName(adapterText));
    if (adapter == nullptr)
        throw ScriptError("there is no display adapter '" + adapterText + "'");
    const std::string& step = call.arguments[2];
    if (step == "test") {
        adapter->refusesTest = true;
    } else if (step == "apply") {
        adapter->refusesApply = true;
    } else if (step == "none") {
        adapter->refusesTest = false;
        adapter->refusesApply = false;
    } else {
        throw ScriptError("a display refuses test, apply or none, not '" + step + "'");
    }
}

void Display(const CommandCall& call) {
    call.ExpectArguments(0, 4);
    if (call.arguments.empty()) {
        ListDisplays(call);
        return;
    }
    if (call.arguments.size() == 3 && call.arguments[1] == "refuse") {
        RefuseDisplayChanges(call);
        return;
    }
    call.ExpectArguments(4, 4);
    const ModeSize size = RequireModeSize(call.arguments[1], "the mode");
    // DMDO_DEFAULT, DMDO_90, DMDO_180 and DMDO_270: no display reports another.
    const std::uint32_t orientation = RequireUnsigned(call.arguments[2], "the orientation");
    if (orientation > 3)
        throw ScriptError("the orientation must be 0 to 3, not '" + call.arguments[2] + "'");
    call.context.machine().displays().SetUpAdapter(
        AdapterName(call.arguments[0]), size.width, size.height, orientation,
        RequireUnsigned(call.arguments[3], "the monitor state flags"));
}

void Rotate(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::uint32_t orientation = RequireUnsigned(call.arguments[0], "the orientation");
    ScenarioContext& context = call.context;
    int result = 0;
    context.RunInInstance(context.CurrentInstance(),
                          [&](os::Os& os) { result = ChangeDisplaySetting(os, orientation); });
    context.output().Answer("ChangeDisplaySetting(" + std::to_string(orientation) + ") returned " +
                            std::to_string(result));
}

}  // namespace

void AddHardwareCommands(CommandTable& table) {
    // A panel as most are shipped, with the controller firmware of its settings file.
    table.AddSetUp([](ScenarioContext& context) {
        sim::SetUpAsShipped(context.machine(), context.options().exeDir,
                            FirmwareForTheSettings(context));
    });
    table.Add("cpu", "cpu VENDOR-TEXT|none", Cpu);
    table.Add("wow64", "wow64 0|1", Wow64);
    table.Add("driver", "driver [running|stopped|missing|disabled|hang|nofile]", Driver);
    table.Add("driver log", "driver log", DriverLog);
    table.Add("ec get", "ec get IDX", EcGet);
    table.Add("ec set", "ec set IDX VALUE", EcSet);
    table.Add("ec log", "ec log", EcLog);
    table.Add("ec fail", "ec fail [COUNT | at N]", EcFail);
    table.Add("ec read", "ec read IDX", EcRead);
    table.Add("ec write", "ec write IDX VALUE", EcWrite);
    table.Add("ec command", "ec command BYTE", EcCommand);
    table.Add("ec busy", "ec busy MICROSECONDS", EcBusy);
    table.Add("ec contend", "ec contend on [SEED] | off", EcContend);
    table.Add("ec lock", "ec lock hold | release", EcLock);
    table.Add("gpio", "gpio ADDR VALUE", Gpio);
    table.Add("display", "display [ADAPTER WxH ORIENT FLAGS | ADAPTER refuse test|apply|none]",
              Display);
    table.Add("rotate", "rotate VALUE", Rotate);
}

}  // namespace kelvra::simrun
