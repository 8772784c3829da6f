// Scenario commands of the platform services: the firmware's button events, the monitors'
// brightness and the audio endpoint as Windows holds them, failures and delays of WMI and Core
// Audio, and the probe through which an instance uses the services until the controller does.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/firmware_buttons.h"
#include "base/outcome.h"
#include "base/utf8.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/instance_probe.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_error.h"
#include "os/runtime.h"
#include "os/sim/boundary/sim_com.h"
#include "os/sim/machine/virtual_wmi_steps.h"
#include "platform/wmi_ctrl_brightness.h"
#include "platform/wmi_event_listener.h"

namespace kelvra::simrun {

namespace {

// A planned code stands for what the real call answers. Its callers, as every COM caller, take
// a success code as the promise of the object asked for, so a plan may only be a failure code,
// or S_FALSE where the real call answers it: Next when no object is left, CoInitializeEx on a
// thread that has joined already.
enum class SuccessAnswer { kNone, kFalse };

// Ties the word a script uses to the fault name the machine knows. Leaving out the third field
// means the step accepts failure codes only.
struct FailStep {
    std::string_view name;
    const char* step;
    SuccessAnswer success = SuccessAnswer::kNone;
};
// The size is part of the type, so change it together with the list: too small does not compile,
// and too large leaves entries with an empty name and a null step.
constexpr std::array<FailStep, 18> kWmiSteps{{
    {"coinit", "CoInitializeEx", SuccessAnswer::kFalse},
    {"alloc", sim::kSysAllocStringStep},
    {"locator", sim::wmi_step::kCreateLocator},
    {"connect", sim::wmi_step::kConnectServer},
    {"security", sim::wmi_step::kSetProxyBlanket},
    {"apartment", sim::wmi_step::kCreateApartment},
    {"stub", sim::wmi_step::kCreateObjectStub},
    {"sink", sim::wmi_step::kQueryObjectSink},
    {"subscribe", sim::wmi_step::kExecNotificationQuery},
    {"cancel", sim::wmi_step::kCancelAsyncCall},
    {"query", sim::wmi_step::kExecQuery},
    {"next", sim::wmi_step::kNext, SuccessAnswer::kFalse},
    {"get", sim::wmi_step::kGet},
    {"getobject", sim::wmi_step::kGetObject},
    {"getmethod", sim::wmi_step::kGetMethod},
    {"spawn", sim::wmi_step::kSpawnInstance},
    {"put", sim::wmi_step::kPut},
    {"method", sim::wmi_step::kExecMethod},
}};
// Kept apart from the WMI steps because "get" names a different call in each table. No entry here
// allows S_FALSE, so audio faults must be failure codes.
constexpr std::array<FailStep, 7> kAudioSteps{{
    {"create", sim::audio_step::kCreateEnumerator},
    {"endpoint", sim::audio_step::kGetDefaultEndpoint},
    {"activate", sim::audio_step::kActivate},
    {"guid", sim::kCoCreateGuidStep},
    {"register", sim::audio_step::kRegister},
    {"set", sim::audio_step::kSetVolume},
    {"get", sim::audio_step::kGetVolume},
}};

// A failure code has the severity bit set.
constexpr std::uint32_t kSeverityError = 0x80000000;

// Accepts any code with the top bit set, and 1 only for steps marked kFalse. So 0x80004005 passes
// for every step, 1 passes for "next" but not for "connect", and 0 is refused everywhere.
void RequireCodeTheStepAnswers(const FailStep& step, std::uint32_t hr) {
    if ((hr & kSeverityError) != 0 || (step.success == SuccessAnswer::kFalse &&
                                       hr == static_cast<std::uint32_t>(os::hresult::kFalse))) {
        return;
    }
    // The longest text is "0x" with eight digits and the terminator, 11 characters, so it fits.
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", hr);
    throw ScriptError("the step '" + std::string(step.name) + "' (" + step.step +
                      ") cannot answer the success code " + code +
                      ": give a failure code (0x80000000 or above)" +
                      (step.success == SuccessAnswer::kFalse ? " or 0x1 (S_FALSE)" : ""));
}

// Shared by both fault commands; N is deduced from the table passed in. The arguments are the
// step, the code and, optionally, how many calls succeed before the failure.
template <std::size_t N>
void FailStepOf(const CommandCall& call, const std::array<FailStep, N>& steps) {
    call.ExpectArguments(2, 3);
    const std::string& name = call.arguments[0];
    // Collects the names passed over so far. It is used only after the loop finds no match, and by
    // then it holds the whole table.
    std::string known;
    for (const FailStep& step : steps) {
        if (step.name == name) {
            const std::uint32_t hr = RequireUnsigned(call.arguments[1], "the HRESULT");
            RequireCodeTheStepAnswers(step, hr);
            const std::uint32_t skip =
                call.arguments.size() == 3
                    ? RequireUnsigned(call.arguments[2], "the calls to let pass")
                    : 0;
            // FailAt counts calls from 1, while the script gives the calls to let pass: 0 or no
            // argument fails the first call, 2 fails the third.
            call.context.machine().faults().FailAt(step.step, hr, skip + 1);
            return;
        }
        known += (known.empty() ? "" : ", ") + std::string(step.name);
    }
    throw ScriptError("unknown step '" + name + "' (" + known + ")");
}

std::string FormatScalar(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

float RequireScalar(std::string_view text) {
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing the end pointer refuses trailing text such as "0.5x". The negated comparison also
    // refuses NaN, which from_chars can parse and which a plain value < 0 test would let through.
    if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0.0f) ||
        value > 1.0f) {
        throw ScriptError("the volume must be a number from 0 to 1, not '" + std::string(text) +
                          "'");
    }
    return value;
}

std::string WithLastError(std::string answer, const std::wstring& lastError) {
    if (!lastError.empty())
        answer += ", last error: " + ToUtf8(lastError);
    return answer;
}

// "Btn1, Btn2 or Btn3".
std::string ButtonNames(FirmwareButtons buttons) {
    std::string names;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The separator goes before each name but the first, and the last one gets " or ": two
        // names read "A or B", without a comma.
        if (i > 0)
            names += i + 1 == buttons.size() ? " or " : ", ";
        names += buttons[i].name;
    }
    return names;
}

// Simulates a press of a firmware button, optionally storing a new EC value first. The arguments
// are checked before anything is written, so a refused command changes no register and raises no
// event.
void Panel(const CommandCall& call) {
    call.ExpectArguments(1, 2);
    const std::string& name = call.arguments[0];
    sim::VirtualMachine& machine = call.context.machine();
    const FirmwareButton* button = FindFirmwareButton(machine.wmiService().buttons(), name);
    if (button == nullptr) {
        throw ScriptError("unknown panel button '" + name + "' (" +
                          ButtonNames(machine.wmiService().buttons()) + ")");
    }
    if (call.arguments.size() == 2) {
        if (!button->ecRegister)
            throw ScriptError(name + " keeps no value in the EC");
        const std::uint32_t value = RequireUnsigned(call.arguments[1], "the value");
        // Checked before the cast below, which would turn 256 into 0.
        if (value > 0xFF)
            throw ScriptError("the value must fit in a byte, not '" + call.arguments[1] + "'");
        // The register is written before the event is raised, so that code reacting to the event
        // reads the new value.
        machine.embeddedController().SetRegister(*button->ecRegister,
                                                 static_cast<std::uint8_t>(value));
    }
    machine.wmiService().RaiseEvent(button->eventClass);
    // Lets the instances finish reacting before the next script command runs.
    machine.RunUntilIdle();
}

// Without an argument it only reports and returns without running the machine; with a level it
// makes the change from the Windows side and lets the instances react.
void Brightness(const CommandCall& call) {
    call.ExpectArguments(0, 1);
    sim::VirtualWmiService& wmi = call.context.machine().wmiService();
    if (call.arguments.empty()) {
        for (std::size_t monitor = 0; monitor < wmi.monitorCount(); ++monitor) {
            // Monitors are numbered from 1 in the answer but indexed from 0 in the service.
            call.context.output().Answer("monitor " + std::to_string(monitor + 1) + " brightness " +
                                         std::to_string(wmi.BrightnessOf(monitor)));
        }
        return;
    }
    const std::uint32_t level = RequireUnsigned(call.arguments[0], "the brightness level");
    // The level is unsigned, so only the upper bound needs a test; past it the cast to a byte
    // loses nothing.
    if (level > 100)
        throw ScriptError("the brightness level must be 0 to 100, not '" + call.arguments[0] + "'");
    wmi.SetBrightnessFromWindows(static_cast<std::uint8_t>(level));
    call.context.machine().RunUntilIdle();
}

// Far more internal monitors than a panel has; each is a WMI instance of the virtual machine.
constexpr std::uint32_t kMostMonitors = 16;

// Zero is accepted and leaves the machine without internal monitors. Unlike the brightness
// command, this does not run the machine afterwards.
void Monitors(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::uint32_t count = RequireUnsigned(call.arguments[0], "the count of monitors");
    if (count > kMostMonitors) {
        throw ScriptError("the count of monitors must be 0 to " + std::to_string(kMostMonitors) +
                          ", not '" + call.arguments[0] + "'");
    }
    call.context.machine().wmiService().SetMonitorCount(count);
}

// Reading shows volume and mute together, which is why the mute command has no reading form.
// Setting goes through the call for other programs, so the change does not come from the instance
// itself.
void Volume(const CommandCall& call) {
    call.ExpectArguments(0, 1);
    sim::VirtualAudioEndpoint& endpoint = call.context.machine().audioEndpoint();
    if (call.arguments.empty()) {
        call.context.output().Answer("volume " + FormatScalar(endpoint.volume()) + ", mute " +
                                     (endpoint.muted() ? "1" : "0"));
        return;
    }
    endpoint.SetVolumeByOtherProgram(RequireScalar(call.arguments[0]));
    call.context.machine().RunUntilIdle();
}

void Mute(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::string& value = call.arguments[0];
    // Compared as text, so "01" and "true" are refused as well.
    if (value != "0" && value != "1")
        throw ScriptError("mute takes 0 or 1, not '" + value + "'");
    call.context.machine().audioEndpoint().SetMuteByOtherProgram(value == "1");
    call.context.machine().RunUntilIdle();
}

void WmiFail(const CommandCall& call) {
    FailStepOf(call, kWmiSteps);
}

void AudioFail(const CommandCall& call) {
    FailStepOf(call, kAudioSteps);
}

void WmiDelay(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    call.context.machine().wmiService().SetSubscriptionDelay(
        RequireUnsigned(call.arguments[0], "the delay"));
}

// ProbeOf makes the probe on first use and returns the same one afterwards, so listeners and the
// audio object last from one command to the next. Each instance has its own probe; selecting
// another instance switches probes. Throws a script error when no instance has been started.
InstanceProbe& CurrentProbe(const CommandCall& call) {
    return call.context.ProbeOf(call.context.CurrentInstance());
}

// The probe thread joins COM and makes its window when it starts; starting it ahead keeps
// those steps out of the way of a failure planned for the next probe command.
void ProbeStart(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    // The returned probe is not needed: creating it is the whole effect, and a repeated call finds
    // the existing one.
    CurrentProbe(call);
}

// "[window] QUERY...": the listener reports through the probe's window instead of a callback.
void StartListener(const CommandCall& call, InstanceProbe& probe, std::uint32_t number,
                   std::size_t firstQueryWord) {
    bool toWindow = false;
    // The caller says where the query begins: 0 for a new listener, 1 for a restart, whose first
    // argument is the number. The callers' argument minimums keep this offset within the list.
    std::vector<std::string> words(call.arguments.begin() + firstQueryWord, call.arguments.end());
    if (!words.empty() && words[0] == "window") {
        toWindow = true;
        words.erase(words.begin());
    }
    // Rejoins the words with single spaces, since the query reached the command split into
    // arguments.
    std::wstring query;
    for (const std::string& word : words)
        query += (query.empty() ? L"" : L" ") + FromUtf8(word);
    EventSink* sink = probe.Listener(number);
    int started = 0;
    // The work runs on the probe thread and writes to a local by reference, so Run must not return
    // before the work is done; the answer below reads the result at once.
    probe.Run([&](os::Os&) {
        // A listener gets either the window or the callback; the other one is passed as 0 or null.
        started = toWindow ? StartWmiEventListener(query.c_str(), sink, probe.window(), nullptr)
                           : StartWmiEventListener(query.c_str(), sink, 0,
                                                   probe.ReportingCallback(number));
    });
    std::string answer = "probe listener " + std::to_string(number) +
                         ": ListenToWmiEvent_Start returned " + std::to_string(started);
    // Zero means the start failed, and the reason is then in the sink's error text.
    if (started == 0)
        answer += ": " + ToUtf8(sink->errorMessage);
    call.context.output().Answer(answer);
}

void ProbeListen(const CommandCall& call) {
    // SIZE_MAX leaves the count open, because each word of the query is an argument of its own.
    call.ExpectArguments(1, SIZE_MAX);
    InstanceProbe& probe = CurrentProbe(call);
    // The number is taken before the start is tried, so a failed start uses one up too; the answer
    // names it, and "probe restart" can try that listener again.
    StartListener(call, probe, probe.AddListener(), 0);
}

// Starts again on the sink of an existing listener instead of adding one. It needs at least two
// arguments, the number and one word after it.
void ProbeRestart(const CommandCall& call) {
    call.ExpectArguments(2, SIZE_MAX);
    StartListener(call, CurrentProbe(call),
                  RequireUnsigned(call.arguments[0], "the listener number"), 1);
}

void ProbeStop(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    InstanceProbe& probe = CurrentProbe(call);
    const std::uint32_t number = RequireUnsigned(call.arguments[0], "the listener number");
    EventSink* sink = probe.Listener(number);
    // Stopping is done on the probe thread, where the listener was started. The status is read
    // only after Run returns, so it shows the state the stop left behind.
    probe.Run([sink](os::Os&) { StopWmiEventListener(sink); });
    call.context.output().Answer("probe listener " + std::to_string(number) + ": stopped, status " +
                                 std::to_string(sink->listenerStatus.load()));
}

// A brightness object as the level window makes them: with its failures traced.
void ProbeBrightness(const CommandCall& call) {
    call.ExpectArguments(0, 1);
    std::optional<std::int32_t> level;
    if (call.arguments.size() == 1) {
        const std::string& text = call.arguments[0];
        std::int32_t value = 0;
        // Parses a signed decimal and sets no range, unlike the brightness command: -5 and 300
        // both reach SetBrightness, so its handling of them can be tried. "0x10" is refused
        // because parsing stops at the x.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size())
            throw ScriptError("the brightness level must be a decimal number, not '" + text + "'");
        level = value;
    }
    std::string answer;
    CurrentProbe(call).Run([&](os::Os& os) {
        // A new object for every command, created and destroyed on the probe thread, so no state
        // carries over. Its last-error text must therefore be read before the lambda ends.
        WmiCtrlBrightness brightness(os);
        // Switched on before the first operation, so that a failure there is traced too.
        brightness.traceSwitch = 1;
        if (level) {
            const bool set = brightness.SetBrightness(*level);
            answer = "SetBrightness(" + std::to_string(*level) + ") returned " +
                     std::to_string(set ? 1 : 0);
        } else {
            answer = "GetBrightness() returned " + std::to_string(brightness.GetBrightness());
        }
        answer = WithLastError(answer, brightness.GetLastErrorText());
    });
    call.context.output().Answer(answer);
}

// The probe's volume object; each operation starts with an empty last-error text, so that the
// answer shows what this one recorded.
void ProbeAudio(const CommandCall& call) {
    call.ExpectArguments(1, 2);
    const std::string& operation = call.arguments[0];
    // Checked here: the operation runs on the probe thread, where a script error cannot end
    // the run.
    constexpr std::string_view kOperations[] = {"init", "register", "unregister", "set", "get"};
    if (std::find(std::begin(kOperations), std::end(kOperations), operation) ==
        std::end(kOperations)) {
        throw ScriptError("unknown audio operation '" + operation +
                          "' (init, register, unregister, set or get)");
    }
    std::optional<float> scalar;
    // Narrows the count allowed above: "set" needs its scalar, and the other operations refuse
    // one, so "get 0.5" is an error.
    if (operation == "set") {
        call.ExpectArguments(2, 2);
        scalar = RequireScalar(call.arguments[1]);
    } else {
        call.ExpectArguments(1, 1);
    }
    // Fetched only after all arguments are checked, so a mistyped command does not start a probe
    // thread.
    InstanceProbe& probe = CurrentProbe(call);
    std::string answer;
    probe.Run([&](os::Os& os) {
        // The same object serves every audio command of this probe, so a script can give init,
        // register and set as separate steps that build on each other.
        AudioVolumeNotify& audio = probe.Audio(os);
        audio.lastErrorText.clear();
        if (operation == "init") {
            answer = "Init() returned " + std::to_string(audio.Init() ? 1 : 0);
        } else if (operation == "register") {
            answer = "RegisterChangeNotify() returned " +
                     std::to_string(audio.RegisterChangeNotify(probe.window()) ? 1 : 0);
        } else if (operation == "unregister") {
            audio.UnregisterChangeNotify();
            answer = "UnregisterChangeNotify()";
        } else if (operation == "set") {
            // The probe shows the recorded last error after every command.
            static_cast<void>(audio.SetVolumeScale(*scalar));
            answer = "SetVolumeScale(" + FormatScalar(*scalar) + ")";
        } else {
            // The value may be read only when the outcome is ok; otherwise the answer shows 0 and
            // the recorded error.
            const Outcome<float> read = audio.GetVolumeScale();
            answer = "GetVolumeScale() returned " + std::to_string(read.ok() ? 1 : 0);
            if (read.ok())
                answer += ", volume " + FormatScalar(read.value());
        }
        answer = WithLastError(answer, audio.GetLastErrorText());
    });
    call.context.output().Answer(answer);
}

}  // namespace

// Registers each command under its full name, with its usage text and handler. Handlers see only
// what follows the name: in "wmi fail connect 0x80004005 2", arguments[0] is "connect", and the
// plan becomes a failure of the third connect call. The usage texts are written by hand, so change
// them together with the argument counts the handlers check.
void AddPlatformCommands(CommandTable& table) {
    table.Add("panel", "panel Btn1|Btn2|Btn3|Btn4 [VALUE]", Panel);
    table.Add("brightness", "brightness [LEVEL]", Brightness);
    table.Add("monitors", "monitors N", Monitors);
    table.Add("volume", "volume [SCALAR]", Volume);
    table.Add("mute", "mute 0|1", Mute);
    table.Add("wmi fail", "wmi fail STEP HRESULT [PASS]", WmiFail);
    table.Add("wmi delay", "wmi delay MS", WmiDelay);
    table.Add("audio fail", "audio fail STEP HRESULT [PASS]", AudioFail);
    table.Add("probe start", "probe start", ProbeStart);
    table.Add("probe listen", "probe listen [window] QUERY", ProbeListen);
    table.Add("probe restart", "probe restart N [window] QUERY", ProbeRestart);
    table.Add("probe stop", "probe stop N", ProbeStop);
    table.Add("probe brightness", "probe brightness [LEVEL]", ProbeBrightness);
    table.Add("probe audio", "probe audio init|register|unregister|get|set SCALAR", ProbeAudio);
}

}  // namespace kelvra::simrun
