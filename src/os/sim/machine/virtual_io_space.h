#pragma once
// The processor's I/O ports as the virtual machine's devices see them. A port that no device
// claims holds a plain byte (0xFF until written), which is how GPIO level bytes are set up.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kelvra::sim {

class IPortDevice {
  public:
    virtual ~IPortDevice() = default;
    virtual std::uint8_t ReadPort(std::uint32_t port) = 0;
    virtual void WritePort(std::uint32_t port, std::uint8_t value) = 0;
};

struct PortAccess {
    std::uint64_t timeMs = 0;
    bool isWrite = false;
    std::uint32_t port = 0;
    std::uint8_t value = 0;
};

class VirtualIoSpace {
  public:
    explicit VirtualIoSpace(std::function<std::uint64_t()> now) : now_(std::move(now)) {}

    // Claims a single port for a device (the EC claims its command and data ports).
    void Attach(std::uint32_t port, IPortDevice& device);
    void Detach(IPortDevice& device);

    // A processor IN or OUT instruction, logged with its virtual time.
    std::uint8_t In(std::uint32_t port);
    void Out(std::uint32_t port, std::uint8_t value);

    // The plain byte of an unclaimed port, set and read from the machine's side (not logged).
    void SetByte(std::uint32_t port, std::uint8_t value) { bytes_[port] = value; }
    std::uint8_t Byte(std::uint32_t port) const;

    const std::vector<PortAccess>& log() const { return log_; }
    // The accesses since the last call.
    std::vector<PortAccess> TakeLog();
    // Forgets every access so far (a long run keeps its log short).
    void ClearLog() {
        log_.clear();
        taken_ = 0;
    }

  private:
    std::function<std::uint64_t()> now_;
    std::map<std::uint32_t, IPortDevice*> devices_;
    std::map<std::uint32_t, std::uint8_t> bytes_;
    std::vector<PortAccess> log_;
    std::size_t taken_ = 0;
};

// Physical memory as the memory-map driver reads it: sparse bytes, 0xFF where nothing was set.
class VirtualPhysicalMemory {
  public:
    void SetByte(std::uint64_t address, std::uint8_t value) { bytes_[address] = value; }
    std::uint8_t Byte(std::uint64_t address) const;

  private:
    std::map<std::uint64_t, std::uint8_t> bytes_;
};

}  // namespace kelvra::sim
