#pragma once
// The display adapters of the virtual panel, each with its monitors and its current mode, behind
// the display settings interface. Tests choose which modes a test or an apply accepts, and every
// change request is logged so a test can tell what was sent and what was not.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/display.h"
#include "os/sim/machine/fault_injector.h"

namespace kelvra::sim {

class VirtualMachine;

// The longest side of a mode the virtual adapters take: window coordinates are 16-bit signed
// numbers, so a screen's sides count up to 32767 pixels.
inline constexpr std::uint32_t kMostModeSide = 32767;

struct VirtualMonitor {
    std::uint32_t stateFlags = os::kDisplayDeviceActive;
};

struct VirtualAdapter {
    std::wstring deviceName;  // "\\.\DISPLAY1"
    std::wstring deviceString;
    std::uint32_t stateFlags = 0;
    std::vector<VirtualMonitor> monitors;
    // No mode: the current settings cannot be read.
    std::optional<os::DisplayMode> mode;
    // A driver that refuses every test (CDS_TEST) or every apply of a mode change, whatever the
    // mode: the test with DISP_CHANGE_BADMODE, the apply with DISP_CHANGE_FAILED.
    bool refusesTest = false;
    bool refusesApply = false;
};

struct DisplayChangeCall {
    std::uint64_t timeMs = 0;
    std::wstring device;
    os::DisplayMode mode;
    std::uint32_t flags = 0;
    std::int32_t result = 0;
};

class VirtualDisplays final : public os::IDisplaySettings {
  public:
    // What a change request returns (DISP_CHANGE_...), for a test (CDS_TEST) or an apply.
    using ModeRule = std::function<std::int32_t(const VirtualAdapter& adapter,
                                                const os::DisplayMode& mode, std::uint32_t flags)>;

    // No adapter until the machine side sets one up.
    explicit VirtualDisplays(VirtualMachine& machine) : machine_(machine) {}

    // The default rule: any orientation 0-3 at the adapter's own resolution, sides in either order.
    static std::int32_t AcceptSameResolution(const VirtualAdapter& adapter,
                                             const os::DisplayMode& mode, std::uint32_t flags);
    // A driver that cannot rotate: any orientation other than the current one is a bad mode.
    static std::int32_t RefuseOrientationChange(const VirtualAdapter& adapter,
                                                const os::DisplayMode& mode, std::uint32_t flags);
    void SetModeRule(ModeRule rule) { rule_ = std::move(rule); }

    // Adds the adapter, or sets up the one of that name: its mode and its first monitor's flags.
    VirtualAdapter& SetUpAdapter(std::wstring_view deviceName, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t orientation,
                                 std::uint32_t monitorStateFlags);
    std::vector<VirtualAdapter>& adapters() { return adapters_; }
    VirtualAdapter* FindAdapter(std::wstring_view deviceName);
    // The adapter of the primary display; none when no adapter is primary.
    VirtualAdapter* PrimaryAdapter();
    // The mode of the primary adapter: what the screen shows.
    std::optional<os::DisplayMode> PrimaryMode() const;

    const std::vector<DisplayChangeCall>& changeLog() const { return changeLog_; }
    // Every adapter with its monitors and mode, one line each, for the runner's listing; an
    // adapter that refuses a step says so at the end of its line.
    std::wstring Describe() const;

    // IDisplaySettings
    bool EnumDisplayDevices(std::optional<std::wstring_view> device, std::uint32_t index,
                            os::DisplayDevice& out) override;
    bool EnumDisplaySettings(std::wstring_view device, std::uint32_t modeNumber,
                             os::DisplayMode& out) override;
    std::int32_t ChangeDisplaySettingsEx(std::wstring_view device, const os::DisplayMode& mode,
                                         std::uint32_t flags) override;

  private:
    std::int32_t Change(std::wstring_view device, const os::DisplayMode& mode, std::uint32_t flags);

    VirtualMachine& machine_;
    std::vector<VirtualAdapter> adapters_;
    ModeRule rule_ = AcceptSameResolution;
    std::vector<DisplayChangeCall> changeLog_;
    std::uint8_t nextRecordSeed_ = 1;
};

}  // namespace kelvra::sim
