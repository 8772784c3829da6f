/*
 * Checks how a GpioPoller reads two button levels and tells a long hold from a short press. Each
 * button has a detector thread that sleeps until armed, then reads the level about every 10 ms,
 * raises its long-press flag once the button has been down for more than 700 ms, and goes idle
 * again at release. The tests set the level in simulated memory, arm a detector and move simulated
 * time on, then look at the flag and at the logged reads. An idle detector leaves only when an
 * exit request is followed by a signal.
 */
#include "hardware/gpio_poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_panel_fixture.h"

namespace kelvra {
namespace {

// Serves both as a port number and as a physical address, depending on the processor setting.
constexpr std::uint32_t kGpioAddr = 0x50C;
constexpr std::uint8_t kAllUp = 0xFF;
constexpr std::uint8_t kBtn1Down = 0xF7;  // bit 0x08 low
constexpr std::uint8_t kBtn2Down = 0xEF;  // bit 0x10 low

class GpioPollerTest : public DriverPanelFixture {
  protected:
    // Both buttons start released; a port byte of 0 would read as two pressed buttons.
    GpioPollerTest() { machine_.ioSpace().SetByte(kGpioAddr, kAllUp); }

    void SetLevel(std::uint8_t level) { machine_.ioSpace().SetByte(kGpioAddr, level); }
    // Reads of the GPIO byte since the last call.
    std::size_t GpioReads() {
        // Taking the log also empties it, so some tests call this and ignore the count just to
        // start afresh.
        const auto log = machine_.ioSpace().TakeLog();
        return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const auto& a) {
            return !a.isWrite && a.port == kGpioAddr;
        }));
    }

    GpioSettings settings_;
    // Built from io_ and settings_, so it must stay below settings_ in the declaration order.
    GpioPoller poller_{os(), io_, settings_};
};

// The level byte as the port (Intel) or the physical memory (AMD) holds it, and what each
// button reads from it with the default masks (active low).
struct LevelCase {
    std::uint8_t level;
    int btn1Down;
    int btn2Down;
};

TEST_F(GpioPollerTest, IntelReadsThePortAndAmdThePhysicalByte) {
    // Level 0x18 has just the two button bits set and reads as both up, so the other six bits have
    // no say.
    const LevelCase cases[] = {
        {kAllUp, 0, 0}, {kBtn1Down, 1, 0}, {kBtn2Down, 0, 1}, {0x00, 1, 1}, {0x18, 0, 0}};
    for (bool intel : {true, false}) {
        OpenDriver(intel);
        for (const LevelCase& c : cases) {
            // The other source holds the opposite levels, so reading the wrong one shows.
            const auto opposite = static_cast<std::uint8_t>(~c.level);
            machine_.ioSpace().SetByte(kGpioAddr, intel ? c.level : opposite);
            machine_.physicalMemory().SetByte(kGpioAddr, intel ? opposite : c.level);
            EXPECT_EQ(poller_.IsBtn1GpioDown(), c.btn1Down) << intel << " " << int{c.level};
            EXPECT_EQ(poller_.IsBtn2GpioDown(), c.btn2Down) << intel << " " << int{c.level};
        }
    }
}

TEST_F(GpioPollerTest, OtherAddressMaskAndDownValueFromTheSettings) {
    OpenDriver();
    settings_.btn1GpioAddr = 0x600;
    settings_.btn1AndMask = 0x03;
    settings_.btn1DownValue = 0x02;
    GpioPoller poller{os(), io_, settings_};
    SetLevel(0x00);
    // Down means (level & 0x03) == 0x02. Level 0x06 & 0x03 gives 2 and counts as down, while 0x03
    // keeps both bits and counts as up.
    for (auto [level, down] : {std::pair{0x02, 1}, {0x06, 1}, {0x03, 0}, {0x00, 0}}) {
        machine_.ioSpace().SetByte(0x600, static_cast<std::uint8_t>(level));
        EXPECT_EQ(poller.IsBtn1GpioDown(), down) << level;
    }
}

TEST_F(GpioPollerTest, AFailedReadCountsAsUp) {
    // Active low: a read that left the preset 0 in place would look like a press.
    SetLevel(0x00);
    machine_.physicalMemory().SetByte(kGpioAddr, 0x00);
    for (bool intel : {true, false}) {
        // No driver is opened in this loop, so the processor kind is set by hand to try both ways
        // of reading.
        io_.cpuIsIntel = intel ? 1 : 0;
        EXPECT_EQ(poller_.IsBtn1GpioDown(), 0) << "no driver open, intel " << intel;
    }
    for (bool intel : {true, false}) {
        OpenDriver(intel);
        machine_.faults().FailNext("DeviceIoControl", 31);
        EXPECT_EQ(poller_.IsBtn2GpioDown(), 0) << "failed request, intel " << intel;
        // Only one request was made to fail; the same level now reads as down, so the 0 before it
        // came from the failure.
        EXPECT_EQ(poller_.IsBtn2GpioDown(), 1) << intel;
    }
}

class GpioDetectorTest : public GpioPollerTest {
  protected:
    void SetUp() override {
        OpenDriver();
        // Starts both detectors with the driver open, lets them run until they wait, and drops the
        // reads logged so far, so each test begins with idle threads and an empty log.
        ASSERT_EQ(poller_.StartThreads(), 1);
        machine_.RunUntilIdle();
        GpioReads();
    }
};

TEST_F(GpioDetectorTest, ShortPressLeavesTheFlagClearAndTheDetectorIdle) {
    SetLevel(kBtn1Down);
    poller_.ArmBtn1();
    machine_.Sleep(300);
    EXPECT_EQ(poller_.btn1LongPress, 0);
    SetLevel(kAllUp);
    // Twice the polling interval, so at least one read sees the release.
    machine_.Sleep(20);
    GpioReads();
    machine_.Sleep(1000);
    EXPECT_EQ(poller_.btn1LongPress, 0);
    EXPECT_EQ(GpioReads(), 0u) << "an idle detector does not read";
}

TEST_F(GpioDetectorTest, HoldOfMoreThan700MsSetsTheFlagUntilRelease) {
    // From 0xFFFFFF00, 700 ms later the tick count stands at 0x1BC. The unsigned 32-bit difference
    // is still 700, whereas comparing the two ticks directly would go wrong.
    for (std::uint32_t startTick : {0x1000u, 0xFFFFFF00u}) {
        // The second round arms 256 ms before the tick count wraps.
        machine_.scheduler().SetTickCount(startTick);
        SetLevel(kBtn2Down);
        poller_.ArmBtn2();
        // Exactly 700 ms down is not yet a hold; 701 ms is, and is seen at once.
        machine_.Sleep(700);
        machine_.RunUntilIdle();
        EXPECT_EQ(poller_.btn2LongPress, 0) << startTick;
        machine_.Sleep(1);
        machine_.RunUntilIdle();
        EXPECT_EQ(poller_.btn2LongPress, 1) << startTick;
        machine_.Sleep(2000);
        EXPECT_EQ(poller_.btn2LongPress, 1) << startTick;
        EXPECT_EQ(poller_.btn1LongPress, 0) << "Btn1 was never armed";
        SetLevel(kAllUp);
        machine_.Sleep(20);
        EXPECT_EQ(poller_.btn2LongPress, 0) << startTick;
    }
}

TEST_F(GpioDetectorTest, AHoldIsSeenEvenWhenReleasedJustAfterTheBoundary) {
    struct Case {
        std::uint32_t downMs;
        int held;  // what the flag shows at the moment of the release
    };
    // With plain 10 ms steps the read after 700 would come at 710, and a button let go at 701 to
    // 709 would never be seen as held.
    for (const Case& c : {Case{700, 0}, Case{701, 1}, Case{705, 1}, Case{709, 1}}) {
        SetLevel(kBtn1Down);
        poller_.ArmBtn1();
        machine_.Sleep(c.downMs);
        machine_.RunUntilIdle();
        EXPECT_EQ(poller_.btn1LongPress, c.held) << c.downMs << " ms down";
        SetLevel(kAllUp);
        machine_.Sleep(20);
        EXPECT_EQ(poller_.btn1LongPress, 0) << c.downMs << " ms down";
    }
}

TEST_F(GpioDetectorTest, OnlyThePauseBeforeTheBoundaryIsShortened) {
    SetLevel(kBtn1Down);
    const std::uint64_t armedAt = machine_.scheduler().NowMs();
    poller_.ArmBtn1();
    // Ends between the read at 721 and the next one due at 731.
    machine_.Sleep(725);
    std::vector<std::uint64_t> readTimes;
    for (const sim::PortAccess& access : machine_.ioSpace().TakeLog()) {
        if (!access.isWrite && access.port == kGpioAddr && access.timeMs >= armedAt + 680)
            readTimes.push_back(access.timeMs - armedAt);
    }
    // The pause after 700 lasts 1 ms, to catch the first moment that counts as a hold; the 10 ms
    // steps then go on from 701.
    EXPECT_EQ(readTimes, (std::vector<std::uint64_t>{680, 690, 700, 701, 711, 721}));
}

TEST_F(GpioDetectorTest, ReadsAboutEvery10MsWhileArmedInsteadOfSpinning) {
    SetLevel(kBtn1Down);
    poller_.ArmBtn1();
    machine_.Sleep(1000);
    const std::size_t reads = GpioReads();
    EXPECT_GE(reads, 90u);
    // Reads at 0 to 700 make 71 and those at 701 to 991 make 30, together 101.
    EXPECT_LE(reads, 101u);
}

TEST_F(GpioDetectorTest, ArmingDuringAHoldIsDroppedAtRelease) {
    // The detector reads every 10 ms from the arming on; the test acts between two reads.
    SetLevel(kBtn1Down);
    poller_.ArmBtn1();
    machine_.Sleep(800);
    ASSERT_EQ(poller_.btn1LongPress, 1);
    // A second arming while the button is still held; if it outlived the release, the detector
    // would start over and read the level set below.
    poller_.ArmBtn1();
    machine_.Sleep(103);
    SetLevel(kAllUp);  // seen at 910 ms
    machine_.Sleep(12);
    // Down again right after the release, but not armed again: the detector stays idle.
    GpioReads();
    SetLevel(kBtn1Down);
    machine_.Sleep(1000);
    EXPECT_EQ(GpioReads(), 0u);
    EXPECT_EQ(poller_.btn1LongPress, 0);
}

TEST_F(GpioPollerTest, MessagesKeepMovingWhileArmed) {
    OpenDriver();
    // Started directly and not through StartThreads, because the test needs the thread's id and
    // its handle.
    auto detector = os().sync.StartThread([this] { return poller_.PollBtn1GpioThread(); });
    ASSERT_TRUE(detector.ok());
    SetLevel(kBtn1Down);
    poller_.ArmBtn1();
    machine_.Sleep(50);
    const std::uint32_t id = detector.value->Id();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(os().messages.PostThreadMessage(id, os::Message{0, os::kWmApp, 0, 0}), 0u);
    }
    machine_.Sleep(50);
    // An empty queue shows that the detector takes its messages between reads while it stays
    // armed.
    EXPECT_EQ(machine_.messages().PendingCount(id), 0u);
    poller_.RequestExit();
    EXPECT_EQ(detector.value->Wait(100), os::WaitResult::kSignaled);
}

TEST_F(GpioDetectorTest, StopEndsIdleArmedAndHeldDetectors) {
    SetLevel(kBtn1Down);
    poller_.ArmBtn1();
    machine_.Sleep(800);  // Btn1 held, Btn2 idle
    // The main thread and the two detectors.
    ASSERT_EQ(machine_.scheduler().LiveThreadCount(process_.id()), 3u);
    const std::uint64_t before = machine_.scheduler().NowMs();
    poller_.StopThreads();
    // The armed detector notices the request within one polling pause, and the idle one has to be
    // woken.
    EXPECT_LE(machine_.scheduler().NowMs() - before, 10u);
    EXPECT_EQ(machine_.scheduler().LiveThreadCount(process_.id()), 1u)
        << "only the process's main thread is left";
}

using GpioDetectorWithoutDriver = GpioPollerTest;

TEST_F(GpioDetectorWithoutDriver, ArmedDetectorFallsBackToIdleAtOnce) {
    // Would read as pressed if a read got through, so a flag that stays 0 is due to the failed
    // read.
    SetLevel(0x00);
    ASSERT_EQ(poller_.StartThreads(), 1);
    // The second round shows that a detector fallen back to idle can be armed again.
    for (int round = 0; round < 2; ++round) {
        machine_.driverDevices().ClearLogs();
        poller_.ArmBtn1();
        machine_.Sleep(1000);
        EXPECT_EQ(machine_.driverDevices().requests().size(), 1u) << "one failed read, then idle";
        EXPECT_EQ(poller_.btn1LongPress, 0);
    }
}

TEST_F(GpioDetectorWithoutDriver, ExitRequestEndsAnIdleDetectorOnlyOnceSignalled) {
    auto detector = os().sync.StartThread([this] { return poller_.PollBtn2GpioThread(); });
    ASSERT_TRUE(detector.ok());
    machine_.Sleep(10);
    poller_.RequestExit();
    machine_.Sleep(5000);
    EXPECT_EQ(detector.value->Wait(0), os::WaitResult::kTimeout);
    // Arming gives the signal that the idle detector waits for; it then finds the exit request and
    // ends without a read.
    poller_.ArmBtn2();
    EXPECT_EQ(detector.value->Wait(0), os::WaitResult::kTimeout) << "not yet run";
    machine_.RunUntilIdle();
    EXPECT_EQ(detector.value->Wait(0), os::WaitResult::kSignaled);
    EXPECT_TRUE(machine_.driverDevices().requests().empty()) << "it left before reading";
}

}  // namespace
}  // namespace kelvra
