#pragma once
// The panel's embedded controller as the processor sees it: a command port and a data port on
// the I/O space, and behind them the firmware's 256 registers. A register is read by writing the
// read command to the command port and the index to the data port, then reading the data port;
// it is written with the write command, the index and the value. Any other byte written to the
// command port is an update command for the firmware and is kept with its virtual time.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "os/sim/virtual_io_space.h"

namespace kelvra::sim {

struct EcUpdateCommand {
    std::uint64_t timeMs = 0;
    std::uint8_t command = 0;
};

class VirtualEmbeddedController final : public IPortDevice {
  public:
    static constexpr std::uint8_t kReadCommand = 0x80;
    static constexpr std::uint8_t kWriteCommand = 0x81;
    static constexpr std::uint32_t kDefaultCommandPort = 0x66;
    static constexpr std::uint32_t kDefaultDataPort = 0x62;

    VirtualEmbeddedController(VirtualIoSpace& ioSpace, std::function<std::uint64_t()> now,
                              std::uint32_t commandPort = kDefaultCommandPort,
                              std::uint32_t dataPort = kDefaultDataPort);
    ~VirtualEmbeddedController() override;
    VirtualEmbeddedController(const VirtualEmbeddedController&) = delete;
    VirtualEmbeddedController& operator=(const VirtualEmbeddedController&) = delete;

    // Moves the controller to another port pair (a board strapped differently).
    void MoveTo(std::uint32_t commandPort, std::uint32_t dataPort);
    std::uint32_t commandPort() const { return commandPort_; }
    std::uint32_t dataPort() const { return dataPort_; }

    // The firmware's side of the registers (a button stores its wanted level here).
    std::uint8_t Register(std::uint8_t index) const { return registers_[index]; }
    void SetRegister(std::uint8_t index, std::uint8_t value) { registers_[index] = value; }

    const std::vector<EcUpdateCommand>& updateCommands() const { return updateCommands_; }

    // IPortDevice
    std::uint8_t ReadPort(std::uint32_t port) override;
    void WritePort(std::uint32_t port, std::uint8_t value) override;

  private:
    // Where the controller stands in a command sequence.
    enum class Step { kIdle, kReadIndex, kReadData, kWriteIndex, kWriteValue };

    void WriteCommand(std::uint8_t command);
    void WriteData(std::uint8_t value);

    VirtualIoSpace& ioSpace_;
    std::function<std::uint64_t()> now_;
    std::uint32_t commandPort_;
    std::uint32_t dataPort_;
    std::array<std::uint8_t, 256> registers_{};
    Step step_ = Step::kIdle;
    std::uint8_t index_ = 0;
    std::vector<EcUpdateCommand> updateCommands_;
};

}  // namespace kelvra::sim
