// The calling thread's message queue: posted thread messages, the quit message and the wait for
// events or messages.
#include <string>
#include <vector>

#include "contract/contract_cases.h"

namespace kelvra::contract {
namespace {

using Kind = os::MsgWaitResult::Kind;

// Long enough for any test machine, short enough that a lost wake-up fails the case quickly.
constexpr std::uint32_t kPatienceMs = 5000;

// The outcome of a message wait as a finding shows it: "event 2", "message", "time-out".
std::string DescribeWait(Kind kind, std::size_t eventIndex) {
    switch (kind) {
        case Kind::kEvent: {
            std::string text = "event ";
            text += std::to_string(eventIndex);
            return text;
        }
        case Kind::kMessage:
            return "message";
        case Kind::kTimeout:
            return "time-out";
        case Kind::kFailed:
            return "failed";
    }
    return "unknown";
}

void CheckWait(CaseContext& context, os::MsgWaitResult result, Kind kind, std::size_t eventIndex,
               std::string_view what) {
    // The index counts only when an event is expected; for the other kinds the callers pass 0 as a
    // filler and it is not compared.
    if (result.kind != kind || (kind == Kind::kEvent && result.eventIndex != eventIndex)) {
        context.Check(false, std::string(what) + ": got " +
                                 DescribeWait(result.kind, result.eventIndex) + ", Windows gives " +
                                 DescribeWait(kind, eventIndex));
    }
}

// Windows gives a thread its message queue at its first message call; posting to a thread
// before that fails.
void EnsureOwnQueue(CaseContext& context) {
    os::Message ignored;
    // The peek does two jobs: as a message call it gives the thread its queue, and its result
    // shows that no earlier message is left to disturb the case.
    context.Check(!context.os.messages.PeekMessage(ignored), "a new thread's queue is not empty");
}

void PostedMessagesArriveInPostOrder(CaseContext& context) {
    EnsureOwnQueue(context);
    const std::uint32_t self = context.os.sync.GetCurrentThreadId();
    // The first and third share a message number, so only wParam, 10 against 30, tells them apart
    // if the order is wrong. The lParam of -1 checks that a negative value survives the queue.
    const os::Message posted[] = {
        {0, os::kWmApp + 1, 10, -1},
        {0, os::kWmApp + 2, 20, 2},
        {0, os::kWmApp + 1, 30, 3},
    };
    for (const os::Message& message : posted) {
        context.CheckEqual(context.os.messages.PostThreadMessage(self, message),
                           os::error::kSuccess, "posting to the own thread");
    }
    for (const os::Message& expected : posted) {
        os::Message received;
        if (!context.os.messages.PeekMessage(received)) {
            context.Check(false, "a posted message is missing");
            // Going on would compare the next expected message with an empty queue and bury the
            // one useful finding under others.
            return;
        }
        context.CheckEqual(received.message, expected.message, "message in post order");
        context.CheckEqual(received.wParam, expected.wParam, "its wParam");
        // CheckEqual takes unsigned values; both sides are converted alike, so -1 still equals -1
        // after the cast.
        context.CheckEqual(static_cast<std::uint64_t>(received.lParam),
                           static_cast<std::uint64_t>(expected.lParam), "its lParam");
        context.CheckEqual(received.window, 0, "a thread message's window");
    }
    os::Message extra;
    context.Check(!context.os.messages.PeekMessage(extra), "more messages came than were posted");
}

// The quit message is a flag on the queue, delivered only once no posted message is left, even
// one posted after it.
void QuitComesAfterEveryPostedMessage(CaseContext& context) {
    EnsureOwnQueue(context);
    const std::uint32_t self = context.os.sync.GetCurrentThreadId();
    context.os.messages.PostThreadMessage(self, {0, os::kWmApp + 1, 0, 0});
    // The quit is requested between two posts, so a backend that queued it like an ordinary
    // message would end the loop below after one message instead of two.
    context.os.messages.PostQuitMessage(7);
    context.os.messages.PostThreadMessage(self, {0, os::kWmApp + 2, 0, 0});
    std::vector<std::uint64_t> received;
    os::Message message;
    // GetMessage returns false for the quit message, so that message ends the loop without being
    // added to `received`.
    while (context.os.messages.GetMessage(message)) {
        received.push_back(message.message);
        // Stops at the fourth message, so a backend that keeps delivering cannot loop forever; the
        // size check below then reports 4 against 2.
        if (received.size() > 3)
            break;
    }
    context.CheckEqual(received.size(), 2, "messages before the quit message");
    if (received.size() == 2) {
        context.CheckEqual(received[0], os::kWmApp + 1, "first message");
        context.CheckEqual(received[1], os::kWmApp + 2, "second message");
    }
    // The variable still holds what the last GetMessage call stored, which should be the quit
    // message with its exit code in wParam.
    context.CheckEqual(message.message, os::kWmQuit, "the message that ends the loop");
    context.CheckEqual(message.wParam, 7, "the quit message's exit code");
    context.Check(!context.os.messages.PeekMessage(message), "the quit message came twice");
}

void PostsReachAWorkerQueueUntilTheWorkerEnds(CaseContext& context) {
    auto ready = context.os.sync.CreateEvent(true, false);
    // Only the worker writes this list; this thread reads it after waiting for the worker's end,
    // which puts the two in order without a lock.
    std::vector<std::uint64_t> received;
    auto worker = context.os.sync.StartThread([&]() -> std::uint32_t {
        // This has to come before the Set, because a post to a thread without a queue fails. It
        // also finishes the worker's use of the findings, which have no lock, while the other
        // thread is still waiting.
        EnsureOwnQueue(context);
        ready->Set();
        os::Message message;
        while (context.os.messages.GetMessage(message)) {
            received.push_back(message.wParam);
            if (message.message == os::kWmApp + 9)
                break;
        }
        return 0;
    });
    if (!worker.ok()) {
        // The comparison is certain to fail on this path; it serves to put the error code into the
        // finding.
        context.CheckEqual(worker.error, os::error::kSuccess, "starting the worker");
        return;
    }
    const std::uint32_t workerId = worker.value->Id();
    context.Check(ready->Wait(kPatienceMs) == os::WaitResult::kSignaled, "the worker never ran");
    for (std::uintptr_t value : {1u, 2u, 3u}) {
        // Values 1 and 2 go out as kWmApp + 1 and value 3 as kWmApp + 9, the number at which the
        // worker leaves its loop, so no quit message is needed.
        context.CheckEqual(context.os.messages.PostThreadMessage(
                               workerId, {0, os::kWmApp + (value == 3 ? 9u : 1u), value, 0}),
                           os::error::kSuccess, "posting to the worker");
    }
    context.Check(worker.value->Wait(kPatienceMs) == os::WaitResult::kSignaled,
                  "the worker did not end");
    context.CheckEqual(received.size(), 3, "messages the worker received");
    // The bound of 3 keeps surplus messages out of the comparison, as the count above has already
    // reported them. Index 0 should hold 1, index 2 should hold 3.
    for (std::size_t i = 0; i < received.size() && i < 3; ++i)
        context.CheckEqual(received[i], i + 1, "worker's message in post order");
    context.CheckEqual(context.os.messages.PostThreadMessage(workerId, {0, os::kWmApp, 0, 0}),
                       os::error::kInvalidThreadId, "posting to a thread that has ended");
}

// A thread has no message queue until its first message call; a post to it fails.
void PostToAThreadWithoutAQueueFails(CaseContext& context) {
    auto release = context.os.sync.CreateEvent(true, false);
    auto worker = context.os.sync.StartThread([&]() -> std::uint32_t {
        // The worker blocks on the event and makes no message call, so at the time of the post it
        // is alive and the refusal can come only from the missing queue.
        release->Wait(kPatienceMs);
        return 0;
    });
    if (!worker.ok()) {
        context.CheckEqual(worker.error, os::error::kSuccess, "starting the worker");
        return;
    }
    context.CheckEqual(
        context.os.messages.PostThreadMessage(worker.value->Id(), {0, os::kWmApp, 0, 0}),
        os::error::kInvalidThreadId, "posting to a thread that made no message call");
    // The worker uses this event by reference, so it is let go and waited for before the event is
    // destroyed.
    release->Set();
    worker.value->Wait(kPatienceMs);
}

void MessageWaitSeesAMessageAlreadyWaiting(CaseContext& context) {
    EnsureOwnQueue(context);
    auto event = context.os.sync.CreateEvent(false, false);
    os::IEvent* events[] = {event.get()};
    context.os.messages.PostThreadMessage(context.os.sync.GetCurrentThreadId(),
                                          {0, os::kWmApp + 3, 0, 0});
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, kPatienceMs), Kind::kMessage, 0,
              "a posted message not yet retrieved");
    // The previous wait has already reported this message. A wait that woke only for input newer
    // than the last look would time out here.
    CheckWait(context, context.os.messages.MsgWaitForEvents({}, 0), Kind::kMessage, 0,
              "the same message, no events, no waiting");
    os::Message message;
    context.Check(context.os.messages.PeekMessage(message) && message.message == os::kWmApp + 3,
                  "the wait removed the message from the queue");
}

// Several signalled events: the one with the lowest index is reported, and an auto-reset event
// is taken by the wait that reports it, a manual-reset one is not. An event comes before a
// waiting message.
void MessageWaitReportsTheLowestSignalledEvent(CaseContext& context) {
    // Index 0 starts unsignalled, index 1 is auto-reset and index 2 manual-reset, both signalled.
    // The waits below should therefore report 1, then 2, then 2 again, and the message only after
    // the third event is reset.
    EnsureOwnQueue(context);
    auto first = context.os.sync.CreateEvent(false, false);
    auto second = context.os.sync.CreateEvent(false, true);
    auto third = context.os.sync.CreateEvent(true, true);
    os::IEvent* events[] = {first.get(), second.get(), third.get()};
    context.os.messages.PostThreadMessage(context.os.sync.GetCurrentThreadId(),
                                          {0, os::kWmApp, 0, 0});
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, 0), Kind::kEvent, 1,
              "second and third signalled");
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, 0), Kind::kEvent, 2,
              "the second taken, the manual-reset third left");
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, 0), Kind::kEvent, 2,
              "the manual-reset third again");
    third->Reset();
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, 0), Kind::kMessage, 0,
              "no event left, a message waiting");
    os::Message message;
    // The loop has no body because the peek itself removes each message; the queue must be empty
    // for the last wait to time out.
    while (context.os.messages.PeekMessage(message)) {
    }
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, 0), Kind::kTimeout, 0,
              "nothing signalled, nothing waiting");
}

void MessageWaitTimesOut(CaseContext& context) {
    EnsureOwnQueue(context);
    auto event = context.os.sync.CreateEvent(true, false);
    os::IEvent* events[] = {event.get()};
    const std::uint32_t before = context.os.clock.GetTickCount();
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, 50), Kind::kTimeout, 0,
              "a 50 ms wait with nothing to wake it");
    // The tick count advances in steps of up to 16 ms on Windows.
    const std::uint32_t elapsed = context.os.clock.GetTickCount() - before;
    // One step of tolerance makes 34 ms the shortest accepted time, and 33 ms fails. There is no
    // upper limit, so a slow machine does not fail the case.
    context.Check(elapsed + 16 >= 50,
                  "the wait ended after only " + std::to_string(elapsed) + " ms");
}

// Another thread wakes the wait: first by signalling the event, then by posting a message.
void MessageWaitWakesOnAnotherThreadsSignalAndPost(CaseContext& context) {
    EnsureOwnQueue(context);
    // The id is taken here because the same call inside the poster's function would give the
    // poster's own id.
    const std::uint32_t self = context.os.sync.GetCurrentThreadId();
    // Auto-reset matters: the first wait takes the signal, so the second one cannot be satisfied
    // by the event and has to be woken by the post.
    auto event = context.os.sync.CreateEvent(false, false);
    os::IEvent* events[] = {event.get()};
    auto signaller = context.os.sync.StartThread([&]() -> std::uint32_t {
        context.os.clock.Sleep(20);
        event->Set();
        return 0;
    });
    // A signaller that failed to start is not reported by itself; it shows here as a time-out
    // after the full patience.
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, kPatienceMs), Kind::kEvent, 0,
              "woken by a signal");
    // The thread refers to local variables of this function, so it is waited for before they can
    // go.
    if (signaller.ok())
        signaller.value->Wait(kPatienceMs);
    auto poster = context.os.sync.StartThread([&]() -> std::uint32_t {
        context.os.clock.Sleep(20);
        // The result of the post becomes the thread's exit code, which is not read here; a failed
        // post shows as a time-out of the wait below.
        return context.os.messages.PostThreadMessage(self, {0, os::kWmApp + 4, 0, 0});
    });
    CheckWait(context, context.os.messages.MsgWaitForEvents(events, kPatienceMs), Kind::kMessage, 0,
              "woken by a post");
    if (poster.ok())
        poster.value->Wait(kPatienceMs);
    os::Message message;
    context.Check(context.os.messages.PeekMessage(message) && message.message == os::kWmApp + 4,
                  "the other thread's message is not in the queue");
}

}  // namespace

std::vector<ContractCase> MessageQueueCases() {
    // One case declares a difference. On the simulation its post succeeds, the finding is recorded
    // and Judge answers with DIFF, which is accepted; the same finding on Wine or Windows is a
    // FAIL.
    return {
        {"QueuePostedMessagesArriveInPostOrder", PostedMessagesArriveInPostOrder, {}},
        {"QueueQuitComesAfterEveryPostedMessage", QuitComesAfterEveryPostedMessage, {}},
        {"QueuePostsReachAWorkerUntilItEnds", PostsReachAWorkerQueueUntilTheWorkerEnds, {}},
        {"QueuePostToAThreadWithoutAQueueFails",
         PostToAThreadWithoutAQueueFails,
         {{Backend::kSimulation, "every virtual thread has a queue from its start"}}},
        {"QueueMessageWaitSeesAMessageAlreadyWaiting", MessageWaitSeesAMessageAlreadyWaiting, {}},
        {"QueueMessageWaitReportsTheLowestSignalledEvent",
         MessageWaitReportsTheLowestSignalledEvent,
         {}},
        {"QueueMessageWaitTimesOut", MessageWaitTimesOut, {}},
        {"QueueMessageWaitWakesOnAnotherThreadsSignalAndPost",
         MessageWaitWakesOnAnotherThreadsSignalAndPost,
         {}},
    };
}

}  // namespace kelvra::contract
