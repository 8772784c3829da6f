/*
 * Runs the whole application process inside a virtual machine and checks its start-up, its
 * single-instance rule, its main dialog and its end. Start launches an instance and returns once
 * the machine is idle, at which point the instance either waits in its modal loop or has already
 * ended. Tests then look at it from outside, through the debug trace, message boxes, windows and
 * exit code. Instances started in one test share a machine, which is how they can meet each
 * other's mutex names.
 */
#include "app/kelvra_app.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/kelvra_process.h"
#include "os/sim/machine/outside_view.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra {
namespace {

// Windows gives registered messages ids from 0xC000 up. In a fresh machine the first new name gets
// this id and the next one 0xC001, while a name already registered keeps its id.
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

class KelvraStart : public testing::Test {
  protected:
    // Starts Kelvra.exe with the arguments in the session and lets it run as far as it can.
    sim::SimProcess& Start(const std::wstring& arguments, std::uint32_t sessionId) {
        sim::SimProcess& process = machine.StartProcess(
            {L"C:\\Program Files\\Kelvra\\Kelvra.exe", arguments, sessionId, false},
            [this](os::Os& os) {
                // The ids are taken inside the process, on its main thread, and before
                // RunKelvraProcess, which does not return while the dialog runs. PostQuit needs
                // them to reach that thread.
                const std::uint32_t processId = os.process.GetCurrentProcessId();
                const std::uint32_t threadId = os.sync.GetCurrentThreadId();
                {
                    // The map belongs to the test, not to the simulated process. The braces end
                    // the outside view before the application code starts.
                    const sim::OutsideView outside;
                    mainThreads[processId] = threadId;
                }
                return RunKelvraProcess(os);
            });
        machine.RunUntilIdle();
        return process;
    }

    // The exit code travels as the first parameter of the quit message. The process must come from
    // Start, because at() throws for an unknown id. A failed ASSERT_EQ leaves just this helper,
    // not the test that called it.
    void PostQuit(sim::SimProcess& process, std::uintptr_t exitCode) {
        ASSERT_EQ(machine.messages().PostThreadMessage(mainThreads.at(process.id()),
                                                       {0, os::kWmQuit, exitCode, 0}),
                  os::error::kSuccess);
        machine.RunUntilIdle();
    }

    static std::wstring AnotherInstanceLine(const std::wstring& mutexName) {
        return L"Kelvra: InitInstance(), Another instance (" + mutexName + L") is running\n";
    }

    // The trace since the last call.
    std::wstring TakeTrace() {
        std::wstring text = machine.debugOutput().captured();
        machine.debugOutput().ClearCaptured();
        return text;
    }

    sim::VirtualMachine machine;
    // Main thread id of each started process, by process id.
    std::map<std::uint32_t, std::uint32_t> mainThreads;
};

TEST_F(KelvraStart, RunsModallyUntilQuitRequestAndEndsWithItsCode) {
    sim::SimProcess& process = Start(L"/RUN", 1);
    ASSERT_TRUE(process.running());
    // The start-up's own trace comes first; the main dialog's initialisation follows it.
    EXPECT_TRUE(machine.debugOutput().captured().starts_with(L"Kelvra: WinVer=602\n"));
    EXPECT_TRUE(machine.userInterface().shown().empty());
    // The instance has registered the OSD message: the name keeps the first id.
    EXPECT_EQ(process.os().runtime.RegisterWindowMessage(L"KELVRA_OSDUI"), kFirstRegisteredMessage);
    EXPECT_EQ(process.os().runtime.RegisterWindowMessage(L"ANOTHER"), kFirstRegisteredMessage + 1);

    PostQuit(process, 7);
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.exitCode(), 7u);
}

// The mutex name joins a mode group and the session number. No switch, /RUN and /OSDSRV all lead
// to Local\OSDSRV2 in session 2, while /PROV leads to Local\PROV2 and so can run beside them.
TEST_F(KelvraStart, OneInstancePerSessionAndModeGroup) {
    sim::SimProcess& run = Start(L"/RUN", 2);
    ASSERT_TRUE(run.running());
    // Drops the start-up trace of the first instance, so that the comparison below sees the second
    // instance's output alone.
    TakeTrace();

    sim::SimProcess& noSwitch = Start(L"", 2);
    EXPECT_FALSE(noSwitch.running());
    // Being turned away is a normal end: the exit code is 0 and no message box appears.
    EXPECT_EQ(noSwitch.exitCode(), 0u);
    EXPECT_EQ(TakeTrace(), AnotherInstanceLine(L"Local\\OSDSRV2"));

    EXPECT_FALSE(Start(L"/OSDSRV", 2).running()) << "modes 0, 1 and 2 share one name";
    EXPECT_TRUE(Start(L"/PROV", 2).running());
    TakeTrace();
    EXPECT_FALSE(Start(L"/PROV", 2).running());
    EXPECT_EQ(TakeTrace(), AnotherInstanceLine(L"Local\\PROV2"));
    EXPECT_TRUE(Start(L"", 3).running()) << "another session has its own names";

    // The running instance keeps its name until its process ends.
    machine.TerminateProcess(run, 0);
    machine.RunUntilIdle();
    EXPECT_TRUE(Start(L"", 2).running());
    EXPECT_TRUE(machine.userInterface().shown().empty());
}

// A mutex that cannot be created is treated like one that is already taken. The trace names
// another instance though none exists here, and the user sees no box.
TEST_F(KelvraStart, MutexNotCreatedEndsQuietly) {
    machine.faults().FailNext("CreateMutexW", os::error::kAccessDenied);
    sim::SimProcess& process = Start(L"/PROV", 1);
    EXPECT_FALSE(process.running());
    EXPECT_EQ(machine.debugOutput().captured(), AnotherInstanceLine(L"Local\\PROV1"));
    EXPECT_TRUE(machine.userInterface().shown().empty());
}

// When the session is unknown, 4294967295 (all 32 bits set) takes its place in the mutex name.
// Start-up goes on after the box, but a second such instance finds the same name and ends. The
// fault is permanent because both starts must meet it.
TEST_F(KelvraStart, UnknownSessionIsReportedAndSharedByAllSuchInstances) {
    machine.faults().FailAlways("ProcessIdToSessionId", os::error::kAccessDenied);
    sim::SimProcess& first = Start(L"/RUN", 1);
    EXPECT_TRUE(first.running());
    // An assertion, since the next line takes the first box and needs it to exist.
    ASSERT_EQ(machine.userInterface().shown().size(), 1u);
    const sim::ShownMessageBox& box = machine.userInterface().shown()[0];
    EXPECT_EQ(box.text, L"ProcessIdToSessionId ERR 5");
    EXPECT_EQ(box.caption, L"Kelvra");
    EXPECT_EQ(box.style, os::kMbOk);

    TakeTrace();
    EXPECT_FALSE(Start(L"", 1).running());
    EXPECT_EQ(TakeTrace(), AnotherInstanceLine(L"Local\\OSDSRV4294967295"));
    EXPECT_EQ(machine.userInterface().shown().size(), 2u) << "each start reports the failure";
}

TEST_F(KelvraStart, MainDialogRunsFromTemplate102OutOfSightUntilExit) {
    sim::SimProcess& process = Start(L"/RUN", 1);
    const auto dialog = machine.desktop().FindByKind(process.id(), os::kDialogKind);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title, L"Kelvra");
    // Hidden by its initialisation, shown again by the modal loop once idle: without an area.
    EXPECT_EQ(dialog->style, 0x90C000C8u);
    // The mask keeps two style bits and ignores the rest: the tool window bit must be set and the
    // application window bit clear.
    EXPECT_EQ(dialog->exStyle & (os::kWsExAppWindow | os::kWsExToolWindow), os::kWsExToolWindow)
        << "no task-bar button";
    EXPECT_EQ(dialog->screenRect, (os::WindowRect{0, 0, 0, 0})) << "no area";

    std::vector<std::pair<std::uint32_t, std::wstring>> buttons;
    for (const sim::WindowInfo& window : machine.desktop().WindowsOf(process.id())) {
        // WindowsOf lists the dialog itself as well as its controls, so the parent check keeps the
        // direct children.
        if (window.parent == dialog->handle) {
            buttons.emplace_back(window.controlId, window.title);
            // Every button starts enabled except 1005, Stop Emulation.
            EXPECT_EQ(window.enabled, window.controlId != 1005) << window.controlId;
        }
    }
    // Comparing whole vectors checks the order and the number of the buttons too, not just their
    // ids and titles.
    EXPECT_EQ(buttons,
              (std::vector<std::pair<std::uint32_t, std::wstring>>{{1000, L"Btn1"},
                                                                   {1001, L"Btn2"},
                                                                   {1002, L"Btn3"},
                                                                   {1003, L"Exit"},
                                                                   {1004, L"Start Emulation"},
                                                                   {1005, L"Stop Emulation"}}));

    // The click is made from outside, so the machine has to run again before the process can
    // handle it and end.
    ASSERT_EQ(machine.desktop().ClickControl(process.id(), L"Exit"), sim::ClickResult::kClicked);
    machine.RunUntilIdle();
    EXPECT_FALSE(process.running());
    EXPECT_EQ(process.exitCode(), 0u) << "Exit ends the run cleanly, not with the dialog's result";
}

// One start-up step, the code it fails with, and the exact text the user must see.
struct RuntimeFailureCase {
    const char* step;
    os::SystemError error;
    const wchar_t* boxText;
};

// GoogleTest finds this by overload lookup; otherwise it would print the case as raw bytes.
void PrintTo(const RuntimeFailureCase& c, std::ostream* out) {
    *out << c.step;
}

class KelvraRuntimeFailure : public KelvraStart,
                             public testing::WithParamInterface<RuntimeFailureCase> {};

TEST_P(KelvraRuntimeFailure, EndsWithErrorBoxBeforeRegisteringOrRunning) {
    // The fault stays until it is cleared, which has to happen before the second start at the end
    // of the test can succeed.
    machine.faults().FailAlways(GetParam().step, GetParam().error);
    sim::SimProcess& process = Start(L"/RUN", 1);
    EXPECT_FALSE(process.running()) << "no modal run";
    // The exit code is 0 even after this failure, so the message box is what tells the user about
    // it.
    EXPECT_EQ(process.exitCode(), 0u);
    ASSERT_EQ(machine.userInterface().shown().size(), 1u);
    const sim::ShownMessageBox& box = machine.userInterface().shown()[0];
    EXPECT_EQ(box.text, GetParam().boxText);
    EXPECT_EQ(box.caption, L"Kelvra");
    EXPECT_EQ(box.style, os::kMbIconError);
    EXPECT_EQ(process.os().runtime.RegisterWindowMessage(L"KELVRA_OSDUI"), kFirstRegisteredMessage)
        << "the failed instance must not have registered the message";
    // Its mutex went with the process.
    machine.faults().Clear(GetParam().step);
    EXPECT_TRUE(Start(L"/RUN", 1).running());
}

// The two texts differ in detail: the COM failure shows its code as eight hexadecimal digits,
// while the GDI+ text leaves out the status 3.
INSTANTIATE_TEST_SUITE_P(
    Startup, KelvraRuntimeFailure,
    testing::Values(RuntimeFailureCase{"CoInitializeEx", 0x80004005,
                                       L"Fail to CoInitializeEx(), hr=0x80004005"},
                    RuntimeFailureCase{"GdiplusStartup", 3, L"Fail to Init GDI+"}),
    [](const testing::TestParamInfo<RuntimeFailureCase>& info) { return info.param.step; });

}  // namespace
}  // namespace kelvra
