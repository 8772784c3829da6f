#include "os/sim/boundary/sim_message_queues.h"

#include <algorithm>
#include <vector>

#include "os/graphics.h"
#include "os/sim/boundary/sim_sync.h"
#include "os/sim/machine/tsan_edges.h"

namespace kelvra::sim {

SimMessageQueues::Queue& SimMessageQueues::Own() {
    auto [it, added] = queues_.try_emplace(scheduler_.CurrentThreadId());
    if (added)
        DropQueuesOfEndedThreads();
    return it->second;
}

void SimMessageQueues::DropQueuesOfEndedThreads() {
    // Every thread that ever looked for a message has a queue, and a panel that runs for days
    // starts hundreds of thousands of threads: the queues of ended threads (and what they still
    // held, lost as on Windows) go once their number has doubled. Only a living thread keeps a
    // reference to a queue, its own.
    if (queues_.size() < dropAtSize_)
        return;
    std::erase_if(queues_,
                  [this](const auto& entry) { return scheduler_.IsFinished(entry.first); });
    dropAtSize_ = std::max<std::size_t>(kFirstDropSize, 2 * queues_.size());
}

os::SystemError SimMessageQueues::PostThreadMessage(std::uint32_t threadId,
                                                    const os::Message& message) {
    if (auto error = faults_.Take("PostThreadMessageW"))
        return *error;
    return Deliver(threadId, message) ? os::error::kSuccess : os::error::kInvalidThreadId;
}

bool SimMessageQueues::Deliver(std::uint32_t threadId, const os::Message& message) {
    if (scheduler_.IsFinished(threadId))
        return false;
    Queue& queue = queues_[threadId];
    // What the poster did happens before the message's retrieval.
    tsan::Release(&queue);
    queue.messages.push_back(message);
    scheduler_.Notify(queue.input, VirtualScheduler::Wakes::kAll);
    return true;
}

void SimMessageQueues::NotifyPaint(std::uint32_t threadId) {
    if (auto it = queues_.find(threadId); it != queues_.end())
        scheduler_.Notify(it->second.input, VirtualScheduler::Wakes::kAll);
}

std::optional<std::intptr_t> SimMessageQueues::SendToThread(std::uint32_t threadId,
                                                            std::function<std::intptr_t()> call) {
    scheduler_.PreemptionPoint();
    if (threadId == scheduler_.CurrentThreadId())
        return call();
    if (scheduler_.IsFinished(threadId))
        return std::nullopt;
    auto sent = std::make_shared<SentCall>();
    sent->call = std::move(call);
    // What the sender did happens before the call, and the call before the sender's return.
    tsan::Release(sent.get());
    Queue& receiver = queues_[threadId];
    receiver.sent.push_back(sent);
    scheduler_.Notify(receiver.input, VirtualScheduler::Wakes::kAll);
    // A send that is given up (the sender's own process ends while it waits) leaves nothing
    // behind for the receiver to run. The receiver's queue is looked up again: it is gone once
    // the receiver has ended.
    struct Withdraw {
        std::map<std::uint32_t, Queue>& queues;
        std::uint32_t threadId;
        const std::shared_ptr<SentCall>& sent;
        ~Withdraw() {
            if (sent->done)
                return;
            if (auto it = queues.find(threadId); it != queues.end())
                std::erase(it->second.sent, sent);
        }
    } withdraw{queues_, threadId, sent};

    Queue& own = Own();
    const std::function<bool()> answeredOrGone = [this, &own, &sent, threadId] {
        return sent->done || !own.sent.empty() || scheduler_.IsFinished(threadId);
    };
    WaitChannel* const channels[] = {&sent->answered, &own.input, &scheduler_.threadEnds()};
    for (;;) {
        scheduler_.BlockOn(channels, answeredOrGone, std::nullopt);
        if (sent->done) {
            tsan::Acquire(sent.get());
            return sent->result;
        }
        if (!own.sent.empty()) {
            HandleSent(own);
            continue;
        }
        return std::nullopt;
    }
}

void SimMessageQueues::HandleSent(Queue& queue) {
    while (!queue.sent.empty()) {
        std::shared_ptr<SentCall> sent = queue.sent.front();
        queue.sent.pop_front();
        tsan::Acquire(sent.get());
        std::intptr_t result = 0;
        {
            const tsan::UserCode user;
            result = sent->call();
        }
        tsan::Release(sent.get());
        sent->result = result;
        sent->done = true;
        scheduler_.Notify(sent->answered, VirtualScheduler::Wakes::kAll);
    }
}

bool SimMessageQueues::TakeNext(Queue& queue, os::Message& out) {
    // Posted messages come first; the quit message is seen once the queue is empty.
    if (!queue.messages.empty()) {
        tsan::Acquire(&queue);
        out = queue.messages.front();
        queue.messages.pop_front();
        return true;
    }
    if (queue.quitPosted) {
        queue.quitPosted = false;
        out = os::Message{0, os::kWmQuit, static_cast<std::uintptr_t>(queue.quitCode), 0};
        return true;
    }
    if (takePaint_) {
        if (std::optional<os::WindowHandle> window = takePaint_(scheduler_.CurrentThreadId())) {
            out = os::Message{*window, os::kWmPaint, 0, 0};
            return true;
        }
    }
    return false;
}

bool SimMessageQueues::PeekMessage(os::Message& out) {
    scheduler_.PreemptionPoint();
    Queue& queue = Own();
    HandleSent(queue);
    return TakeNext(queue, out);
}

bool SimMessageQueues::GetMessage(os::Message& out) {
    scheduler_.PreemptionPoint();
    Queue& queue = Own();
    const std::uint32_t self = scheduler_.CurrentThreadId();
    const std::function<bool()> hasInput = [this, &queue, self] {
        return HasInputOrPaint(queue, self);
    };
    WaitChannel* const channels[] = {&queue.input};
    for (;;) {
        HandleSent(queue);
        if (TakeNext(queue, out))
            return out.message != os::kWmQuit;
        scheduler_.BlockOn(channels, hasInput, std::nullopt);
    }
}

std::intptr_t SimMessageQueues::DispatchMessage(const os::Message& message) {
    // Thread messages have no window to go to.
    if (message.window == 0 || !dispatcher_)
        return 0;
    return dispatcher_(message);
}

void SimMessageQueues::PostQuitMessage(int exitCode) {
    Queue& queue = Own();
    queue.quitPosted = true;
    queue.quitCode = exitCode;
}

os::MsgWaitResult SimMessageQueues::MsgWaitForEvents(std::span<os::IEvent* const> events,
                                                     std::uint32_t timeoutMs) {
    using Kind = os::MsgWaitResult::Kind;
    if (auto error = faults_.Take("MsgWaitForMultipleObjects"))
        return {Kind::kFailed, 0};
    Queue& queue = Own();
    auto signaledIndex = [events]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (static_cast<SimEvent*>(events[i])->signaled())
                return i;
        }
        return std::nullopt;
    };
    const std::uint32_t self = scheduler_.CurrentThreadId();
    const std::function<bool()> ready = [&] {
        return signaledIndex() || HasInputOrPaint(queue, self);
    };
    const auto deadline = DeadlineAfter(scheduler_, timeoutMs);
    std::vector<WaitChannel*> channels{&queue.input};
    for (os::IEvent* event : events)
        channels.push_back(&static_cast<SimEvent*>(event)->signal());
    // A signal this wait was woken for and did not take (it took another event's, a message's
    // or it timed out, or its thread was ended) goes to the next waiter.
    struct PassOn {
        std::span<os::IEvent* const> events;
        ~PassOn() {
            for (os::IEvent* event : events)
                static_cast<SimEvent*>(event)->PassSignalOn();
        }
    } passOn{events};
    for (;;) {
        // Sent messages are handled inside the wait; only posted ones end it.
        HandleSent(queue);
        if (!scheduler_.BlockOn(channels, ready, deadline))
            return {Kind::kTimeout, 0};
        if (!queue.sent.empty())
            continue;
        if (auto index = signaledIndex()) {
            static_cast<SimEvent*>(events[*index])->Consume();
            return {Kind::kEvent, *index};
        }
        return {Kind::kMessage, 0};
    }
}

std::size_t SimMessageQueues::PendingCount(std::uint32_t threadId) const {
    auto it = queues_.find(threadId);
    return it == queues_.end() ? 0 : it->second.messages.size();
}

}  // namespace kelvra::sim
