// What the OSD costs to draw on the virtual panel in wall time: one paint of each window through
// its WM_PAINT (the level window's through its off-screen bitmap), and one composition of the
// 1920 x 1080 screen with both windows shown over the desktop at alpha 191.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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

// The brightness stays at 60; there is nothing to listen to.
class SteadyLevel final : public ILevelSources {
  public:
    std::unique_ptr<IBrightnessControl> MakeBrightness() override {
        return std::make_unique<Brightness>();
    }
    std::unique_ptr<IBrightnessListener> MakeListener() override { return nullptr; }

  private:
    class Brightness final : public IBrightnessControl {
      public:
        std::int32_t GetBrightness() override { return 60; }
        bool SetBrightness(std::int32_t) override { return true; }
        std::wstring GetLastErrorText() const override { return L""; }
    };
};

// Both OSD windows, laid out for 1920 x 1080, shown at alpha 191 and painted once, on the main
// thread of a process that then runs its message loop.
class ShownOsd {
  public:
    ShownOsd() {
        sim::SetUpShippedHardware(machine);
        for (const char* icon : {"Up.PNG", "Down.PNG", "screen_off.PNG", "Brightness.PNG"}) {
            std::ifstream in(std::string(KELVRA_RESOURCE_DIR) + "/" + icon, std::ios::binary);
            machine.files().WriteFile(
                kDirectory + std::wstring(icon, icon + strlen(icon)),
                {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        }
        process =
            &machine.StartProcess({kDirectory + L"Kelvra.exe", L"", 1, false}, [this](os::Os& os) {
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
    OsdScreen screen{1920, 1080, 0};
    OsdUiSettings settings;
    SteadyLevel levels;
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
}
BENCHMARK(BM_PaintLevelWindow)->Unit(benchmark::kMicrosecond);

void BM_ComposeScreen1920x1080(benchmark::State& state) {
    ShownOsd osd;
    if (!osd.ready()) {
        state.SkipWithError("the OSD windows could not be made");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(osd.machine.graphics().ComposeScreen());
    state.counters["pixels"] =
        benchmark::Counter(1920.0 * 1080.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeScreen1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
