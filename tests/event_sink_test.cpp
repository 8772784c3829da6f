/*
 * Checks how an EventSink counts references, answers interface queries and hands on the events of
 * a batch. The fixture keeps one sink alive on the simulated platform for the length of a test. A
 * batch goes in through Indicate and comes out as calls of eventCallback or as messages to
 * notifyWindow, and the tests compare what came out with the pointers that went in.
 */
#include "platform/event_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "os/sim/boundary/sim_wmi_object.h"
#include "platform_panel_fixture.h"

namespace kelvra {
namespace {

class EventSinkTest : public test::PlatformPanelTest {
  protected:
    // A new sink counts 0 references, so the fixture takes one here; the matching Release in the
    // destructor brings the count back to 0 and deletes the sink.
    EventSinkTest() { sink_->AddRef(); }
    ~EventSinkTest() override { sink_->Release(); }

    // Three events, each told apart by its class.
    std::vector<std::unique_ptr<sim::SimWmiObject>> MakeEvents() {
        std::vector<std::unique_ptr<sim::SimWmiObject>> events;
        for (const wchar_t* name : {L"First", L"Second", L"Third"})
            events.push_back(std::make_unique<sim::SimWmiObject>(
                sim::WmiObjectData{name, false, {}, {}}, machine_.faults()));
        return events;
    }

    EventSink* sink_ = new EventSink(os());
};

TEST_F(EventSinkTest, ReferenceCountAndInterfaces) {
    // A token held by the callback shows when the sink is destroyed.
    auto token = std::make_shared<int>(0);
    auto* sink = new EventSink(os());
    // The lambda's copy of the token raises its use count to 2 for as long as the callback exists.
    sink->eventCallback = [token](os::IWmiObject*, EventSink*) { return 0; };
    EXPECT_EQ(sink->refCount.load(), 0);
    EXPECT_EQ(sink->AddRef(), 1u);

    void* unknown = nullptr;
    EXPECT_EQ(sink->QueryInterface(os::kIidIUnknown, &unknown), os::hresult::kOk);
    // Pointers taken out as void* are compared by address, so the sink is first cast to the
    // interface, whose part of the object need not lie at the object's own address.
    EXPECT_EQ(unknown, static_cast<os::IWmiEventSink*>(sink));
    void* objectSink = nullptr;
    EXPECT_EQ(sink->QueryInterface(os::kIidIWbemObjectSink, &objectSink), os::hresult::kOk);
    EXPECT_EQ(objectSink, static_cast<os::IWmiEventSink*>(sink));
    // Starts as a non-null pointer, so that the null found below must have been written by the
    // refused query.
    void* other = &token;
    EXPECT_EQ(sink->QueryInterface(os::kIidIAudioEndpointVolumeCallback, &other),
              os::hresult::kNoInterface);
    EXPECT_EQ(other, nullptr);
    // One AddRef and two granted queries make 3; the refused query adds none.
    EXPECT_EQ(sink->refCount.load(), 3);

    EXPECT_EQ(sink->Release(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(token.use_count(), 2);
    EXPECT_EQ(sink->Release(), 0u);
    EXPECT_EQ(token.use_count(), 1) << "the last Release destroys the sink";
}

// Callback first, else a posted message, else nothing; every event of a batch, in order.
struct DeliveryCase {
    const char* name;
    bool callback;
    bool window;
    std::size_t calls;
    std::size_t posts;
};

TEST_F(EventSinkTest, CallbackBeforeWindowBeforeDrop) {
    const DeliveryCase cases[] = {
        {"callback and window", true, true, 3, 0},
        {"callback only", true, false, 3, 0},
        {"window only", false, true, 0, 3},
        {"neither", false, false, 0, 0},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        received_.clear();
        std::vector<os::IWmiObject*> called;
        std::vector<EventSink*> calledWith;
        // One sink serves all the rows. A callback left from the row before would refer to vectors
        // that no longer exist.
        sink_->eventCallback = nullptr;
        if (c.callback) {
            sink_->eventCallback = [&](os::IWmiObject* event, EventSink* sink) {
                called.push_back(event);
                calledWith.push_back(sink);
                // A non-zero result, while Indicate is still expected to return kWbemNoError.
                return 7;
            };
        }
        sink_->notifyWindow = c.window ? window_ : 0;
        // The events stay owned here to the end of the round, while the batch and the posted
        // messages carry only their addresses.
        auto events = MakeEvents();
        std::vector<os::IWmiObject*> batch;
        for (auto& event : events)
            batch.push_back(event.get());

        EXPECT_EQ(sink_->Indicate(batch), os::hresult::kWbemNoError);
        Settle();

        // These two stop the test on a mismatch, because the loops below index by the expected
        // counts.
        ASSERT_EQ(called.size(), c.calls);
        ASSERT_EQ(received_.size(), c.posts);
        for (std::size_t i = 0; i < c.calls; ++i) {
            EXPECT_EQ(called[i], batch[i]);
            EXPECT_EQ(calledWith[i], sink_);
        }
        for (std::size_t i = 0; i < c.posts; ++i) {
            const Received& posted = received_[i];
            EXPECT_EQ(posted.message, 0x8015u);
            EXPECT_EQ(posted.wParam, reinterpret_cast<std::uintptr_t>(batch[i]));
            EXPECT_EQ(posted.lParam, reinterpret_cast<std::intptr_t>(sink_));
        }
    }
}

TEST_F(EventSinkTest, SetStatusDoesNothing) {
    int calls = 0;
    // Both ways out are open, so a status report treated as an event would show in one of them.
    sink_->eventCallback = [&](os::IWmiObject*, EventSink*) { return ++calls; };
    sink_->notifyWindow = window_;
    EXPECT_EQ(sink_->SetStatus(0, os::hresult::kWbemFailed, L"", nullptr),
              os::hresult::kWbemNoError);
    Settle();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(received_.empty());
}

}  // namespace
}  // namespace kelvra
