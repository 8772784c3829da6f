// kelvra-ec run while Kelvra is in the middle of an EC transaction: the tool waits for the
// mutex Kelvra's transaction holds, whatever the Settings.ini says of the shared lock, so that
// neither reads the other's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "controller/ec_conversions.h"
#include "kelvra_ec_run.h"

namespace kelvra::test {
namespace {

struct ToolBesideKelvra {
    const char* name;
    const char* settings;
    const wchar_t* arguments;
    const wchar_t* output;
    // What the tool's own register shows afterwards.
    std::uint8_t index;
    std::uint8_t value;
};

void PrintTo(const ToolBesideKelvra& c, std::ostream* out) {
    *out << c.name;
}

class KelvraEcBesideKelvra : public ::testing::TestWithParam<ToolBesideKelvra> {};

TEST_P(KelvraEcBesideKelvra, NeitherReadsTheOthersBytes) {
    const ToolBesideKelvra& c = GetParam();
    KelvraPanel panel({});
    panel.UseSettings(c.settings);
    panel.Start(L"/RUN");
    panel.Wait(6000);
    sim::VirtualEmbeddedController& ec = panel.machine.embeddedController();
    ec.SetRegister(kEcVolumeIndex, 0x44);
    ec.SetRegister(kEcBrightnessIndex, 155);
    panel.TakeTrace();
    // The Btn3 action reads its register with 10 ms pauses between the steps; the tool starts
    // in the first of them.
    panel.machine.wmiService().RaiseEvent(kFirmwareButtons[2].eventClass);
    panel.machine.RunUntilIdle();
    const EcToolRun run = RunKelvraEc(panel, c.arguments);
    panel.Wait(1000);

    EXPECT_EQ(run.exitCode, 0u) << run.error;
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(ec.Register(c.index), c.value);
    const std::wstring trace = panel.TakeTrace();
    EXPECT_TRUE(KelvraPanel::InOrder(
        trace, {L"[Btn3]Bri value from EC:155\n", L"[Btn3]OK!g_wmiBriObj.SetBrightness(50)\n",
                L"[WinBri] write Wmi to EC:155\n"}))
        << trace;
    EXPECT_EQ(panel.machine.wmiService().BrightnessOf(0), 50);
    EXPECT_EQ(ec.Register(kEcBrightnessIndex), 155);
    // Uncontended or waited for, the mutex leaves no trace.
    EXPECT_EQ(KelvraPanel::Count(trace, L"EC shared lock"), 0u) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    ToolActions, KelvraEcBesideKelvra,
    ::testing::Values(
        ToolBesideKelvra{"GetWithTheShippedDefault", "", L"get 0x21", L"EC register 0x21 = 0x44\n",
                         kEcVolumeIndex, 0x44},
        ToolBesideKelvra{"GetWithSharedLockOn", "[EC]\r\nSharedLock=1\r\n", L"get 0x21",
                         L"EC register 0x21 = 0x44\n", kEcVolumeIndex, 0x44},
        ToolBesideKelvra{"SetWithTheShippedDefault", "", L"set 0x22 0x02",
                         L"EC register 0x22 written with 0x02\n", kEcOrientationIndex, 0x02},
        ToolBesideKelvra{"SetWithSharedLockOn", "[EC]\r\nSharedLock=1\r\n", L"set 0x22 0x02",
                         L"EC register 0x22 written with 0x02\n", kEcOrientationIndex, 0x02},
        ToolBesideKelvra{"HandshakeGetWithSharedLockOn", "[EC]\r\nSharedLock=1\r\n",
                         L"--handshake get 0x21", L"EC register 0x21 = 0x44\n", kEcVolumeIndex,
                         0x44}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvra::test
