/*
 * Passes work from the scenario to a thread inside a simulated instance and reports what its
 * window and listeners receive. The constructor starts that thread and leaves it in a message
 * loop. Run stores one job in work_, clears workDone_ and posts a message; the loop takes the job,
 * runs it and sets the flag Run is blocked on. Notifications reach OnWindowMessage, which finds
 * their sender by comparing lParam with the pointers in listeners_ and audio_.
 */
#include "kelvra-sim/instance_probe.h"

#include "base/utf8.h"
#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

namespace {
// Tells the probe thread that work is waiting (a thread message, no window).
constexpr std::uint32_t kRunWork = os::kWmApp + 0x3F0;
}  // namespace

InstanceProbe::InstanceProbe(sim::VirtualMachine& machine, sim::SimProcess& instance,
                             OutputWriter& output)
    : machine_(machine), instance_(instance), output_(output) {
    if (!instance.running())
        throw ScriptError("the current instance has ended");
    // The thread writes this local by reference, so the constructor must not return before it is
    // set or the instance has ended.
    bool ready = false;
    threadId_ = machine.scheduler().Spawn("kelvra-sim probe", instance.id(), [this, &ready] {
        os::Os& os = instance_.os();
        os.runtime.CoInitializeEx();
        os::WindowSpec spec;
        spec.kind = L"KelvraSimProbe";
        spec.procedure = [this](os::WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) {
            return OnWindowMessage(message, wParam, lParam);
        };
        window_ = os.windows.CreateWindow(spec).value;
        ready = true;
        os::Message message;
        while (os.messages.GetMessage(message)) {
            // A thread message has no window, so DispatchMessage could not deliver it to the
            // procedure; the loop has to handle it here.
            if (message.window == 0 && message.message == kRunWork) {
                const auto work = std::move(work_);
                work(os);
                workDone_ = true;
                continue;
            }
            os.messages.TranslateMessage(message);
            os.messages.DispatchMessage(message);
        }
    });
    machine.scheduler().BlockUntil([&] { return ready || !instance.running(); }, std::nullopt);
}

// Each Release pairs with the AddRef made in AddListener.
InstanceProbe::~InstanceProbe() {
    for (EventSink* sink : listeners_)
        sink->Release();
}

void InstanceProbe::Run(const std::function<void(os::Os&)>& work) {
    if (!instance_.running())
        throw ScriptError("the current instance has ended");
    // Both members are set before the post, so the thread cannot find an old job or have its
    // finished flag cleared afterwards. They hold a single job, so calls must not overlap.
    work_ = work;
    workDone_ = false;
    instance_.os().messages.PostThreadMessage(threadId_, {0, kRunWork, 0, 0});
    machine_.scheduler().BlockUntil([this] { return workDone_ || !instance_.running(); },
                                    std::nullopt);
    // Lets the other threads react to the work, so their answers come out before Run returns.
    machine_.RunUntilIdle();
}

EventSink* InstanceProbe::Listener(std::uint32_t number) const {
    if (number == 0 || number > listeners_.size()) {
        throw ScriptError("there is no probe listener " + std::to_string(number) + " (" +
                          std::to_string(listeners_.size()) + " made)");
    }
    return listeners_[number - 1];
}

std::uint32_t InstanceProbe::AddListener() {
    auto* sink = new EventSink(instance_.os());
    sink->AddRef();
    listeners_.push_back(sink);
    // The size already counts the new sink: the first is KelvraSimProbe1, gets number 1 and sits
    // at index 0.
    sink->sinkId = L"KelvraSimProbe" + std::to_wstring(listeners_.size());
    return static_cast<std::uint32_t>(listeners_.size());
}

EventSinkCallback InstanceProbe::ReportingCallback(std::uint32_t number) {
    return [this, number](os::IWmiObject* event, EventSink*) {
        os::WmiValue eventClass;
        event->Get(L"__CLASS", eventClass);
        // A class name that is not a string leaves this null and is reported as a question mark.
        const auto* name = std::get_if<std::wstring>(&eventClass);
        output_.Answer("probe listener " + std::to_string(number) + ": event " +
                       (name != nullptr ? ToUtf8(*name) : std::string("?")));
        return 0;
    };
}

// Later calls return the same object and ignore the os they are given.
AudioVolumeNotify& InstanceProbe::Audio(os::Os& os) {
    if (!audio_)
        audio_ = std::make_unique<AudioVolumeNotify>(os);
    return *audio_;
}

std::intptr_t InstanceProbe::OnWindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                             std::intptr_t lParam) {
    if (message == kWmEventSinkIndicate) {
        std::string from = "an unknown sink";
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            // The pointer is only compared, not followed, so an unknown sender can still be
            // reported.
            if (reinterpret_cast<std::intptr_t>(listeners_[i]) == lParam)
                from = "probe listener " + std::to_string(i + 1);
        }
        output_.Answer("probe window: WM_EVENTSINK_INDICATE from " + from);
    } else if (message == kWmAppEpVolumeNotify) {
        const bool fromProbe = audio_ && reinterpret_cast<std::intptr_t>(audio_.get()) == lParam;
        output_.Answer("probe window: WM_APP_EPVOLUME_NOTIFY volume " +
                       std::to_string(wParam & 0xFFFF) + "%, mute " +
                       std::to_string((wParam & kEpVolumeMutedBit) != 0 ? 1 : 0) +
                       (fromProbe ? "" : ", from an unknown owner"));
    }
    return 0;
}

}  // namespace kelvra::simrun
