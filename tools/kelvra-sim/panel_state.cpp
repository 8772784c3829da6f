#include "kelvra-sim/panel_state.h"

#include <string>

#include "app/run_mode.h"
#include "base/firmware_buttons.h"
#include "base/utf8.h"
#include "controller/kelvra_dlg.h"

namespace kelvra::simrun {

namespace {
using nlohmann::json;

// Numbers count from 1 in list order, the same base SelectInstance uses. The run mode is worked
// out again from the command line and session, so an ended instance still shows one.
json Instances(ScenarioContext& context) {
    json list = json::array();
    std::uint32_t number = 0;
    for (sim::SimProcess* instance : context.instances()) {
        ++number;
        const RunMode mode = ChooseRunMode(instance->commandLine(), instance->sessionId());
        // The exit code is null while the process runs; an ended process without a code shows 0.
        list.push_back({
            {"number", number},
            {"commandLine", ToUtf8(instance->commandLine())},
            {"mode", mode.CmdMode},
            {"session", instance->sessionId()},
            {"running", instance->running()},
            {"exitCode", instance->running() ? json() : json(instance->exitCode().value_or(0))},
            {"current", context.HasInstance() && &context.CurrentInstance() == instance},
        });
    }
    return list;
}

// The running current instance's main dialog, or null.
const MainDialog* RunningController(ScenarioContext& context) {
    // HasInstance must be asked first: CurrentInstance throws when nothing was started, and this
    // line is outside the try.
    if (!context.HasInstance() || !context.CurrentInstance().running())
        return nullptr;
    try {
        return &context.ControllerOf(context.CurrentInstance());
    } catch (const std::exception&) {
        return nullptr;  // started, its dialog not made yet or gone already
    }
}

json Controller(const MainDialog* dialog) {
    if (dialog == nullptr)
        return nullptr;
    return {
        {"MonitorIsOnFlag", static_cast<std::uint32_t>(dialog->monitorPower().IsOn())},
        {"g_OsdState", dialog->osd().State()},
        {"CmdMode", dialog->facts().runMode},
        {"WinVer", dialog->facts().windowsVersion},
    };
}

json WindowsSide(ScenarioContext& context) {
    sim::VirtualMachine& machine = context.machine();
    json brightness = json::array();
    for (std::size_t monitor = 0; monitor < machine.wmiService().monitorCount(); ++monitor)
        brightness.push_back(machine.wmiService().BrightnessOf(monitor));
    json side = {
        {"brightness", brightness},
        {"volume", machine.audioEndpoint().volume()},
        {"mute", machine.audioEndpoint().muted()},
        {"monitorOn", machine.notifications().monitorOn()},
        {"console", machine.options().activeConsoleSession},
        {"session", context.options().session},
        {"nextWinver", std::to_string(machine.options().version.majorVersion) + "." +
                           std::to_string(machine.options().version.minorVersion)},
    };
    // The display key is left out, not set to null, when there is no primary adapter or it has no
    // mode.
    if (const sim::VirtualAdapter* adapter = machine.displays().PrimaryAdapter();
        adapter != nullptr && adapter->mode) {
        side["display"] = {
            {"adapter", ToUtf8(adapter->deviceName)},
            {"width", adapter->mode->pelsWidth},
            {"height", adapter->mode->pelsHeight},
            {"orientation", adapter->mode->displayOrientation},
            {"monitorFlags", adapter->monitors.empty() ? 0u : adapter->monitors.front().stateFlags},
        };
    }
    return side;
}

json Ec(ScenarioContext& context, const MainDialog* dialog, std::size_t portLogStart) {
    sim::VirtualMachine& machine = context.machine();
    json registers = json::object();
    // The EC registers the firmware buttons keep their values in.
    for (const FirmwareButton& button : machine.wmiService().buttons()) {
        if (button.ecRegister) {
            // JSON keys are strings, so a register appears in decimal: 0x2F becomes "47".
            registers[std::to_string(*button.ecRegister)] =
                machine.embeddedController().Register(*button.ecRegister);
        }
    }
    // Without a dialog, default-constructed settings supply the address, so it then says nothing
    // about an instance.
    const GpioSettings gpio = dialog != nullptr ? dialog->gpio() : GpioSettings{};
    json log = json::array();
    const std::vector<sim::PortAccess>& accesses = machine.ioSpace().log();
    // A start at or past the end of the log gives an empty list, since accesses[portLogStart] is
    // touched only inside the loop. Times count from that first access: 500 and 503 ms show as 0
    // and 3.
    for (std::size_t i = portLogStart; i < accesses.size(); ++i) {
        log.push_back({{"timeMs", accesses[i].timeMs - accesses[portLogStart].timeMs},
                       {"out", accesses[i].isWrite},
                       {"port", accesses[i].port},
                       {"value", accesses[i].value}});
    }
    return {
        {"registers", registers},
        {"gpioAddress", gpio.btn1GpioAddr},
        {"gpio", machine.ioSpace().Byte(gpio.btn1GpioAddr)},
        {"portLog", log},
    };
}

// Needs a current instance, because CurrentInstance throws without one; Osd ensures it by
// returning early on a null dialog. Sizes are edge differences: left 100 and right 340 give width
// 240.
json OsdWindow(ScenarioContext& context, const wchar_t* kind) {
    const std::optional<sim::WindowInfo> window =
        context.machine().desktop().FindByKind(context.CurrentInstance().id(), kind);
    if (!window)
        return nullptr;
    const os::WindowRect& r = window->screenRect;
    return {{"visible", window->visible},
            {"alpha", window->alpha ? json(*window->alpha) : json()},
            {"x", r.left},
            {"y", r.top},
            {"width", r.right - r.left},
            {"height", r.bottom - r.top}};
}

json Osd(ScenarioContext& context, const MainDialog* dialog) {
    if (dialog == nullptr)
        return nullptr;
    const OsdSelectionWindow* select = dialog->osd().SelectWindow();
    return {
        {"select", OsdWindow(context, L"KelvraSelectWnd")},
        {"level", OsdWindow(context, L"KelvraUpDnWnd")},
        {"highlight", select != nullptr ? json(select->Highlight()) : json()},
    };
}

// The file next to the executable: where it is, whether it is there, and its text (invalid UTF-8
// in it is shown replaced rather than refused).
json SettingsFile(ScenarioContext& context) {
    const std::wstring path = context.options().exeDir + L"Settings.ini";
    const std::optional<std::vector<std::uint8_t>> bytes = context.machine().files().ReadFile(path);
    return {{"path", ToUtf8(path)},
            {"exists", bytes.has_value()},
            {"text", bytes ? std::string(bytes->begin(), bytes->end()) : std::string()}};
}
}  // namespace

nlohmann::json DescribePanel(ScenarioContext& context, std::size_t portLogStart) {
    const MainDialog* dialog = RunningController(context);
    return {
        {"instances", Instances(context)}, {"controller", Controller(dialog)},
        {"windows", WindowsSide(context)}, {"ec", Ec(context, dialog, portLogStart)},
        {"osd", Osd(context, dialog)},     {"settingsFile", SettingsFile(context)},
    };
}

}  // namespace kelvra::simrun
