// kelvra-press: its command line, and its broadcast on the virtual desktop as the instances of
// Kelvra receive it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvra-press/press_request.h"
#include "kelvra-press/press_tool.h"
#include "kelvra-sim/captured_console.h"
#include "os/sim/machine/outside_view.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::presstool {
namespace {

// Checks kelvra-press in two stages: first the parsing of its command line alone, then whole runs
// on a virtual machine. In the second stage listener processes stand ready with a window, Press
// runs the tool to its end in session 1, and each registered message that reaches a listener is
// appended to one shared list with the receiver's process id. Listeners have to be started before
// Press, since a broadcast reaches only windows that exist when it is sent.
TEST(KelvraPressRequestTest, CommandLinesGiveTheirButtonOrTheirRefusal) {
    struct Case {
        const wchar_t* commandLine;
        std::optional<std::uint32_t> button;
        const wchar_t* error;
    };
    // 4294967295 is the largest 32-bit value. 4294967296 needs a 33rd bit and must be refused, not
    // wrapped round to 0, which is a valid button number.
    const std::vector<Case> cases{
        {LR"("C:\Program Files\Kelvra\kelvra-press.exe" 3)", 3, L""},
        {LR"(kelvra-press.exe   1  )", 1, L""},
        {LR"(kelvra-press 0x10)", 16, L""},
        {LR"(kelvra-press 0)", 0, L""},
        {LR"(kelvra-press 4294967295)", 0xFFFFFFFF, L""},
        {LR"(kelvra-press 0xFFFFFFFF)", 0xFFFFFFFF, L""},
        {LR"(kelvra-press 4294967296)", std::nullopt, L"'4294967296' is no button number"},
        {LR"(kelvra-press 0x100000000)", std::nullopt, L"'0x100000000' is no button number"},
        {LR"(kelvra-press -1)", std::nullopt, L"'-1' is no button number"},
        {LR"(kelvra-press 3x)", std::nullopt, L"'3x' is no button number"},
        {LR"("C:\a b\kelvra-press.exe")", std::nullopt, L"no button given"},
        {LR"(kelvra-press 1 2)", std::nullopt, L"one button only, not 2 words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.commandLine));
        const ParsedPress parsed = ParsePressCommandLine(c.commandLine);
        EXPECT_EQ(parsed.button, c.button);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// A virtual desktop with stand-ins for running instances of Kelvra: processes whose one
// top-level window records the registered messages it gets.
class KelvraPressDesktopTest : public testing::Test {
  protected:
    struct Received {
        std::uint32_t process = 0;
        std::uint32_t message = 0;
        std::uintptr_t wParam = 0;

        friend bool operator==(const Received&, const Received&) = default;
    };

    // Returns once the listener waits in its message loop with its window created, so a broadcast
    // sent right afterwards finds it.
    sim::SimProcess& StartListener(std::uint32_t sessionId) {
        sim::SimProcess& process = machine.StartProcess(
            {L"C:\\Kelvra\\Kelvra.exe", L"/RUN", sessionId, false}, [this](os::Os& os) {
                const std::uint32_t self = os.process.GetCurrentProcessId();
                os::WindowSpec spec;
                spec.kind = L"Listener";
                spec.style = os::kWsPopup;
                spec.procedure = [this, &os, self](os::WindowHandle window, std::uint32_t message,
                                                   std::uintptr_t wParam,
                                                   std::intptr_t lParam) -> std::intptr_t {
                    // Lower messages, such as those that come with creating a window, are left
                    // out, or the comparisons with exact lists would fail.
                    if (message >= kFirstRegisteredMessage) {
                        const sim::OutsideView outside;
                        received.push_back({self, message, wParam});
                    }
                    return os.windows.DefWindowProc(window, message, wParam, lParam);
                };
                EXPECT_TRUE(os.windows.CreateWindow(spec).ok());
                os::Message message;
                while (os.messages.GetMessage(message))
                    os.messages.DispatchMessage(message);
                return 0u;
            });
        machine.RunUntilIdle();
        return process;
    }

    // Runs kelvra-press with the arguments in session 1 to its end; returns its exit code.
    std::uint32_t Press(const std::wstring& arguments) {
        sim::SimProcess& process =
            machine.StartProcess({L"C:\\Kelvra\\kelvra-press.exe", arguments, 1, false},
                                 [this](os::Os& os) { return RunPressTool(os, console); });
        machine.RunUntilIdle();
        EXPECT_FALSE(process.running());
        // A process without an exit code yields 99, so the caller gets a number to compare and no
        // empty optional is read.
        return process.exitCode().value_or(99);
    }

    // RegisterWindowMessage hands out numbers from 0xC000 to 0xFFFF; the system's and a program's
    // own messages lie below.
    static constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
    sim::VirtualMachine machine;
    simrun::CapturedConsole console;
    std::vector<Received> received;
};

TEST_F(KelvraPressDesktopTest, EveryInstanceOfTheSessionGetsTheButton) {
    sim::SimProcess& first = StartListener(1);
    sim::SimProcess& second = StartListener(1);
    StartListener(2);

    EXPECT_EQ(Press(L"3"), kExitSuccess);

    // Registering the same text again yields the same number, so the test learns what the tool has
    // broadcast without fixing the number itself.
    const std::uint32_t osd = first.os().runtime.RegisterWindowMessage(L"KELVRA_OSDUI");
    // The list is compared in order and in full: the first listener must be served before the
    // second, and a message to the listener in session 2 would show up as a third entry.
    EXPECT_EQ(received, (std::vector<Received>{{first.id(), osd, 3}, {second.id(), osd, 3}}))
        << "the message registered under KELVRA_OSDUI, in session 1 only";
    wchar_t expected[64];
    std::swprintf(expected, 64, L"KELVRA_OSDUI (0x%04X) broadcast with button 3\n", osd);
    EXPECT_EQ(console.output, expected);
    EXPECT_EQ(console.error, L"");
}

TEST_F(KelvraPressDesktopTest, NothingIsSentWhenAStepFailsOrTheCommandLineIsBad) {
    struct Case {
        const char* failingStep;  // nullptr: none
        os::SystemError error;
        const wchar_t* arguments;
        std::uint32_t exitCode;
        std::wstring errorText;
    };
    const std::vector<Case> cases{
        {"RegisterWindowMessageW", os::error::kNotEnoughMemory, L"1", kExitFailure,
         L"kelvra-press: the message KELVRA_OSDUI could not be registered\n"},
        {"PostMessageW", os::error::kAccessDenied, L"1", kExitFailure,
         L"kelvra-press: the broadcast of KELVRA_OSDUI failed (error 5)\n"},
        {nullptr, 0, L"up", kExitUsage,
         L"kelvra-press: 'up' is no button number\n" + std::wstring(kUsage)},
        {nullptr, 0, L"", kExitUsage, L"kelvra-press: no button given\n" + std::wstring(kUsage)},
    };
    // One listener runs through all the rows, so an empty list means that nothing was sent and not
    // that nobody was there to receive it.
    StartListener(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(L"arguments: ") + c.arguments);
        // The console starts afresh for each row, but the received list is not cleared: a message
        // let through in one row fails the later rows too.
        console = {};
        // The fault hits the next call of that name, so it is planned after the listener is up and
        // directly before the tool runs.
        if (c.failingStep != nullptr)
            machine.faults().FailNext(c.failingStep, c.error);
        EXPECT_EQ(Press(c.arguments), c.exitCode);
        EXPECT_EQ(console.error, c.errorText);
        EXPECT_EQ(console.output, L"");
        EXPECT_TRUE(received.empty());
    }
}

}  // namespace
}  // namespace kelvra::presstool
