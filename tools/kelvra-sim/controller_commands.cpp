// Scenario commands of the controller: OSD presses broadcast on the desktop, the main dialog's
// test buttons, the keyboard, the monitor, and the state a running instance keeps.
#include <array>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "controller/kelvra_dlg.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_error.h"
#include "os/keyboard.h"

namespace kelvra::simrun {

namespace {

// Pairs a key name as the script writes it with the code the simulated keyboard takes.
struct KeyName {
    std::string_view name;
    std::uint8_t virtualKey;
};
constexpr std::array<KeyName, 6> kKeys{{
    {"LSHIFT", os::kVkLShift},
    {"LCONTROL", os::kVkLControl},
    {"LMENU", os::kVkLMenu},
    {"RSHIFT", os::kVkRShift},
    {"RCONTROL", os::kVkRControl},
    {"RMENU", os::kVkRMenu},
}};

// The program another process on the desktop runs to press an OSD button.
const std::wstring kPressingProgram = L"C:\\Windows\\System32\\osdpress.exe";

// Presses an OSD button from a separate simulated process, so that the message reaches an instance
// from outside, as it would from another program.
void Osd(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::uint32_t button = RequireUnsigned(call.arguments[0], "the OSD button");
    ScenarioContext& context = call.context;
    // The sender joins the session of the current instance so that the broadcast can reach it.
    // With no instance yet, the session from the options is used.
    const std::uint32_t session =
        context.HasInstance() ? context.CurrentInstance().sessionId() : context.options().session;
    // A broadcast reaches the top-level windows of the sender's session.
    context.machine().StartProcess({kPressingProgram, L"", session, false}, [button](os::Os& os) {
        // The number comes from registering the name inside the sending process, as the receivers
        // do, and is not a constant shared with them.
        const std::uint32_t message = os.runtime.RegisterWindowMessage(L"KELVRA_OSDUI");
        os.windows.BroadcastMessage(message, button, 0);
        return 0u;
    });
    // Lets the simulated machine work through the press before the script's next line runs.
    context.machine().RunUntilIdle();
}

// Clicks a button of the current instance's main dialog by its name.
void Click(const CommandCall& call) {
    // Takes the raw rest of the line because a button name may contain spaces: "click Stop
    // Emulation" asks for "Stop Emulation", which the argument list would hold as two words.
    const std::string name = call.RestOfLine();
    if (name.empty())
        throw ScriptError("usage: " + call.usage);
    ScenarioContext& context = call.context;
    sim::SimProcess& instance = context.CurrentInstance();
    // Checked before the desktop is asked, so that a script hears that the instance has ended and
    // not that a button is missing.
    if (!instance.running())
        throw ScriptError("the current instance has ended");
    switch (context.machine().desktop().ClickControl(instance.id(), FromUtf8(name))) {
        case sim::ClickResult::kClicked:
            break;
        case sim::ClickResult::kNoSuchControl:
            throw ScriptError("the main dialog has no button '" + name + "'");
        // A disabled button is a result that a scenario may want to show, so it is written to the
        // output and the script goes on. A button that does not exist is an error of the script
        // and throws.
        case sim::ClickResult::kDisabled:
            context.output().Answer("click " + name + ": the button is disabled");
            break;
    }
    context.machine().RunUntilIdle();
}

// Sets one modifier key of the simulated keyboard down or up. Nothing here releases the key by
// itself: after "key LSHIFT down" it takes a "key LSHIFT up" to let it go.
void Key(const CommandCall& call) {
    call.ExpectArguments(2, 2);
    const std::string& name = call.arguments[0];
    const std::string& direction = call.arguments[1];
    const KeyName* key = nullptr;
    for (const KeyName& candidate : kKeys) {
        // The comparison is exact, so "lshift" is refused as an unknown key.
        if (candidate.name == name)
            key = &candidate;
    }
    if (key == nullptr) {
        throw ScriptError("unknown key '" + name +
                          "' (LSHIFT, LCONTROL, LMENU, RSHIFT, RCONTROL or RMENU)");
    }
    // Has to come before SetKeyDown, where a comparison with "down" alone would take a misspelt
    // word as "up".
    if (direction != "down" && direction != "up")
        throw ScriptError("a key goes 'down' or 'up', not '" + direction + "'");
    call.context.machine().keyboard().SetKeyDown(key->virtualKey, direction == "down");
    call.context.machine().RunUntilIdle();
}

void Monitor(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::string& state = call.arguments[0];
    // Only these two words pass, because the call below treats whatever is not "on" as off.
    if (state != "on" && state != "off")
        throw ScriptError("the monitor goes 'on' or 'off', not '" + state + "'");
    call.context.machine().notifications().SwitchMonitor(state == "on");
    call.context.machine().RunUntilIdle();
}

// The status of the listener's sink; none outside its start and its stop.
std::string ListenerStatus(const EventListeners& listeners, std::wstring_view label) {
    // A missing sink gives "none", which keeps it apart from a sink whose status is 0 and prints
    // as "0".
    const EventSink* sink = listeners.SinkOf(label);
    return sink == nullptr ? "none" : std::to_string(sink->listenerStatus.load());
}

// Prints the controller's state as one "name value" line per entry, in the order of the table
// below, for instance "g_bDiscardVolNotify 0".
void ShowState(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    ScenarioContext& context = call.context;
    MainDialog& dialog = context.ControllerOf(context.CurrentInstance());
    const EventListeners& listeners = dialog.listeners();
    // The names are plain output text, so changing one or moving a row changes what a scenario
    // prints. All values are read and turned into strings here, before the first line is written.
    const std::pair<std::string_view, std::string> lines[] = {
        {"MonitorIsOnFlag", dialog.monitorPower().IsOn() ? "1" : "0"},
        {"g_dwLastMonitorPwrChangeTick", std::to_string(dialog.monitorPower().LastChangeTick())},
        {"g_bDiscardVolNotify", dialog.volume().DiscardPending() ? "1" : "0"},
        {"g_OsdState", std::to_string(dialog.osd().State())},
        {"CmdMode", std::to_string(dialog.facts().runMode)},
        {"WinVer", std::to_string(dialog.facts().windowsVersion)},
        {"m_pEventSinkBtn3", ListenerStatus(listeners, L"KelvraBtn3")},
        {"m_pEventSinkWMIBri", ListenerStatus(listeners, kWmiBrightnessListener)},
        {"m_pEventSinkBtn4", ListenerStatus(listeners, L"KelvraBtn4")},
        {"m_pEventSinkBtn2", ListenerStatus(listeners, L"KelvraBtn2")},
        {"m_pEventSinkBtn1", ListenerStatus(listeners, L"KelvraBtn1")},
    };
    for (const auto& [name, value] : lines)
        context.output().Answer(std::string(name) + " " + value);
}

}  // namespace

// The second string of each entry is the text quoted in argument errors: "osd" without a number
// throws "wrong number of arguments, expected: osd N".
void AddControllerCommands(CommandTable& table) {
    table.Add("osd", "osd N", Osd);
    table.Add("click", "click NAME", Click);
    table.Add("key", "key NAME down|up", Key);
    table.Add("monitor", "monitor on|off", Monitor);
    // A two-word name, which CommandTable::Run tries before the first word alone. Its handler
    // therefore sees no arguments for a plain "show state".
    table.Add("show state", "show state", ShowState);
}

}  // namespace kelvra::simrun
