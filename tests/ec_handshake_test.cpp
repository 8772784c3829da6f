// The EC operations with [EC] Handshake on: each step waits for the controller's status flags
// (read from the command port) instead of a fixed pause, and a wait that lasts too long fails the
// operation with a trace of its own.
#include <gtest/gtest.h>

#include <vector>

#include "driver_panel_fixture.h"
#include "hardware/embedded_controller.h"

namespace kelvra {
namespace {

constexpr std::uint32_t kCommandPort = 0x66;
constexpr std::uint32_t kDataPort = 0x62;

class EcHandshakeTest : public DriverPanelFixture {
  protected:
    void SetUp() override {
        OpenDriver();
        settings_.ecHandshake = 1;
        machine_.ioSpace().TakeLog();
        machine_.debugOutput().ClearCaptured();
        startMs_ = machine_.scheduler().NowMs();
    }

    // The port accesses other than status reads, as "out PORT VALUE" or "in PORT -> VALUE" with
    // their time; the status reads only counted.
    std::vector<std::string> TakeSteps() {
        std::vector<std::string> steps;
        statusReads_ = 0;
        for (const sim::PortAccess& access : machine_.ioSpace().TakeLog()) {
            if (!access.isWrite && access.port == kCommandPort) {
                ++statusReads_;
                continue;
            }
            char text[64];
            std::snprintf(text, sizeof text,
                          access.isWrite ? "%llu out 0x%X 0x%02X" : "%llu in 0x%X -> 0x%02X",
                          static_cast<unsigned long long>(access.timeMs - startMs_), access.port,
                          access.value);
            steps.push_back(text);
        }
        return steps;
    }
    std::uint64_t ElapsedMs() { return machine_.scheduler().NowMs() - startMs_; }
    std::wstring Trace() { return machine_.debugOutput().captured(); }

    EcSettings settings_;
    EmbeddedController ec_{os(), io_, settings_};
    std::uint64_t startMs_ = 0;
    unsigned statusReads_ = 0;
};

using StepList = std::vector<std::string>;

TEST_F(EcHandshakeTest, AReadyControllerIsAskedOnceBeforeEachStepAndNothingPauses) {
    machine_.embeddedController().SetRegister(0x22, 3);
    std::uint8_t value = 0;
    EXPECT_EQ(ec_.ReadECByteViaIndex(0x22, value), 1);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(TakeSteps(), (StepList{"0 out 0x66 0x80", "0 out 0x62 0x22", "0 in 0x62 -> 0x03"}));
    EXPECT_EQ(statusReads_, 3u);

    EXPECT_EQ(ec_.WriteECByteViaIndex(0x21, 0x80), 1);
    EXPECT_EQ(machine_.embeddedController().Register(0x21), 0x80);
    EXPECT_EQ(TakeSteps(), (StepList{"0 out 0x66 0x81", "0 out 0x62 0x21", "0 out 0x62 0x80"}));
    EXPECT_EQ(statusReads_, 3u);
    EXPECT_EQ(ElapsedMs(), 0u);

    // The pause before an update command is part of what the firmware expects; none follows.
    EXPECT_EQ(ec_.WriteECCommand(0x8C), 1);
    EXPECT_EQ(TakeSteps(), (StepList{"100 out 0x66 0x8C"}));
    EXPECT_EQ(statusReads_, 1u);
    EXPECT_EQ(ElapsedMs(), 100u);
    EXPECT_EQ(Trace(), L"Delay 100ms before 0x8C command\n");
}

TEST_F(EcHandshakeTest, EachStepWaitsUntilTheBusyControllerIsReady) {
    // Busy for 2.5 ms after every byte: a step is taken at the first 1 ms pause that finds the
    // controller ready, the data read once the output buffer is full.
    machine_.embeddedController().SetBusyMicroseconds(2500);
    machine_.embeddedController().SetRegister(0x20, 0x9B);
    std::uint8_t value = 0;
    EXPECT_EQ(ec_.ReadECByteViaIndex(0x20, value), 1);
    EXPECT_EQ(value, 0x9B);
    EXPECT_EQ(TakeSteps(), (StepList{"0 out 0x66 0x80", "3 out 0x62 0x20", "6 in 0x62 -> 0x9B"}));
    // One read before the command, then per wait the short spin and one read after each pause.
    EXPECT_EQ(statusReads_, 1 + 2 * (EmbeddedController::kHandshakeSpinReads + 3));
    EXPECT_EQ(Trace(), L"");
}

struct Timeout {
    const char* name;
    std::uint32_t busyUs;
    std::uint8_t firmwareReadCommand;
    std::uint32_t timeoutMs;
    unsigned readyWaits;  // the waits before the one that times out, each one status read
    std::wstring trace;
    StepList steps;
};

void PrintTo(const Timeout& timeout, std::ostream* out) {
    *out << timeout.name;
}

class EcHandshakeTimeout : public EcHandshakeTest, public ::testing::WithParamInterface<Timeout> {};

TEST_P(EcHandshakeTimeout, FailsTheReadWithTheStepThePortAndTheLastStatus) {
    const Timeout& c = GetParam();
    settings_.ecHandshakeTimeoutMs = c.timeoutMs;
    machine_.embeddedController().SetBusyMicroseconds(c.busyUs);
    machine_.embeddedController().Install(
        {kCommandPort, kDataPort, c.firmwareReadCommand, settings_.ecWriteCmd});
    machine_.embeddedController().SetRegister(0x20, 0x9B);
    std::uint8_t value = 0xEE;
    EXPECT_EQ(ec_.ReadECByteViaIndex(0x20, value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(TakeSteps(), c.steps);
    EXPECT_EQ(ElapsedMs(), c.timeoutMs);
    // The wait pauses 1 ms between reads after its short spin instead of reading on and on.
    EXPECT_EQ(statusReads_, c.readyWaits + EmbeddedController::kHandshakeSpinReads + c.timeoutMs);
}

INSTANTIATE_TEST_SUITE_P(
    EachWait, EcHandshakeTimeout,
    ::testing::Values(
        Timeout{"InputBufferStaysFull",
                1'000'000,
                0x80,
                100,
                1,
                L"ReadECByteViaIndex of Notify: Write 0x20 IO 0x62: input buffer still full "
                L"after 100 ms(status 0x02)",
                {"0 out 0x66 0x80"}},
        // A controller that does not know the read command never fills its output buffer.
        Timeout{"OutputBufferStaysEmpty",
                0,
                0x90,
                30,
                2,
                L"ReadECByteViaIndex of Notify: Read IO 0x62: output buffer still empty after "
                L"30 ms(status 0x00)",
                {"0 out 0x66 0x80", "0 out 0x62 0x20"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever timeout the controller is given, no wait outlasts the bound, and the trace names it.
TEST_F(EcHandshakeTest, ATimeoutBeyondTheBoundWaitsTheBound) {
    for (const std::uint32_t timeoutMs : {kEcWaitLimitMs + 1, 0x80000000u, os::kInfinite}) {
        SCOPED_TRACE(timeoutMs);
        settings_.ecHandshakeTimeoutMs = timeoutMs;
        machine_.embeddedController().SetBusyMicroseconds(24ull * 3600 * 1000 * 1000);
        const std::uint64_t startMs = machine_.scheduler().NowMs();
        EXPECT_EQ(ec_.WriteECByteViaIndex(0x21, 0x80), 0);
        EXPECT_EQ(machine_.scheduler().NowMs() - startMs, kEcWaitLimitMs);
        EXPECT_EQ(Trace(),
                  L"WriteECByteViaIndex of Notify: Write 0x21 IO 0x62: input buffer still full "
                  L"after 10000 ms(status 0x02)");
        machine_.debugOutput().ClearCaptured();
        machine_.embeddedController().SetBusyMicroseconds(0);
        machine_.Sleep(24 * 3600 * 1000);
    }
}

TEST_F(EcHandshakeTest, AFailedStatusReadFailsTheOperationLikeAnyFailedStep) {
    machine_.faults().FailNext("DeviceIoControl", 5);
    EXPECT_EQ(ec_.WriteECByteViaIndex(0x21, 0x80), 0);
    EXPECT_EQ(Trace(), L"WriteECByteViaIndex of Notify: Read status IO 0x66 failed(ReadIo ERR 5)");
    EXPECT_EQ(TakeSteps(), StepList{});
    EXPECT_EQ(machine_.embeddedController().Register(0x21), 0);
}

}  // namespace
}  // namespace kelvra
