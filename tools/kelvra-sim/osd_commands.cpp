// Scenario commands of the on-screen display: pictures of the virtual screen and of the OSD
// windows, the display mode, the Windows version, and what the OSD shows right now.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "controller/kelvra_dlg.h"
#include "kelvra-sim/command_sets.h"
#include "kelvra-sim/host_files.h"
#include "kelvra-sim/screen_picture.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

namespace {

// The icons Kelvra ships next to its executable.
constexpr const char* kShippedIcons[] = {"Up.PNG", "Down.PNG", "screen_off.PNG", "Brightness.PNG"};

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Where the icons come from: the option's directory, or the one kelvra-sim runs from.
std::filesystem::path IconDirectory(const ScenarioContext& context) {
    // A directory named by the option is used as it stands; the lookup below runs only when the
    // option is empty.
    if (!context.options().iconDir.empty())
        return context.options().iconDir;
    // With the error code passed in, read_symlink does not throw. On failure the directory is an
    // empty path, and the icon paths built from it are bare file names such as "Up.PNG".
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// Installs the icons next to the virtual executable, as the setup of a panel does. One that is
// not found, or is no file that can be read (ReadHostFile), is left out: Kelvra then draws its
// cell without it.
void InstallIcons(ScenarioContext& context) {
    const std::filesystem::path directory = IconDirectory(context);
    for (const char* icon : kShippedIcons) {
        std::optional<std::vector<std::uint8_t>> bytes = ReadHostFile(directory / icon);
        // The name is appended to exeDir by plain concatenation, so exeDir has to end in a
        // separator for the icon to land inside that directory.
        if (bytes)
            context.machine().files().WriteFile(context.options().exeDir + FromUtf8(icon),
                                                std::move(*bytes));
    }
}

// Maps the scenario's word for an OSD window to its window kind and looks that kind up on the
// desktop. Returns 0 when the window does not exist, which callers treat as a normal state; an
// unknown word is a script error instead.
os::WindowHandle OsdWindow(ScenarioContext& context, const std::string& name) {
    const wchar_t* kind = nullptr;
    if (name == "select")
        kind = L"KelvraSelectWnd";
    else if (name == "level")
        kind = L"KelvraUpDnWnd";
    else
        throw ScriptError("an OSD window is 'select' or 'level', not '" + name + "'");
    // The search is limited to the current instance's id, so with several instances running the
    // same kind of window of another one is not picked up.
    const std::optional<sim::WindowInfo> window =
        context.machine().desktop().FindByKind(context.CurrentInstance().id(), kind);
    return window ? window->handle : 0;
}

// With one argument the picture is the composed screen; with a second it is the surface of that
// OSD window alone. Either way the answer ends in the picture's own size, for example "snapshot
// a.png screen 800x600".
void Snapshot(const CommandCall& call) {
    call.ExpectArguments(1, 2);
    ScenarioContext& context = call.context;
    const std::string& file = call.arguments[0];
    std::shared_ptr<sim::CairoSurface> picture;
    std::string what = "screen";
    if (call.arguments.size() == 2) {
        what = call.arguments[1];
        const os::WindowHandle window = OsdWindow(context, what);
        if (window != 0)
            picture = context.machine().graphics().WindowSurface(window);
        // Reached both when the window does not exist and when it has no surface yet. This is
        // answered rather than thrown, and no file is written.
        if (picture == nullptr) {
            context.output().Answer("snapshot " + what + ": the window has not been drawn");
            return;
        }
    } else {
        picture = ComposeScreenPicture(context);
    }
    if (!picture->WritePng(file))
        throw ScriptError("cannot write '" + file + "'");
    context.output().Answer("snapshot " + file + " " + what + " " +
                            SizeText(picture->width(), picture->height()));
}

// Describes one OSD window in a single line. A rectangle of left 100, top 50, right 400, bottom
// 130 on a visible window with alpha 200 gives "select visible 1 alpha 200 at 100,50 size 300x80".
std::string WindowLine(ScenarioContext& context, const std::string& name) {
    const os::WindowHandle handle = OsdWindow(context, name);
    // The handle 0 means no window, so the desktop is not asked about it; that case and a handle
    // the desktop cannot describe both end as "none".
    const std::optional<sim::WindowInfo> window =
        handle != 0 ? context.machine().desktop().Describe(handle) : std::nullopt;
    if (!window)
        return name + " none";
    const os::WindowRect& r = window->screenRect;
    return name + " visible " + (window->visible ? "1" : "0") + " alpha " +
           (window->alpha ? std::to_string(*window->alpha) : "none") + " at " +
           std::to_string(r.left) + "," + std::to_string(r.top) + " size " +
           SizeText(r.right - r.left, r.bottom - r.top);
}

void ShowOsd(const CommandCall& call) {
    call.ExpectArguments(0, 0);
    ScenarioContext& context = call.context;
    // State and highlight come from the controller's own OSD object, while the two window lines
    // between them come from the virtual desktop, so the answer shows both sides together.
    const OsdPresenter& osd = context.ControllerOf(context.CurrentInstance()).osd();
    context.output().Answer("g_OsdState " + std::to_string(osd.State()));
    context.output().Answer(WindowLine(context, "select"));
    context.output().Answer(WindowLine(context, "level"));
    // The pointer is null while there is no selection window, and the highlight is then reported
    // as "none".
    const OsdSelectionWindow* select = osd.SelectWindow();
    context.output().Answer("highlight " +
                            (select != nullptr ? std::to_string(select->Highlight()) : "none"));
}

void Screen(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const auto [width, height] = RequireModeSize(call.arguments[0], "the size");
    sim::VirtualAdapter* adapter = call.context.machine().displays().PrimaryAdapter();
    if (adapter == nullptr || !adapter->mode)
        throw ScriptError("there is no primary display to change");
    // Both dimensions are set before the machine runs, so nothing run by RunUntilIdle sees the new
    // width with the old height.
    adapter->mode->pelsWidth = width;
    adapter->mode->pelsHeight = height;
    call.context.machine().RunUntilIdle();
}

void WinVer(const CommandCall& call) {
    call.ExpectArguments(1, 1);
    const std::string& text = call.arguments[0];
    const std::size_t dot = text.find('.');
    // Without a dot, find returns npos and substr takes the whole text as the major part. The
    // minor part then stays empty, so "6" is refused while "6.1" gives 6 and 1.
    const std::optional<std::uint32_t> major = ParseUnsigned(text.substr(0, dot));
    const std::optional<std::uint32_t> minor =
        dot == std::string::npos ? std::nullopt : ParseUnsigned(text.substr(dot + 1));
    if (!major || !minor)
        throw ScriptError("the version must be MAJOR.MINOR, not '" + text + "'");
    // Replaces the whole version, with the last field set to 0. Unlike the screen command, this
    // does not run the machine afterwards.
    call.context.machine().options().version = {os::kVerPlatformWin32Nt, *major, *minor, 0};
}

}  // namespace

void AddOsdCommands(CommandTable& table) {
    table.AddSetUp(InstallIcons);
    table.Add("snapshot", "snapshot FILE.png [select|level]", Snapshot);
    table.Add("screen", "screen WxH", Screen);
    table.Add("winver", "winver MAJOR.MINOR", WinVer);
    // The name holds both words, so "osd" is not an argument and the handler expects none.
    table.Add("show osd", "show osd", ShowOsd);
}

}  // namespace kelvra::simrun
