/*
 * Declares a message queue service whose state is a map from thread id to posted messages plus a
 * pending quit request. The queues carry no lock of their own, and entries appear on first use and
 * are not erased when a thread ends.
 */
#pragma once
// The message queues of every thread of the virtual machine.
#include <deque>
#include <map>

#include "os/message_queue.h"
#include "os/sim/fault_injector.h"
#include "os/sim/virtual_scheduler.h"

namespace kelvra::sim {

class SimMessageQueues final : public os::IMessageQueue {
  public:
    SimMessageQueues(VirtualScheduler& scheduler, FaultInjector& faults)
        : scheduler_(scheduler), faults_(faults) {}

    os::SystemError PostThreadMessage(std::uint32_t threadId, const os::Message& message) override;
    bool PeekMessage(os::Message& out) override;
    bool GetMessage(os::Message& out) override;
    void TranslateMessage(const os::Message&) override {}
    std::intptr_t DispatchMessage(const os::Message& message) override;
    void PostQuitMessage(int exitCode) override;
    os::MsgWaitResult MsgWaitForEvents(std::span<os::IEvent* const> events,
                                       std::uint32_t timeoutMs) override;

    // Counts posted messages only, so a pending quit is left out, and asking about an unknown
    // thread gives 0 without creating a queue.
    std::size_t PendingCount(std::uint32_t threadId) const;

  private:
    struct Queue {
        std::deque<os::Message> messages;
        // Held apart from the messages so that those posted after the quit request are still
        // delivered before it.
        bool quitPosted = false;
        int quitCode = 0;
    };
    Queue& Own();
    bool HasInput(const Queue& queue) const { return !queue.messages.empty() || queue.quitPosted; }
    bool TakeNext(Queue& queue, os::Message& out);

    VirtualScheduler& scheduler_;
    FaultInjector& faults_;
    std::map<std::uint32_t, Queue> queues_;
};

}  // namespace kelvra::sim
