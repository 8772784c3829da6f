#pragma once
// A test hook for the platform services until the controller uses them: a thread of an instance
// that has joined COM, owns a window that reports the private messages it receives as answers,
// and runs the probe commands one at a time, as the controller's thread will run the real
// calls. It keeps the WMI listeners started through it and one audio volume object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvra-sim/output_writer.h"
#include "os/sim/machine/virtual_machine.h"
#include "platform/audio_volume_notify.h"
#include "platform/event_sink.h"

namespace kelvra::simrun {

class InstanceProbe {
  public:
    // Starts the probe thread in the instance and waits until its window exists.
    InstanceProbe(sim::VirtualMachine& machine, sim::SimProcess& instance, OutputWriter& output);
    // Gives back the probe's references; the threads of the instance end with it.
    ~InstanceProbe();
    InstanceProbe(const InstanceProbe&) = delete;
    InstanceProbe& operator=(const InstanceProbe&) = delete;

    // Runs `work` on the probe thread and returns once it is done (or the instance has ended)
    // and every thread waits. Throws ScriptError when the instance has ended.
    void Run(const std::function<void(os::Os&)>& work);

    // The listener sinks, numbered from 1 in the order they were made.
    EventSink* Listener(std::uint32_t number) const;
    // A new sink; its events are reported as "= probe listener N: event CLASS".
    std::uint32_t AddListener();
    EventSinkCallback ReportingCallback(std::uint32_t number);
    os::WindowHandle window() const { return window_; }
    // Made on first use, on the probe thread.
    AudioVolumeNotify& Audio(os::Os& os);

  private:
    std::intptr_t OnWindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam);

    sim::VirtualMachine& machine_;
    sim::SimProcess& instance_;
    OutputWriter& output_;
    std::uint32_t threadId_ = 0;
    os::WindowHandle window_ = 0;
    std::function<void(os::Os&)> work_;
    bool workDone_ = false;
    std::vector<EventSink*> listeners_;
    std::unique_ptr<AudioVolumeNotify> audio_;
};

}  // namespace kelvra::simrun
