/*
 * Runs WmiCtrlBrightness against a simulated WMI service and makes its calls fail one at a time.
 * Reading walks the monitors and returns the last level read, or -1 if there was none; setting
 * runs a WMI method for each monitor and returns false when a step fails. Recorded failures go to
 * lastErrorText and, with traceSwitch set, also to the trace, which TakeTrace hands over and
 * empties. One brightness object serves a whole test, so its error text carries over from call to
 * call.
 */
#include "platform/wmi_ctrl_brightness.h"

#include <gtest/gtest.h>

#include <string>

#include "os/sim/boundary/sim_com.h"
#include "os/sim/machine/virtual_wmi_steps.h"
#include "platform_panel_fixture.h"

namespace kelvra {
namespace {

namespace step = sim::wmi_step;

class WmiCtrlBrightnessTest : public test::PlatformPanelTest {
  protected:
    sim::VirtualWmiService& wmi() { return machine_.wmiService(); }
    // The list order is the monitor order: {37, 81} gives monitor 0 the level 37 and monitor 1 the
    // level 81. The count is set first, so that each index exists when its level is stored.
    void SetLevels(std::initializer_list<std::uint8_t> levels) {
        wmi().SetMonitorCount(levels.size());
        std::size_t monitor = 0;
        for (std::uint8_t level : levels)
            wmi().SetMonitorBrightness(monitor++, level);
    }

    WmiCtrlBrightness brightness_{os()};
};

TEST_F(WmiCtrlBrightnessTest, GetReadsTheLastMonitor) {
    // A marker rather than an empty text: it shows that the reads below neither record an error
    // nor clear the text already there.
    brightness_.lastErrorText = L"kept";
    wmi().SetMonitorCount(0);
    EXPECT_EQ(brightness_.GetBrightness(), -1);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"kept") << "no instance is no failure";

    wmi().SetMonitorCount(1);
    wmi().SetBrightnessFromWindows(37);
    EXPECT_EQ(brightness_.GetBrightness(), 37);

    SetLevels({37, 81});
    EXPECT_EQ(brightness_.GetBrightness(), 81);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"kept");
}

TEST_F(WmiCtrlBrightnessTest, SetSetsEveryMonitor) {
    for (std::size_t monitors : {0u, 1u, 2u}) {
        SCOPED_TRACE(monitors);
        wmi().SetMonitorCount(0);
        wmi().SetMonitorCount(monitors);
        EXPECT_TRUE(brightness_.SetBrightness(64));
        for (std::size_t monitor = 0; monitor < monitors; ++monitor)
            EXPECT_EQ(wmi().BrightnessOf(monitor), 64);
    }
    EXPECT_TRUE(brightness_.GetLastErrorText().empty());
    EXPECT_EQ(brightness_.GetBrightness(), 64);
}

TEST_F(WmiCtrlBrightnessTest, AFailingSecondSetLeavesTheFirstSet) {
    wmi().SetMonitorCount(2);
    // The last argument picks the occurrence: the first ExecMethod succeeds and the second fails.
    // There is no rollback, so monitor 0 stays at 90 although the call as a whole reports failure.
    machine_.faults().FailAt(step::kExecMethod, static_cast<os::SystemError>(0x80041001), 2);
    EXPECT_FALSE(brightness_.SetBrightness(90));
    EXPECT_EQ(wmi().BrightnessOf(0), 90);
    EXPECT_EQ(wmi().BrightnessOf(1), sim::VirtualWmiService::kDefaultBrightness);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"pNamespace->ExecMethod() Err.[hr=0x80041001]");
}

TEST_F(WmiCtrlBrightnessTest, LevelsOutsideTheRangeArePassedOnAndRefusedByWmi) {
    brightness_.traceSwitch = 1;
    // SetBrightness does no range check of its own: the error text names ExecMethod, so each of
    // these levels got as far as the WMI call. The limits 0 and 100 themselves are accepted below.
    for (const std::int32_t level : {-27, 101, 255}) {
        EXPECT_FALSE(brightness_.SetBrightness(level)) << level;
        EXPECT_EQ(brightness_.GetLastErrorText(), L"pNamespace->ExecMethod() Err.[hr=0x80041008]");
        EXPECT_EQ(TakeTrace(),
                  L"Kelvra: SetBrightness(): pNamespace->ExecMethod() Err.[hr=0x80041008]");
    }
    EXPECT_EQ(wmi().BrightnessOf(0), sim::VirtualWmiService::kDefaultBrightness);
    EXPECT_TRUE(brightness_.SetBrightness(0));
    EXPECT_TRUE(brightness_.SetBrightness(100));
    EXPECT_EQ(wmi().BrightnessOf(0), 100);
}

TEST_F(WmiCtrlBrightnessTest, AnUnreadablePathIsAFailure) {
    brightness_.traceSwitch = 1;
    FailNext(step::kGet, os::hresult::kWbemNotFound);
    EXPECT_FALSE(brightness_.SetBrightness(20));
    EXPECT_EQ(brightness_.GetLastErrorText(), L"Get(__PATH) Err.[hr=0x80041002]");
    EXPECT_EQ(TakeTrace(), L"Kelvra: SetBrightness(): Get(__PATH) Err.[hr=0x80041002]");
    EXPECT_EQ(wmi().BrightnessOf(0), sim::VirtualWmiService::kDefaultBrightness);
}

TEST_F(WmiCtrlBrightnessTest, ALevelTextThatCannotBeAllocatedIsAFailure) {
    brightness_.traceSwitch = 1;
    // Six texts for the call, "WQL", then the Timeout value "0", then the level's copy.
    machine_.faults().FailAt(sim::kSysAllocStringStep, 1, 9);
    // Starts as true, so that the check below holds only if the call returned false, not if it
    // threw before assigning.
    bool result = true;
    EXPECT_NO_THROW(result = brightness_.SetBrightness(20));
    EXPECT_FALSE(result);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"Alloc String error.[0x8]");
    EXPECT_EQ(TakeTrace(), L"Kelvra: SetBrightness(): Alloc String error.[0x8]");
    EXPECT_EQ(wmi().BrightnessOf(0), sim::VirtualWmiService::kDefaultBrightness);
}

TEST_F(WmiCtrlBrightnessTest, TheLastFailureIsKeptAcrossLaterSuccesses) {
    FailNext(step::kNext, os::hresult::kWbemFailed);
    EXPECT_FALSE(brightness_.SetBrightness(30));
    EXPECT_TRUE(brightness_.SetBrightness(31));
    EXPECT_EQ(brightness_.GetBrightness(), 31);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"pEnum->Next() Err.[hr=0x80041001]");
}

struct StepCase {
    const char* step;
    const wchar_t* text;  // what lastErrorText holds; GetLastError is 0 on this thread
};

// Texts built from the HRESULT show this value; those built from GetLastError show 0x0, since the
// injected failure does not set the thread's last error.
constexpr os::HResult kStepHr = static_cast<os::HResult>(0x80041003);

// Steps both calls make, with the failure texts they record.
constexpr StepCase kCommonSteps[] = {
    {step::kCreateLocator, L"CoCreateInstance returned 0x80041003:"},
    {step::kConnectServer, L"ConnectServer error.[0x0]"},
    {step::kSetProxyBlanket, L"Call CoSetProxyBlanket error.[0x0]"},
    {step::kExecQuery, L"Call ExecQuery error.[0x0]"},
};

TEST_F(WmiCtrlBrightnessTest, SetRecordsAndTracesEachFailingStep) {
    const StepCase setOnly[] = {
        {step::kNext, L"pEnum->Next() Err.[hr=0x80041003]"},
        {step::kGetObject, L"pNamespace->GetObject() Err.[hr=0x80041003]"},
        {step::kGetMethod, L"pClass->GetMethod() Err.[hr=0x80041003]"},
        {step::kSpawnInstance, L"pInClass->SpawnInstance() Err.[hr=0x80041003]"},
        {step::kPut, L"pInInst->Put(Timeout) Err.[hr=0x80041003]"},
        {step::kExecMethod, L"pNamespace->ExecMethod() Err.[hr=0x80041003]"},
    };
    std::vector<StepCase> cases(std::begin(kCommonSteps), std::end(kCommonSteps));
    cases.insert(cases.end(), std::begin(setOnly), std::end(setOnly));
    // Both settings run over the same steps because the switch governs the trace alone: the return
    // value and the recorded text must not change with it.
    for (const std::int32_t traceErrors : {0, 1}) {
        brightness_.traceSwitch = traceErrors;
        for (const StepCase& c : cases) {
            SCOPED_TRACE(c.step);
            FailNext(c.step, kStepHr);
            EXPECT_FALSE(brightness_.SetBrightness(42));
            EXPECT_EQ(brightness_.GetLastErrorText(), c.text);
            EXPECT_EQ(TakeTrace(),
                      traceErrors ? L"Kelvra: SetBrightness(): " + std::wstring(c.text) : L"");
        }
    }
    // The Brightness parameter is put after Timeout.
    machine_.faults().FailAt(step::kPut, static_cast<os::SystemError>(kStepHr), 2);
    EXPECT_FALSE(brightness_.SetBrightness(42));
    EXPECT_EQ(brightness_.GetLastErrorText(), L"pInInst->Put(Brightness) Err.[hr=0x80041003]");
    // Twenty calls in the loops, ten steps under two switch settings, and the one above have
    // failed by now, and none of them changed the level.
    EXPECT_EQ(wmi().BrightnessOf(0), sim::VirtualWmiService::kDefaultBrightness);
}

TEST_F(WmiCtrlBrightnessTest, GetRecordsTheSetUpFailuresAndStopsQuietlyOnTheRest) {
    for (const std::int32_t traceErrors : {0, 1}) {
        brightness_.traceSwitch = traceErrors;
        for (const StepCase& c : kCommonSteps) {
            SCOPED_TRACE(c.step);
            FailNext(c.step, kStepHr);
            EXPECT_EQ(brightness_.GetBrightness(), -1);
            EXPECT_EQ(brightness_.GetLastErrorText(), c.text);
            EXPECT_EQ(TakeTrace(), traceErrors ? std::wstring(c.text) : L"");
        }
    }
    // A failing enumeration or property read ends the loop with the last level read.
    brightness_.lastErrorText = L"kept";
    SetLevels({10, 20, 30});
    // The occurrence is counted from here. The second property read fails, which leaves 10; below,
    // the third Next fails after 10 and 20 were read, which leaves 20; and when the very first
    // read fails there is no level to return, hence -1.
    machine_.faults().FailAt(step::kGet, static_cast<os::SystemError>(kStepHr), 2);
    EXPECT_EQ(brightness_.GetBrightness(), 10);
    machine_.faults().FailAt(step::kNext, static_cast<os::SystemError>(kStepHr), 3);
    EXPECT_EQ(brightness_.GetBrightness(), 20);
    FailNext(step::kGet, kStepHr);
    EXPECT_EQ(brightness_.GetBrightness(), -1);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"kept");
    // The switch is still 1 from the loop, so an empty trace means that these failures are not
    // reported at all.
    EXPECT_EQ(TakeTrace(), L"");
}

TEST_F(WmiCtrlBrightnessTest, TextsThatCannotBeAllocatedEndEitherCall) {
    brightness_.traceSwitch = 1;
    FailNext(sim::kSysAllocStringStep, 1);
    EXPECT_EQ(brightness_.GetBrightness(), -1);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"Alloc String error.[0x8]");
    EXPECT_EQ(TakeTrace(), L"Alloc String error.[0x8]");
    FailNext(sim::kSysAllocStringStep, 1);
    EXPECT_FALSE(brightness_.SetBrightness(5));
    EXPECT_EQ(TakeTrace(), L"Kelvra: SetBrightness(): Alloc String error.[0x8]");
}

TEST_F(WmiCtrlBrightnessTest, AThreadOutsideComCannotReachWmi) {
    // The fixture had COM running on this thread. Without it the first step, CoCreateInstance,
    // fails with 0x800401f0, the code for COM not being initialized.
    os().runtime.CoUninitialize();
    EXPECT_EQ(brightness_.GetBrightness(), -1);
    EXPECT_EQ(brightness_.GetLastErrorText(), L"CoCreateInstance returned 0x800401f0:");
    EXPECT_FALSE(brightness_.SetBrightness(10));
    EXPECT_EQ(wmi().BrightnessOf(0), sim::VirtualWmiService::kDefaultBrightness);
}

}  // namespace
}  // namespace kelvra
