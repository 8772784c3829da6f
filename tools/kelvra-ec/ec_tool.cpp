/*
 * Carries one kelvra-ec action from the command line to the exit code. RunEcTool parses first, so
 * a bad command line ends before a driver is opened; it then opens the driver for the CPU's
 * vendor, reads the settings and lets EmbeddedController do get, set and cmd. The log action goes
 * past the controller: TakePortLog sends its control code straight to the device that was opened.
 */
#include "kelvra-ec/ec_tool.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/settings_readers.h"
#include "base/format_text.h"
#include "base/outcome.h"
#include "ec-emulator/emulator_protocol.h"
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

}  // namespace

std::uint32_t RunEcTool(os::Os& os, os::IConsole& console) {
    const ParsedRequest parsed = ParseEcRequest(os.process.GetCommandLine());
    if (!parsed.request) {
        console.WriteError(L"kelvra-ec: " + parsed.error + L"\n" + std::wstring(kUsage));
        return kExitUsage;
    }
    const EcRequest& request = *parsed.request;

    // The EC operations report a failure only through the trace: keep it for the report.
    TraceKeeper trace(os.debug);
    // Everything below works on toolOs rather than os, so that debug output reaches the trace;
    // otherwise LastLine would have no error text to report.
    os::Os toolOs = os::WithDebugOutput(os, trace);

    // The driver Kelvra's dialog opens: the port driver on Intel machines, the memory-map
    // driver on AMD ones (whose device then takes the port requests).
    IoDriver io(toolOs);
    // Has to come before cpuIsIntel is read on the next line, which picks the driver.
    io.DetectCpuVendor();
    const Outcome<void> opened = io.cpuIsIntel != 0 ? io.InitIoDriver() : io.InitMemMapDriver();
    if (!opened.ok())
        return Fail(console, opened.error());

    EcSettings settings = ReadEcSettings(IniFile(toolOs.process, toolOs.profile));
    // The option can only turn the handshake on; without it the value from the settings stands.
    if (request.handshake)
        settings.ecHandshake = 1;
    EmbeddedController controller(toolOs, io, settings);
    switch (request.action) {
        case EcAction::kGet: {
            // Filled through the reference and printed only after success, so the initial 0 is not
            // shown as a register's value when the read fails.
            std::uint8_t value = 0;
            if (!controller.ReadECByteViaIndex(request.index, value))
                return Fail(console, trace.LastLine());
            console.WriteOutput(Format(L"EC register 0x%02X = 0x%02X\n", request.index, value));
            return kExitSuccess;
        }
        case EcAction::kSet:
            if (!controller.WriteECByteViaIndex(request.index, request.value))
                return Fail(console, trace.LastLine());
            console.WriteOutput(
                Format(L"EC register 0x%02X written with 0x%02X\n", request.index, request.value));
            return kExitSuccess;
        case EcAction::kCommand:
            if (!controller.WriteECCommand(request.index))
                return Fail(console, trace.LastLine());
            console.WriteOutput(Format(L"EC command 0x%02X sent\n", request.index));
            return kExitSuccess;
        case EcAction::kLog:
            return TakePortLog(toolOs, io, console);
    }
    // Each case above returns, so this is reached only with a value outside the enumerators.
    return kExitUsage;
}

}  // namespace kelvra::ectool
