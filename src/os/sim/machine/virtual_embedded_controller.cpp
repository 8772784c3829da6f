#include "os/sim/machine/virtual_embedded_controller.h"

namespace kelvra::sim {

namespace {
// What the data port gives when the controller has nothing to hand out.
constexpr std::uint8_t kNoData = 0xFF;
}  // namespace

VirtualEmbeddedController::VirtualEmbeddedController(VirtualIoSpace& ioSpace,
                                                     std::function<std::uint64_t()> now,
                                                     std::function<std::uint64_t()> nowUs)
    : ioSpace_(ioSpace), now_(std::move(now)), nowUs_(std::move(nowUs)) {}

VirtualEmbeddedController::~VirtualEmbeddedController() {
    ioSpace_.Detach(*this);
}

void VirtualEmbeddedController::Install(const EcFirmware& firmware) {
    ioSpace_.Detach(*this);
    firmware_ = firmware;
    ioSpace_.Attach(firmware.commandPort, *this);
    ioSpace_.Attach(firmware.dataPort, *this);
    step_ = Step::kIdle;
    busyUntilUs_ = 0;
}

std::uint8_t VirtualEmbeddedController::Status() {
    if (Busy())
        return kStatusInputBufferFull;
    return step_ == Step::kReadData ? kStatusOutputBufferFull : 0;
}

// The I/O space calls in only on the ports of an installed firmware.
std::uint8_t VirtualEmbeddedController::ReadPort(std::uint32_t port) {
    if (port != firmware_->dataPort)
        return Status();
    if (step_ != Step::kReadData || Busy())
        return kNoData;
    step_ = Step::kIdle;
    return registers_[index_];
}

void VirtualEmbeddedController::WritePort(std::uint32_t port, std::uint8_t value) {
    // The input buffer still holds the previous byte: this one is lost.
    if (Busy())
        return;
    busyUntilUs_ = NowUs() + busyUs_;
    if (port == firmware_->commandPort) {
        WriteCommand(value);
    } else {
        WriteData(value);
    }
}

void VirtualEmbeddedController::WriteCommand(std::uint8_t command) {
    // A new command abandons any sequence still open.
    if (command == firmware_->readCommand) {
        step_ = Step::kReadIndex;
    } else if (command == firmware_->writeCommand) {
        step_ = Step::kWriteIndex;
    } else {
        step_ = Step::kIdle;
        updateCommands_.push_back(EcUpdateCommand{now_(), command});
    }
}

void VirtualEmbeddedController::WriteData(std::uint8_t value) {
    switch (step_) {
        case Step::kReadIndex:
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
