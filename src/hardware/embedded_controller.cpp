#include "hardware/embedded_controller.h"

#include <string>

#include "base/trace.h"

namespace kelvra {

EmbeddedController::EmbeddedController(os::Os& os, IoDriver& io, const EcSettings& settings)
    : os_(os), io_(io), settings_(settings) {}

int EmbeddedController::ReadECByteViaIndex(std::uint8_t index, std::uint8_t& value) {
    value = 0;
    std::wstring errorText;
    const std::uint32_t commandPort = settings_.CommandPort();
    const std::uint32_t dataPort = settings_.DataPort();
    if (!io_.WriteIo(settings_.g_ECReadCmd, commandPort, errorText)) {
        Trace(os_.debug, L"ReadECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)",
              settings_.g_ECReadCmd, commandPort, errorText);
        return 0;
    }
    os_.clock.Sleep(kStepPauseMs);
    if (!io_.WriteIo(index, dataPort, errorText)) {
        Trace(os_.debug, L"ReadECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)", index,
              dataPort, errorText);
        return 0;
    }
    os_.clock.Sleep(kStepPauseMs);
    // A failed read leaves `value` as preset.
    if (!io_.ReadIo(dataPort, value, errorText)) {
        Trace(os_.debug, L"ReadECByteViaIndex of Notify: Read IO 0x%X failed(%s)", dataPort,
              errorText);
        return 0;
    }
    return 1;
}

int EmbeddedController::WriteECByteViaIndex(std::uint8_t index, std::uint8_t value) {
    std::wstring errorText;
    const std::uint32_t commandPort = settings_.CommandPort();
    const std::uint32_t dataPort = settings_.DataPort();
    const struct {
        std::uint8_t byte;
        std::uint32_t port;
    } steps[] = {{settings_.g_ECWriteCmd, commandPort}, {index, dataPort}, {value, dataPort}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // The pause goes between the writes; nothing waits after the value.
        if (i > 0)
            os_.clock.Sleep(kStepPauseMs);
        if (!io_.WriteIo(steps[i].byte, steps[i].port, errorText)) {
            Trace(os_.debug, L"WriteECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)",
                  steps[i].byte, steps[i].port, errorText);
            return 0;
        }
    }
    return 1;
}

int EmbeddedController::WriteECCommand(std::uint8_t command) {
    Trace(os_.debug, L"Delay 100ms before 0x%X command\n", command);
    os_.clock.Sleep(kUpdateCommandDelayMs);
    std::wstring errorText;
    const std::uint32_t commandPort = settings_.CommandPort();
    if (!io_.WriteIo(command, commandPort, errorText)) {
        Trace(os_.debug, L"WriteECByteViaIndex of Notify: Write 0x%X IO 0x%X failed(%s)", command,
              commandPort, errorText);
        return 0;
    }
    os_.clock.Sleep(kStepPauseMs);
    return 1;
}

}  // namespace kelvra
