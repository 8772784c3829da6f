// A firmware button is one row of the firmware's table and its action: the virtual panel serves
// the events of the rows installed in it, and the controller's listeners built from the same
// rows carry a press to the row's action.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/firmware_buttons.h"
#include "controller/event_listeners.h"
#include "platform_panel_fixture.h"

namespace kelvra {
namespace {

constexpr FirmwareButton kBtn5{"Btn5", L"KRO_AcpiEvent_Btn5", 0x23};

class FirmwareButtonsTest : public test::PlatformPanelTest {
  protected:
    // One listener per row, each noting its button's name and the value in its register.
    std::vector<EventListener> ListenersOf(FirmwareButtons buttons) {
        std::vector<EventListener> listeners;
        for (const FirmwareButton& button : buttons) {
            listeners.push_back(
                {button.eventClass, L"Test",
                 [this, &button] {
                     pressed_.push_back({std::string(button.name),
                                         button.ecRegister ? machine_.embeddedController().Register(
                                                                 *button.ecRegister)
                                                           : -1});
                 },
                 L"Test", L"Test"});
        }
        return listeners;
    }
    void Press(const FirmwareButton& button, std::uint8_t value) {
        if (button.ecRegister)
            machine_.embeddedController().SetRegister(*button.ecRegister, value);
        machine_.wmiService().RaiseEvent(button.eventClass);
        Settle();
    }

    // A button's name and the value its register held when its action ran; -1 without one.
    struct Pressed {
        std::string button;
        int value;
        bool operator==(const Pressed&) const = default;
    };
    std::vector<Pressed> pressed_;
    std::shared_ptr<CallbackGate> gate_ = std::make_shared<CallbackGate>(os().sync);
};

TEST_F(FirmwareButtonsTest, AFifthRowAndItsActionMakeAButton) {
    std::vector<FirmwareButton> buttons(std::begin(kFirmwareButtons), std::end(kFirmwareButtons));
    buttons.push_back(kBtn5);

    // The shipped firmware has no such event: its listener does not start.
    {
        EventListeners listeners(os(), gate_, ListenersOf(std::span(&kBtn5, 1)));
        listeners.Start();
        EXPECT_TRUE(
            TakeTrace().ends_with(L"Kelvra: Fail to ListenToWmiEvent_Start(Test): "
                                  L"Thread_ListenToWmiEvent exit code 9\n"));
        listeners.Stop();
    }

    machine_.wmiService().InstallButtons(buttons);
    EventListeners listeners(os(), gate_, ListenersOf(buttons));
    listeners.Start();
    Press(buttons.back(), 7);
    Press(buttons[2], 155);
    listeners.Stop();

    EXPECT_EQ(pressed_, (std::vector<Pressed>{{"Btn5", 7}, {"Btn3", 155}}));
    const std::wstring trace = TakeTrace();
    EXPECT_NE(trace.find(L"Executing WMI Query: SELECT * FROM KRO_AcpiEvent_Btn5\n"),
              std::wstring::npos);
    EXPECT_EQ(trace.find(L"Kelvra: Fail"), std::wstring::npos) << trace;
}

}  // namespace
}  // namespace kelvra
