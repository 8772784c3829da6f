#pragma once
// The OSD windows on the virtual panel: Kelvra's icons next to the executable, and a process
// whose main thread sets up the OSD and then runs its message loop, as the dialog thread does.
// Tests run code on that thread with OnOsdThread.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "os/sim/machine/virtual_machine.h"
#include "osd/osd_context.h"
#include "sim_panel_fixture.h"

namespace kelvra::test {

// A layout profile without a settings file: every default.
class DefaultOsdProfile final : public IOsdProfile {
  public:
    OsdLayoutSettings layout;
    OsdLayoutSettings ReadOsdLayout() const override { return layout; }
    bool SectionHasEntries(std::wstring_view) const override { return false; }
    std::wstring ReadText(std::wstring_view, std::wstring_view) const override { return L""; }
};

// A brightness that the test sets, and listeners that only count.
class FakeLevelSources final : public ILevelSources {
  public:
    int brightness = 50;
    bool setFails = false;
    std::vector<int> levelsSet;
    bool listenerFails = false;
    bool noListener = false;
    int listenersStarted = 0;
    int listenersStopped = 0;
    os::WindowHandle listenerWindow = 0;

    std::unique_ptr<IBrightnessControl> MakeBrightness() override {
        return std::make_unique<Brightness>(*this);
    }
    std::unique_ptr<IBrightnessListener> MakeListener() override {
        if (noListener)
            return nullptr;
        return std::make_unique<Listener>(*this);
    }

  private:
    class Brightness final : public IBrightnessControl {
      public:
        explicit Brightness(FakeLevelSources& owner) : owner_(owner) {}
        std::int32_t GetBrightness() override { return owner_.brightness; }
        bool SetBrightness(std::int32_t level) override {
            owner_.levelsSet.push_back(level);
            if (owner_.setFails)
                return false;
            owner_.brightness = level;
            return true;
        }
        std::wstring GetLastErrorText() const override { return L"WmiSetBrightness failed"; }

      private:
        FakeLevelSources& owner_;
    };
    class Listener final : public IBrightnessListener {
      public:
        explicit Listener(FakeLevelSources& owner) : owner_(owner) {}
        void SetId(std::wstring_view) override {}
        Outcome<void> Start(std::wstring_view, os::WindowHandle window) override {
            owner_.listenerWindow = window;
            ++owner_.listenersStarted;
            if (owner_.listenerFails)
                return Fail(L"no WMI");
            return {};
        }
        void Stop() override { ++owner_.listenersStopped; }

      private:
        FakeLevelSources& owner_;
    };
};

inline std::vector<std::uint8_t> ReadResource(const std::string& name) {
    std::ifstream in(std::string(KELVRA_RESOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OsdWindowTest : public ::testing::Test {
  protected:
    OsdWindowTest() {
        for (const char* icon : {"Up.PNG", "Down.PNG", "screen_off.PNG", "Brightness.PNG"}) {
            machine.files().WriteFile(kAppDirectory + std::wstring(icon, icon + strlen(icon)),
                                      ReadResource(icon));
        }
    }
    ~OsdWindowTest() override { EndOsdProcess(); }

    // Starts the OSD process; its main thread runs `setUp` with the OSD context, then its
    // message loop until EndOsdProcess, then `tearDown`.
    void StartOsdProcess(std::function<void(OsdContext&)> setUp,
                         std::function<void()> tearDown = nullptr) {
        process_ =
            &machine.StartProcess({kAppPath, L"", 1, false}, [this, setUp, tearDown](os::Os& os) {
                os_ = &os;
                osdThread_ = os.sync.GetCurrentThreadId();
                OsdContext context{os, profile, moduleDir, screen, settings, sources};
                setUp(context);
                os::Message message;
                while (os.messages.GetMessage(message)) {
                    os.messages.TranslateMessage(message);
                    os.messages.DispatchMessage(message);
                }
                if (tearDown)
                    tearDown();
                return 0u;
            });
        machine.RunUntilIdle();
    }

    void EndOsdProcess() {
        if (process_ == nullptr || !process_->running())
            return;
        os_->messages.PostThreadMessage(osdThread_, {0, os::kWmQuit, 0, 0});
        machine.RunUntilIdle();
    }

    // Runs `work` on the OSD thread, as a message sent to it, and lets the machine settle.
    void OnOsdThread(const std::function<void()>& work) {
        machine.messages().SendToThread(osdThread_, [&work] {
            work();
            return std::intptr_t{0};
        });
        machine.RunUntilIdle();
    }

    sim::VirtualMachine machine;
    DefaultOsdProfile profile;
    std::wstring moduleDir = kAppDirectory;
    OsdScreen screen{1920, 1080, 0};
    OsdUiSettings settings;
    FakeLevelSources sources;

  private:
    sim::SimProcess* process_ = nullptr;
    os::Os* os_ = nullptr;
    std::uint32_t osdThread_ = 0;
};

}  // namespace kelvra::test
