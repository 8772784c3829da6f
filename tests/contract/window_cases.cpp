// Windows of the desktop: messages sent to a window from another thread, and broadcasts.
#include <string>
#include <vector>

#include "contract/contract_cases.h"

namespace kelvra::contract {
namespace {

using Kind = os::MsgWaitResult::Kind;

// Limits the waits on events and threads, so that a backend that breaks the contract gives a
// finding instead of blocking the run.
constexpr std::uint32_t kPatienceMs = 5000;
// Lies in the range from WM_APP up that Windows leaves to applications, below the registered ids,
// so system messages such as those of window creation are not mistaken for it.
constexpr std::uint32_t kPing = os::kWmApp + 5;

// Handles the calling thread's messages until `done` is signalled: the wait ends on a message
// (a sent one too), and the retrieval that follows calls the procedures of sent messages and
// hands posted ones to DispatchMessage. False when the wait times out or fails.
bool HandleMessagesUntil(CaseContext& context, os::IEvent& done) {
    os::IEvent* events[] = {&done};
    for (;;) {
        // The time limit starts anew on each pass: it bounds the silence between two messages, not
        // the whole call.
        const os::MsgWaitResult result = context.os.messages.MsgWaitForEvents(events, kPatienceMs);
        if (result.kind == Kind::kEvent)
            return true;
        if (result.kind != Kind::kMessage)
            return false;
        os::Message message;
        // One wake can stand for several messages, so the queue is emptied before the next wait.
        // For a sent message the procedure runs inside PeekMessage, which may then return false
        // without the body running once.
        while (context.os.messages.PeekMessage(message))
            context.os.messages.DispatchMessage(message);
    }
}

// Dispatches every message waiting in the calling thread's queue.
void DispatchWaitingMessages(CaseContext& context) {
    os::Message message;
    // Ends as soon as nothing is waiting and never blocks, so messages have to be queued before
    // the call. It must run on the thread that owns the windows, since a thread retrieves only its
    // own messages.
    while (context.os.messages.PeekMessage(message))
        context.os.messages.DispatchMessage(message);
}

// A hidden top-level window.
os::WindowSpec HiddenWindow(std::wstring title, os::WindowProcedure procedure) {
    os::WindowSpec spec;
    spec.kind = L"KelvraContractWindow";
    spec.title = std::move(title);
    // The visible style is left out, so the window is never shown, yet as a popup without a parent
    // it still counts as top-level for broadcasts.
    spec.style = os::kWsPopup;
    spec.exStyle = os::kWsExToolWindow;
    spec.width = 16;
    spec.height = 16;
    spec.procedure = std::move(procedure);
    return spec;
}

// A message sent to a window runs its procedure on the window's own thread: directly when the
// owner sends it, and from another thread only while the owner retrieves messages; the sender
// gets the procedure's answer.
void SendFromAnotherThreadRunsOnTheOwner(CaseContext& context) {
    const std::uint32_t owner = context.os.sync.GetCurrentThreadId();
    std::vector<std::uint32_t> handledOn;
    const auto window = context.os.windows.CreateWindow(HiddenWindow(
        L"owner",
        [&](os::WindowHandle handle, std::uint32_t message, std::uintptr_t wParam,
            std::intptr_t lParam) -> std::intptr_t {
            if (message != kPing)
                return context.os.windows.DefWindowProc(handle, message, wParam, lParam);
            handledOn.push_back(context.os.sync.GetCurrentThreadId());
            // The added 1000 ties each answer to its send: wParam 1 gives 1001 and wParam 2 gives
            // 1002, which a default answer of 0 could not be confused with.
            return static_cast<std::intptr_t>(wParam) + 1000;
        }));
    if (!window.ok()) {
        context.CheckEqual(window.error, os::error::kSuccess, "creating the window");
        return;
    }
    const auto direct = context.os.windows.SendMessage(window.value, kPing, 1, 0);
    context.CheckEqual(direct.error, os::error::kSuccess, "sending on the owner thread");
    context.CheckEqual(static_cast<std::uint64_t>(direct.value), 1001, "the direct answer");

    auto done = context.os.sync.CreateEvent(true, false);
    // Starts as a failure, so a sender that never gets its answer is not taken for a successful
    // one.
    os::Result<std::intptr_t> sent{0, os::error::kGenFailure};
    auto sender = context.os.sync.StartThread([&]() -> std::uint32_t {
        sent = context.os.windows.SendMessage(window.value, kPing, 2, 0);
        // Set only after SendMessage has returned, so the owner keeps retrieving messages for as
        // long as the sender may need it, and the result is already stored when the owner wakes.
        done->Set();
        return 0;
    });
    if (!sender.ok()) {
        context.CheckEqual(sender.error, os::error::kSuccess, "starting the sender");
    } else {
        // The owner must handle messages here rather than simply wait for the thread: the sender
        // is blocked until the owner runs the procedure, so a plain wait would hold up both.
        context.Check(HandleMessagesUntil(context, *done),
                      "the owner's message wait never saw the sender finish");
        // The event is set shortly before the thread ends. This wait lets it finish before the
        // locals it refers to go away.
        sender.value->Wait(kPatienceMs);
        context.CheckEqual(sent.error, os::error::kSuccess, "sending from another thread");
        context.CheckEqual(static_cast<std::uint64_t>(sent.value), 1002,
                           "the answer across threads");
    }
    // One call comes from the direct send and one from the sender thread. If the thread could not
    // start, this count is off as well and adds a second finding.
    context.CheckEqual(handledOn.size(), 2, "calls of the procedure");
    for (std::uint32_t thread : handledOn)
        context.CheckEqual(thread, owner, "the thread the procedure ran on");
    // Windows lets only the owning thread destroy a window. It is done before the function returns
    // because the procedure refers to locals of this function.
    context.os.windows.DestroyWindow(window.value);
}

// A thread's windows go when it ends; a message sent to one of them fails at once.
void SendToAWindowOfAnEndedThreadFails(CaseContext& context) {
    os::WindowHandle orphan = 0;
    auto worker = context.os.sync.StartThread([&]() -> std::uint32_t {
        const auto window = context.os.windows.CreateWindow(
            HiddenWindow(L"orphan", [&](os::WindowHandle handle, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam) {
                return context.os.windows.DefWindowProc(handle, message, wParam, lParam);
            }));
        // The handle is carried out of the thread on purpose: the window goes with the thread, and
        // the stale value is what the send below needs.
        orphan = window.value;
        return window.error;
    });
    if (!worker.ok()) {
        context.CheckEqual(worker.error, os::error::kSuccess, "starting the worker");
        return;
    }
    // The wait has to come before the send, as the window is gone only once its thread has ended.
    // It also makes the worker's write to the handle visible here.
    context.Check(worker.value->Wait(kPatienceMs) == os::WaitResult::kSignaled,
                  "the worker did not end");
    // A zero handle is invalid too, so without this check the case could pass although no window
    // was ever made.
    context.Check(orphan != 0, "the worker made no window");
    const auto sent = context.os.windows.SendMessage(orphan, kPing, 0, 0);
    context.CheckEqual(sent.error, os::error::kInvalidWindowHandle,
                       "sending to a window of an ended thread");
}

// A broadcast is posted to every top-level window, hidden ones included, and to no child
// window.
void BroadcastReachesTopLevelWindowsOnly(CaseContext& context) {
    // The unique name gives an id that other programs' broadcasts do not use, so the counts below
    // come from this case alone.
    const std::uint32_t id =
        context.os.runtime.RegisterWindowMessage(context.UniqueName(L"Broadcast"));
    context.Check(id != 0, "the message could not be registered");
    struct Received {
        int count = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
    };
    // The window procedures write into these through references, so they have to outlive the
    // windows.
    Received first, second, child;
    // Builds a procedure that records only the registered message and leaves the rest to
    // DefWindowProc. The inner capture refers to the Received object itself, not to the parameter,
    // so it stays valid after the recorder has returned.
    auto recorder = [&context, id](Received& into) {
        return [&context, &into, id](os::WindowHandle handle, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
            if (message != id)
                return context.os.windows.DefWindowProc(handle, message, wParam, lParam);
            ++into.count;
            into.wParam = wParam;
            into.lParam = lParam;
            return std::intptr_t{0};
        };
    };
    const auto firstWindow =
        context.os.windows.CreateWindow(HiddenWindow(L"first", recorder(first)));
    const auto secondWindow =
        context.os.windows.CreateWindow(HiddenWindow(L"second", recorder(second)));
    os::WindowSpec childSpec = HiddenWindow(L"child", recorder(child));
    // Replaces the popup style and sets a parent, which makes this a child window. Its recorder is
    // the same as the others', so a count of 0 comes from the delivery and not from the procedure.
    childSpec.style = os::kWsChild;
    childSpec.exStyle = 0;
    childSpec.parent = firstWindow.value;
    childSpec.controlId = 1;
    const auto childWindow = context.os.windows.CreateWindow(childSpec);
    context.Check(firstWindow.ok() && secondWindow.ok() && childWindow.ok(),
                  "the windows could not be made");
    DispatchWaitingMessages(context);
    context.CheckEqual(context.os.windows.BroadcastMessage(id, 7, 8), os::error::kSuccess,
                       "broadcasting");
    // The broadcast only queues the message; the recorders run here. Without this call the counts
    // would all stay 0.
    DispatchWaitingMessages(context);
    for (const auto& [received, name] :
         {std::pair<const Received&, const char*>{first, "first"}, {second, "second"}}) {
        // Exactly one is expected, so a window that gets the broadcast twice is a finding just as
        // one that misses it.
        context.CheckEqual(received.count, 1,
                           std::string("broadcasts the ") + name + " window got");
        context.CheckEqual(received.wParam, 7, std::string("its wParam"));
        context.CheckEqual(static_cast<std::uint64_t>(received.lParam), 8, "its lParam");
    }
    context.CheckEqual(child.count, 0, "broadcasts the child window got");
    context.os.windows.DestroyWindow(secondWindow.value);
    // Destroying the first window takes its child along, so the child is not destroyed separately.
    context.os.windows.DestroyWindow(firstWindow.value);
}

}  // namespace

// The empty lists mean that no backend is excused: a finding in one of these cases is a failure
// wherever it runs. Names must stay unique across the whole table, not just in this list.
std::vector<ContractCase> WindowCases() {
    return {
        {"WindowSendFromAnotherThreadRunsOnTheOwner", SendFromAnotherThreadRunsOnTheOwner, {}},
        {"WindowSendToAWindowOfAnEndedThreadFails", SendToAWindowOfAnEndedThreadFails, {}},
        {"WindowBroadcastReachesTopLevelWindowsOnly", BroadcastReachesTopLevelWindowsOnly, {}},
    };
}

}  // namespace kelvra::contract
