#pragma once
// src/os/sim/boundary: the os:: services a process of the virtual machine runs against.
//
// One process of the virtual machine: its identity, its handles and the Os it runs against.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/sim/boundary/sim_audio.h"
#include "os/sim/boundary/sim_sync.h"
#include "os/sim/boundary/sim_windows.h"
#include "os/sim/boundary/sim_wmi.h"

namespace kelvra::sim {

class VirtualMachine;

struct ProcessSpec {
    std::wstring modulePath;  // the executable, e.g. "C:\Program Files\Kelvra\Kelvra.exe"
    std::wstring arguments;   // what follows the quoted executable path on the command line
    std::uint32_t sessionId = 1;
    bool is64Bit = false;  // most panels run the 32-bit program
};

class SimProcess final : public os::IProcess {
  public:
    SimProcess(VirtualMachine& machine, std::uint32_t id, ProcessSpec spec);
    ~SimProcess() override;

    std::uint32_t id() const { return id_; }
    std::uint32_t sessionId() const { return spec_.sessionId; }
    const std::wstring& commandLine() const { return commandLine_; }
    bool running() const { return running_; }
    std::optional<std::uint32_t> exitCode() const { return exitCode_; }
    os::Os& os() { return os_; }

    // IProcess
    std::uint32_t GetCurrentProcessId() override { return id_; }
    os::Result<std::uint32_t> ProcessIdToSessionId(std::uint32_t processId) override;
    std::uint32_t WTSGetActiveConsoleSessionId() override;
    std::wstring GetCommandLine() override { return commandLine_; }
    std::wstring GetModuleFileName() override;
    os::Result<os::VersionInfo> GetVersionEx() override;
    os::MutexResult CreateMutex(std::wstring_view name, bool initiallyOwned) override;
    void CloseHandle(os::Handle handle) override;
    os::Result<bool> IsWow64Process() override;
    bool Is64BitProcess() override { return spec_.is64Bit; }

  private:
    friend class VirtualMachine;
    void Ended(std::uint32_t exitCode);

    VirtualMachine& machine_;
    const std::uint32_t id_;
    const ProcessSpec spec_;
    const std::wstring commandLine_;
    SimSync sync_;
    SimWindows windows_;
    SimWmi wmi_;
    SimAudio audio_;
    os::Os os_;
    std::vector<os::Handle> mutexHandles_;
    bool running_ = true;
    std::optional<std::uint32_t> exitCode_;
};

}  // namespace kelvra::sim
