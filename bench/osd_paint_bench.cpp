// What the OSD costs to draw on the virtual panel in wall time: one paint of each window through
// its WM_PAINT (the level window's through its off-screen bitmap, with the brightness read
// through WMI that each of its paints makes), and one composition of the screen with both
// windows shown over the desktop at alpha 191, at 1920 x 1080, 3840 x 2160 and 7680 x 4320
// (the OSD laid out for each).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controller/wmi_level_sources.h"
#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"
#include "osd/osd_context.h"
#include "osd/select_wnd.h"
#include "osd/updn_wnd.h"

namespace {

using namespace kelvra;

const std::wstring kDirectory = L"C:\\Program Files\\Kelvra\\";

class DefaultProfile final : public IOsdProfile {
  public:
    OsdLayoutSettings ReadOsdLayout() const override { return {}; }
    bool SectionHasEntries(std::wstring_view) const override { return false; }
    std::wstring ReadText(std::wstring_view, std::wstring_view) const override { return L""; }
};

// Both OSD windows, laid out for the screen, shown at alpha 191 and painted once, on the main
// thread of a process that then runs its message loop; the level window reads the brightness
// from the virtual monitor through WMI, as Kelvra's does.
class ShownOsd {
  public:
    explicit ShownOsd(int width = 1920, int height = 1080) : screen{width, height, 0} {
        sim::SetUpShippedHardware(machine);
        machine.displays().SetUpAdapter(L"\\\\.\\DISPLAY1", static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height), os::kDmdoDefault,
                                        os::kDisplayDeviceActive);
        for (const char* icon : {"Up.PNG", "Down.PNG", "screen_off.PNG", "Brightness.PNG"}) {
            std::ifstream in(std::string(KELVRA_RESOURCE_DIR) + "/" + icon, std::ios::binary);
            machine.files().WriteFile(
                kDirectory + std::wstring(icon, icon + strlen(icon)),
                {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        }
        process =
            &machine.StartProcess({kDirectory + L"Kelvra.exe", L"", 1, false}, [this](os::Os& os) {
                // The thread of Kelvra's windows is in the multithreaded apartment, as the
                // application joins it at its start.
                os.runtime.CoInitializeEx();
                WmiLevelSources levels(os);
                OsdContext context{os, profile, kDirectory, screen, settings, levels};
                select = std::make_unique<OsdSelectionWindow>(context);
                upDn = std::make_unique<OsdLevelWindow>(context);
                if (!select->CreateSelectionWindow().ok() || !upDn->CreateLevelWindow().ok())
                    return 1u;
                LayoutSelectionWindow(*select, true);
                LayoutLevelWindow(*upDn, true);
                upDn->SetLevelMode(kLevelModeBrightness);
                for (os::WindowHandle window : {select->windowHandle, upDn->windowHandle}) {
                    os.windows.SetLayeredWindowAttributes(window, 191);
                    os.windows.ShowWindow(window, true);
                }
                os::Message message;
                while (os.messages.GetMessage(message))
                    os.messages.DispatchMessage(message);
                select.reset();
                upDn.reset();
                return 0u;
            });
        machine.RunUntilIdle();
    }

    // Whether both windows were made and the process waits in its message loop.
    bool ready() const { return process->running() && select != nullptr && upDn != nullptr; }

    // Has the window painted afresh through its message loop.
    void Repaint(os::WindowHandle window) {
        process->os().graphics.InvalidateRect(window, nullptr, true);
        machine.RunUntilIdle();
    }

    sim::VirtualMachine machine;
    DefaultProfile profile;
    OsdScreen screen;
    OsdUiSettings settings;
    sim::SimProcess* process = nullptr;
    std::unique_ptr<OsdSelectionWindow> select;
    std::unique_ptr<OsdLevelWindow> upDn;
};

void BM_PaintSelectionWindow(benchmark::State& state) {
    ShownOsd osd;
    if (!osd.ready()) {
        state.SkipWithError("the OSD windows could not be made");
        return;
    }
    for (auto _ : state)
        osd.Repaint(osd.select->windowHandle);
}
BENCHMARK(BM_PaintSelectionWindow)->Unit(benchmark::kMicrosecond);

void BM_PaintLevelWindow(benchmark::State& state) {
    ShownOsd osd;
    if (!osd.ready()) {
        state.SkipWithError("the OSD windows could not be made");
        return;
    }
    for (auto _ : state)
        osd.Repaint(osd.upDn->windowHandle);
    if (osd.upDn->shownBrightness != osd.machine.wmiService().BrightnessOf(0))
        state.SkipWithError("the paint did not read the monitor's brightness");
}
BENCHMARK(BM_PaintLevelWindow)->Unit(benchmark::kMicrosecond);

void BM_ComposeScreen(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    ShownOsd osd(width, height);
    if (!osd.ready()) {
        state.SkipWithError("the OSD windows could not be made");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(osd.machine.graphics().ComposeScreen());
    state.counters["pixels"] = benchmark::Counter(
        static_cast<double>(width) * height * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeScreen)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Args({7680, 4320})
    ->Unit(benchmark::kMillisecond);

}  // namespace
