#pragma once
// The embedded controller's registers, reached through its command and data ports: a read or
// write command to the command port, the register index to the data port, then the value on the
// data port. The controller offers no handshake the system uses, so fixed pauses separate the
// steps. Every failed step is traced and ends the operation.
//
// The callers hold the EC lock around each operation (or around a write and its update command),
// so sequences of different threads do not interleave; this class takes no lock.
#include <cstdint>

#include "hardware/ec_settings.h"
#include "hardware/io_driver.h"
#include "os/os.h"

namespace kelvra {

class EmbeddedController {
  public:
    // `settings` are the controller state's [EC] values; they must outlive this object.
    EmbeddedController(os::Os& os, IoDriver& io, const EcSettings& settings);

    // 1 with the register's byte in `value`; 0 on failure, `value` then 0.
    int ReadECByteViaIndex(std::uint8_t index, std::uint8_t& value);
    // 1 when the command, the index and the value were all written.
    int WriteECByteViaIndex(std::uint8_t index, std::uint8_t value);
    // Sends an update command byte (the firmware then takes up a register changed by Windows).
    int WriteECCommand(std::uint8_t command);

  private:
    // The pause that lets the controller take up each byte.
    static constexpr std::uint32_t kStepPauseMs = 10;
    // The pause before an update command, which follows right after a register write.
    static constexpr std::uint32_t kUpdateCommandDelayMs = 100;

    os::Os& os_;
    IoDriver& io_;
    const EcSettings& settings_;
};

}  // namespace kelvra
