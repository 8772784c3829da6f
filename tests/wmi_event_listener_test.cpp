/*
 * Runs the WMI event listener against a simulated WMI service that may also fail, answer late or
 * never answer. StartWmiEventListener has a thread do the set-up and waits until the sink's
 * listenerStatus reports listening or a failed step, or until five seconds are over;
 * StopWmiEventListener waits about a second for the listener to end. The sink is the state they
 * share, and the tests read its status, error message and counts. The trace tells how far a
 * listener got; taking it empties it, so a check sees the lines since the last one. All times are
 * virtual.
 */
#include "platform/wmi_event_listener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim/machine/outside_view.h"
#include "os/sim/machine/virtual_wmi_steps.h"
#include "platform/wmi_ctrl_brightness.h"
#include "platform_panel_fixture.h"

namespace kelvra {
namespace {

namespace step = sim::wmi_step;

// The listener traces its query, so this text is repeated in the lines below and both must change
// together.
constexpr wchar_t kBtn3Query[] = L"SELECT * FROM KRO_AcpiEvent_Btn3";

// The listener's trace, line by line as far as a set-up gets.
constexpr const wchar_t* kSetUpLines[] = {
    L"Thread_ListenToWmiEvent.... Start\n",
    L"Thread_ListenToWmiEvent.... 3.CoCreateInstance\n",
    L"Thread_ListenToWmiEvent.... 4.ConnectServer\n",
    L"Thread_ListenToWmiEvent.... 5.CoSetProxyBlanket\n",
    L"Thread_ListenToWmiEvent.... 6.CoCreateInstance(IID_IUnsecuredApartment)\n",
    L"Thread_ListenToWmiEvent.... 7.CreateObjectStub\n",
    L"Thread_ListenToWmiEvent.... 8.QueryInterface(IID_IWbemObjectSink)\n",
    L"Executing WMI Query: SELECT * FROM KRO_AcpiEvent_Btn3\n",
    L"Thread_ListenToWmiEvent.... 9.ExecNotification\n",
    L"Thread_ListenToWmiEvent has entered listen loop...\n",
};
constexpr wchar_t kExitLine[] = L"Thread_ListenToWmiEvent has exited from listen loop...\n";

// FirstLines(3) ends with the line for ConnectServer; count may be at most the number of set-up
// lines.
std::wstring FirstLines(std::size_t count) {
    std::wstring lines;
    for (std::size_t i = 0; i < count; ++i)
        lines += kSetUpLines[i];
    return lines;
}

class WmiEventListenerTest : public test::PlatformPanelTest {
  protected:
    // A new sink counts no reference, so this one is the fixture's own and a sink without a
    // listener reads 1.
    WmiEventListenerTest() { sink_->AddRef(); }
    ~WmiEventListenerTest() override {
        // Several tests end with a listener still running; it is stopped before the fixture gives
        // up its reference.
        StopWmiEventListener(sink_);
        sink_->Release();
    }

    // A callback that counts its calls and notes their threads.
    EventSinkCallback Counting(std::vector<std::uint32_t>& threads) {
        // The list is captured by reference, so no event may be raised for this callback once the
        // list is gone.
        return [this, &threads](os::IWmiObject*, EventSink*) {
            const sim::OutsideView outside;
            threads.push_back(CurrentThread());
            return 0;
        };
    }
    void Raise(const wchar_t* className, std::size_t count = 1) {
        machine_.wmiService().RaiseEvent(className, count);
        machine_.RunUntilIdle();
    }

    EventSink* sink_ = new EventSink(os());
};

struct SetUpFailure {
    const char* step;
    os::HResult hr;
    std::int32_t status;
    std::wstring trace;
};

TEST_F(WmiEventListenerTest, EachSetUpFailureEndsTheListenerWithItsStatus) {
    const SetUpFailure failures[] = {
        {"CoInitializeEx", static_cast<os::HResult>(0x8001010E), 1,
         FirstLines(1) + L"CoInitializeEx() ERR hr=0x8001010E\n"},
        {step::kCreateLocator, static_cast<os::HResult>(0x80040154), 3,
         FirstLines(1) +
             L"Thread_ListenToWmiEvent: CreateInstance( IWbemLocator ) ERR, hr=0x80040154\n"},
        {step::kConnectServer, os::hresult::kWbemAccessDenied, 4, FirstLines(3)},
        {step::kSetProxyBlanket, static_cast<os::HResult>(0x80070005), 5, FirstLines(3)},
        {step::kCreateApartment, static_cast<os::HResult>(0x80080005), 6, FirstLines(4)},
        {step::kCreateObjectStub, os::hresult::kOutOfMemory, 7, FirstLines(5)},
        {step::kQueryObjectSink, os::hresult::kNoInterface, 8, FirstLines(6)},
        {step::kExecNotificationQuery, os::hresult::kWbemInvalidClass, 9, FirstLines(8)},
    };
    for (const SetUpFailure& failure : failures) {
        SCOPED_TRACE(failure.step);
        // Good for one call, so it is set again below before the thread function runs a second
        // time.
        FailNext(failure.step, failure.hr);
        int calls = 0;
        EXPECT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0,
                                        [&](os::IWmiObject*, EventSink*) { return ++calls; }),
                  0);
        EXPECT_EQ(sink_->listenerStatus.load(), failure.status) << "a failure keeps its value";
        EXPECT_EQ(sink_->errorMessage,
                  L"Thread_ListenToWmiEvent exit code " + std::to_wstring(failure.status));
        EXPECT_EQ(TakeTrace(), failure.trace);
        EXPECT_EQ(sink_->refCount.load(), 1) << "everything obtained is released";
        EXPECT_EQ(machine_.wmiService().ActiveSubscriptionCount(), 0u);
        Raise(L"KRO_AcpiEvent_Btn3");
        EXPECT_EQ(calls, 0);

        // The listener has ended: a stop returns at once and traces nothing.
        const std::uint64_t before = Now();
        StopWmiEventListener(sink_);
        EXPECT_EQ(Now(), before);
        EXPECT_EQ(TakeTrace(), L"");
        EXPECT_EQ(sink_->listenerStatus.load(), failure.status);

        // The thread's exit code is the status.
        FailNext(failure.step, failure.hr);
        // Called directly on the test thread, with the query that the start left in the sink.
        EXPECT_EQ(ListenToWmiEventThread(sink_), static_cast<std::uint32_t>(failure.status));
        TakeTrace();
    }
}

TEST_F(WmiEventListenerTest, AQueryTheServiceRefusesEndsWithStatusNine) {
    // WmiMonitorBrightness holds data and is not an event class, so the service itself refuses the
    // notification query, with no failure injected.
    EXPECT_EQ(StartWmiEventListener(L"SELECT * FROM WmiMonitorBrightness", sink_, 0, nullptr), 0);
    EXPECT_EQ(sink_->errorMessage, L"Thread_ListenToWmiEvent exit code 9");
    EXPECT_EQ(StartWmiEventListener(nullptr, sink_, 0, nullptr), 0);
    EXPECT_EQ(sink_->wmiQuery, L"");
    EXPECT_EQ(sink_->errorMessage, L"Thread_ListenToWmiEvent exit code 9");
}

TEST_F(WmiEventListenerTest, StartListensAndStopEndsTheListener) {
    std::vector<std::uint32_t> threads;
    const std::uint64_t started = Now();
    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, Counting(threads)), 1);
    EXPECT_EQ(Now(), started);
    EXPECT_EQ(sink_->listenerStatus.load(), kListenerListening);
    EXPECT_EQ(sink_->wmiNamespace, L"root\\WMI");
    EXPECT_EQ(TakeTrace(), FirstLines(std::size(kSetUpLines)));
    // The owner, the listener thread and the stub of the subscription.
    EXPECT_EQ(sink_->refCount.load(), 3);

    Raise(L"KRO_AcpiEvent_Btn3");
    Raise(L"KRO_AcpiEvent_Btn2");  // another query's event
    Raise(L"KRO_AcpiEvent_Btn3");
    ASSERT_EQ(threads.size(), 2u);
    // Each event comes on a delivery thread of its own, not on the caller's.
    EXPECT_NE(threads[0], CurrentThread());
    EXPECT_NE(threads[0], threads[1]);

    // An idle listener sleeps; time may pass without it doing anything visible.
    machine_.Sleep(60000);
    EXPECT_EQ(TakeTrace(), L"");

    StopWmiEventListener(sink_);
    // The exit line stands alone, with no line about giving up, so the listener ended within the
    // time the stop allows.
    EXPECT_EQ(TakeTrace(), kExitLine);
    EXPECT_EQ(sink_->listenerStatus.load(), kListenerIdle);
    EXPECT_EQ(sink_->liveListeners.load(), 0);
    EXPECT_EQ(sink_->refCount.load(), 1);
    EXPECT_EQ(machine_.wmiService().ActiveSubscriptionCount(), 0u);
    Raise(L"KRO_AcpiEvent_Btn3");
    EXPECT_EQ(threads.size(), 2u) << "no event after the stop";

    // A second stop finds the listener ended.
    const std::uint64_t before = Now();
    StopWmiEventListener(sink_);
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(TakeTrace(), L"");
}

TEST_F(WmiEventListenerTest, ABatchReachesTheCallbackInOrderAndAWindowOtherwise) {
    std::vector<os::IWmiObject*> events;
    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, window_,
                                    [&](os::IWmiObject* event, EventSink* sink) {
                                        EXPECT_EQ(sink, sink_);
                                        // Counted and never dereferenced, as the object need not
                                        // outlive the callback.
                                        events.push_back(event);
                                        return 0;
                                    }),
              1);
    Raise(L"KRO_AcpiEvent_Btn3", 3);
    Settle();
    EXPECT_EQ(events.size(), 3u);
    // With both a callback and a window given, the callback gets the events and nothing is posted.
    EXPECT_TRUE(received_.empty());
    StopWmiEventListener(sink_);

    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, window_, nullptr), 1);
    Raise(L"KRO_AcpiEvent_Btn3", 3);
    Settle();
    ASSERT_EQ(received_.size(), 3u);
    for (const Received& posted : received_) {
        // Without a callback, each event of the batch becomes one message to the window, with the
        // sink in lParam.
        EXPECT_EQ(posted.message, kWmEventSinkIndicate);
        EXPECT_EQ(posted.lParam, reinterpret_cast<std::intptr_t>(sink_));
    }
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(WmiEventListenerTest, ACallbackMayUseComOnItsDeliveryThread) {
    std::int32_t level = 0;
    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0,
                                    [&](os::IWmiObject*, EventSink* sink) {
                                        WmiCtrlBrightness brightness(sink->os());
                                        level = brightness.GetBrightness();
                                        return 0;
                                    }),
              1);
    // This change also raises an event, but of a class the query does not cover; the callback
    // first runs at the Raise below, when 42 is already set.
    machine_.wmiService().SetBrightnessFromWindows(42);
    Raise(L"KRO_AcpiEvent_Btn3");
    EXPECT_EQ(level, 42);
}

TEST_F(WmiEventListenerTest, RestartDeliversToTheNewCallbackOnly) {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> second;
    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, Counting(first)), 1);
    Raise(L"KRO_AcpiEvent_Btn3");
    StopWmiEventListener(sink_);
    ASSERT_EQ(StartWmiEventListener(L"SELECT * FROM WmiMonitorBrightnessEvent", sink_, 0,
                                    Counting(second)),
              1);
    // Matches the first query, whose subscription ended with the stop, so neither list grows.
    Raise(L"KRO_AcpiEvent_Btn3");
    machine_.wmiService().SetBrightnessFromWindows(70);
    machine_.RunUntilIdle();
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(machine_.wmiService().ActiveSubscriptionCount(), 1u);
}

TEST_F(WmiEventListenerTest, StartGivesUpAfterFiveSecondsOfVirtualTime) {
    machine_.wmiService().SetSubscriptionDelay(6000);
    // Once from time 0 and once right before the tick count wraps.
    for (const std::uint32_t tick : {0u, 0xFFFFF000u}) {
        SCOPED_TRACE(tick);
        // 0xFFFFF000 is 4096 ms before the wrap, so the tick count passes zero within the five
        // seconds and the elapsed time has to survive that.
        machine_.scheduler().SetTickCount(tick);
        std::vector<std::uint32_t> threads;
        const std::uint64_t started = Now();
        EXPECT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, Counting(threads)), 0);
        EXPECT_EQ(Now() - started, 5001u) << "more than 5000 ms";
        EXPECT_EQ(sink_->errorMessage, L"ListenToWmiEvent_Start timeout");
        EXPECT_EQ(sink_->listenerStatus.load(), kListenerIdle);

        // The listener goes on and starts listening when the service answers.
        machine_.Sleep(1000);
        // It is now 6001 ms after the start, just past the delay of 6000.
        EXPECT_EQ(sink_->listenerStatus.load(), kListenerListening);
        Raise(L"KRO_AcpiEvent_Btn3");
        EXPECT_EQ(threads.size(), 1u);
        StopWmiEventListener(sink_);
        EXPECT_EQ(sink_->liveListeners.load(), 0);
        TakeTrace();
    }

    machine_.wmiService().SetSubscriptionDelay(5000);
    const std::uint64_t started = Now();
    EXPECT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, nullptr), 1);
    // An answer at exactly 5000 ms is still in time; the start gives up when more has passed, at
    // 5001.
    EXPECT_EQ(Now() - started, 5000u);
}

TEST_F(WmiEventListenerTest, StopAfterATimedOutStartReturnsAtOnceAndTheLateListenerEnds) {
    // Once for a set-up that answers late, once for one that never answers.
    for (const std::uint32_t delay : {8000u, os::kInfinite}) {
        SCOPED_TRACE(delay);
        machine_.wmiService().SetSubscriptionDelay(delay);
        // The second start runs from 5001 to 10002 ms, and the first listener is answered within
        // it, at 8000. That late answer must not make the second start report success.
        EXPECT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, nullptr), 0);
        const std::uint64_t stopped = Now();
        StopWmiEventListener(sink_);
        EXPECT_EQ(Now(), stopped) << "the status is 0: nothing to wait for";
        EXPECT_EQ(sink_->listenerStatus.load(), kListenerIdle);
    }
    // The late listener leaves its listen loop as soon as its query is answered.
    machine_.Sleep(5000);
    EXPECT_EQ(machine_.wmiService().ActiveSubscriptionCount(), 0u);
    EXPECT_EQ(sink_->liveListeners.load(), 1) << "the one whose set-up never answers";
    // The late listener enters the loop and leaves it at once, so the two lines stand together at
    // the end; the set-up lines of the second start were traced earlier, at 5001 ms.
    const std::wstring lateLines = std::wstring(kSetUpLines[9]) + kExitLine;
    const std::wstring trace = TakeTrace();
    EXPECT_TRUE(trace.ends_with(lateLines)) << trace;
}

TEST_F(WmiEventListenerTest, ARestartAfterATimedOutStartLeavesOneListener) {
    machine_.wmiService().SetSubscriptionDelay(8000);
    EXPECT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, nullptr), 0);
    StopWmiEventListener(sink_);
    // Applies to the new start; the first listener's answer stays due at 8000 ms and comes during
    // the sleep below, which runs from 5001 to 10001.
    machine_.wmiService().SetSubscriptionDelay(0);
    std::vector<std::uint32_t> threads;
    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, Counting(threads)), 1);
    // The first start's listener is answered now; it neither listens nor touches the status.
    machine_.Sleep(5000);
    EXPECT_EQ(sink_->listenerStatus.load(), kListenerListening);
    EXPECT_EQ(machine_.wmiService().ActiveSubscriptionCount(), 1u);
    EXPECT_EQ(sink_->liveListeners.load(), 1);
    Raise(L"KRO_AcpiEvent_Btn3");
    EXPECT_EQ(threads.size(), 1u) << "one delivery, not one per listener";
}

TEST_F(WmiEventListenerTest, StopGivesUpAfterASecondWhenTheListenerCannotEnd) {
    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, nullptr), 1);
    // Cancelling the subscription now never finishes. The listener has left its loop by then,
    // which is why the exit line is traced although the listener does not end.
    machine_.wmiService().SetCancelDelay(os::kInfinite);
    TakeTrace();
    const std::uint64_t started = Now();
    StopWmiEventListener(sink_);
    EXPECT_EQ(Now() - started, 1001u) << "more than 1000 ms";
    EXPECT_EQ(TakeTrace(), std::wstring(kExitLine) +
                               L"ListenToWmiEvent_Stop: gave up after 1001 ms, status -1\n");
    EXPECT_EQ(sink_->listenerStatus.load(), kListenerListening);
}

TEST_F(WmiEventListenerTest, StartAndStopKeepTheCallersMessagesMoving) {
    // Messages for the caller's window, waiting and arriving while the start waits, are handled
    // inside the start.
    machine_.wmiService().SetSubscriptionDelay(100);
    os().windows.PostMessage(window_, {window_, os::kWmApp + 1, 1, 0});
    // Posts from another thread at 50 ms, while the start is still waiting for the answer due at
    // 100 ms.
    machine_.delivery().RunInSystem("poster", [this] {
        machine_.Sleep(50);
        os().windows.PostMessage(window_, {window_, os::kWmApp + 1, 2, 0});
    });
    ASSERT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, nullptr), 1);
    // The test has not handled messages itself since they were posted, so the start must have
    // dispatched both.
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[1].wParam, 2u);

    os().windows.PostMessage(window_, {window_, os::kWmApp + 2, 3, 0});
    StopWmiEventListener(sink_);
    ASSERT_EQ(received_.size(), 3u);
    EXPECT_EQ(received_[2].message, os::kWmApp + 2);
}

TEST_F(WmiEventListenerTest, ASinkWhoseThreadCannotStartTimesOut) {
    // The thread never exists, so no status is ever reported and the start runs into its full
    // timeout instead of failing at once.
    machine_.faults().FailNext("CreateThread", os::error::kNotEnoughMemory);
    const std::uint64_t started = Now();
    EXPECT_EQ(StartWmiEventListener(kBtn3Query, sink_, 0, nullptr), 0);
    EXPECT_EQ(Now() - started, 5001u);
    EXPECT_EQ(sink_->errorMessage, L"ListenToWmiEvent_Start timeout");
    EXPECT_EQ(sink_->refCount.load(), 1);
    StopWmiEventListener(sink_);
    // The stop adds no time, since there is no listener to wait for.
    EXPECT_EQ(Now() - started, 5001u);
}

// Under every explored thread order, a start that reports success finds the listener's whole
// set-up in the trace: the listener traces that it has entered its loop before it reports, so
// the starter's next line ("ListenToWmiEvent_Start(...) return OK") always comes after it.
// (Under Wine with the WMI double the two lines came in either order.)
TEST(WmiEventListenerOrder, TheWholeSetUpIsTracedBeforeTheStartReturns) {
    // The seed picks one order in which ready threads run, and each round builds its machine anew
    // so that no round affects the next.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        sim::MachineOptions options;
        options.scheduleSeed = seed;
        sim::VirtualMachine machine(options);
        std::wstring traceAtReturn;
        int started = -1;
        machine.StartProcess({L"C:\\Kelvra\\Kelvra.exe", L"", 1, false}, [&](os::Os& os) {
            os.runtime.CoInitializeEx();
            auto* sink = new EventSink(os);
            sink->AddRef();
            started = StartWmiEventListener(kBtn3Query, sink, 0, nullptr);
            {
                const sim::OutsideView outside;
                // Copied before the stop, which would add the exit line. A set-up line traced
                // after the start returned could be missing here.
                traceAtReturn = machine.debugOutput().captured();
            }
            StopWmiEventListener(sink);
            sink->Release();
            os.runtime.CoUninitialize();
            return 0u;
        });
        machine.RunUntilIdle();
        ASSERT_EQ(started, 1) << "seed " << seed;
        EXPECT_EQ(traceAtReturn, FirstLines(std::size(kSetUpLines))) << "seed " << seed;
    }
}

}  // namespace
}  // namespace kelvra
