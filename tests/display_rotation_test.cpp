/*
 * Checks which display ChangeDisplaySetting picks, which modes it requests, and what it returns
 * and traces. Each table row builds a set of simulated adapters, may replace the driver's answer,
 * makes one call and compares the machine's log of change requests with the expected list. A
 * change is requested twice, first as a test and then, if that was accepted, to apply it. The
 * tests after the table use the fixture's own display to check the rest of the mode record and
 * failing queries.
 */
#include "hardware/display_rotation.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver_panel_fixture.h"

namespace kelvra {
namespace {

constexpr std::uint32_t kActive = os::kDisplayDeviceActive;
constexpr std::uint32_t kTest = os::kCdsTest;
constexpr std::uint32_t kApply = os::kCdsUpdateRegistry;

// The defaults describe a working display, so a row names only what differs. The fifth value is
// the monitor's flags, and a 0 there means an inactive monitor, not an orientation.
struct AdapterSetup {
    const wchar_t* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t orientation;
    std::uint32_t monitorFlags = kActive;
    bool hasMonitor = true;
    bool hasMode = true;
};

// The part of a logged request that the rows compare. The defaulted comparison lets whole lists be
// checked at once, including their length and order.
struct SentMode {
    std::wstring device;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t orientation;
    std::uint32_t flags;
    bool operator==(const SentMode&) const = default;
};

// GoogleTest finds this through the type's namespace and uses it to show a readable mode when a
// comparison fails. The device name is narrowed character by character, which suits the plain
// ASCII names used here.
void PrintTo(const SentMode& mode, std::ostream* out) {
    *out << "{" << std::string(mode.device.begin(), mode.device.end()) << " " << mode.width << "x"
         << mode.height << " orientation " << mode.orientation << " flags " << mode.flags << "}";
}

// What the driver says to a change request; no rule: the machine's own (any orientation at the
// display's resolution).
using Rule = sim::VirtualDisplays::ModeRule;

// Accepts the test request and refuses the one that applies it, which is the way to reach a
// failure in the second step alone.
std::int32_t RefuseApply(const sim::VirtualAdapter& adapter, const os::DisplayMode& mode,
                         std::uint32_t flags) {
    if ((flags & os::kCdsUpdateRegistry) != 0)
        return os::kDispChangeFailed;
    return sim::VirtualDisplays::AcceptSameResolution(adapter, mode, flags);
}

// The value is the orientation asked for, from 0 to 3 in quarter turns. A result of 1 does not
// mean that the display turned: it is also returned when no display was found, when the mode could
// not be read and when the driver refused. In these rows 0 is returned only for a value out of
// range.
struct RotationCase {
    const char* name;
    std::vector<AdapterSetup> adapters;
    std::uint32_t value;
    int result;
    std::vector<SentMode> sent;
    const wchar_t* trace;
    Rule rule = nullptr;
};

void PrintTo(const RotationCase& rotation, std::ostream* out) {
    *out << rotation.name;
}

const wchar_t* const kDisplay1 = L"\\\\.\\DISPLAY1";
const wchar_t* const kDisplay2 = L"\\\\.\\DISPLAY2";

class DisplayRotation : public DriverPanelFixture,
                        public ::testing::WithParamInterface<RotationCase> {};

TEST_P(DisplayRotation, TurnsTheFirstActiveDisplayAsAsked) {
    const RotationCase& rotation = GetParam();
    sim::VirtualDisplays& displays = machine_.displays();
    // Removes the fixture's own display, so a row with an empty adapter list really runs on a
    // machine without one.
    displays.adapters().clear();
    for (const AdapterSetup& setup : rotation.adapters) {
        sim::VirtualAdapter& adapter = displays.SetUpAdapter(setup.name, setup.width, setup.height,
                                                             setup.orientation, setup.monitorFlags);
        // An adapter without a monitor is passed over and the search goes on, whereas an adapter
        // with an active monitor but no readable mode ends the search without any request.
        if (!setup.hasMonitor)
            adapter.monitors.clear();
        if (!setup.hasMode)
            adapter.mode.reset();
    }
    if (rotation.rule)
        displays.SetModeRule(rotation.rule);

    // The range of the value is checked only once a mode has been read: 4 gives 0 on a working
    // display, but 1 when there is no adapter, no active monitor or no readable mode.
    EXPECT_EQ(ChangeDisplaySetting(os(), rotation.value), rotation.result);

    std::vector<SentMode> sent;
    for (const sim::DisplayChangeCall& call : displays.changeLog()) {
        sent.push_back({call.device, call.mode.pelsWidth, call.mode.pelsHeight,
                        call.mode.displayOrientation, call.flags});
    }
    // An empty list is a check as well: it says that not even a test request was sent, as when the
    // display already has the orientation asked for.
    EXPECT_EQ(sent, rotation.sent);
    EXPECT_EQ(machine_.debugOutput().captured(), rotation.trace);
}

// Sides are swapped for a quarter turn and kept for a half turn. From 0 to 1, 1920x1080 becomes
// 1080x1920; from 1 to 3, 1080x1920 stays as it is; from 3 to 0, 1080x1920 becomes 1920x1080. When
// a request is refused, the trace names the flag of the step that failed, and a refused test is
// not followed by an apply.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayRotation,
    ::testing::Values(
        RotationCase{"LandscapeToPortrait",
                     {{kDisplay1, 1920, 1080, 0}},
                     1,
                     1,
                     {{kDisplay1, 1080, 1920, 1, kTest}, {kDisplay1, 1080, 1920, 1, kApply}},
                     L"Rotate OK\n"},
        RotationCase{"PortraitTurnedByHalfATurn",
                     {{kDisplay1, 1080, 1920, 1}},
                     3,
                     1,
                     {{kDisplay1, 1080, 1920, 3, kTest}, {kDisplay1, 1080, 1920, 3, kApply}},
                     L"Rotate OK\n"},
        RotationCase{"PortraitBackToDefault",
                     {{kDisplay1, 1080, 1920, 3}},
                     0,
                     1,
                     {{kDisplay1, 1920, 1080, 0, kTest}, {kDisplay1, 1920, 1080, 0, kApply}},
                     L"Rotate OK\n"},
        RotationCase{"SquareKeepsItsSides",
                     {{kDisplay1, 1024, 1024, 0}},
                     2,
                     1,
                     {{kDisplay1, 1024, 1024, 2, kTest}, {kDisplay1, 1024, 1024, 2, kApply}},
                     L"Rotate OK\n"},
        RotationCase{"AlreadyThere", {{kDisplay1, 1920, 1080, 2}}, 2, 1, {}, L""},
        RotationCase{"ValueFourRefused", {{kDisplay1, 1920, 1080, 0}}, 4, 0, {}, L""},
        RotationCase{"Value255Refused", {{kDisplay1, 1920, 1080, 0}}, 255, 0, {}, L""},
        RotationCase{"NoAdapter", {}, 4, 1, {}, L""},
        RotationCase{"NoActiveMonitor", {{kDisplay1, 1920, 1080, 0, 0}}, 4, 1, {}, L""},
        RotationCase{
            "ModeUnreadable", {{kDisplay1, 1920, 1080, 0, kActive, true, false}}, 4, 1, {}, L""},
        RotationCase{"TargetFoundSoLaterAdaptersAreNotTried",
                     {{kDisplay1, 1920, 1080, 0, kActive, true, false}, {kDisplay2, 1920, 1080, 0}},
                     1,
                     1,
                     {},
                     L""},
        RotationCase{"InactiveFirstMonitorSkipped",
                     {{kDisplay1, 1920, 1080, 0, 0}, {kDisplay2, 1280, 800, 0}},
                     1,
                     1,
                     {{kDisplay2, 800, 1280, 1, kTest}, {kDisplay2, 800, 1280, 1, kApply}},
                     L"Rotate OK\n"},
        RotationCase{"MirroringFirstMonitorSkipped",
                     {{kDisplay1, 1920, 1080, 0, kActive | os::kDisplayDeviceMirroringDriver},
                      {kDisplay2, 1280, 800, 0}},
                     1,
                     1,
                     {{kDisplay2, 800, 1280, 1, kTest}, {kDisplay2, 800, 1280, 1, kApply}},
                     L"Rotate OK\n"},
        RotationCase{"FirstAdapterWithoutMonitorSkipped",
                     {{kDisplay1, 1920, 1080, 0, kActive, false}, {kDisplay2, 1280, 800, 0}},
                     3,
                     1,
                     {{kDisplay2, 800, 1280, 3, kTest}, {kDisplay2, 800, 1280, 3, kApply}},
                     L"Rotate OK\n"},
        RotationCase{"TestRefusedSoNothingApplied",
                     {{kDisplay1, 1920, 1080, 0}},
                     1,
                     1,
                     {{kDisplay1, 1080, 1920, 1, kTest}},
                     L"(Flag: CDS_TEST)\n",
                     sim::VirtualDisplays::RefuseOrientationChange},
        RotationCase{"ApplyRefused",
                     {{kDisplay1, 1920, 1080, 0}},
                     1,
                     1,
                     {{kDisplay1, 1080, 1920, 1, kTest}, {kDisplay1, 1080, 1920, 1, kApply}},
                     L"(Flag: CDS_UPDATEREGISTRY)\n",
                     RefuseApply}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

using DisplayRotationMode = DriverPanelFixture;

TEST_F(DisplayRotationMode, PassesTheQueriedRecordOnWithOnlyTheSidesAndOrientationChanged) {
    os::DisplayMode before;
    // Read before the change, because afterwards the current mode is already the turned one.
    ASSERT_TRUE(
        machine_.displays().EnumDisplaySettings(kDisplay1, os::kEnumCurrentSettings, before));

    EXPECT_EQ(ChangeDisplaySetting(os(), 1), 1);

    const std::vector<sim::DisplayChangeCall>& calls = machine_.displays().changeLog();
    ASSERT_EQ(calls.size(), 2u);
    for (const sim::DisplayChangeCall& call : calls) {
        // The driver's part of the record has to travel unchanged through both the test and the
        // apply request, so the record is edited in place of being built anew from the sides and
        // orientation.
        EXPECT_EQ(call.mode.platformRecord, before.platformRecord);
        EXPECT_EQ(call.mode.fields, before.fields);
        EXPECT_EQ(call.mode.bitsPerPel, before.bitsPerPel);
        EXPECT_EQ(call.mode.displayFrequency, before.displayFrequency);
    }
    // The requests alone do not show that the display turned, so the resulting mode is read back:
    // 1920x1080 at 0 has become 1080x1920 at 1.
    const std::optional<os::DisplayMode> screen = machine_.displays().PrimaryMode();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->pelsWidth, 1080u);
    EXPECT_EQ(screen->pelsHeight, 1920u);
    EXPECT_EQ(screen->displayOrientation, 1u);
}

TEST_F(DisplayRotationMode, FailedQueriesChangeNothing) {
    for (const char* step : {"EnumDisplayDevicesW", "EnumDisplaySettingsW"}) {
        // The fault is used up by one call, so the second round gets past the device query and
        // fails at the settings query. Both rounds still return 1.
        machine_.faults().FailNext(step, 31);
        EXPECT_EQ(ChangeDisplaySetting(os(), 1), 1) << step;
    }
    EXPECT_TRUE(machine_.displays().changeLog().empty());
}

}  // namespace
}  // namespace kelvra
