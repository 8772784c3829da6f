#pragma once
// src/os/sim/machine: the virtual panel itself, with the parts the boundary's services drive.
//
// The virtual Windows panel: one machine with its clock, sessions, processes, disks, firmware
// and devices. Every service is a member here; a process sees them through its os::Os. A new
// machine is bare (no processor description, display, controller firmware or driver);
// shipped_panel.h sets it up as panels are shipped.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/sim/boundary/sim_com.h"
#include "os/sim/boundary/sim_desktop_services.h"
#include "os/sim/boundary/sim_graphics.h"
#include "os/sim/boundary/sim_keyboard.h"
#include "os/sim/boundary/sim_low_memory.h"
#include "os/sim/boundary/sim_message_queues.h"
#include "os/sim/boundary/sim_notifications.h"
#include "os/sim/boundary/sim_process.h"
#include "os/sim/boundary/sim_profile.h"
#include "os/sim/boundary/sim_sync.h"
#include "os/sim/boundary/sim_window_station.h"
#include "os/sim/boundary/sim_windows.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/process_delivery.h"
#include "os/sim/machine/tsan_edges.h"
#include "os/sim/machine/virtual_acpi_ec_user.h"
#include "os/sim/machine/virtual_audio_endpoint.h"
#include "os/sim/machine/virtual_desktop.h"
#include "os/sim/machine/virtual_displays.h"
#include "os/sim/machine/virtual_driver_devices.h"
#include "os/sim/machine/virtual_ec_lock_holder.h"
#include "os/sim/machine/virtual_embedded_controller.h"
#include "os/sim/machine/virtual_file_system.h"
#include "os/sim/machine/virtual_io_space.h"
#include "os/sim/machine/virtual_mutex_namespace.h"
#include "os/sim/machine/virtual_registry.h"
#include "os/sim/machine/virtual_scheduler.h"
#include "os/sim/machine/virtual_service_manager.h"
#include "os/sim/machine/virtual_sessions.h"
#include "os/sim/machine/virtual_wmi_service.h"

namespace kelvra::sim {

// Where a platform delivery's thread stands in COM.
enum class DeliveryApartment {
    kNone,
    // A callback thread of COM's own: it runs inside the multithreaded apartment.
    kMultithreaded,
};

struct MachineOptions {
    bool realtime = false;
    // What the version query reports: an application without compatibility entries on a current
    // Windows is told 6.2.
    os::VersionInfo version{os::kVerPlatformWin32Nt, 6, 2, 9200};
    std::uint32_t activeConsoleSession = 1;
    // A bare machine runs 32-bit Windows; the shipped panel (shipped_panel.h) 64-bit Windows.
    bool is64BitWindows = false;
    // Explores thread orders from this seed (virtual_scheduler.h); none: the fixed order.
    std::optional<std::uint64_t> scheduleSeed;
};

class VirtualMachine {
  public:
    // How long the monitor takes to switch after a request.
    static constexpr std::uint32_t kMonitorSwitchDelayMs = 50;

    // The constructing thread becomes a simulation thread (the one that drives the machine).
    explicit VirtualMachine(MachineOptions options = {});
    // Ends every process and waits for all their threads.
    ~VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    MachineOptions& options() { return options_; }
    VirtualScheduler& scheduler() { return scheduler_; }
    FaultInjector& faults() { return faults_; }
    VirtualFileSystem& files() { return files_; }
    SimDebugOutput& debugOutput() { return debug_; }
    SimUserInterface& userInterface() { return ui_; }
    SimMessageQueues& messages() { return messages_; }
    SimRuntime& runtime() { return runtime_; }
    VirtualDesktop& desktop() { return desktop_; }
    SimKeyboard& keyboard() { return keyboard_; }
    SimNotifications& notifications() { return notifications_; }
    SimGraphics& graphics() { return graphics_; }
    SimLowMemory& lowMemory() { return lowMemory_; }
    VirtualIoSpace& ioSpace() { return ioSpace_; }
    VirtualEmbeddedController& embeddedController() { return embeddedController_; }
    VirtualPhysicalMemory& physicalMemory() { return physicalMemory_; }
    VirtualAcpiEcUser& acpiEcUser() { return acpiEcUser_; }
    VirtualEcLockHolder& ecLockHolder() { return ecLockHolder_; }
    VirtualServiceManager& serviceManager() { return serviceManager_; }
    VirtualDriverDevices& driverDevices() { return driverDevices_; }
    VirtualRegistry& registry() { return registry_; }
    VirtualDisplays& displays() { return displays_; }
    VirtualSessions& sessions() { return sessions_; }
    SimCom& com() { return com_; }
    ProcessDelivery& delivery() { return delivery_; }
    VirtualWmiService& wmiService() { return wmiService_; }
    VirtualAudioEndpoint& audioEndpoint() { return audioEndpoint_; }

    // Starts a process whose main thread runs `entry`; its result is the process's exit code.
    // The process ends when `entry` returns: its other threads end, its handles close.
    SimProcess& StartProcess(ProcessSpec spec, std::function<std::uint32_t(os::Os&)> entry);
    // Ends a process as TerminateProcess does: its threads stop where they wait.
    void TerminateProcess(SimProcess& process, std::uint32_t exitCode);
    const std::vector<std::unique_ptr<SimProcess>>& processes() const { return processes_; }
    SimProcess* FindProcess(std::uint32_t processId);

    // Calls into a process from a platform service (a WMI event, an audio change callback), as
    // Windows calls a program back on a thread of its own: `delivery` runs on a new simulation
    // thread of the process, which the scheduler runs like every other, so virtual time stays
    // exact. A process that has ended receives nothing: a delivery to it is dropped (no value),
    // and a delivery that has not started when the process ends never starts. A delivery
    // already running when its process ends stops where it next waits, as every thread of
    // the process does. Returns the thread's id.
    std::optional<std::uint32_t> DeliverToProcess(
        std::uint32_t processId, std::string name, std::function<void()> delivery,
        DeliveryApartment apartment = DeliveryApartment::kNone);
    // WM_SYSCOMMAND with SC_MONITORPOWER was broadcast: Windows switches the monitor a moment
    // later (lParam -1 on; 1, low power, and 2 off).
    void RequestMonitorPower(std::intptr_t lParam);

    // Lets virtual time pass; the other threads run meanwhile.
    void Sleep(std::uint32_t milliseconds) { clock_.Sleep(milliseconds); }
    // Returns once no thread can run without the clock moving on.
    void RunUntilIdle() { scheduler_.WaitIdle(); }

    // The named mutexes shared by every process ("Local\" names per session).
    VirtualMutexNamespace& mutexes() { return mutexes_; }
    os::MutexResult OpenOrCreateMutex(std::uint32_t sessionId, std::wstring_view name) {
        return mutexes_.OpenOrCreate(sessionId, name);
    }
    void CloseMutexHandle(os::Handle handle) { mutexes_.Close(handle); }

  private:
    friend class SimProcess;

    // Ends every thread of an ended process, and the work still waiting for them.
    void EndThreadsOf(const SimProcess& process);

    // Under ThreadSanitizer the thread that drives the machine looks at the panel from outside,
    // as a debugger does (tsan_edges.h): from before the first member is built until after the
    // last is gone.
    struct HiddenDriver {
        HiddenDriver() { tsan::HideAccesses(); }
        ~HiddenDriver() { tsan::ShowAccesses(); }
        HiddenDriver(const HiddenDriver&) = delete;
        HiddenDriver& operator=(const HiddenDriver&) = delete;
    } hiddenDriver_;
    MachineOptions options_;
    VirtualScheduler scheduler_;
    FaultInjector faults_;
    VirtualFileSystem files_;
    SimClock clock_{scheduler_};
    VirtualMutexNamespace mutexes_{scheduler_};
    SimMessageQueues messages_{scheduler_, faults_};
    SimDebugOutput debug_;
    SimUserInterface ui_;
    SimRuntime runtime_{scheduler_, faults_};
    SimProfile profile_{files_, faults_};
    SimFileSearch fileSearch_{files_, faults_};
    SimLowMemory lowMemory_;
    VirtualIoSpace ioSpace_{[this] { return scheduler_.NowMs(); }};
    VirtualEmbeddedController embeddedController_{ioSpace_, [this] { return scheduler_.NowMs(); },
                                                  [this] { return scheduler_.NowUs(); }};
    VirtualAcpiEcUser acpiEcUser_{scheduler_, ioSpace_, embeddedController_, mutexes_};
    VirtualEcLockHolder ecLockHolder_{scheduler_, mutexes_};
    VirtualPhysicalMemory physicalMemory_;
    VirtualServiceManager serviceManager_{*this};
    VirtualDriverDevices driverDevices_{*this};
    VirtualRegistry registry_{*this};
    VirtualDisplays displays_{*this};
    VirtualSessions sessions_{[this] { return scheduler_.NowMs(); }};
    VirtualDesktop desktop_{*this};
    SimCom com_{scheduler_, faults_};
    ProcessDelivery delivery_{
        scheduler_,
        [this](std::uint32_t processId, std::string name, std::function<void()> work) {
            return DeliverToProcess(processId, std::move(name), std::move(work),
                                    DeliveryApartment::kMultithreaded);
        },
        [this](std::uint32_t processId) {
            const SimProcess* process = FindProcess(processId);
            return process != nullptr && process->running();
        }};
    VirtualWmiService wmiService_{scheduler_, faults_, delivery_};
    VirtualAudioEndpoint audioEndpoint_{faults_, delivery_, com_};
    SimKeyboard keyboard_;
    // Volume key presses the shell has still to take (up: true).
    std::deque<bool> shellVolumeKeys_;
    SimWindowStation windowStation_{faults_};
    SimNotifications notifications_{faults_};
    SimGraphics graphics_{*this};

    std::vector<std::unique_ptr<SimProcess>> processes_;
    std::uint32_t nextProcessId_ = 1000;
};

}  // namespace kelvra::sim
