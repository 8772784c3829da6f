/*
 * Keeps one queue per thread id: posting appends to the target's queue, while peeking, getting and
 * waiting work on the calling thread's own. Blocking calls hand the scheduler a predicate over
 * that queue, so a post from another thread ends the wait. Only posting and the combined wait can
 * be made to fail by fault injection.
 */
#include "os/sim/sim_message_queues.h"

#include "os/sim/sim_sync.h"

namespace kelvra::sim {

SimMessageQueues::Queue& SimMessageQueues::Own() {
    return queues_[scheduler_.CurrentThreadId()];
}

os::SystemError SimMessageQueues::PostThreadMessage(std::uint32_t threadId,
                                                    const os::Message& message) {
    // Taken before the queue is touched, so an injected failure leaves no message behind.
    if (auto error = faults_.Take("PostThreadMessageW"))
        return *error;
    if (scheduler_.IsFinished(threadId))
        return os::error::kInvalidThreadId;
    // Indexing creates the queue when the target has not used one yet, so early messages are kept.
    queues_[threadId].messages.push_back(message);
    return os::error::kSuccess;
}

bool SimMessageQueues::TakeNext(Queue& queue, os::Message& out) {
    // Posted messages come first; the quit message is seen once the queue is empty.
    if (!queue.messages.empty()) {
        out = queue.messages.front();
        queue.messages.pop_front();
        return true;
    }
    if (queue.quitPosted) {
        // Cleared so that one request yields one quit message; a later GetMessage blocks again.
        queue.quitPosted = false;
        out = os::Message{0, os::kWmQuit, static_cast<std::uintptr_t>(queue.quitCode), 0};
        return true;
    }
    return false;
}

bool SimMessageQueues::PeekMessage(os::Message& out) {
    return TakeNext(Own(), out);
}

bool SimMessageQueues::GetMessage(os::Message& out) {
    // The reference stays good while blocked, since inserting other threads' queues does not move
    // std::map elements.
    Queue& queue = Own();
    const std::function<bool()> hasInput = [this, &queue] { return HasInput(queue); };
    while (!TakeNext(queue, out))
        scheduler_.BlockUntil(hasInput, std::nullopt);
    // The quit message is still written to out, exit code included, before false ends the caller's
    // loop.
    return out.message != os::kWmQuit;
}

std::intptr_t SimMessageQueues::DispatchMessage(const os::Message&) {
    // Thread messages have no window to go to.
    return 0;
}

void SimMessageQueues::PostQuitMessage(int exitCode) {
    Queue& queue = Own();
    queue.quitPosted = true;
    // A second call before the quit is taken replaces the exit code.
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
    const std::function<bool()> ready = [&] { return signaledIndex() || HasInput(queue); };
    const auto deadline = DeadlineAfter(scheduler_, timeoutMs);
    if (!scheduler_.BlockUntil(ready, deadline))
        return {Kind::kTimeout, 0};
    // Events win over messages and the lowest index wins: with events 1 and 2 signaled, 1 is
    // consumed and returned, and 2 is left for a later call.
    if (auto index = signaledIndex()) {
        static_cast<SimEvent*>(events[*index])->Consume();
        return {Kind::kEvent, *index};
    }
    // Nothing is removed here; the caller takes the message with PeekMessage or GetMessage.
    return {Kind::kMessage, 0};
}

std::size_t SimMessageQueues::PendingCount(std::uint32_t threadId) const {
    auto it = queues_.find(threadId);
    return it == queues_.end() ? 0 : it->second.messages.size();
}

}  // namespace kelvra::sim
