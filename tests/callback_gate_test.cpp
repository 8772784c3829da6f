// The door the teardown shuts on the listener callbacks (callback_gate.h): a callback that
// knocks after the dialog has gone finds it closed, and still finds it there.
#include <gtest/gtest.h>

#include <memory>

#include "controller/callback_gate.h"
#include "controller/event_listeners.h"
#include "platform_panel_fixture.h"

namespace kelvra {
namespace {

using CallbackGateTest = test::PlatformPanelTest;

TEST_F(CallbackGateTest, ACallbackAfterTheOwnerHasGoneFindsTheGateClosed) {
    auto gate = std::make_shared<CallbackGate>(os().sync);
    int runs = 0;
    const EventSinkCallback callback = GatedCallback(gate, [&runs] { ++runs; });
    callback(nullptr, nullptr);
    EXPECT_EQ(runs, 1);

    // The teardown closes the gate and the dialog goes; WMI still holds the sink, and its
    // callback, while a delivery cancelled too late is under way.
    gate->CloseAndWait(os().messages);
    const std::weak_ptr<CallbackGate> watched = gate;
    gate.reset();
    ASSERT_FALSE(watched.expired()) << "the callback must keep its gate";
    callback(nullptr, nullptr);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace kelvra
