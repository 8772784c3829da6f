// Scenario commands of the application shell: starting and selecting instances, virtual time,
// session changes, and what an instance reads from its settings file.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/ini_file.h"
#include "app/run_mode.h"
#include "app/settings_readers.h"
#include "base/utf8.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

namespace {

// The WM_WTSSESSION_CHANGE codes, by the names the scripts use.
struct SessionEventName {
    std::string_view name;
    std::uint32_t code;
};
constexpr std::array<SessionEventName, 8> kSessionEvents{{
    {"console-connect", 1},
    {"console-disconnect", 2},
    {"remote-connect", 3},
    {"remote-disconnect", 4},
    {"logon", 5},
    {"logoff", 6},
    {"lock", 7},
    {"unlock", 8},
}};

// Names are tried first, then a plain number. The number is not checked against the table, so a
// script can also raise codes that have no name here.
std::uint32_t SessionEventCode(const std::string& text) {
    for (const SessionEventName& event : kSessionEvents) {
        if (event.name == text)
            return event.code;
    }
    if (const std::optional<std::uint32_t> code = ParseUnsigned(text))
        return *code;
    throw ScriptError("unknown session event '" + text +
                      "' (console-connect, console-disconnect, remote-connect, "
                      "remote-disconnect, logon, logoff, lock, unlock or a number)");
}

// The arguments are passed on as the rest of the line, not as split words, so the instance gets
// its command line as the script wrote it. There is no argument check, since `start` alone is
// valid.
void Start(const CommandCall& call) {
    call.context.StartInstance(FromUtf8(call.RestOfLine()), call.context.options().session);
}

// `start-in SESSION [ARGUMENTS]`: an instance in another session than the --session one.
void StartIn(const CommandCall& call) {
    // One argument is required, the session; there is no upper limit, as everything after it
    // belongs to the instance.
    call.ExpectArguments(1, SIZE_MAX);
    const std::uint32_t session = RequireUnsigned(call.arguments[0], "the session");
    // Skips the command's own words and the session. `start-in 2 /a  b` passes on "/a  b" with
    // both blanks.
    call.context.StartInstance(FromUtf8(call.line.RestAfter(call.nameWords + 1)), session);
}

// One day of virtual time. A running instance's threads wake on their own timers all along a
// wait, so a wait of weeks would take many minutes of the host's time.
constexpr std::uint32_t kLongestWaitMs = 24 * 60 * 60 * 1000;

void Wait(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::uint32_t milliseconds = RequireUnsigned(call.arguments[0], "the time to wait");
    // Checked before any time passes: 86400000 is still accepted, 86400001 is not.
    if (milliseconds > kLongestWaitMs) {
        throw ScriptError("the time to wait must be at most " + std::to_string(kLongestWaitMs) +
                          " ms (one day), not '" + call.arguments[0] + "'");
    }
    call.context.LetTimePass(milliseconds);
    // Lets the work that the passed time has triggered finish before this command returns.
    call.context.machine().RunUntilIdle();
}

// Sets the counter outright. Unlike `wait` it neither lets time pass nor runs the machine.
void Tick(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    call.context.machine().scheduler().SetTickCount(
        RequireUnsigned(call.arguments[0], "the tick count"));
}

void Session(const CommandCall& call) {
    call.ExpectArguments(1, 2);
    // Resolved first, so an unknown event name stops the command before anything is raised.
    const std::uint32_t code = SessionEventCode(call.arguments[0]);
    // Without a session the change concerns the current instance's session.
    ScenarioContext& context = call.context;
    // With no instance started yet, the session from the options stands in, so the command also
    // works at the start of a script.
    std::uint32_t session =
        context.HasInstance() ? context.CurrentInstance().sessionId() : context.options().session;
    // An explicit session overrides the default: `session lock 2` raises code 7 for session 2,
    // whichever instance is current.
    if (call.arguments.size() == 2)
        session = RequireUnsigned(call.arguments[1], "the session");
    context.machine().sessions().Raise(code, session);
    context.machine().RunUntilIdle();
}

// Changes only which session counts as the console's and raises no event. A script that wants the
// change announced adds a `session` command.
void Console(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    call.context.machine().options().activeConsoleSession =
        RequireUnsigned(call.arguments[0], "the console session");
}

void Instance(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    call.context.SelectInstance(RequireUnsigned(call.arguments[0], "the instance number"));
}

void ShowSettings(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    os::Os& os = call.context.CurrentInstance().os();
    // Built anew for each call from the current instance's own process and profile, so nothing is
    // carried over from an earlier call or another instance.
    const IniFile ini(os.process, os.profile);
    for (const SettingLine& setting : DescribeSettings(ini)) {
        call.context.output().Answer("[" + ToUtf8(setting.section) + "] " + ToUtf8(setting.key) +
                                     " = " + ToUtf8(setting.value));
    }
}

// Numbers start at 1 and follow the order of instances(). Ended instances in that list are counted
// and shown too, with their exit code.
void ShowInstances(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    std::uint32_t number = 0;
    for (sim::SimProcess* instance : call.context.instances()) {
        ++number;
        // The mode is worked out again from the command line and the session, not asked of the
        // instance, so it is available for an ended one too.
        const RunMode mode = ChooseRunMode(instance->commandLine(), instance->sessionId());
        std::string state = "running";
        // An ended instance without an exit code is shown as "ended 0".
        if (!instance->running())
            state = "ended " + std::to_string(instance->exitCode().value_or(0));
        call.context.output().Answer(std::to_string(number) + " " +
                                     ToUtf8(instance->commandLine()) + " | mode " +
                                     std::to_string(mode.CmdMode) + " | session " +
                                     std::to_string(instance->sessionId()) + " | " + state);
    }
}

// Every simulation thread still running, with how often it has woken from a blocking call.
void ShowThreads(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    for (const auto& thread : call.context.machine().scheduler().Threads()) {
        if (thread.finished)
            continue;
        // Ample for "0x", the eight digits of a 32-bit id and the terminating zero.
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", thread.id);
        call.context.output().Answer("thread " + std::string(id) + " | process " +
                                     std::to_string(thread.processId) + " | " + thread.name +
                                     " | wake-ups " + std::to_string(thread.wakeUps));
    }
}

// Ends the instances first and then sets a flag instead of leaving the process, so control returns
// normally to the caller. If ending them throws, the flag stays unset.
void Quit(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    call.context.EndAllInstances();
    call.context.quitRequested = true;
}

}  // namespace

// Each entry ties a command's name and its usage text to a handler above. A handler checks its own
// argument count, so a change to a usage text needs the matching change in its ExpectArguments
// call.
void AddShellCommands(CommandTable& table) {
    table.Add("start", "start [ARGUMENTS]", Start);
    table.Add("start-in", "start-in SESSION [ARGUMENTS]", StartIn);
    table.Add("wait", "wait MS", Wait);
    table.Add("tick", "tick VALUE", Tick);
    table.Add("session", "session EVENT [SESSION]", Session);
    table.Add("console", "console N", Console);
    table.Add("instance", "instance N", Instance);
    table.Add("show settings", "show settings", ShowSettings);
    table.Add("show instances", "show instances", ShowInstances);
    table.Add("show threads", "show threads", ShowThreads);
    table.Add("quit", "quit", Quit);
}

}  // namespace kelvra::simrun
