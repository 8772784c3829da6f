/*
 * Answers display queries and mode changes from an in-memory list of adapters. Setup fills the
 * list, and a mode query copies out the adapter's current mode together with its opaque record. A
 * change request has to bring that same record back, get past the adapter's refusal flags and then
 * satisfy the replaceable rule; only a successful request that is not a test replaces the stored
 * mode. The three interface calls ask the fault injector first, so an injected fault hides the
 * adapters' real state.
 */
#include "os/sim/machine/virtual_displays.h"

#include <cwchar>

#include "os/sim/machine/virtual_machine.h"
#include "os/sim/machine/windows_names.h"

namespace kelvra::sim {

namespace {

// DISP_CHANGE_BADPARAM: the device named is not there.
constexpr std::int32_t kDispChangeBadParam = -5;
// The mode record fields a display driver fills in (DM_...).
constexpr std::uint32_t kDmPosition = 0x20;
constexpr std::uint32_t kDmDisplayOrientation = 0x80;
constexpr std::uint32_t kDmBitsPerPel = 0x40000;
constexpr std::uint32_t kDmPelsWidth = 0x80000;
constexpr std::uint32_t kDmPelsHeight = 0x100000;
constexpr std::uint32_t kDmDisplayFrequency = 0x400000;
// The size of the platform's mode record; the simulated record is opaque bytes of that size.
constexpr std::size_t kModeRecordSize = 220;

// Monitor numbers start at 0 within their adapter: the first monitor of \\.\DISPLAY1 is
// \\.\DISPLAY1\Monitor0.
std::wstring MonitorName(const VirtualAdapter& adapter, std::size_t index) {
    return adapter.deviceName + L"\\Monitor" + std::to_wstring(index);
}

}  // namespace

// The mode check has to come first, since the sizes below are read through the optional. The flags
// are ignored, so a test and an apply get the same verdict.
std::int32_t VirtualDisplays::AcceptSameResolution(const VirtualAdapter& adapter,
                                                   const os::DisplayMode& mode, std::uint32_t) {
    if (!adapter.mode || mode.displayOrientation > os::kDmdo270)
        return os::kDispChangeBadMode;
    const os::DisplayMode& current = *adapter.mode;
    const bool same = mode.pelsWidth == current.pelsWidth && mode.pelsHeight == current.pelsHeight;
    // Turning the panel by a quarter swaps its sides: with 1920x1080 current, 1080x1920 passes
    // too. The sides are not matched against the requested orientation, so either order goes with
    // any of the four.
    const bool swapped =
        mode.pelsWidth == current.pelsHeight && mode.pelsHeight == current.pelsWidth;
    return same || swapped ? os::kDispChangeSuccessful : os::kDispChangeBadMode;
}

// An adapter without a mode skips the comparison and is turned down by AcceptSameResolution
// instead. With an unchanged orientation, swapped sides still pass.
std::int32_t VirtualDisplays::RefuseOrientationChange(const VirtualAdapter& adapter,
                                                      const os::DisplayMode& mode,
                                                      std::uint32_t flags) {
    if (adapter.mode && mode.displayOrientation != adapter.mode->displayOrientation) {
        return os::kDispChangeBadMode;
    }
    return AcceptSameResolution(adapter, mode, flags);
}

// Calling it again for a known name keeps the adapter's state flags, refusal flags, further
// monitors and mode record. The returned reference points into the adapter vector, so adding
// another adapter can invalidate it.
VirtualAdapter& VirtualDisplays::SetUpAdapter(std::wstring_view deviceName, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t orientation,
                                              std::uint32_t monitorStateFlags) {
    VirtualAdapter* adapter = FindAdapter(deviceName);
    if (adapter == nullptr) {
        // A new adapter is active but not primary. Until the caller adds the primary flag to its
        // state flags, PrimaryAdapter does not find it.
        adapters_.push_back(VirtualAdapter{std::wstring(deviceName),
                                           L"Virtual panel display adapter",
                                           os::kDisplayDeviceActive,
                                           {},
                                           std::nullopt});
        adapter = &adapters_.back();
    }
    if (adapter->monitors.empty())
        adapter->monitors.emplace_back();
    adapter->monitors.front().stateFlags = monitorStateFlags;
    // The record is made only when the adapter has no mode, so a mode queried before a repeated
    // setup still carries a matching record afterwards. An adapter whose mode was cleared gets a
    // new record here.
    if (!adapter->mode) {
        os::DisplayMode mode;
        mode.bitsPerPel = 32;
        mode.displayFrequency = 60;
        mode.fields = kDmPosition | kDmDisplayOrientation | kDmBitsPerPel | kDmPelsWidth |
                      kDmPelsHeight | kDmDisplayFrequency;
        // Each adapter hands out its own record, so a change request shows whether the record
        // it carries is the one the query returned.
        mode.platformRecord.resize(kModeRecordSize);
        for (std::size_t i = 0; i < kModeRecordSize; ++i) {
            // Seed 1 gives the bytes 1, 2, 3 and so on, seed 2 gives 2, 3, 4. Sums above 255 keep
            // their low eight bits, and the one-byte seed itself wraps, so records repeat after
            // 256 of them.
            mode.platformRecord[i] = static_cast<std::byte>(nextRecordSeed_ + i);
        }
        ++nextRecordSeed_;
        adapter->mode = std::move(mode);
    }
    // Size and orientation are overwritten on every call, while the record stays as it was: it
    // identifies the adapter and does not encode the mode.
    adapter->mode->pelsWidth = width;
    adapter->mode->pelsHeight = height;
    adapter->mode->displayOrientation = orientation;
    return *adapter;
}

// Letter case does not matter, and the first match wins. The pointer is good only until the
// adapter list grows.
VirtualAdapter* VirtualDisplays::FindAdapter(std::wstring_view deviceName) {
    for (VirtualAdapter& adapter : adapters_) {
        if (SameNameIgnoringCase(adapter.deviceName, deviceName))
            return &adapter;
    }
    return nullptr;
}

VirtualAdapter* VirtualDisplays::PrimaryAdapter() {
    for (VirtualAdapter& adapter : adapters_) {
        if ((adapter.stateFlags & os::kDisplayDevicePrimaryDevice) != 0)
            return &adapter;
    }
    return nullptr;
}

// None has two causes: no adapter is primary, or the primary one has no readable mode.
std::optional<os::DisplayMode> VirtualDisplays::PrimaryMode() const {
    for (const VirtualAdapter& adapter : adapters_) {
        if ((adapter.stateFlags & os::kDisplayDevicePrimaryDevice) != 0)
            return adapter.mode;
    }
    return std::nullopt;
}

std::wstring VirtualDisplays::Describe() const {
    std::wstring text;
    wchar_t line[200];
    for (const VirtualAdapter& adapter : adapters_) {
        std::swprintf(line, std::size(line), L"%ls state 0x%08X", adapter.deviceName.c_str(),
                      adapter.stateFlags);
        text += line;
        if (adapter.mode) {
            std::swprintf(line, std::size(line), L" mode %ux%u orientation %u",
                          adapter.mode->pelsWidth, adapter.mode->pelsHeight,
                          adapter.mode->displayOrientation);
            text += line;
        } else {
            text += L" no mode";
        }
        if (adapter.refusesTest)
            text += L" refuses test";
        if (adapter.refusesApply)
            text += L" refuses apply";
        text += L'\n';
        // Monitors follow their adapter, indented by two spaces, under the same names that
        // EnumDisplayDevices reports.
        for (std::size_t i = 0; i < adapter.monitors.size(); ++i) {
            std::swprintf(line, std::size(line), L"  %ls state 0x%08X\n",
                          MonitorName(adapter, i).c_str(), adapter.monitors[i].stateFlags);
            text += line;
        }
    }
    return text;
}

// Without a device the index counts adapters; with one it counts that adapter's monitors. False
// marks the end of the list for a caller that counts up from 0, and an injected fault looks just
// the same. On false, the output is left untouched.
bool VirtualDisplays::EnumDisplayDevices(std::optional<std::wstring_view> device,
                                         std::uint32_t index, os::DisplayDevice& out) {
    if (machine_.faults().Take("EnumDisplayDevicesW"))
        return false;
    if (!device) {
        if (index >= adapters_.size())
            return false;
        const VirtualAdapter& adapter = adapters_[index];
        out = os::DisplayDevice{adapter.deviceName, adapter.deviceString, adapter.stateFlags};
        return true;
    }
    const VirtualAdapter* adapter = FindAdapter(*device);
    if (adapter == nullptr || index >= adapter->monitors.size())
        return false;
    out = os::DisplayDevice{MonitorName(*adapter, index), L"Virtual panel monitor",
                            adapter->monitors[index].stateFlags};
    return true;
}

bool VirtualDisplays::EnumDisplaySettings(std::wstring_view device, std::uint32_t modeNumber,
                                          os::DisplayMode& out) {
    if (machine_.faults().Take("EnumDisplaySettingsW"))
        return false;
    // The panel shows one display: with no name, the primary adapter's.
    const VirtualAdapter* adapter = device.empty() ? PrimaryAdapter() : FindAdapter(device);
    // Each adapter knows only its current mode.
    if (adapter == nullptr || !adapter->mode || modeNumber != os::kEnumCurrentSettings) {
        // A caller that lists modes from number 0 gets false at once, because only the request for
        // the current settings is answered.
        return false;
    }
    out = *adapter->mode;
    return true;
}

// Logging sits outside Change so that every return path of it, injected failures and unknown
// devices included, leaves an entry with its result.
std::int32_t VirtualDisplays::ChangeDisplaySettingsEx(std::wstring_view device,
                                                      const os::DisplayMode& mode,
                                                      std::uint32_t flags) {
    const std::int32_t result = Change(device, mode, flags);
    changeLog_.push_back(
        DisplayChangeCall{machine_.scheduler().NowMs(), std::wstring(device), mode, flags, result});
    return result;
}

// The first check that fails decides the result, so the order matters: fault, device name, record,
// refusal flag, rule. A missing name is not replaced by the primary adapter here, unlike in
// EnumDisplaySettings.
std::int32_t VirtualDisplays::Change(std::wstring_view device, const os::DisplayMode& mode,
                                     std::uint32_t flags) {
    if (machine_.faults().Take("ChangeDisplaySettingsExW"))
        return os::kDispChangeFailed;
    VirtualAdapter* adapter = FindAdapter(device);
    if (adapter == nullptr)
        return kDispChangeBadParam;
    // The records are compared byte for byte. A mode built from scratch, or one queried from
    // another adapter, is a bad mode even when its size and orientation would fit.
    if (!adapter->mode || mode.platformRecord != adapter->mode->platformRecord) {
        return os::kDispChangeBadMode;
    }
    const bool isTest = (flags & os::kCdsTest) != 0;
    if (isTest && adapter->refusesTest)
        return os::kDispChangeBadMode;
    if (!isTest && adapter->refusesApply)
        return os::kDispChangeFailed;
    // The rule runs only after the refusal flags have let the request through. It must hold a
    // callable, since calling an empty std::function throws.
    const std::int32_t verdict = rule_(*adapter, mode, flags);
    if (verdict != os::kDispChangeSuccessful || isTest)
        return verdict;
    // The whole mode is taken over, including fields the default rule never looks at, such as the
    // refresh rate. The record is equal by now, so later requests carrying it still match.
    adapter->mode = mode;
    return verdict;
}

}  // namespace kelvra::sim
