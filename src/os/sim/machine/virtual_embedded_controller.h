#pragma once
// The panel's embedded controller as the processor sees it: a command port and a data port on
// the I/O space, and behind them the firmware's 256 registers. A register is read by writing the
// read command to the command port and the index to the data port, then reading the data port;
// it is written with the write command, the index and the value. Any other byte written to the
// command port is an update command for the firmware and is kept with its virtual time.
//
// A read of the command port gives the status register: bit 1 (input buffer full) while the
// controller is still taking up the last byte written, bit 0 (output buffer full) once the byte a
// read asked for waits on the data port. Taking up a byte lasts the busy time (none unless set);
// a byte written meanwhile is lost, and the data port gives 0xFF until the byte is ready.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "os/sim/machine/virtual_io_space.h"

namespace kelvra::sim {

struct EcUpdateCommand {
    std::uint64_t timeMs = 0;
    std::uint8_t command = 0;
};

// What a board's controller firmware is built for: the port pair it sits on and the command bytes
// that start a register read and a register write.
struct EcFirmware {
    std::uint32_t commandPort = 0;
    std::uint32_t dataPort = 0;
    std::uint8_t readCommand = 0;
    std::uint8_t writeCommand = 0;
};

class VirtualEmbeddedController final : public IPortDevice {
  public:
    static constexpr std::uint8_t kStatusOutputBufferFull = 0x01;
    static constexpr std::uint8_t kStatusInputBufferFull = 0x02;

    // The controller stays off the I/O space until its firmware is installed. `now` gives the
    // time in ms, `nowUs` in microseconds (the busy time's clock; `now` times 1000 when absent).
    VirtualEmbeddedController(VirtualIoSpace& ioSpace, std::function<std::uint64_t()> now,
                              std::function<std::uint64_t()> nowUs = {});
    ~VirtualEmbeddedController() override;
    VirtualEmbeddedController(const VirtualEmbeddedController&) = delete;
    VirtualEmbeddedController& operator=(const VirtualEmbeddedController&) = delete;

    // Puts the controller on the firmware's ports, leaving earlier ones plain, and makes it
    // answer the firmware's commands; a sequence still open is dropped. The registers stay.
    void Install(const EcFirmware& firmware);
    const std::optional<EcFirmware>& firmware() const { return firmware_; }

    // The firmware's side of the registers (a button stores its wanted level here).
    std::uint8_t Register(std::uint8_t index) const { return registers_[index]; }
    void SetRegister(std::uint8_t index, std::uint8_t value) { registers_[index] = value; }

    const std::vector<EcUpdateCommand>& updateCommands() const { return updateCommands_; }

    // How long the controller takes up each byte written to it.
    void SetBusyMicroseconds(std::uint64_t busyUs) { busyUs_ = busyUs; }
    std::uint64_t busyMicroseconds() const { return busyUs_; }
    std::uint8_t Status();

    // IPortDevice
    std::uint8_t ReadPort(std::uint32_t port) override;
    void WritePort(std::uint32_t port, std::uint8_t value) override;

  private:
    // Where the controller stands in a command sequence.
    enum class Step { kIdle, kReadIndex, kReadData, kWriteIndex, kWriteValue };

    void WriteCommand(std::uint8_t command);
    void WriteData(std::uint8_t value);

    VirtualIoSpace& ioSpace_;
    std::uint64_t NowUs() const { return nowUs_ ? nowUs_() : now_() * 1000; }
    bool Busy() const { return NowUs() < busyUntilUs_; }

    std::function<std::uint64_t()> now_;
    std::function<std::uint64_t()> nowUs_;
    std::uint64_t busyUs_ = 0;
    std::uint64_t busyUntilUs_ = 0;
    std::optional<EcFirmware> firmware_;
    std::array<std::uint8_t, 256> registers_{};
    Step step_ = Step::kIdle;
    std::uint8_t index_ = 0;
    std::vector<EcUpdateCommand> updateCommands_;
};

}  // namespace kelvra::sim
