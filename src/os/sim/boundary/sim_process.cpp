/*
 * Gives one process of the virtual machine its identity, command line and handles, and answers its
 * process calls from its own spec and the options of the machine. The constructor assembles the Os
 * from services the whole machine shares and from the sync, windows, WMI and audio objects of this
 * process. Mutexes live in the machine; the process remembers the handles it opened so that Ended
 * can close those still open.
 */
#include "os/sim/boundary/sim_process.h"

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {

namespace {
constexpr std::size_t kModulePathBuffer = 260;

// Windows builds the command line of a started program as its quoted path, a space and the
// arguments.
std::wstring BuildCommandLine(const ProcessSpec& spec) {
    // The path C:\a.exe with the arguments -x gives "C:\a.exe" -x; without arguments not even a
    // space follows the closing quote.
    std::wstring line = L"\"" + spec.modulePath + L"\"";
    if (!spec.arguments.empty())
        line += L" " + spec.arguments;
    return line;
}
}  // namespace

// Members are built in the order of the header, so the command line reads spec_ after the move,
// and os_ follows the services it is given. The notifications object is passed twice because it is
// both the IPower and the ISessionNotifications.
SimProcess::SimProcess(VirtualMachine& machine, std::uint32_t id, ProcessSpec spec)
    : machine_(machine),
      id_(id),
      spec_(std::move(spec)),
      commandLine_(BuildCommandLine(spec_)),
      sync_(machine.scheduler_, machine.faults_, machine.mutexes_, id, spec_.sessionId),
      windows_(machine, id, spec_.sessionId),
      wmi_(machine.wmiService_, machine.runtime_, machine.faults_, id),
      audio_(machine.audioEndpoint_, machine.runtime_, machine.faults_, id),
      os_{machine.clock_,
          sync_,
          machine.messages_,
          windows_,
          *this,
          machine.runtime_,
          machine.ui_,
          machine.profile_,
          machine.debug_,
          machine.serviceManager_,
          machine.fileSearch_,
          machine.driverDevices_,
          machine.lowMemory_,
          machine.registry_,
          machine.displays_,
          machine.com_,
          wmi_,
          audio_,
          machine.keyboard_,
          machine.notifications_,
          machine.notifications_,
          machine.windowStation_,
          machine.graphics_} {}

SimProcess::~SimProcess() = default;

os::Result<std::uint32_t> SimProcess::ProcessIdToSessionId(std::uint32_t processId) {
    if (auto error = machine_.faults_.Take("ProcessIdToSessionId"))
        return {0xFFFFFFFF, *error};
    if (const SimProcess* process = machine_.FindProcess(processId))
        return {process->sessionId(), os::error::kSuccess};
    return {0xFFFFFFFF, os::error::kInvalidParameter};
}

std::uint32_t SimProcess::WTSGetActiveConsoleSessionId() {
    return machine_.options_.activeConsoleSession;
}

std::wstring SimProcess::GetModuleFileName() {
    // The call fills a 260-character buffer and always terminates it.
    return spec_.modulePath.substr(0, kModulePathBuffer - 1);
}

os::Result<os::VersionInfo> SimProcess::GetVersionEx() {
    if (auto error = machine_.faults_.Take("GetVersionExW"))
        return {{}, *error};
    return {machine_.options_.version, os::error::kSuccess};
}

os::MutexResult SimProcess::CreateMutex(std::wstring_view name, bool) {
    if (auto error = machine_.faults_.Take("CreateMutexW"))
        return {0, *error};
    os::MutexResult result = machine_.OpenOrCreateMutex(spec_.sessionId, name);
    // Remembered until CloseHandle or Ended gives it back; handle 0 means there is nothing to
    // close.
    if (result.handle != 0)
        mutexHandles_.push_back(result.handle);
    return result;
}

void SimProcess::CloseHandle(os::Handle handle) {
    // Forgotten here so that Ended does not close the same handle again.
    std::erase(mutexHandles_, handle);
    machine_.CloseMutexHandle(handle);
}

os::Result<bool> SimProcess::IsWow64Process() {
    if (auto error = machine_.faults_.Take("IsWow64Process"))
        return {false, *error};
    return {machine_.options_.is64BitWindows && !spec_.is64Bit, os::error::kSuccess};
}

void SimProcess::Ended(std::uint32_t exitCode) {
    // Only the first end counts: a later call neither changes the exit code nor closes handles.
    if (!running_)
        return;
    running_ = false;
    exitCode_ = exitCode;
    for (os::Handle handle : mutexHandles_)
        machine_.CloseMutexHandle(handle);
    mutexHandles_.clear();
}

}  // namespace kelvra::sim
