#pragma once
// A virtual panel as shipped with Kelvra running on it, without the test framework (the soak
// benchmark drives it too): the caller drives the firmware, the Windows side and the desktop from
// the machine's thread, and looks at what the instances did.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/kelvra_process.h"
#include "controller/kelvra_dlg.h"
#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::test {

inline const std::wstring kKelvraDirectory = L"C:\\Program Files\\Kelvra\\";
// Settings of a panel with more than one instance at the EC: every EC transaction also holds
// the mutex the EC users on Windows share, or the instances' port accesses interleave and their
// reads go wrong. It is the default; the tests that need it say so.
inline constexpr std::string_view kSharedEcSettings = "[EC]\r\nSharedLock=1\r\n";

class KelvraPanel {
  public:
    explicit KelvraPanel(sim::MachineOptions options) : machine(std::move(options)) {
        sim::SetUpAsShipped(machine, kKelvraDirectory);
    }

    // Starts Kelvra.exe with the arguments in the session and runs until every thread waits.
    sim::SimProcess& Start(const std::wstring& arguments = L"/RUN", std::uint32_t session = 1) {
        MainDialog** slot = nullptr;
        {
            const std::lock_guard lock(controllersLock);
            slot = &controllers.emplace_back(nullptr);
        }
        sim::SimProcess& process = machine.StartProcess(
            {kKelvraDirectory + L"Kelvra.exe", arguments, session, false},
            [this, slot](os::Os& os) {
                struct Forget {
                    KelvraPanel& panel;
                    MainDialog** slot;
                    ~Forget() { panel.Publish(slot, nullptr); }
                } forget{*this, slot};
                return RunKelvraProcess(
                    os, [this, slot](MainDialog* dialog) { Publish(slot, dialog); });
            });
        machine.RunUntilIdle();
        return process;
    }
    // Replaces the settings file next to Kelvra.exe.
    void UseSettings(std::string_view text) {
        machine.files().WriteFile(kKelvraDirectory + L"Settings.ini",
                                  std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The main dialog of the Nth started instance (0 first), with its components; null once it
    // has ended.
    MainDialog* ControllerOf(std::size_t instance) {
        const std::lock_guard lock(controllersLock);
        return controllers.at(instance);
    }
    // Runs `work` on a new thread of the instance's process, as the instance's own code would.
    void RunInInstance(sim::SimProcess& instance, std::function<void()> work) {
        machine.scheduler().Spawn("test", instance.id(), std::move(work));
        machine.RunUntilIdle();
    }

    void Publish(MainDialog** slot, MainDialog* dialog) {
        const std::lock_guard lock(controllersLock);
        *slot = dialog;
    }

    void Wait(std::uint32_t milliseconds) {
        machine.Sleep(milliseconds);
        machine.RunUntilIdle();
    }
    // The trace since the last call.
    std::wstring TakeTrace() {
        std::wstring text = machine.debugOutput().captured();
        machine.debugOutput().ClearCaptured();
        return text;
    }
    static std::size_t Count(const std::wstring& text, const std::wstring& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::wstring::npos;
             at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
    // Whether the lines appear in the text in this order (other text may lie between them).
    static bool InOrder(const std::wstring& text, const std::vector<std::wstring>& parts) {
        std::size_t at = 0;
        for (const std::wstring& part : parts) {
            at = text.find(part, at);
            if (at == std::wstring::npos)
                return false;
            at += part.size();
        }
        return true;
    }

    // Each instance sets its slot from its own thread and clears it when it ends, also when the
    // machine ends it: declared first, so that they outlive the machine. The lock orders a
    // dialog's making before the caller's use of it for ThreadSanitizer, which the machine's
    // hand-overs between threads do not.
    std::mutex controllersLock;
    std::deque<MainDialog*> controllers;
    sim::VirtualMachine machine;
};

}  // namespace kelvra::test
