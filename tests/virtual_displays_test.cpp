/*
 * These tests check a simulated set of display adapters through calls shaped like the Windows
 * ones: enumerate devices, read the current mode, then test or apply a changed mode. Most start
 * from the shipped hardware, take the current mode record, alter it and send it back, then compare
 * the return code with the mode that is in force afterwards. Refusals come from the built-in
 * checks, a mode rule, flags on one adapter or a planned fault, and the change log is used to show
 * that refused calls are recorded as well.
 */
#include "os/sim/machine/virtual_displays.h"

#include <gtest/gtest.h>

#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {
namespace {

const wchar_t* const kDisplay1 = L"\\\\.\\DISPLAY1";

class VirtualDisplaysTest : public ::testing::Test {
  protected:
    // The machine has no displays of its own accord in these tests; the shipped setup must run
    // before any test asks for DISPLAY1.
    VirtualDisplaysTest() { SetUpShippedHardware(machine_); }

    // Returns the record exactly as the query filled it. Tests edit this record instead of
    // building one, because a change request with a record made from nothing is refused.
    os::DisplayMode Current(std::wstring_view device) {
        os::DisplayMode mode;
        EXPECT_TRUE(displays_.EnumDisplaySettings(device, os::kEnumCurrentSettings, mode));
        return mode;
    }

    // Must stay above the reference below, whose initializer calls into the machine.
    VirtualMachine machine_;
    VirtualDisplays& displays_ = machine_.displays();
};

TEST_F(VirtualDisplaysTest, ShippedIsOneLandscapeFullHdDisplayAndSetUpAddsOrChangesAdapters) {
    EXPECT_EQ(displays_.Describe(),
              L"\\\\.\\DISPLAY1 state 0x00000005 mode 1920x1080 orientation 0\n"
              L"  \\\\.\\DISPLAY1\\Monitor0 state 0x00000001\n");
    // The arguments are name, width, height, orientation and the state flags of the monitor, as
    // the description below shows: 0x9 appears on the Monitor0 line, while the adapter itself gets
    // 0x00000001.
    displays_.SetUpAdapter(L"\\\\.\\display2", 1280, 800, 1, 0x9);
    // This name exists already, so the adapter is changed in place: it keeps its first position
    // and its state 0x00000005.
    displays_.SetUpAdapter(kDisplay1, 1080, 1920, 3, 0);
    EXPECT_EQ(displays_.Describe(),
              L"\\\\.\\DISPLAY1 state 0x00000005 mode 1080x1920 orientation 3\n"
              L"  \\\\.\\DISPLAY1\\Monitor0 state 0x00000000\n"
              L"\\\\.\\display2 state 0x00000001 mode 1280x800 orientation 1\n"
              L"  \\\\.\\display2\\Monitor0 state 0x00000009\n");

    os::DisplayDevice device;
    // Without a device name the index counts adapters, so 1 is the second one; with a name it
    // counts the monitors of that adapter.
    EXPECT_TRUE(displays_.EnumDisplayDevices(std::nullopt, 1, device));
    EXPECT_EQ(device.deviceName, L"\\\\.\\display2");
    // Set up as display2 and found as DISPLAY2: names match without regard to case, yet are
    // reported as they were given.
    EXPECT_TRUE(displays_.EnumDisplayDevices(L"\\\\.\\DISPLAY2", 0, device));
    EXPECT_EQ(device.stateFlags, 0x9u);
    EXPECT_FALSE(displays_.EnumDisplayDevices(L"\\\\.\\DISPLAY2", 1, device));
    EXPECT_FALSE(displays_.EnumDisplayDevices(std::nullopt, 2, device));
}

TEST_F(VirtualDisplaysTest, TestLeavesTheModeAndApplyChangesTheScreen) {
    os::DisplayMode portrait = Current(kDisplay1);
    // Width and height are swapped along with the quarter turn, which keeps the resolution one
    // that the display accepts.
    portrait.pelsWidth = 1080;
    portrait.pelsHeight = 1920;
    portrait.displayOrientation = 1;
    EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, portrait, os::kCdsTest), 0);
    // The test call reported success, but the orientation is still 0.
    EXPECT_EQ(displays_.PrimaryMode()->displayOrientation, 0u);
    EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, portrait, os::kCdsUpdateRegistry), 0);
    EXPECT_EQ(displays_.PrimaryMode()->pelsWidth, 1080u);
    EXPECT_EQ(displays_.PrimaryMode()->displayOrientation, 1u);
    // Test and apply are both logged, in call order, so entry 1 is the apply.
    ASSERT_EQ(displays_.changeLog().size(), 2u);
    EXPECT_EQ(displays_.changeLog()[1].flags, os::kCdsUpdateRegistry);
}

TEST_F(VirtualDisplaysTest, RefusesOtherResolutionsForeignRecordsUnknownDevicesAndRuleRefusals) {
    const os::DisplayMode current = Current(kDisplay1);
    os::DisplayMode other = current;
    // Only the width changes, giving 1280x1080, which is enough for a refusal.
    other.pelsWidth = 1280;
    EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, other, os::kCdsTest),
              os::kDispChangeBadMode);
    os::DisplayMode rebuilt;  // built from nothing: not the record the query handed out
    rebuilt.pelsWidth = 1920;
    rebuilt.pelsHeight = 1080;
    EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, rebuilt, os::kCdsTest),
              os::kDispChangeBadMode);
    EXPECT_LT(displays_.ChangeDisplaySettingsEx(L"\\\\.\\DISPLAY9", current, os::kCdsTest), 0);

    // From here on a change of orientation is refused, while a request that keeps the current
    // orientation of 0 still passes.
    displays_.SetModeRule(VirtualDisplays::RefuseOrientationChange);
    os::DisplayMode turned = current;
    turned.displayOrientation = 2;
    EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, turned, os::kCdsUpdateRegistry),
              os::kDispChangeBadMode);
    EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, current, os::kCdsUpdateRegistry), 0);
    // Five requests were sent: other width, rebuilt record, unknown device, turned and unchanged.
    // Four of them were refused, and they count too.
    EXPECT_EQ(displays_.changeLog().size(), 5u);
    EXPECT_EQ(displays_.PrimaryMode()->displayOrientation, 0u);
}

TEST_F(VirtualDisplaysTest, AnAdapterCanRefuseTheTestOrTheApplyOfEveryChange) {
    // A second adapter serves as the control: flags set on DISPLAY1 must not affect it.
    displays_.SetUpAdapter(L"\\\\.\\DISPLAY2", 1280, 800, 0, os::kDisplayDeviceActive);
    struct Case {
        bool refusesTest;
        bool refusesApply;
        std::int32_t test;
        std::int32_t apply;
        const wchar_t* listed;
    };
    // The two flags work independently. In the first row the test is refused, yet applying the
    // same mode succeeds.
    const Case cases[] = {
        {true, false, os::kDispChangeBadMode, os::kDispChangeSuccessful, L" refuses test\n"},
        {false, true, os::kDispChangeSuccessful, os::kDispChangeFailed, L" refuses apply\n"},
        {true, true, os::kDispChangeBadMode, os::kDispChangeFailed,
         L" refuses test refuses apply\n"},
    };
    for (const Case& c : cases) {
        // Looked up afresh on each pass, since the adapter is set up again at the end of the loop.
        VirtualAdapter& adapter = *displays_.FindAdapter(kDisplay1);
        adapter.refusesTest = c.refusesTest;
        adapter.refusesApply = c.refusesApply;
        os::DisplayMode turned = Current(kDisplay1);
        turned.displayOrientation = 2;
        EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, turned, os::kCdsTest), c.test);
        EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, turned, os::kCdsUpdateRegistry),
                  c.apply);
        // Only a refused apply keeps the old orientation; a refused test has no influence on it.
        EXPECT_EQ(Current(kDisplay1).displayOrientation, c.refusesApply ? 0u : 2u);
        // The refusals are listed right after the orientation, so the first row looks for
        // "orientation 2 refuses test" and the line end.
        EXPECT_NE(displays_.Describe().find(std::wstring(L"orientation ") +
                                            (c.refusesApply ? L"0" : L"2") + c.listed),
                  std::wstring::npos)
            << displays_.Describe();
        // The other adapter still takes every change.
        os::DisplayMode other = Current(L"\\\\.\\DISPLAY2");
        other.displayOrientation = 2;
        EXPECT_EQ(displays_.ChangeDisplaySettingsEx(L"\\\\.\\DISPLAY2", other, os::kCdsTest),
                  os::kDispChangeSuccessful);
        // Puts the orientation back to 0. The first row leaves it at 2, and the second expects to
        // find 0 after its refused apply.
        displays_.SetUpAdapter(kDisplay1, 1920, 1080, 0, os::kDisplayDeviceActive);
    }
}

TEST_F(VirtualDisplaysTest, EachCallCanBeMadeToFail) {
    os::DisplayDevice device;
    // Read before any fault is planned, as the helper itself expects its query to succeed.
    os::DisplayMode mode = Current(kDisplay1);
    machine_.faults().FailNext("EnumDisplayDevicesW", 31);
    EXPECT_FALSE(displays_.EnumDisplayDevices(std::nullopt, 0, device));
    machine_.faults().FailNext("EnumDisplaySettingsW", 31);
    EXPECT_FALSE(displays_.EnumDisplaySettings(kDisplay1, os::kEnumCurrentSettings, mode));
    machine_.faults().FailNext("ChangeDisplaySettingsExW", 31);
    // The caller sees the general failure code, not the planned 31.
    EXPECT_EQ(displays_.ChangeDisplaySettingsEx(kDisplay1, mode, os::kCdsTest),
              os::kDispChangeFailed);
    EXPECT_EQ(displays_.changeLog().size(), 1u) << "a failed call is logged as sent";
}

}  // namespace
}  // namespace kelvra::sim
