/*
 * Emulates an embedded controller behind a command port and a data port as a small state machine.
 * A command byte picks a read or a write sequence, and the data bytes that follow supply the index
 * and then the value. To read, write kReadCommand, write the index to the data port, then read
 * that port once. Other commands are logged with their time.
 */
#include "os/sim/virtual_embedded_controller.h"

namespace kelvra::sim {

namespace {
// What the data port gives when the controller has nothing to hand out.
constexpr std::uint8_t kNoData = 0xFF;
// The status register: both buffers empty, the controller is always ready.
constexpr std::uint8_t kStatusReady = 0x00;
}  // namespace

VirtualEmbeddedController::VirtualEmbeddedController(VirtualIoSpace& ioSpace,
                                                     std::function<std::uint64_t()> now,
                                                     std::uint32_t commandPort,
                                                     std::uint32_t dataPort)
    : ioSpace_(ioSpace), now_(std::move(now)), commandPort_(commandPort), dataPort_(dataPort) {
    // The I/O space is handed this object itself, so it must outlive the controller, whose
    // destructor detaches from it.
    ioSpace_.Attach(commandPort_, *this);
    ioSpace_.Attach(dataPort_, *this);
}

VirtualEmbeddedController::~VirtualEmbeddedController() {
    ioSpace_.Detach(*this);
}

void VirtualEmbeddedController::MoveTo(std::uint32_t commandPort, std::uint32_t dataPort) {
    // Detached before the new ports are attached, so the old ones stop reaching this object.
    // Register contents survive the move, but a half-finished sequence is dropped.
    ioSpace_.Detach(*this);
    commandPort_ = commandPort;
    dataPort_ = dataPort;
    ioSpace_.Attach(commandPort_, *this);
    ioSpace_.Attach(dataPort_, *this);
    step_ = Step::kIdle;
}

std::uint8_t VirtualEmbeddedController::ReadPort(std::uint32_t port) {
    if (port != dataPort_)
        return kStatusReady;
    if (step_ != Step::kReadData)
        return kNoData;
    // Each read command yields one byte; a second read without a new command gives kNoData.
    step_ = Step::kIdle;
    return registers_[index_];
}

void VirtualEmbeddedController::WritePort(std::uint32_t port, std::uint8_t value) {
    if (port == commandPort_) {
        WriteCommand(value);
    } else {
        WriteData(value);
    }
}

void VirtualEmbeddedController::WriteCommand(std::uint8_t command) {
    // A new command abandons any sequence still open.
    switch (command) {
        case kReadCommand:
            step_ = Step::kReadIndex;
            break;
        case kWriteCommand:
            step_ = Step::kWriteIndex;
            break;
        default:
            step_ = Step::kIdle;
            // These commands take no data phase, so a data byte sent next is ignored.
            updateCommands_.push_back(EcUpdateCommand{now_(), command});
    }
}

void VirtualEmbeddedController::WriteData(std::uint8_t value) {
    switch (step_) {
        case Step::kReadIndex:
            // Only the index is stored here; the register is looked up when the data port is read.
            index_ = value;
            step_ = Step::kReadData;
            break;
        case Step::kWriteIndex:
            index_ = value;
            step_ = Step::kWriteValue;
            break;
        case Step::kWriteValue:
            registers_[index_] = value;
            step_ = Step::kIdle;
            break;
        case Step::kIdle:
        case Step::kReadData:
            // A data byte nobody asked for: the firmware ignores it.
            step_ = Step::kIdle;
            break;
    }
}

}  // namespace kelvra::sim
