#pragma once
// A fully running panel for hours of virtual time, on Windows 7 (so that an OSD press shows the
// OSD): a /RUN and a /PROV instance in each of sessions 1 and 2, random use of the whole panel
// (panel_event_driver.h), and faults at random: EC port failures, failed WMI and audio steps, a
// WMI service that answers and delivers late. Session changes end instances by their run mode;
// an ended instance is started again. The same seed gives the same run.
//
// At every quiet point (each virtual hour) the faults stop, the ended instances start again, the
// firmware reports its brightness and volume once more, and once every thread is idle:
// - the EC and Windows agree under the system's own conversions;
// - no instance that has ended left a thread or a window behind;
// - the listeners and handles held (WMI subscriptions, audio, power and session registrations,
//   driver, service and registry handles, threads) are what the four instances held when they
//   first started: none is left over by an instance that ended;
// - the process's live heap (and its resident memory, for the benchmark) is sampled.
// The panel runs with [EC] SharedLock=1 (the default, written out here): with four instances at
// one EC, their port accesses interleave without it. The test and the benchmark share the soak; it
// reports problems as text rather than failing itself.
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvra_panel.h"
#include "os/message_queue.h"
#include "os/sim/machine/virtual_audio_endpoint.h"
#include "os/sim/machine/virtual_wmi_steps.h"
#include "panel_event_driver.h"

namespace kelvra::test {

// The process's resident memory now and at its highest, from /proc/self/status (kB).
struct ProcessMemory {
    std::uint64_t residentKb = 0;
    std::uint64_t peakResidentKb = 0;
};
inline ProcessMemory ReadProcessMemory() {
    ProcessMemory memory;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1)
                memory.residentKb = kb;
            else if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1)
                memory.peakResidentKb = kb;
        }
        std::fclose(status);
    }
    return memory;
}

// The bytes the process's allocations hold now (kB): in use in every malloc arena plus the
// chunks malloc mapped on their own. Unlike the resident memory, this does not count the free
// space that glibc keeps in the arenas it makes for new threads, which depends on how many
// threads happened to allocate at once rather than on what is still held.
inline std::uint64_t ReadLiveHeapKb() {
    const struct mallinfo2 heap = ::mallinfo2();
    return (heap.uordblks + heap.hblkhd) / 1024;
}

struct SoakReport {
    std::uint64_t events = 0;
    std::uint64_t starts = 0;
    std::uint64_t faults = 0;
    std::uint64_t quietPoints = 0;
    // Live heap and resident memory at each quiet point (kB), the first after the first
    // virtual hour.
    std::vector<std::uint64_t> liveHeapKb;
    std::vector<std::uint64_t> residentKb;
    std::vector<std::string> problems;
};

// What the instances hold from Windows; the same four instances hold the same.
struct Holdings {
    std::size_t wmiSubscriptions = 0;
    std::size_t audioRegistrations = 0;
    std::size_t powerRegistrations = 0;
    std::size_t sessionRegistrations = 0;
    std::size_t driverHandles = 0;
    std::size_t serviceHandles = 0;
    std::size_t registryKeys = 0;
    std::size_t threads = 0;
    std::size_t windows = 0;
    bool operator==(const Holdings&) const = default;
};

// What Windows holds for the processes (threads and windows) and for every process (the rest).
inline Holdings HoldingsOf(sim::VirtualMachine& machine, const std::vector<std::uint32_t>& ids) {
    Holdings held;
    held.wmiSubscriptions = machine.wmiService().ActiveSubscriptionCount();
    held.audioRegistrations = machine.audioEndpoint().registrationCount();
    held.powerRegistrations = machine.notifications().powerRegistrationCount();
    held.sessionRegistrations = machine.notifications().sessionRegistrationCount();
    held.driverHandles = machine.driverDevices().openHandleCount();
    held.serviceHandles = machine.serviceManager().openHandleCount();
    held.registryKeys = machine.registry().openKeyCount();
    for (std::uint32_t id : ids) {
        held.threads += machine.scheduler().LiveThreadCount(id);
        held.windows += machine.desktop().WindowsOf(id).size();
    }
    return held;
}

inline std::string Describe(const Holdings& held) {
    return std::to_string(held.wmiSubscriptions) + " WMI subscriptions, " +
           std::to_string(held.audioRegistrations) + " audio, " +
           std::to_string(held.powerRegistrations) + " power and " +
           std::to_string(held.sessionRegistrations) + " session registrations, " +
           std::to_string(held.driverHandles) + " driver, " + std::to_string(held.serviceHandles) +
           " service and " + std::to_string(held.registryKeys) + " registry handles, " +
           std::to_string(held.threads) + " threads, " + std::to_string(held.windows) + " windows";
}

class PanelSoak {
  public:
    PanelSoak(KelvraPanel& panel, std::uint32_t seed)
        : panel_(panel), machine_(panel.machine), driver_(machine_, seed) {
        machine_.options().version.minorVersion = 1;  // Windows 7
        panel_.UseSettings(kSharedEcSettings);
    }

    SoakReport Run(std::uint64_t virtualHours) {
        StartHelpers();
        for (Instance& instance : instances_)
            StartInstance(instance);
        machine_.RunUntilIdle();
        baseline_ = HoldingsOf(machine_, kelvraProcesses_);
        const std::uint64_t startMs = machine_.scheduler().NowMs();
        for (std::uint64_t hour = 1; hour <= virtualHours; ++hour) {
            RunUntil(startMs + hour * kHourMs);
            QuietPoint(hour);
        }
        return std::move(report_);
    }

    // Broadcasts an OSD press in the session, as kelvra-press does.
    void PressOsd(int button, std::uint32_t session) {
        machine_.messages().Deliver(pressThreads_.at(session),
                                    {0, os::kWmApp, static_cast<std::uintptr_t>(button), 0});
    }

  private:
    static constexpr std::uint64_t kHourMs = 60 * 60 * 1000;
    struct Instance {
        const wchar_t* arguments;
        std::uint32_t session;
        sim::SimProcess* process = nullptr;
    };
    struct StepFault {
        const char* step;
        std::uint32_t error;
    };
    static constexpr StepFault kFaults[] = {
        {"DeviceIoControl", 31},                     // ERROR_GEN_FAILURE
        {sim::wmi_step::kExecMethod, 0x80041001u},   // WBEM_E_FAILED
        {sim::wmi_step::kGetObject, 0x80041001u},    //
        {sim::wmi_step::kExecQuery, 0x80041001u},    //
        {sim::wmi_step::kNext, 0x80041001u},         //
        {sim::wmi_step::kPut, 0x80041001u},          //
        {sim::audio_step::kSetVolume, 0x88890004u},  // AUDCLNT_E_DEVICE_INVALIDATED
        {sim::audio_step::kGetVolume, 0x88890004u},  //
        {sim::audio_step::kRegister, 0x88890004u},   //
    };

    // One process per session that broadcasts the OSD presses posted to its thread.
    void StartHelpers() {
        for (std::uint32_t session : {1u, 2u}) {
            std::uint32_t* thread = &pressThreads_[session];
            machine_.StartProcess({L"C:\\Windows\\System32\\osdpress.exe", L"", session, false},
                                  [this, thread](os::Os& os) {
                                      *thread = machine_.scheduler().CurrentThreadId();
                                      const std::uint32_t message =
                                          os.runtime.RegisterWindowMessage(L"KELVRA_OSDUI");
                                      os::Message press;
                                      while (os.messages.GetMessage(press))
                                          os.windows.BroadcastMessage(message, press.wParam, 0);
                                      return 0u;
                                  });
        }
        machine_.RunUntilIdle();
    }

    void StartInstance(Instance& instance) {
        instance.process = &panel_.Start(instance.arguments, instance.session);
        kelvraProcesses_.push_back(instance.process->id());
        ++report_.starts;
    }

    void RestartEndedInstances() {
        for (Instance& instance : instances_) {
            if (instance.process->running())
                continue;
            // An instance starts without failing steps (a failed start is a case of its own
            // elsewhere), though perhaps with a slow WMI service.
            ClearStepFaults();
            StartInstance(instance);
        }
    }

    void InjectFault() {
        if (driver_.Draw(0, 4) == 0) {
            // A busy WMI service: late answers and late events, for a while.
            const auto delayMs = static_cast<std::uint32_t>(driver_.Draw(0, 3) * 500);
            machine_.wmiService().SetDeliveryDelay(delayMs);
            machine_.wmiService().SetSubscriptionDelay(delayMs);
            machine_.wmiService().SetCancelDelay(delayMs);
        } else {
            const StepFault& fault =
                kFaults[driver_.Draw(0, static_cast<int>(std::size(kFaults)) - 1)];
            machine_.faults().FailNext(fault.step, fault.error,
                                       static_cast<unsigned>(driver_.Draw(1, 3)));
        }
        ++report_.faults;
    }

    void ClearStepFaults() {
        for (const StepFault& fault : kFaults)
            machine_.faults().Clear(fault.step);
    }
    void StopFaults() {
        ClearStepFaults();
        machine_.wmiService().SetDeliveryDelay(0);
        machine_.wmiService().SetSubscriptionDelay(0);
        machine_.wmiService().SetCancelDelay(0);
    }

    void RunUntil(std::uint64_t endMs) {
        while (machine_.scheduler().NowMs() < endMs) {
            RestartEndedInstances();
            if (driver_.Draw(0, 9) == 0)
                InjectFault();
            driver_.OneEventOfTheWholePanel(
                [this](int button, std::uint32_t session) { PressOsd(button, session); });
            ++report_.events;
            panel_.Wait(static_cast<std::uint32_t>(driver_.Draw(0, 4000)));
            machine_.debugOutput().ClearCaptured();
        }
    }

    void QuietPoint(std::uint64_t hour) {
        ++report_.quietPoints;
        StopFaults();
        // An instance still ending (a slow cancel) holds its name a while: its successor would
        // find it and leave.
        panel_.Wait(10'000);
        RestartEndedInstances();
        panel_.Wait(10'000);
        // The firmware reports its levels once more, with the console in each session in turn,
        // so that every instance answers (only the console session's instances act).
        auto& ec = machine_.embeddedController();
        ec.SetRegister(kEcBrightnessIndex, driver_.FirmwareBrightness());
        ec.SetRegister(kEcVolumeIndex, driver_.FirmwareVolume());
        const std::uint32_t console = machine_.options().activeConsoleSession;
        for (std::uint32_t session : {1u, 2u, console}) {
            machine_.options().activeConsoleSession = session;
            driver_.RaiseButton(3);
            panel_.Wait(2000);
            driver_.RaiseButton(4);
            panel_.Wait(2000);
        }
        machine_.debugOutput().ClearCaptured();

        const std::string at = "hour " + std::to_string(hour) + ": ";
        const std::uint8_t ecBrightness = ec.Register(kEcBrightnessIndex);
        const std::uint8_t windowsBrightness = machine_.wmiService().BrightnessOf(0);
        if (BrightnessLevelFromEc(ecBrightness) != windowsBrightness) {
            Problem(at + "EC brightness " + std::to_string(ecBrightness) + ", Windows " +
                    std::to_string(windowsBrightness));
        }
        const int ecVolume = ec.Register(kEcVolumeIndex);
        const double windowsVolume = machine_.audioEndpoint().volume() * 255.0;
        if (std::abs(ecVolume - windowsVolume) > 1.0) {
            Problem(at + "EC volume " + std::to_string(ecVolume) + ", Windows volume x 255 " +
                    std::to_string(windowsVolume));
        }
        for (std::uint32_t id : kelvraProcesses_) {
            const sim::SimProcess* process = machine_.FindProcess(id);
            if (process == nullptr || process->running())
                continue;
            if (machine_.scheduler().LiveThreadCount(id) != 0)
                Problem(at + "ended instance " + std::to_string(id) + " left threads");
            if (!machine_.desktop().WindowsOf(id).empty())
                Problem(at + "ended instance " + std::to_string(id) + " left windows");
        }
        const Holdings now = HoldingsOf(machine_, kelvraProcesses_);
        if (!(now == baseline_))
            Problem(at + "held " + Describe(now) + ", at the start " + Describe(baseline_));
        // The machine's own logs of every port access and driver request are not the panel's
        // memory: a day of them would be tens of MB.
        machine_.ioSpace().ClearLog();
        machine_.driverDevices().ClearLogs();
        report_.liveHeapKb.push_back(ReadLiveHeapKb());
        report_.residentKb.push_back(ReadProcessMemory().residentKb);
    }

    void Problem(std::string text) {
        // A fault that repeats at every quiet point is told a few times, not a day long.
        if (report_.problems.size() < 20)
            report_.problems.push_back(std::move(text));
    }

    KelvraPanel& panel_;
    sim::VirtualMachine& machine_;
    PanelEventDriver driver_;
    Instance instances_[4] = {{L"/RUN", 1}, {L"/PROV", 1}, {L"/RUN", 2}, {L"/PROV", 2}};
    std::map<std::uint32_t, std::uint32_t> pressThreads_;
    std::vector<std::uint32_t> kelvraProcesses_;
    Holdings baseline_;
    SoakReport report_;
};

}  // namespace kelvra::test
