#include "kelvra-ec/ec_tool.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings_readers.h"
#include "base/format_text.h"
#include "base/outcome.h"
#include "ec-emulator/emulator_protocol.h"
#include "hardware/ec_transaction_group.h"
#include "hardware/embedded_controller.h"
#include "hardware/io_driver.h"
#include "kelvra-ec/ec_request.h"
#include "kelvra-ec/port_log_reply.h"
#include "kelvra-ec/trace_keeper.h"

namespace kelvra::ectool {

namespace {

std::uint32_t Fail(os::IConsole& console, const std::wstring& reason) {
    console.WriteError(L"kelvra-ec: " + reason + L"\n");
    return kExitFailure;
}

// The buffer holds the header and a full ring, 12 + 256 * 8 = 2060 bytes, so a single take can
// empty the log.
std::uint32_t TakePortLog(os::Os& os, IoDriver& io, os::IConsole& console) {
    std::array<std::uint8_t, EC_EMULATOR_LOG_REPLY_BYTES> reply{};
    const os::Result<std::uint32_t> taken =
        os.devices.DeviceIoControl(io.wdmDriver.deviceHandle, EC_EMULATOR_TAKE_LOG_CODE, {}, reply);
    if (!taken.ok())
        return Fail(console, Format(L"the driver gives no port log (error %lu)", taken.error));
    // Only the bytes the driver reported are parsed, not the zeroed rest of the array. The minimum
    // is needed because `first` must not be given more than the span holds.
    const std::optional<std::vector<std::wstring>> lines =
        DescribePortLog(std::span(reply).first(std::min<std::size_t>(taken.value, reply.size())));
    if (!lines)
        return Fail(console,
                    Format(L"the driver's port log reply is malformed (%lu bytes)", taken.value));
    for (const std::wstring& line : *lines)
        console.WriteOutput(line + L"\n");
    return kExitSuccess;
}

// One register read or write, or one update command, as one EC transaction group.
std::uint32_t RunEcOperation(os::Os& os, IoDriver& io, const EcRequest& request,
                             const TraceKeeper& trace, os::IConsole& console) {
    EcSettings settings = ReadEcSettings(IniFile(os.process, os.profile));
    if (request.handshake)
        settings.ecHandshake = 1;
    // The tool runs beside a running Kelvra: its transaction holds the mutex every instance
    // takes, whatever the Settings.ini says of Kelvra's own use of it, or their port accesses
    // interleave and both read wrong bytes.
    settings.ecSharedLock = 1;
    EmbeddedController controller(os, io, settings);
    const std::unique_ptr<os::ICriticalSection> ecLock = os.sync.CreateCriticalSection();
    const EcTransactionGroup group(controller, *ecLock);
    if (!group.started().ok()) {
        // A wait that timed out has no system code: another EC user holds the mutex.
        if (!group.started().code()) {
            console.WriteError(L"kelvra-ec: " + group.started().error() +
                               L": another EC user holds it, try again\n");
            return kExitEcBusy;
        }
        return Fail(console, group.started().error());
    }
    if (request.action == EcAction::kGet) {
        std::uint8_t value = 0;
        if (!controller.ReadECByteViaIndex(request.index, value))
            return Fail(console, trace.LastLine());
        console.WriteOutput(Format(L"EC register 0x%02X = 0x%02X\n", request.index, value));
        return kExitSuccess;
    }
    if (request.action == EcAction::kSet) {
        if (!controller.WriteECByteViaIndex(request.index, request.value))
            return Fail(console, trace.LastLine());
        console.WriteOutput(
            Format(L"EC register 0x%02X written with 0x%02X\n", request.index, request.value));
        return kExitSuccess;
    }
    if (!controller.WriteECCommand(request.index))
        return Fail(console, trace.LastLine());
    console.WriteOutput(Format(L"EC command 0x%02X sent\n", request.index));
    return kExitSuccess;
}

}  // namespace

std::uint32_t RunEcTool(os::Os& os, os::IConsole& console) {
    const ParsedRequest parsed = ParseEcRequest(os.process.GetCommandLine());
    if (!parsed.request) {
        console.WriteError(L"kelvra-ec: " + parsed.error + L"\n" + std::wstring(kUsage));
        return kExitUsage;
    }
    const EcRequest& request = *parsed.request;
    if (request.action == EcAction::kHelp) {
        console.WriteOutput(std::wstring(kUsage) + std::wstring(kHelpText));
        return kExitSuccess;
    }
    if (request.action == EcAction::kVersion) {
        console.WriteOutput(L"kelvra-ec " KELVRA_WIDE_VERSION L"\n");
        return kExitSuccess;
    }

    // The EC operations report a failure only through the trace: keep it for the report.
    TraceKeeper trace(os.debug);
    os::Os toolOs = os::WithDebugOutput(os, trace);

    // The driver Kelvra's dialog opens: the port driver on Intel machines, the memory-map
    // driver on AMD ones (whose device then takes the port requests).
    IoDriver io(toolOs);
    io.DetectCpuVendor();
    const Outcome<void> opened = io.cpuIsIntel != 0 ? io.InitIoDriver() : io.InitMemMapDriver();
    if (!opened.ok())
        return Fail(console, opened.error());
    console.WriteError(io.cpuIsIntel != 0
                           ? L"kelvra-ec: driver path: port I/O driver (Intel processor)\n"
                           : L"kelvra-ec: driver path: memory-map driver, whose device takes the "
                             L"port requests (AMD processor)\n");

    if (request.action == EcAction::kLog)
        return TakePortLog(toolOs, io, console);
    return RunEcOperation(toolOs, io, request, trace, console);
}

}  // namespace kelvra::ectool
