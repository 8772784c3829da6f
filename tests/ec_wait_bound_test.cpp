// Every EC wait ends within its bound, whatever Settings.ini gives as its timeout: the status
// wait of the handshake against a controller whose input buffer stays full, and the wait for the
// shared EC mutex that another EC tool keeps, in Kelvra's Btn3 action and in kelvra-ec, also
// when the tick count wraps around during the wait. A timeout above 10000 ms (a negative one, read
// as a huge unsigned number, included) waits 10000 ms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controller/ec_conversions.h"
#include "kelvra_ec_run.h"

namespace kelvra::test {
namespace {

// Longer than any wait may last.
constexpr std::uint64_t kStuckBusyUs = 24ull * 3600 * 1000 * 1000;

enum class Stuck { kStatus, kLock };
enum class User { kBtn3Action, kKelvraEc };

struct BoundCase {
    const char* timeoutText;
    std::uint32_t boundMs;
    Stuck stuck;
    User user;
    bool acrossTickWrap;
};

std::string Name(const BoundCase& c) {
    std::string name = c.stuck == Stuck::kStatus ? "StuckStatus" : "HeldLock";
    name += c.user == User::kBtn3Action ? "Btn3" : "KelvraEc";
    name += "Timeout";
    for (const char* at = c.timeoutText; *at != '\0'; ++at)
        name += *at == '-' ? "Minus" : std::string(1, *at);
    return name + (c.acrossTickWrap ? "AcrossTheWrap" : "");
}

void PrintTo(const BoundCase& c, std::ostream* out) {
    *out << Name(c);
}

class EcWaitBound : public ::testing::TestWithParam<BoundCase> {
  protected:
    EcWaitBound() : panel_({}) {}

    void SetUp() override {
        const BoundCase& c = GetParam();
        const std::string key =
            c.stuck == Stuck::kStatus ? "HandshakeTimeoutMs" : "SharedLockTimeoutMs";
        // kelvra-ec turns the handshake on with --handshake.
        const std::string handshake =
            c.stuck == Stuck::kStatus && c.user == User::kBtn3Action ? "Handshake=1\r\n" : "";
        panel_.UseSettings("[EC]\r\n" + handshake + key + "=" + c.timeoutText + "\r\n");
    }

    void MakeStuck() {
        if (GetParam().stuck == Stuck::kStatus) {
            panel_.machine.embeddedController().SetBusyMicroseconds(kStuckBusyUs);
        } else {
            panel_.machine.ecLockHolder().Hold();
            panel_.machine.RunUntilIdle();
        }
        if (GetParam().acrossTickWrap)
            panel_.machine.scheduler().SetTickCount(0xFFFFFFFFu - GetParam().boundMs / 2);
    }

    // What the failed wait traces, and kelvra-ec reports.
    std::wstring WaitFailure() const {
        const std::wstring bound = std::to_wstring(GetParam().boundMs);
        if (GetParam().stuck == Stuck::kLock)
            return L"EC shared lock Global\\Access_EC not taken within " + bound + L" ms";
        return L"ReadECByteViaIndex of Notify: Write 0x20 IO 0x62: input buffer still full after " +
               bound + L" ms(status 0x02)";
    }

    KelvraPanel panel_;
};

TEST_P(EcWaitBound, EndsWithinItsBoundWithItsTrace) {
    const BoundCase& c = GetParam();
    if (c.user == User::kKelvraEc) {
        MakeStuck();
        panel_.machine.ioSpace().TakeLog();
        const EcToolRun run =
            RunKelvraEc(panel_, c.stuck == Stuck::kStatus ? L"--handshake get 0x20" : L"get 0x20");
        EXPECT_EQ(run.elapsedMs, c.boundMs);
        const std::wstring driverPath =
            L"kelvra-ec: driver path: port I/O driver (Intel processor)\n";
        if (c.stuck == Stuck::kLock) {
            EXPECT_EQ(run.exitCode, ectool::kExitEcBusy);
            EXPECT_EQ(run.error, driverPath + L"kelvra-ec: " + WaitFailure() +
                                     L": another EC user holds it, try again\n");
            EXPECT_TRUE(panel_.machine.ioSpace().TakeLog().empty());
        } else {
            EXPECT_EQ(run.exitCode, ectool::kExitFailure);
            EXPECT_EQ(run.error, driverPath + L"kelvra-ec: " + WaitFailure() + L"\n");
        }
        EXPECT_EQ(run.output, L"");
        return;
    }

    sim::SimProcess& kelvra = panel_.Start(L"/RUN");
    panel_.Wait(6000);
    const std::size_t idleThreads = panel_.machine.scheduler().LiveThreadCount(kelvra.id());
    MakeStuck();
    panel_.TakeTrace();
    panel_.machine.wmiService().RaiseEvent(kFirmwareButtons[2].eventClass);
    panel_.machine.RunUntilIdle();
    const std::wstring given = L"[Btn3]no EC value read, brightness left as it is\n";
    if (c.boundMs > 0) {
        panel_.Wait(c.boundMs - 1);
        EXPECT_EQ(KelvraPanel::Count(panel_.machine.debugOutput().captured(), given), 0u)
            << "ended before its bound";
        EXPECT_GT(panel_.machine.scheduler().LiveThreadCount(kelvra.id()), idleThreads);
        panel_.Wait(1);
    }
    const std::wstring trace = panel_.TakeTrace();
    EXPECT_TRUE(KelvraPanel::InOrder(trace, {WaitFailure(), given})) << trace;
    // The action's thread has ended and holds nothing: the next press finds the EC lock free.
    EXPECT_EQ(panel_.machine.scheduler().LiveThreadCount(kelvra.id()), idleThreads);
    EXPECT_EQ(panel_.machine.wmiService().BrightnessOf(0), 50);
}

std::vector<BoundCase> BoundCases() {
    const struct {
        const char* text;
        std::uint32_t boundMs;
    } timeouts[] = {{"0", 0},         {"100", 100},          {"10000", 10000},
                    {"70000", 10000}, {"2147483648", 10000}, {"4294967295", 10000},
                    {"-1", 10000}};
    std::vector<BoundCase> cases;
    for (const auto& timeout : timeouts) {
        for (Stuck stuck : {Stuck::kStatus, Stuck::kLock}) {
            for (User user : {User::kBtn3Action, User::kKelvraEc}) {
                for (bool acrossTickWrap : {false, true})
                    cases.push_back({timeout.text, timeout.boundMs, stuck, user, acrossTickWrap});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TimeoutsAndStuckUsers, EcWaitBound, ::testing::ValuesIn(BoundCases()),
                         [](const auto& info) { return Name(info.param); });

// A press of the button against a controller that never answers, again and again: each press's
// action gives up after the bound, so the threads do not pile up waiting for the EC lock.
TEST(EcWaitBoundPresses, ActionsAgainstAHungControllerEndAndLeaveNoThreadBehind) {
    KelvraPanel panel({});
    panel.UseSettings("[EC]\r\nHandshake=1\r\nHandshakeTimeoutMs=-1\r\n");
    sim::SimProcess& kelvra = panel.Start(L"/RUN");
    panel.Wait(6000);
    const std::size_t idleThreads = panel.machine.scheduler().LiveThreadCount(kelvra.id());
    panel.machine.embeddedController().SetBusyMicroseconds(kStuckBusyUs);
    panel.TakeTrace();
    constexpr int kPresses = 20;
    for (int press = 0; press < kPresses; ++press) {
        panel.machine.wmiService().RaiseEvent(kFirmwareButtons[2].eventClass);
        panel.Wait(100);
    }
    // They wait one after the other for the EC lock, each for at most its bound.
    EXPECT_GT(panel.machine.scheduler().LiveThreadCount(kelvra.id()), idleThreads);
    panel.Wait(kPresses * kEcWaitLimitMs);
    EXPECT_EQ(panel.machine.scheduler().LiveThreadCount(kelvra.id()), idleThreads);
    const std::wstring trace = panel.TakeTrace();
    EXPECT_EQ(KelvraPanel::Count(trace, L"input buffer still full after 10000 ms(status 0x02)"),
              static_cast<std::size_t>(kPresses))
        << trace;
    EXPECT_EQ(KelvraPanel::Count(trace, L"[Btn3]no EC value read, brightness left as it is\n"),
              static_cast<std::size_t>(kPresses));
}

}  // namespace
}  // namespace kelvra::test
