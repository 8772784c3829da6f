#pragma once
// The message queues of every thread of the virtual machine. Each thread has two: the posted
// messages, and the messages sent to its windows from other threads, which wait for the thread
// to enter GetMessage, PeekMessage or MsgWaitForEvents and are handled there before any posted
// message, as Windows handles them.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "os/message_queue.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/virtual_scheduler.h"

namespace kelvra::sim {

class SimMessageQueues final : public os::IMessageQueue {
  public:
    // Calls the window procedure of the message's window; 0 when the window is gone.
    using WindowDispatcher = std::function<std::intptr_t(const os::Message&)>;

    SimMessageQueues(VirtualScheduler& scheduler, FaultInjector& faults)
        : scheduler_(scheduler), faults_(faults) {}

    void SetWindowDispatcher(WindowDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }
    // Where WM_PAINT comes from: whether a window of the thread waits for its paint (asked while
    // the scheduler looks at the waits, so it may only read), and the next such window. A paint is
    // retrieved once no posted message and no quit message waits.
    void SetPaintSource(
        std::function<bool(std::uint32_t threadId)> hasPaint,
        std::function<std::optional<os::WindowHandle>(std::uint32_t threadId)> takePaint) {
        hasPaint_ = std::move(hasPaint);
        takePaint_ = std::move(takePaint);
    }

    os::SystemError PostThreadMessage(std::uint32_t threadId, const os::Message& message) override;
    bool PeekMessage(os::Message& out) override;
    bool GetMessage(os::Message& out) override;
    void TranslateMessage(const os::Message&) override {}
    std::intptr_t DispatchMessage(const os::Message& message) override;
    void PostQuitMessage(int exitCode) override;
    os::MsgWaitResult MsgWaitForEvents(std::span<os::IEvent* const> events,
                                       std::uint32_t timeoutMs) override;

    // Puts a message into the thread's posted queue, as a window post does; false when the
    // thread has ended.
    bool Deliver(std::uint32_t threadId, const os::Message& message);
    // Runs `call` on the thread inside its message retrieval and returns its result; the caller
    // blocks meanwhile and handles what is sent to itself. No value when the thread has ended
    // or ends before it handled the call. On the thread itself, `call` runs at once.
    std::optional<std::intptr_t> SendToThread(std::uint32_t threadId,
                                              std::function<std::intptr_t()> call);

    std::size_t PendingCount(std::uint32_t threadId) const;
    // A window of the thread may now wait for its paint: a message retrieval of the thread
    // looks again.
    void NotifyPaint(std::uint32_t threadId);

  private:
    struct SentCall {
        std::function<std::intptr_t()> call;
        std::intptr_t result = 0;
        bool done = false;
        // The sender waits here for the answer.
        WaitChannel answered;
    };
    struct Queue {
        std::deque<os::Message> messages;
        std::deque<std::shared_ptr<SentCall>> sent;
        bool quitPosted = false;
        int quitCode = 0;
        // The thread waits here for a message, a sent call or a paint.
        WaitChannel input;
    };
    Queue& Own();
    void DropQueuesOfEndedThreads();
    static bool HasPosted(const Queue& queue) {
        return !queue.messages.empty() || queue.quitPosted;
    }
    static bool HasInput(const Queue& queue) { return HasPosted(queue) || !queue.sent.empty(); }
    bool HasInputOrPaint(const Queue& queue, std::uint32_t threadId) const {
        return HasInput(queue) || (hasPaint_ && hasPaint_(threadId));
    }
    // Handles every message sent to the thread, oldest first.
    void HandleSent(Queue& queue);
    bool TakeNext(Queue& queue, os::Message& out);

    VirtualScheduler& scheduler_;
    FaultInjector& faults_;
    WindowDispatcher dispatcher_;
    std::function<bool(std::uint32_t)> hasPaint_;
    std::function<std::optional<os::WindowHandle>(std::uint32_t)> takePaint_;
    std::map<std::uint32_t, Queue> queues_;
    static constexpr std::size_t kFirstDropSize = 64;
    std::size_t dropAtSize_ = kFirstDropSize;
};

}  // namespace kelvra::sim
