/*
 * Routes each port access to the device attached to that port, or to a stored plain byte when
 * there is none, and logs it with the time from now_. Attaching a port again replaces its device.
 * Devices are held as bare pointers, so one must be detached before it is destroyed.
 */
#include "os/sim/machine/virtual_io_space.h"

namespace kelvra::sim {

void VirtualIoSpace::Attach(std::uint32_t port, IPortDevice& device) {
    devices_[port] = &device;
}

void VirtualIoSpace::Detach(IPortDevice& device) {
    // One device may hold several ports, so every entry pointing to it goes.
    std::erase_if(devices_, [&](const auto& entry) { return entry.second == &device; });
}

std::uint8_t VirtualIoSpace::In(std::uint32_t port) {
    auto it = devices_.find(port);
    const std::uint8_t value = it != devices_.end() ? it->second->ReadPort(port) : Byte(port);
    log_.push_back(PortAccess{now_(), false, port, value});
    return value;
}

void VirtualIoSpace::Out(std::uint32_t port, std::uint8_t value) {
    log_.push_back(PortAccess{now_(), true, port, value});
    auto it = devices_.find(port);
    if (it != devices_.end()) {
        it->second->WritePort(port, value);
    } else {
        bytes_[port] = value;
    }
}

std::uint8_t VirtualIoSpace::Byte(std::uint32_t port) const {
    auto it = bytes_.find(port);
    return it == bytes_.end() ? 0xFF : it->second;
}

std::vector<PortAccess> VirtualIoSpace::TakeLog() {
    // With five accesses logged and three already taken, this copies the last two; the log itself
    // stays whole.
    std::vector<PortAccess> recent(log_.begin() + static_cast<std::ptrdiff_t>(taken_), log_.end());
    taken_ = log_.size();
    return recent;
}

std::uint8_t VirtualPhysicalMemory::Byte(std::uint64_t address) const {
    auto it = bytes_.find(address);
    return it == bytes_.end() ? 0xFF : it->second;
}

}  // namespace kelvra::sim
