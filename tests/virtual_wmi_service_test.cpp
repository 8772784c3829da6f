/*
 * Checks the simulated WMI service from the client's side: event subscriptions, instance queries,
 * the brightness method and injected failures. A subscription is built through locator, services,
 * apartment, stub and stub sink, and the service then delivers raised events to the test's sink on
 * simulated threads, with one batch per Indicate call. Nothing arrives until the machine runs, so
 * a test raises events, lets it run with RunUntilIdle or Sleep, and then reads the batches.
 * Setting the brightness joins the two halves: it changes a monitor's level and later raises an
 * event.
 */
#include "os/sim/machine/virtual_wmi_service.h"
#include "os/sim/machine/outside_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim/machine/virtual_machine.h"
#include "os/sim/machine/virtual_wmi_steps.h"
#include "platform_panel_fixture.h"

namespace kelvra::sim {
namespace {

// A sink that keeps the class of every event with the thread it came on.
class RecordingSink final : public os::IWmiEventSink {
  public:
    // The threads of the batches are told by the scheduler of the panel the sink is used on.
    void UseOn(VirtualScheduler& scheduler) { scheduler_ = &scheduler; }
    struct Batch {
        std::vector<std::wstring> classes;
        std::vector<os::WmiValue> brightness;
        std::uint32_t threadId = 0;
    };
    std::vector<Batch> batches;
    // Starts at 1 for the test's own hold on the sink. Release only counts and does not delete,
    // since the sink is a member of the fixture; a count of 2 means that one other holder is left.
    int references = 1;

    os::HResult QueryInterface(const os::Guid&, void** out) override {
        *out = nullptr;
        return os::hresult::kNoInterface;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--references); }
    os::HResult Indicate(std::span<os::IWmiObject* const> objects) override {
        const OutsideView outside;
        Batch batch;
        // Read here, inside the call, because the delivering thread is the current one only while
        // Indicate runs.
        batch.threadId = scheduler_ != nullptr ? scheduler_->CurrentThreadId() : 0;
        for (os::IWmiObject* object : objects) {
            os::WmiValue value;
            object->Get(L"__CLASS", value);
            batch.classes.push_back(std::get<std::wstring>(value));
            // The result is not checked, so the entry has a meaning only for classes with this
            // property, such as the brightness event.
            object->Get(L"Brightness", value);
            batch.brightness.push_back(value);
        }
        batches.push_back(std::move(batch));
        return os::hresult::kWbemNoError;
    }
    os::HResult SetStatus(std::int32_t, os::HResult, std::wstring_view, os::IWmiObject*) override {
        return os::hresult::kWbemNoError;
    }

  private:
    VirtualScheduler* scheduler_ = nullptr;
};

// The sink is made before the panel and outlives it: the service keeps a reference to it for
// every subscription a test leaves behind, until the machine ends.
struct SinkBeforeThePanel {
    RecordingSink sink_;
};

// One subscription made through the whole chain of objects, as a listener makes it.
struct Subscription {
    std::unique_ptr<os::IWmiServices> services;
    std::unique_ptr<os::IWmiStubSink> stubSink;
    os::HResult hr = 0;
};

// SinkBeforeThePanel must stay the first base. Bases are built in the order listed and destroyed
// in reverse, so the sink is still there while the machine drops its last references.
class VirtualWmiServiceTest : protected SinkBeforeThePanel, public test::PlatformPanelTest {
  protected:
    VirtualWmiServiceTest() { sink_.UseOn(machine_.scheduler()); }

    std::unique_ptr<os::ISysString> Text(std::wstring_view text) {
        return os().com.SysAllocString(text);
    }
    // For namespaces that the service accepts: the values are used without a check. The locator is
    // gone on return, and the services object must work without it.
    std::unique_ptr<os::IWmiServices> Connect(os::Os& on, std::wstring_view nameSpace) {
        auto locator = on.wmi.CreateLocator();
        return std::move(locator.value->ConnectServer(*Text(nameSpace)).value);
    }
    // Whichever Os is passed in decides which process owns the subscription, even when the test's
    // own thread makes the call. The apartment and the stub end here; only the services and the
    // stub sink, which a cancel needs, are handed back. The query's result is kept, not checked,
    // so that refusals can be tested with the same helper.
    Subscription Subscribe(os::Os& on, std::wstring_view query, RecordingSink& sink,
                           std::wstring_view language = L"WQL") {
        Subscription subscription;
        subscription.services = Connect(on, L"root\\wmi");
        auto apartment = on.wmi.CreateUnsecuredApartment();
        auto stub = apartment.value->CreateObjectStub(sink);
        subscription.stubSink = std::move(stub.value->QueryObjectSink().value);
        subscription.hr = subscription.services->ExecNotificationQueryAsync(
            *Text(language), *Text(query), os::kWbemFlagSendStatus, *subscription.stubSink);
        return subscription;
    }
    std::vector<std::unique_ptr<os::IWmiObject>> Query(std::wstring_view query) {
        auto enumerator = Connect(os(), L"root\\WMI")->ExecQuery(*Text(L"WQL"), *Text(query), 0x10);
        std::vector<std::unique_ptr<os::IWmiObject>> objects;
        for (;;) {
            auto next = enumerator.value->Next(os::kWbemInfinite);
            // The end of the list and a failure look alike here: either one ends the loop and the
            // objects read so far are returned.
            if (next.hr != os::hresult::kWbemNoError)
                break;
            objects.push_back(std::move(next.value));
        }
        return objects;
    }
    // Calls WmiSetBrightness on the monitor's methods instance with these parameter texts.
    os::HResult CallSet(std::size_t monitor, std::wstring_view level,
                        std::int32_t levelType = os::kCimUint8, std::wstring_view method = L"") {
        auto services = Connect(os(), L"root\\WMI");
        auto methodsClass = services->GetObject(*Text(L"WmiMonitorBrightnessMethods"));
        auto in = methodsClass.value->GetMethod(L"WmiSetBrightness").value->SpawnInstance();
        EXPECT_EQ(in.value->PutText(L"Timeout", *Text(L"0"), os::kCimUint32), 0);
        // A level of the wrong type is refused as soon as it is put, so that case returns here and
        // the method is not called.
        const os::HResult put = in.value->PutText(L"Brightness", *Text(level), levelType);
        if (put != os::hresult::kWbemNoError)
            return put;
        os::WmiValue path;
        // ExecMethod takes the path of one instance, so it is looked up by the monitor's place in
        // the query's result; a monitor with that index must exist.
        Query(L"SELECT * FROM WmiMonitorBrightnessMethods")[monitor]->Get(L"__PATH", path);
        return services->ExecMethod(std::get<std::wstring>(path),
                                    *Text(method.empty() ? L"WmiSetBrightness" : method),
                                    *in.value);
    }

    VirtualWmiService& wmi() { return machine_.wmiService(); }
};

TEST_F(VirtualWmiServiceTest, TheQueryChoosesTheEventsAndEachComesOnANewThread) {
    // Lower-case names and a double space still match; the batch shows the class in the service's
    // own spelling.
    Subscription btn3 = Subscribe(os(), L"select *  from kro_acpievent_btn3", sink_);
    ASSERT_EQ(btn3.hr, os::hresult::kWbemNoError);
    EXPECT_EQ(sink_.references, 2) << "the stub holds the sink";
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn1");
    // The second argument is the number of objects in the event: they come in a single Indicate
    // call as one batch of three, not as three batches. With the Btn1 event left out by the query,
    // the three raises make two batches.
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn3", 3);
    EXPECT_TRUE(sink_.batches.empty()) << "delivered on threads of their own";
    machine_.RunUntilIdle();
    ASSERT_EQ(sink_.batches.size(), 2u);
    EXPECT_EQ(sink_.batches[0].classes, std::vector<std::wstring>{L"KRO_AcpiEvent_Btn3"});
    EXPECT_EQ(sink_.batches[1].classes.size(), 3u);
    EXPECT_NE(sink_.batches[0].threadId, CurrentThread());
    EXPECT_NE(sink_.batches[0].threadId, sink_.batches[1].threadId);

    // An event raised before the cancel but not yet delivered is not delivered.
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    EXPECT_EQ(btn3.services->CancelAsyncCall(*btn3.stubSink), os::hresult::kWbemNoError);
    EXPECT_EQ(btn3.services->CancelAsyncCall(*btn3.stubSink), os::hresult::kWbemNotFound);
    machine_.RunUntilIdle();
    EXPECT_EQ(sink_.batches.size(), 2u);
    btn3 = {};
    EXPECT_EQ(sink_.references, 1) << "the stub gives the sink back";
}

TEST_F(VirtualWmiServiceTest, QueriesAndNamespacesTheServiceRefuses) {
    struct Case {
        const wchar_t* language;
        const wchar_t* query;
        os::HResult hr;
    };
    // Each row breaks one thing: the language, a property in place of the star, an empty query, a
    // class that exists but is no event class, and a class that does not exist.
    const Case cases[] = {
        {L"SQL", L"SELECT * FROM KRO_AcpiEvent_Btn1", os::hresult::kWbemInvalidQueryType},
        {L"WQL", L"SELECT Active FROM KRO_AcpiEvent_Btn1", os::hresult::kWbemInvalidQuery},
        {L"WQL", L"", os::hresult::kWbemInvalidQuery},
        {L"WQL", L"SELECT * FROM WmiMonitorBrightness", os::hresult::kWbemNotEventClass},
        {L"WQL", L"SELECT * FROM KRO_AcpiEvent_Btn5", os::hresult::kWbemInvalidClass},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Subscribe(os(), c.query, sink_, c.language).hr, c.hr) << c.query;
    EXPECT_EQ(wmi().ActiveSubscriptionCount(), 0u);
    auto locator = os().wmi.CreateLocator();
    EXPECT_EQ(locator.value->ConnectServer(*Text(L"root\\cimv2")).hr,
              os::hresult::kWbemInvalidNamespace);
}

TEST_F(VirtualWmiServiceTest, TheSubscriptionIsAnsweredAfterTheDelay) {
    wmi().SetSubscriptionDelay(2000);
    const std::uint64_t started = Now();
    EXPECT_EQ(Subscribe(os(), L"SELECT * FROM KRO_AcpiEvent_Btn2", sink_).hr, 0);
    EXPECT_EQ(Now() - started, 2000u);
}

TEST_F(VirtualWmiServiceTest, ADelayedEventArrivesAfterTheDelayInOrderUnlessCancelled) {
    Subscription btn3 = Subscribe(os(), L"SELECT * FROM KRO_AcpiEvent_Btn3", sink_);
    ASSERT_EQ(btn3.hr, os::hresult::kWbemNoError);
    wmi().SetDeliveryDelay(500);
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn3", 2);
    // One millisecond short of the 500 ms delay. RunUntilIdle does not move the clock, so the
    // events stay on their way until the Sleep(1) below.
    machine_.Sleep(499);
    machine_.RunUntilIdle();
    EXPECT_TRUE(sink_.batches.empty());
    machine_.Sleep(1);
    machine_.RunUntilIdle();
    ASSERT_EQ(sink_.batches.size(), 2u);
    EXPECT_EQ(sink_.batches[0].classes.size(), 1u) << "in the order raised";
    EXPECT_EQ(sink_.batches[1].classes.size(), 2u);

    // A subscription cancelled while its event is on the way gets nothing.
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn3");
    // Cancelled 100 ms into the 500 ms delay; the sleep after it goes well past the time when the
    // event was due.
    machine_.Sleep(100);
    EXPECT_EQ(btn3.services->CancelAsyncCall(*btn3.stubSink), os::hresult::kWbemNoError);
    machine_.Sleep(1000);
    machine_.RunUntilIdle();
    EXPECT_EQ(sink_.batches.size(), 2u);
}

TEST_F(VirtualWmiServiceTest, MonitorsHaveTheirOwnInstancesAndPaths) {
    wmi().SetMonitorCount(0);
    EXPECT_TRUE(Query(L"SELECT * FROM WmiMonitorBrightness").empty());
    EXPECT_TRUE(Query(L"SELECT * FROM WmiMonitorBrightnessMethods").empty());
    wmi().SetMonitorCount(3);
    // Monitors count from 0, and the query lists them in that order: the third one, index 2, is
    // read back as levels[2].
    wmi().SetMonitorBrightness(2, 77);
    auto methods = Query(L"SELECT * FROM WmiMonitorBrightnessMethods");
    auto levels = Query(L"SELECT * FROM WmiMonitorBrightness");
    ASSERT_EQ(methods.size(), 3u);
    ASSERT_EQ(levels.size(), 3u);
    os::WmiValue first, second, level;
    methods[0]->Get(L"__PATH", first);
    methods[1]->Get(L"__PATH", second);
    EXPECT_NE(first, second);
    // A backslash inside the quoted key is doubled in an object path, so DISPLAY is followed by
    // two of them in the text itself.
    EXPECT_TRUE(std::get<std::wstring>(first).starts_with(
        L"\\\\PANEL\\root\\wmi:WmiMonitorBrightnessMethods.InstanceName=\"DISPLAY\\\\"));
    levels[2]->Get(L"CurrentBrightness", level);
    // The type is part of the comparison: a level of 77 held as a wider integer would not be
    // equal.
    EXPECT_EQ(level, os::WmiValue{std::uint8_t{77}});
    EXPECT_EQ(levels[0]->Get(L"NoSuchProperty", level), os::hresult::kWbemNotFound);
}

TEST_F(VirtualWmiServiceTest, ASuccessfulSetRaisesTheBrightnessEventShortlyAfter) {
    ASSERT_EQ(Subscribe(os(), L"SELECT * FROM WmiMonitorBrightnessEvent", sink_).hr, 0);
    const std::uint64_t started = Now();
    EXPECT_EQ(CallSet(0, L"33"), os::hresult::kWbemNoError);
    EXPECT_EQ(wmi().BrightnessOf(0), 33);
    // The level has changed already, but the event waits for the clock, which this call leaves
    // where it is.
    machine_.RunUntilIdle();
    EXPECT_TRUE(sink_.batches.empty());
    machine_.Sleep(VirtualWmiService::kBrightnessEventDelayMs);
    machine_.RunUntilIdle();
    ASSERT_EQ(sink_.batches.size(), 1u);
    EXPECT_EQ(sink_.batches[0].brightness[0], os::WmiValue{std::uint8_t{33}});
    EXPECT_EQ(Now() - started, VirtualWmiService::kBrightnessEventDelayMs);
}

TEST_F(VirtualWmiServiceTest, TheDriverRefusesWhatItCannotTake) {
    struct Case {
        const char* name;
        const wchar_t* level;
        std::int32_t levelType;
        const wchar_t* method;
        os::HResult hr;
    };
    const Case cases[] = {
        {"below the range", L"-27", os::kCimUint8, L"", os::hresult::kWbemInvalidParameter},
        {"above the range", L"101", os::kCimUint8, L"", os::hresult::kWbemInvalidParameter},
        {"no number", L"bright", os::kCimUint8, L"", os::hresult::kWbemInvalidParameter},
        {"wrong type", L"40", os::kCimUint32, L"", os::hresult::kWbemTypeMismatch},
        {"wrong method", L"40", os::kCimUint8, L"WmiSetALS", os::hresult::kWbemInvalidMethod},
    };
    // With a subscription known to be good, an empty list of batches at the end means that no
    // event was raised and not that nobody listened.
    ASSERT_EQ(Subscribe(os(), L"SELECT * FROM WmiMonitorBrightnessEvent", sink_).hr, 0);
    for (const Case& c : cases)
        EXPECT_EQ(CallSet(0, c.level, c.levelType, c.method), c.hr) << c.name;
    EXPECT_EQ(wmi().BrightnessOf(0), VirtualWmiService::kDefaultBrightness);
    machine_.Sleep(100);
    machine_.RunUntilIdle();
    EXPECT_TRUE(sink_.batches.empty()) << "a refused set raises nothing";

    // The method is called on an instance; the class path names none.
    auto services = Connect(os(), L"root\\WMI");
    auto in = services->GetObject(*Text(L"WmiMonitorBrightnessMethods"))
                  .value->GetMethod(L"WmiSetBrightness")
                  .value->SpawnInstance();
    in.value->PutText(L"Timeout", *Text(L"0"), os::kCimUint32);
    in.value->PutText(L"Brightness", *Text(L"40"), os::kCimUint8);
    EXPECT_EQ(
        services->ExecMethod(L"WmiMonitorBrightnessMethods", *Text(L"WmiSetBrightness"), *in.value),
        os::hresult::kWbemNotFound);
}

TEST_F(VirtualWmiServiceTest, NothingIsDeliveredToAProcessThatHasEnded) {
    SimProcess& other = machine_.StartProcess({L"C:\\Other.exe", L"", 1, false}, [](os::Os& on) {
        // Nobody sets this event, so the process lives until the test terminates it.
        on.sync.CreateEvent(true, false)->Wait(os::kInfinite);
        return 0u;
    });
    machine_.RunUntilIdle();
    Subscription subscription = Subscribe(other.os(), L"SELECT * FROM KRO_AcpiEvent_Btn4", sink_);
    // Raised while the process runs, but it ends before the delivery thread gets its turn.
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn4");
    machine_.TerminateProcess(other, 0);
    machine_.RunUntilIdle();
    EXPECT_TRUE(sink_.batches.empty());
    EXPECT_EQ(wmi().ActiveSubscriptionCount(), 0u);
    wmi().RaiseEvent(L"KRO_AcpiEvent_Btn4");
    machine_.RunUntilIdle();
    EXPECT_TRUE(sink_.batches.empty());
    // The test's own objects go first, so that the count shows whether the service still holds the
    // sink.
    subscription = {};
    EXPECT_EQ(sink_.references, 1) << "the ended process's subscription is dropped";
}

TEST_F(VirtualWmiServiceTest, EachStepCanBeMadeToFail) {
    namespace step = wmi_step;
    constexpr os::HResult kHr = static_cast<os::HResult>(0x80041033);
    // FailNext arms one failure for the named step. The other steps are not touched, and the step
    // works again after it, so a call that passes through several steps fails just at the armed
    // one.
    FailNext(step::kCreateLocator, kHr);
    EXPECT_EQ(os().wmi.CreateLocator().hr, kHr);
    FailNext(step::kConnectServer, kHr);
    EXPECT_EQ(os().wmi.CreateLocator().value->ConnectServer(*Text(L"root\\WMI")).hr, kHr);
    auto services = Connect(os(), L"root\\WMI");
    FailNext(step::kSetProxyBlanket, kHr);
    EXPECT_EQ(os().wmi.CoSetProxyBlanket(*services, os::kRpcAuthnLevelCall), kHr);
    FailNext(step::kCreateApartment, kHr);
    EXPECT_EQ(os().wmi.CreateUnsecuredApartment().hr, kHr);
    FailNext(step::kCreateObjectStub, kHr);
    EXPECT_EQ(os().wmi.CreateUnsecuredApartment().value->CreateObjectStub(sink_).hr, kHr);
    // Armed before the stub is made; making it does not use up the failure, which waits for
    // QueryObjectSink.
    FailNext(step::kQueryObjectSink, kHr);
    auto stub = os().wmi.CreateUnsecuredApartment().value->CreateObjectStub(sink_);
    EXPECT_EQ(stub.value->QueryObjectSink().hr, kHr);
    FailNext(step::kExecNotificationQuery, kHr);
    EXPECT_EQ(Subscribe(os(), L"SELECT * FROM KRO_AcpiEvent_Btn1", sink_).hr, kHr);
    Subscription subscription = Subscribe(os(), L"SELECT * FROM KRO_AcpiEvent_Btn1", sink_);
    FailNext(step::kCancelAsyncCall, kHr);
    EXPECT_EQ(subscription.services->CancelAsyncCall(*subscription.stubSink), kHr);
    EXPECT_EQ(wmi().ActiveSubscriptionCount(), 1u);
    // The subscription that a failed cancel left is ended by the next one, so no reference to
    // the sink outlives the test.
    EXPECT_EQ(subscription.services->CancelAsyncCall(*subscription.stubSink), 0);
    EXPECT_EQ(wmi().ActiveSubscriptionCount(), 0u);
    FailNext(step::kExecQuery, kHr);
    EXPECT_EQ(
        services->ExecQuery(*Text(L"WQL"), *Text(L"SELECT * FROM WmiMonitorBrightness"), 0).hr,
        kHr);
    FailNext(step::kGetObject, kHr);
    EXPECT_EQ(services->GetObject(*Text(L"WmiMonitorBrightnessMethods")).hr, kHr);
    // The code given here is not what the caller sees: a failed allocation is a null pointer with
    // kNotEnoughMemory as the last error.
    FailNext(sim::kSysAllocStringStep, 1);
    EXPECT_EQ(os().com.SysAllocString(L"text"), nullptr);
    EXPECT_EQ(os().com.GetLastError(), os::error::kNotEnoughMemory);
}

}  // namespace
}  // namespace kelvra::sim
