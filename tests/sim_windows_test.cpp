/*
 * Exercises the simulated Windows desktop with running test processes: sent, posted and broadcast
 * messages, window order and styles, dialogs, platform deliveries and COM apartments. DesktopTest
 * starts processes whose windows record their messages in `calls`; a test then acts on them from
 * outside, lets the machine run, and compares the record. Time is the scheduler's virtual clock,
 * so tests can expect exact milliseconds. DialogTest adds a process that runs a modal panel and
 * turns the dialog's result into its exit code.
 */
#include "os/sim/boundary/sim_windows.h"
#include "os/sim/machine/outside_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {
namespace {

// Message numbers from WM_APP upwards are left to applications, so these cannot be mistaken for a
// system message.
constexpr std::uint32_t kPing = os::kWmApp + 1;
constexpr std::uint32_t kPosted = os::kWmApp + 2;
constexpr std::uint32_t kSent = os::kWmApp + 3;

// What one window procedure call saw.
struct Call {
    os::WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    // The thread that ran the procedure, which for a sent message is the window's owner and not
    // the sender.
    std::uint32_t thread = 0;
    std::uint64_t timeMs = 0;

    // Compares all the fields, so an expected Call also fixes the thread and the virtual time of
    // the handling.
    friend bool operator==(const Call&, const Call&) = default;
};

// A virtual desktop with test processes whose threads own windows that record every message
// their procedure gets (WM_CREATE and WM_DESTROY left out); a procedure answers 100 + wParam.
class DesktopTest : public testing::Test {
  protected:
    using Body = std::function<std::uint32_t(os::Os&, os::WindowHandle)>;

    // The procedure keeps references to the fixture and to `os`, so both must outlive the window.
    // Creation and destruction go to the default procedure, which leaves in `calls` just what a
    // test caused on purpose.
    os::WindowProcedure Recorder(os::Os& os) {
        return [this, &os](os::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) -> std::intptr_t {
            if (message == os::kWmCreate || message == os::kWmDestroy)
                return os.windows.DefWindowProc(window, message, wParam, lParam);
            const std::uint32_t threadId = os.sync.GetCurrentThreadId();
            const OutsideView outside;
            calls.push_back({window, message, wParam, threadId, machine.scheduler().NowMs()});
            return static_cast<std::intptr_t>(100 + wParam);
        };
    }

    // Has to run on the thread that is to own the window, because the creating thread is the one
    // that handles its messages. Without a parent the window is a top-level popup, with one it is
    // a child control.
    os::WindowHandle CreateRecordingWindow(os::Os& os, os::WindowHandle parent = 0) {
        os::WindowSpec spec;
        spec.kind = parent == 0 ? L"TestWindow" : L"TestControl";
        spec.style = parent == 0 ? os::kWsPopup : os::kWsChild;
        spec.parent = parent;
        spec.procedure = Recorder(os);
        const auto created = os.windows.CreateWindow(spec);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(created.ok());
        return created.value;
    }

    // Runs the thread's message loop until its quit message; returns the quit code.
    static std::uint32_t MessageLoop(os::Os& os) {
        os::Message message;
        // GetMessage returns false on the quit message but still fills `message`, so the quit code
        // can be taken from its wParam afterwards.
        while (os.messages.GetMessage(message))
            os.messages.DispatchMessage(message);
        return static_cast<std::uint32_t>(message.wParam);
    }

    // Starts a process whose main thread creates a recording window and then runs `body`
    // (by default its message loop); the window's handle is in windowOf[process id].
    SimProcess& StartWindowProcess(std::uint32_t sessionId = 1, Body body = nullptr) {
        // `body` is copied into the process, since the process may still be running it after this
        // function has returned. What `body` captures by reference must live as long as the
        // process uses it.
        SimProcess& process = machine.StartProcess(
            {L"C:\\Test.exe", L"", sessionId, false}, [this, body](os::Os& os) {
                const os::WindowHandle window = CreateRecordingWindow(os);
                const std::uint32_t processId = os.process.GetCurrentProcessId();
                const std::uint32_t threadId = os.sync.GetCurrentThreadId();
                {
                    const OutsideView outside;
                    windowOf[processId] = window;
                    ownerOf[window] = threadId;
                }
                return body ? body(os, window) : MessageLoop(os);
            });
        // By the time this returns, the main thread has created its window and waits or has ended,
        // so callers can look the window up in windowOf straight away.
        machine.RunUntilIdle();
        return process;
    }

    // Runs `work` on a new thread of the process and lets the machine run until all waits.
    void RunOnNewThread(SimProcess& process, std::function<void(os::Os&)> work) {
        // `work` is copied because the thread may go on after this function returns, for example
        // in a message loop. A window that `work` creates lives no longer than its thread, so a
        // test that needs the window afterwards has to keep the thread running.
        process.os().sync.StartThread([&process, work] {
            work(process.os());
            return 0u;
        });
        machine.RunUntilIdle();
    }

    VirtualMachine machine;
    // Filled by the windows of all processes of the test, in the order in which the messages were
    // handled.
    std::vector<Call> calls;
    // These two maps hold just the windows made by StartWindowProcess. A window created through
    // RunOnNewThread is missing from them, and `at` would throw for it.
    std::map<std::uint32_t, os::WindowHandle> windowOf;
    std::map<os::WindowHandle, std::uint32_t> ownerOf;
};

TEST_F(DesktopTest, CrossThreadSendIsHandledWhileTheOwnerWaitsForEventsOrMessages) {
    std::unique_ptr<os::IEvent> wake;
    std::vector<os::MsgWaitResult::Kind> waitResults;
    // The owner waits for an event or a message. A result is added to the list when the wait
    // returns, so an empty list means that the thread is still inside it.
    SimProcess& process = StartWindowProcess(1, [&](os::Os& os, os::WindowHandle) {
        wake = os.sync.CreateEvent(false, false);
        os::IEvent* events[] = {wake.get()};
        waitResults.push_back(os.messages.MsgWaitForEvents(events, os::kInfinite).kind);
        return 0u;
    });
    const os::WindowHandle window = windowOf.at(process.id());
    // Moves the clock off zero, so that the recorded time of 40 shows the send was handled at the
    // moment it was made.
    machine.Sleep(40);

    const auto answer = process.os().windows.SendMessage(window, kPing, 7, 0);

    ASSERT_TRUE(answer.ok()) << answer.error;
    EXPECT_EQ(answer.value, 107);
    // wParam 7 gives the answer 100 + 7, and the recorded thread is the owner's although the call
    // came from elsewhere.
    EXPECT_EQ(calls, (std::vector<Call>{{window, kPing, 7, ownerOf.at(window), 40}}))
        << "the owner thread runs the procedure inside its wait, at once";
    machine.RunUntilIdle();
    EXPECT_TRUE(waitResults.empty()) << "a handled send does not end the message wait";

    // Setting the event is what ends the wait; the single kEvent entry also shows that the earlier
    // send left no result behind.
    wake->Set();
    machine.RunUntilIdle();
    EXPECT_EQ(waitResults, std::vector<os::MsgWaitResult::Kind>{os::MsgWaitResult::Kind::kEvent});
}

TEST_F(DesktopTest, SendWaitsWhileTheOwnerWaitsOutsideItsMessageRetrieval) {
    // The owner sits in a plain event wait first: Windows does not handle sent messages there,
    // so the sender waits until the owner retrieves messages again.
    SimProcess& process = StartWindowProcess(1, [](os::Os& os, os::WindowHandle) {
        // Nobody sets this event, so the wait runs into its timeout at 1000 ms. The message loop
        // that follows then takes the send that has been pending since 0 ms.
        os.sync.CreateEvent(false, false)->Wait(1000);
        return MessageLoop(os);
    });
    const os::WindowHandle window = windowOf.at(process.id());
    std::uint64_t answeredAt = 0;
    RunOnNewThread(process, [&](os::Os& os) {
        EXPECT_EQ(os.windows.SendMessage(window, kPing, 1, 0).value, 101);
        // Runs once SendMessage has returned, so it notes when the answer came and not when the
        // message was sent.
        answeredAt = machine.scheduler().NowMs();
    });
    // Goes well past the timeout. The expected 1000 shows that the sender was released as soon as
    // the owner retrieved messages, not at the end of this sleep.
    machine.Sleep(2000);
    EXPECT_EQ(answeredAt, 1000u);
}

struct RetrievalCase {
    const char* name;
    // Retrieves one message on the owner thread and dispatches it; false when there was none.
    bool (*retrieve)(os::Os& os);
    // Whether a posted message is already queued when the send arrives. It is also the expected
    // result of `retrieve`, since a sent message does not count as retrieved.
    bool postFirst;
    std::vector<std::uint32_t> handled;  // the messages the procedure gets, in order
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const RetrievalCase& c, std::ostream* out) {
    *out << c.name;
}

// GetMessage blocks until a message is posted, so the cases below pair this function with
// postFirst = true.
bool GetAndDispatch(os::Os& os) {
    os::Message message;
    if (!os.messages.GetMessage(message))
        return false;
    os.messages.DispatchMessage(message);
    return true;
}

// PeekMessage returns at once, which allows a case with nothing posted. A sent message is then
// still handled inside the call, although the call reports that there was none.
bool PeekAndDispatch(os::Os& os) {
    os::Message message;
    if (!os.messages.PeekMessage(message))
        return false;
    os.messages.DispatchMessage(message);
    return true;
}

class SentBeforePosted : public DesktopTest, public testing::WithParamInterface<RetrievalCase> {};

TEST_P(SentBeforePosted, SentMessagesAreHandledInsideRetrievalBeforePostedOnes) {
    std::unique_ptr<os::IEvent> go;
    std::vector<std::uint32_t> handledDuringRetrieval;
    bool retrieved = false;
    SimProcess& process = StartWindowProcess(1, [&](os::Os& os, os::WindowHandle) {
        go = os.sync.CreateEvent(false, false);
        // A plain event wait handles no messages, so the post and the send can both pile up before
        // the retrieval under test begins.
        go->Wait(os::kInfinite);
        retrieved = GetParam().retrieve(os);
        // Copied before the message loop starts, so that whatever the loop handles later cannot be
        // credited to the single retrieval.
        for (const Call& call : calls)
            handledDuringRetrieval.push_back(call.message);
        return MessageLoop(os);
    });
    const os::WindowHandle window = windowOf.at(process.id());
    if (GetParam().postFirst) {
        // Posted ahead of the send, so the expected order kSent, kPosted shows that the kind of
        // message decides and not its arrival.
        ASSERT_EQ(process.os().windows.PostMessage(window, {0, kPosted, 1, 0}),
                  os::error::kSuccess);
    }
    std::intptr_t sentAnswer = 0;
    // SendMessage does not return until the owner answers, so it gets a thread of its own; the
    // test itself has to go on and set `go`.
    RunOnNewThread(process, [&](os::Os& os) {
        sentAnswer = os.windows.SendMessage(window, kSent, 2, 0).value;
    });
    EXPECT_TRUE(calls.empty()) << "nothing is handled while the owner waits on an event";

    go->Set();
    machine.RunUntilIdle();

    EXPECT_EQ(retrieved, GetParam().postFirst) << "a sent message is never retrieved";
    EXPECT_EQ(handledDuringRetrieval, GetParam().handled);
    EXPECT_EQ(sentAnswer, 102);
}

INSTANTIATE_TEST_SUITE_P(
    Retrieval, SentBeforePosted,
    testing::Values(RetrievalCase{"GetMessage", GetAndDispatch, true, {kSent, kPosted}},
                    RetrievalCase{"PeekMessage", PeekAndDispatch, true, {kSent, kPosted}},
                    RetrievalCase{"PeekMessageWithNothingPosted", PeekAndDispatch, false, {kSent}}),
    [](const testing::TestParamInfo<RetrievalCase>& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, SendToAWindowWhoseThreadHasEndedFailsAtOnce) {
    SimProcess& process = StartWindowProcess();
    os::WindowHandle window = 0;
    // The thread ends as soon as it has created the window, and the window goes with it. What
    // remains is a stale handle.
    RunOnNewThread(process, [&](os::Os& os) { window = CreateRecordingWindow(os); });
    const std::uint64_t before = machine.scheduler().NowMs();

    const auto answer = process.os().windows.SendMessage(window, kPing, 1, 0);

    EXPECT_EQ(answer.error, os::error::kInvalidWindowHandle);
    // An unchanged clock shows that the send did not wait for anything before it failed.
    EXPECT_EQ(machine.scheduler().NowMs(), before);
    EXPECT_FALSE(process.os().windows.IsWindow(window));
    EXPECT_EQ(process.os().windows.PostMessage(window, {0, kPosted, 0, 0}),
              os::error::kInvalidWindowHandle);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DesktopTest, SendFailsWhenTheOwnerThreadEndsBeforeHandlingIt) {
    SimProcess& process = StartWindowProcess();
    os::WindowHandle window = 0;
    RunOnNewThread(process, [&](os::Os& os) {
        window = CreateRecordingWindow(os);
        os.clock.Sleep(500);  // ends without retrieving a message
    });
    // The owner is still asleep when the send starts at 0 ms, so the window exists and the sender
    // has to wait. When the thread ends at 500 ms, the send fails instead of hanging for good.
    const auto answer = process.os().windows.SendMessage(window, kPing, 1, 0);
    EXPECT_EQ(answer.error, os::error::kInvalidWindowHandle);
    EXPECT_EQ(machine.scheduler().NowMs(), 500u);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DesktopTest, BroadcastReachesTopLevelWindowsOfRunningProcessesInTheSession) {
    SimProcess& first = StartWindowProcess();
    SimProcess& second = StartWindowProcess();
    SimProcess& ended = StartWindowProcess();
    SimProcess& otherSession = StartWindowProcess(2);
    os::WindowHandle control = 0;
    // The child control gets a thread with a message loop, so it could handle the broadcast if it
    // were given one. Its absence from the result therefore means it was left out.
    RunOnNewThread(first, [&](os::Os& os) {
        control = CreateRecordingWindow(os, windowOf.at(first.id()));
        MessageLoop(os);
    });
    const os::WindowHandle endedWindow = windowOf.at(ended.id());
    // The quit message ends the main thread's loop, and with it the process. Its window handle is
    // kept to show that the broadcast passes it by.
    ASSERT_EQ(
        ended.os().messages.PostThreadMessage(ownerOf.at(endedWindow), {0, os::kWmQuit, 0, 0}),
        os::error::kSuccess);
    machine.RunUntilIdle();
    ASSERT_FALSE(ended.running());
    const std::uint32_t osdMessage = first.os().runtime.RegisterWindowMessage(L"TEST_BROADCAST");

    ASSERT_EQ(second.os().windows.BroadcastMessage(osdMessage, 3, 0), os::error::kSuccess);
    machine.RunUntilIdle();

    // Keyed by window, so the comparison does not depend on which process ran first. The second
    // process is the sender and still receives its own broadcast.
    std::map<os::WindowHandle, std::uintptr_t> reached;
    for (const Call& call : calls) {
        EXPECT_EQ(call.message, osdMessage);
        reached[call.window] = call.wParam;
    }
    EXPECT_EQ(reached, (std::map<os::WindowHandle, std::uintptr_t>{{windowOf.at(first.id()), 3},
                                                                   {windowOf.at(second.id()), 3}}))
        << "not the child control " << control << ", the ended process's window " << endedWindow
        << " or session 2's " << windowOf.at(otherSession.id());
}

TEST_F(DesktopTest, AnEndedProcessLosesItsWindows) {
    SimProcess& process = StartWindowProcess();
    const os::WindowHandle window = windowOf.at(process.id());
    // Adds a child control owned by another thread, so the termination has to clean up the windows
    // of more than one thread.
    RunOnNewThread(process, [&](os::Os& os) {
        CreateRecordingWindow(os, window);
        MessageLoop(os);
    });
    ASSERT_EQ(machine.desktop().WindowsOf(process.id()).size(), 2u);
    machine.TerminateProcess(process, 3);
    machine.RunUntilIdle();
    EXPECT_TRUE(machine.desktop().WindowsOf(process.id()).empty());
    // No other process was started, so the whole desktop must be empty and not just this process's
    // share of it.
    EXPECT_TRUE(machine.desktop().ZOrder().empty());
    EXPECT_FALSE(machine.desktop().Describe(window));
}

TEST_F(DesktopTest, TopMostBandLeadsTheZOrder) {
    // The main thread of this process returns at once, so its window is gone before the order is
    // examined. The first comparison below would otherwise show a fourth handle.
    SimProcess& process = StartWindowProcess(1, [](os::Os&, os::WindowHandle) { return 0u; });
    static_cast<void>(process);
    std::vector<os::WindowHandle> windows;
    SimProcess& owner = StartWindowProcess(1, [&](os::Os& os, os::WindowHandle first) {
        windows.push_back(first);
        windows.push_back(CreateRecordingWindow(os));
        windows.push_back(CreateRecordingWindow(os));
        return MessageLoop(os);
    });
    os::IWindows& w = owner.os().windows;
    // a, b and c follow the order of creation, while ZOrder lists the topmost window first, hence
    // c, b, a.
    const auto [a, b, c] = std::tuple{windows[0], windows[1], windows[2]};
    EXPECT_EQ(machine.desktop().ZOrder(), (std::vector{c, b, a})) << "a new window goes on top";

    // With both flags set, the zeros passed for position and size are ignored and just the order
    // changes.
    constexpr std::uint32_t kKeep = os::kSwpNoMove | os::kSwpNoSize;
    ASSERT_EQ(w.SetWindowPos(a, os::ZOrder::kTopMost, 0, 0, 0, 0, kKeep), os::error::kSuccess);
    EXPECT_EQ(machine.desktop().ZOrder(), (std::vector{a, c, b}));
    w.SetWindowPos(b, os::ZOrder::kTop, 0, 0, 0, 0, kKeep);
    EXPECT_EQ(machine.desktop().ZOrder(), (std::vector{a, b, c}))
        << "a plain window stays below the top-most band";
    EXPECT_NE(w.GetExStyle(a).value & os::kWsExTopmost, 0u);
    // Leaving the top-most band puts `a` at the head of the plain windows. The order stays the
    // same, so the style bit is what shows the change.
    w.SetWindowPos(a, os::ZOrder::kNoTopMost, 0, 0, 0, 0, kKeep);
    EXPECT_EQ(machine.desktop().ZOrder(), (std::vector{a, b, c}));
    EXPECT_EQ(w.GetExStyle(a).value & os::kWsExTopmost, 0u);
    // Without the two keep flags the position and size count: 5 + 70 = 75 and 6 + 80 = 86.
    // kUnchanged leaves the order alone even though the window is shown.
    w.SetWindowPos(c, os::ZOrder::kUnchanged, 5, 6, 70, 80, os::kSwpShowWindow);
    EXPECT_EQ(machine.desktop().ZOrder(), (std::vector{a, b, c}));
    EXPECT_EQ(w.GetWindowRect(c).value, (os::WindowRect{5, 6, 75, 86}));
    EXPECT_TRUE(w.IsWindowVisible(c));
}

TEST_F(DesktopTest, LayeredToolWindowAttributesAsTheHostSeesThem) {
    SimProcess& process = StartWindowProcess();
    const os::WindowHandle window = windowOf.at(process.id());
    os::IWindows& w = process.os().windows;

    EXPECT_EQ(w.SetLayeredWindowAttributes(window, 128), os::error::kInvalidParameter)
        << "only a layered window has an opacity";
    // The first mask is removed and the second added. The request for the top-most bit is
    // deliberate: the check of exStyle below expects it to have no effect.
    ASSERT_EQ(w.ModifyStyleEx(window, os::kWsExAppWindow,
                              os::kWsExToolWindow | os::kWsExLayered | os::kWsExTopmost),
              os::error::kSuccess);
    ASSERT_EQ(w.SetLayeredWindowAttributes(window, 191), os::error::kSuccess);
    ASSERT_EQ(w.SetWindowPos(window, os::ZOrder::kUnchanged, 10, 20, 30, 40, os::kSwpShowWindow),
              os::error::kSuccess);
    // The control belongs to the new thread, which has to stay in its message loop for the control
    // to survive. `handle` is written before that loop starts, while this lambda is still waiting
    // in RunOnNewThread, so the reference to it is not used after the return.
    const os::WindowHandle control = [&] {
        os::WindowHandle handle = 0;
        RunOnNewThread(process, [&](os::Os& os) {
            os::WindowSpec spec{
                L"Button", L"OK",  os::kWsChild | os::kWsVisible, 0, 2, 3, 4, 5, window,
                42,        nullptr};
            handle = os.windows.CreateWindow(spec).value;
            MessageLoop(os);
        });
        return handle;
    }();

    // The window was created as "TestWindow"; the different case here shows that kinds are matched
    // without regard to case.
    const auto info = machine.desktop().FindByKind(process.id(), L"TESTWINDOW");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->exStyle, os::kWsExToolWindow | os::kWsExLayered)
        << "the top-most style changes only through SetWindowPos";
    EXPECT_EQ(info->alpha, std::optional<std::uint8_t>(191));
    EXPECT_EQ(info->screenRect, (os::WindowRect{10, 20, 40, 60}));
    EXPECT_TRUE(info->visible);
    const auto button = machine.desktop().Describe(control);
    ASSERT_TRUE(button);
    // The control's own position is relative to its parent at (10, 20): 10 + 2 = 12 and 20 + 3 =
    // 23, then 4 across and 5 down give 16 and 28.
    EXPECT_EQ(button->screenRect, (os::WindowRect{12, 23, 16, 28})) << "placed in its parent";
    EXPECT_EQ(w.GetDlgItem(window, 42).value, control);
    EXPECT_EQ(w.GetDlgItem(window, 43).error, os::error::kControlIdNotFound);

    ASSERT_EQ(w.ShowWindow(window, false), os::error::kSuccess);
    EXPECT_FALSE(w.IsWindowVisible(control)) << "a control is hidden with its parent";
    EXPECT_FALSE(machine.desktop().Describe(window)->visible);
}

struct FaultCase {
    // Used twice: as the name under which the fault is armed and as the name of the test, so it
    // may hold only letters, digits and underscores.
    const char* step;
    // A plain function pointer, so the lambdas given for it must not capture anything and get all
    // they need as arguments.
    os::SystemError (*call)(os::IWindows& windows, os::WindowHandle window);
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.step;
}

class WindowFaults : public DesktopTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(WindowFaults, EachStepCanFailOnItsOwn) {
    SimProcess& process = StartWindowProcess();
    const os::WindowHandle window = windowOf.at(process.id());
    // Arms a single failure. The first call must pass the injected error on, and the repeat must
    // succeed, which shows that the failed attempt left the window and the service usable.
    machine.faults().FailNext(GetParam().step, os::error::kNotEnoughMemory);
    EXPECT_EQ(GetParam().call(process.os().windows, window), os::error::kNotEnoughMemory);
    EXPECT_EQ(GetParam().call(process.os().windows, window), os::error::kSuccess)
        << "the next call goes through";
    // Gives the owner thread the chance to handle what the successful call left in its queue.
    machine.RunUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WindowFaults,
    testing::Values(FaultCase{"CreateWindowExW",
                              [](os::IWindows& w, os::WindowHandle) {
                                  os::WindowSpec spec;
                                  spec.kind = L"Extra";
                                  return w.CreateWindow(spec).error;
                              }},
                    FaultCase{"PostMessageW",
                              [](os::IWindows& w, os::WindowHandle window) {
                                  return w.PostMessage(window, {0, kPosted, 0, 0});
                              }},
                    FaultCase{"SendMessageW",
                              [](os::IWindows& w, os::WindowHandle window) {
                                  return w.SendMessage(window, kSent, 0, 0).error;
                              }},
                    FaultCase{"SetWindowPos",
                              [](os::IWindows& w, os::WindowHandle window) {
                                  return w.SetWindowPos(window, os::ZOrder::kTop, 0, 0, 1, 1, 0);
                              }},
                    FaultCase{"SetLayeredWindowAttributes",
                              [](os::IWindows& w, os::WindowHandle window) {
                                  // The window has to be layered first; otherwise the repeated
                                  // call would fail with kInvalidParameter for a reason of its
                                  // own.
                                  w.ModifyStyleEx(window, 0, os::kWsExLayered);
                                  return w.SetLayeredWindowAttributes(window, 1);
                              }},
                    FaultCase{"DialogBoxParamW",
                              [](os::IWindows& w, os::WindowHandle) {
                                  os::DialogTemplate dialog;
                                  dialog.caption = L"Test";
                                  return w
                                      .DialogBox(
                                          dialog,
                                          [&w](os::WindowHandle window, std::uint32_t message,
                                               std::uintptr_t, std::intptr_t) -> std::intptr_t {
                                              // Ends the dialog during its initialisation, since
                                              // nobody clicks a button here and the repeated call
                                              // would otherwise not come back.
                                              if (message == os::kWmInitDialog)
                                                  w.EndDialog(window, os::kIdOk);
                                              return 0;
                                          })
                                      .error;
                              }}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.step); });

// A dialog like the main dialog: three plain buttons, Exit, and a disabled one.
os::DialogTemplate TestPanel() {
    os::DialogTemplate dialog;
    dialog.resourceId = 200;
    dialog.caption = L"Panel";
    dialog.style = os::kWsPopup | os::kWsVisible;
    dialog.x = 10;
    dialog.y = 8;
    dialog.width = 320;
    dialog.height = 178;
    // Each entry gives the id, the text, then x, y, width and height in dialog units. The trailing
    // `true` makes Stop start out disabled.
    dialog.controls = {{1000, L"One", 7, 7, 50, 14},
                       {1003, L"Exit", 76, 7, 50, 14},
                       {1005, L"Stop", 140, 24, 65, 14, true}};
    return dialog;
}

class DialogTest : public DesktopTest {
  protected:
    // Starts a process whose main thread runs the panel; the process ends with its result.
    SimProcess& StartPanel(std::function<void(os::Os&, os::WindowHandle)> onInit = nullptr) {
        SimProcess& process =
            machine.StartProcess({L"C:\\Panel.exe", L"", 1, false}, [this, onInit](os::Os& os) {
                // DialogBox is modal and keeps this thread until the dialog ends, so everything
                // after it sees the finished state.
                const auto result = os.windows.DialogBox(
                    TestPanel(), [this, &os, onInit](os::WindowHandle dialog, std::uint32_t message,
                                                     std::uintptr_t wParam, std::intptr_t) {
                        if (message == os::kWmInitDialog) {
                            // Kept so that tests can address the dialog; it is not reset when the
                            // dialog closes.
                            dialogWindow = dialog;
                            if (onInit)
                                onInit(os, dialog);
                        }
                        if (message == os::kWmCommand) {
                            commands.push_back(os::CommandControlId(wParam));
                            // 1003 is the Exit button. Its result 77 travels through DialogBox
                            // into the exit code of the process.
                            if (os::CommandControlId(wParam) == 1003)
                                os.windows.EndDialog(dialog, 77);
                        }
                        if (message == os::kWmDestroy)
                            destroyedOnClose = true;
                        return std::intptr_t{0};
                    });
                EXPECT_TRUE(result.ok());
                // A quit that ended the dialog stays posted for the loop around.
                os::Message message;
                // Has to be asked on this thread, because a quit message sits in the queue of the
                // thread it was posted to.
                quitStillPosted =
                    os.messages.PeekMessage(message) && message.message == os::kWmQuit;
                return static_cast<std::uint32_t>(result.value);
            });
        // Returns with the panel open and waiting for input, or, if `onInit` ended the dialog,
        // with the process already finished.
        machine.RunUntilIdle();
        return process;
    }

    os::WindowHandle dialogWindow = 0;
    std::vector<std::uint32_t> commands;
    bool destroyedOnClose = false;
    bool quitStillPosted = false;
};

TEST_F(DialogTest, ButtonClickEndsTheDialogWithItsResult) {
    SimProcess& process = StartPanel();
    ASSERT_TRUE(process.running());
    const auto dialog = machine.desktop().FindByKind(process.id(), os::kDialogKind);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title, L"Panel");
    EXPECT_TRUE(dialog->visible);
    // One unit is 1.5 pixels across and 1.625 down. Left and top become 15 and 13, the width 320
    // becomes 480 and the height 178 becomes 289 after rounding, so the right edge is 15 + 480 =
    // 495 and the bottom 13 + 289 = 302.
    EXPECT_EQ(dialog->screenRect, (os::WindowRect{15, 13, 495, 302})) << "dialog units in pixels";

    // A button can be named by its text or by its id. The two refused clicks must leave no trace,
    // which the comparison of `commands` below confirms by expecting 1000 alone.
    EXPECT_EQ(machine.desktop().ClickControl(process.id(), L"Stop"), ClickResult::kDisabled);
    EXPECT_EQ(machine.desktop().ClickControl(process.id(), 9999u), ClickResult::kNoSuchControl);
    EXPECT_EQ(machine.desktop().ClickControl(process.id(), 1000u), ClickResult::kClicked);
    machine.RunUntilIdle();
    EXPECT_EQ(commands, std::vector<std::uint32_t>{1000});
    ASSERT_TRUE(process.running());

    EXPECT_EQ(machine.desktop().ClickControl(process.id(), L"Exit"), ClickResult::kClicked);
    machine.RunUntilIdle();

    EXPECT_EQ(commands, (std::vector<std::uint32_t>{1000, 1003}));
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.exitCode(), 77u);
    EXPECT_TRUE(destroyedOnClose);
    // A dialog closed by EndDialog leaves no quit message behind, unlike one that is ended by a
    // quit in the next test.
    EXPECT_FALSE(quitStillPosted);
}

TEST_F(DialogTest, QuitMessageEndsTheDialogWithItsCodeAndStaysPosted) {
    SimProcess& process = StartPanel();
    ASSERT_NE(dialogWindow, 0u);
    // The quit goes to the thread that owns the dialog, whose modal loop must notice it.
    const std::uint32_t thread = machine.desktop().Describe(dialogWindow)->threadId;
    ASSERT_EQ(machine.messages().PostThreadMessage(thread, {0, os::kWmQuit, 5, 0}),
              os::error::kSuccess);
    machine.RunUntilIdle();
    // The 5 is the wParam of the quit message, which becomes the dialog's result and then the exit
    // code.
    EXPECT_EQ(process.exitCode(), 5u);
    EXPECT_TRUE(quitStillPosted);
    EXPECT_TRUE(destroyedOnClose);
}

TEST_F(DialogTest, InitialisationThatHidesAndDisablesIsOverruledOnlyInVisibility) {
    // The dialog appears once its loop first idles, whatever the initialisation did; the sizes
    // and states it set stay.
    SimProcess& process = StartPanel([](os::Os& os, os::WindowHandle dialog) {
        // The flags do not include those that keep position and size, so the zeros are applied and
        // the rectangle collapses to nothing. That is the size expected below, although the dialog
        // is shown again.
        os.windows.SetWindowPos(dialog, os::ZOrder::kNoTopMost, 0, 0, 0, 0, os::kSwpHideWindow);
        os.windows.EnableWindow(os.windows.GetDlgItem(dialog, 1000).value, false);
        os.windows.EnableWindow(os.windows.GetDlgItem(dialog, 1005).value, true);
    });
    const auto dialog = machine.desktop().Describe(dialogWindow);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->visible);
    EXPECT_EQ(dialog->screenRect, (os::WindowRect{0, 0, 0, 0}));
    // The initialisation swapped the states of the two buttons: 1000 now refuses a click and Stop,
    // which the template disables, accepts one.
    EXPECT_EQ(machine.desktop().ClickControl(process.id(), 1000u), ClickResult::kDisabled);
    EXPECT_EQ(machine.desktop().ClickControl(process.id(), L"Stop"), ClickResult::kClicked);
    machine.RunUntilIdle();
    EXPECT_EQ(commands, std::vector<std::uint32_t>{1005});
}

TEST_F(DialogTest, EndDialogInsideInitialisationNeverShowsIt) {
    // No click is needed: the dialog ends within its own initialisation, so the process has
    // finished by the time StartPanel returns.
    SimProcess& process = StartPanel([&](os::Os& os, os::WindowHandle dialog) {
        os.windows.EndDialog(dialog, 9);
        EXPECT_FALSE(os.windows.IsWindowVisible(dialog));
    });
    EXPECT_EQ(process.exitCode(), 9u);
}

struct DeliveryCase {
    const char* name;
    bool endBeforeDelivery;  // otherwise the process ends after the delivery, before it runs
};

void PrintTo(const DeliveryCase& c, std::ostream* out) {
    *out << c.name;
}

class PlatformDelivery : public DesktopTest, public testing::WithParamInterface<DeliveryCase> {};

TEST_P(PlatformDelivery, AProcessThatHasEndedReceivesNothing) {
    SimProcess& process = StartWindowProcess();
    bool ran = false;
    if (GetParam().endBeforeDelivery) {
        machine.TerminateProcess(process, 0);
        // The delivery is refused at the call itself, because the process has already ended.
        EXPECT_FALSE(machine.DeliverToProcess(process.id(), "event", [&] { ran = true; }));
    } else {
        // Here the delivery is accepted, but its thread does not run before the machine does.
        // Terminating the process in between has to drop it.
        EXPECT_TRUE(machine.DeliverToProcess(process.id(), "event", [&] { ran = true; }));
        machine.TerminateProcess(process, 0);
    }
    machine.RunUntilIdle();
    EXPECT_FALSE(ran);
}

INSTANTIATE_TEST_SUITE_P(Order, PlatformDelivery,
                         testing::Values(DeliveryCase{"EndedBefore", true},
                                         DeliveryCase{"EndsBeforeItRuns", false}),
                         [](const testing::TestParamInfo<DeliveryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DesktopTest, DeliveryRunsOnANewThreadOfTheProcessAtTheCurrentTime) {
    SimProcess& process = StartWindowProcess();
    // Moves the clock away from zero, so that a delivery time of 250 cannot be confused with the
    // initial value of `ranAt`.
    machine.Sleep(250);
    std::uint32_t processId = 0;
    std::uint32_t thread = 0;
    std::uint64_t ranAt = 0;
    const auto delivered = machine.DeliverToProcess(process.id(), "event", [&] {
        const OutsideView outside;
        processId = process.os().process.GetCurrentProcessId();
        thread = process.os().sync.GetCurrentThreadId();
        ranAt = machine.scheduler().NowMs();
        // A delivery may post to the program's window, as the audio callback does.
        process.os().windows.PostMessage(windowOf.at(process.id()), {0, kPosted, 9, 0});
    });
    machine.RunUntilIdle();
    ASSERT_TRUE(delivered);
    // A successful delivery returns the id of the thread that runs it, and that thread is not the
    // one that owns the window.
    EXPECT_EQ(thread, *delivered);
    EXPECT_NE(thread, ownerOf.at(windowOf.at(process.id())));
    EXPECT_EQ(processId, process.id());
    EXPECT_EQ(ranAt, 250u);
    // The posted message is handled on the window's owner thread, not on the delivery thread, and
    // still at 250 ms.
    EXPECT_EQ(calls, (std::vector<Call>{{windowOf.at(process.id()), kPosted, 9,
                                         ownerOf.at(windowOf.at(process.id())), 250}}));
}

TEST_F(DesktopTest, ComApartmentIsJoinedPerThread) {
    std::vector<os::HResult> seen;
    SimProcess& process = StartWindowProcess(1, [&](os::Os& os, os::WindowHandle) {
        // The second join on the same thread succeeds with kFalse but still counts, so it takes
        // two calls of CoUninitialize to leave the apartment.
        seen.push_back(os.runtime.CoInitializeEx());
        seen.push_back(os.runtime.CoInitializeEx());
        seen.push_back(machine.runtime().CheckApartment());
        auto worker = os.sync.StartThread([&] {
            seen.push_back(machine.runtime().CheckApartment());
            return 0u;
        });
        // Waiting for the worker fixes the order of the entries in `seen` and keeps two threads
        // from adding to it at the same time.
        worker.value->Wait(os::kInfinite);
        os.runtime.CoUninitialize();
        seen.push_back(machine.runtime().CheckApartment());
        os.runtime.CoUninitialize();
        seen.push_back(machine.runtime().CheckApartment());
        return MessageLoop(os);
    });
    EXPECT_EQ(seen,
              (std::vector<os::HResult>{os::hresult::kOk, os::hresult::kFalse, os::hresult::kOk,
                                        os::hresult::kNotInitialized,  // the worker never joined
                                        os::hresult::kOk,              // one of two joins undone
                                        os::hresult::kNotInitialized}));

    os::HResult inCallback = 0;
    // The callback never calls CoInitializeEx; its thread is in the apartment because of the
    // kMultithreaded argument.
    machine.DeliverToProcess(
        process.id(), "com callback", [&] { inCallback = machine.runtime().CheckApartment(); },
        DeliveryApartment::kMultithreaded);
    machine.RunUntilIdle();
    EXPECT_EQ(inCallback, os::hresult::kOk) << "COM's own callback threads run in the apartment";
}

}  // namespace
}  // namespace kelvra::sim
