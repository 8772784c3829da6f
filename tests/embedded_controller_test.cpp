/*
 * Checks how the controller code turns a register read, a register write and an update command
 * into port accesses, with fixed pauses between the steps. The operations run through the opened
 * I/O driver against a simulated EC, and the tests compare the logged accesses, the machine's
 * clock and the debug trace. Parameterized suites then fail each step in turn and move the ports
 * through the settings. The log, trace and start time are reset after the driver is opened, so
 * that only the operation under test is measured.
 */
#include "hardware/embedded_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver_panel_fixture.h"

namespace kelvra {
namespace {

// One port access as seen on the I/O space, its time counted from the operation's start.
struct Access {
    std::uint64_t atMs;
    bool isWrite;
    std::uint32_t port;
    std::uint8_t value;
    bool operator==(const Access&) const = default;
};

void PrintTo(const Access& access, std::ostream* out) {
    *out << "{" << access.atMs << "ms " << (access.isWrite ? "out" : "in") << " 0x" << std::hex
         << access.port << " 0x" << int{access.value} << std::dec << "}";
}

class EmbeddedControllerTest : public DriverPanelFixture {
  protected:
    void SetUp() override {
        OpenDriver();
        machine_.ioSpace().TakeLog();
        machine_.debugOutput().ClearCaptured();
        startMs_ = machine_.scheduler().NowMs();
    }

    // Takes the accesses out of the machine's log, so a second call returns only what came after
    // the first. Times are relative to startMs_; SetUp empties the log before it sets that, so the
    // subtraction cannot go below zero.
    std::vector<Access> PortAccesses() {
        std::vector<Access> accesses;
        for (const sim::PortAccess& access : machine_.ioSpace().TakeLog()) {
            accesses.push_back(
                {access.timeMs - startMs_, access.isWrite, access.port, access.value});
        }
        return accesses;
    }
    std::uint64_t ElapsedMs() { return machine_.scheduler().NowMs() - startMs_; }
    std::wstring Trace() { return machine_.debugOutput().captured(); }

    // Must stay declared before ec_, which is built from it. Tests change it after that and expect
    // the next operation to follow the new values.
    EcSettings settings_;
    EmbeddedController ec_{os(), io_, settings_};
    std::uint64_t startMs_ = 0;
};

// With the default settings the command port is 0x60 + 6 = 0x66 and the data port 0x60 + 2 = 0x62.
// A pause of 10 ms follows the command and the index, none the final read, which makes 20 ms in
// all.
TEST_F(EmbeddedControllerTest, ReadSendsCommandAndIndexThenReadsTheDataPort) {
    machine_.embeddedController().SetRegister(0x22, 3);
    std::uint8_t value = 0xEE;
    EXPECT_EQ(ec_.ReadECByteViaIndex(0x22, value), 1);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(
        PortAccesses(),
        (std::vector<Access>{{0, true, 0x66, 0x80}, {10, true, 0x62, 0x22}, {20, false, 0x62, 3}}));
    EXPECT_EQ(ElapsedMs(), 20u);
    EXPECT_EQ(Trace(), L"");
}

TEST_F(EmbeddedControllerTest, WriteSendsCommandIndexAndValueWithNoPauseAfterTheValue) {
    EXPECT_EQ(ec_.WriteECByteViaIndex(0x21, 0x80), 1);
    EXPECT_EQ(PortAccesses(),
              (std::vector<Access>{
                  {0, true, 0x66, 0x81}, {10, true, 0x62, 0x21}, {20, true, 0x62, 0x80}}));
    EXPECT_EQ(ElapsedMs(), 20u);
    EXPECT_EQ(machine_.embeddedController().Register(0x21), 0x80);
    EXPECT_TRUE(machine_.embeddedController().updateCommands().empty());
}

// The command byte goes out at 100 ms and a pause of 10 ms follows it, so the operation returns at
// 110 ms.
TEST_F(EmbeddedControllerTest, UpdateCommandWaitsBeforeAndAfterTheCommandByte) {
    EXPECT_EQ(ec_.WriteECCommand(0x8C), 1);
    EXPECT_EQ(Trace(), L"Delay 100ms before 0x8C command\n");
    EXPECT_EQ(PortAccesses(), (std::vector<Access>{{100, true, 0x66, 0x8C}}));
    EXPECT_EQ(ElapsedMs(), 110u);
    ASSERT_EQ(machine_.embeddedController().updateCommands().size(), 1u);
    EXPECT_EQ(machine_.embeddedController().updateCommands()[0].command, 0x8C);
}

enum class Operation { kRead, kWrite, kCommand };

// A port request that fails at a given moment: the operation traces that step and goes no further.
struct FailingStep {
    // Becomes part of the test's name in GoogleTest, so it must be unique within the suite and
    // free of spaces.
    const char* name;
    Operation operation;
    // 0 means the operation's very first request, whenever it comes: the update command sends its
    // first one only at 100 ms. The other values, 5 and 15, fall in the pauses between the
    // requests at 0, 10 and 20 ms.
    std::uint32_t failFromMs;      // the first request at or after this moment fails
    std::vector<Access> accesses;  // what still reaches the ports
    const wchar_t* trace;
    std::uint64_t endMs;  // when the operation returns: no pause follows a failed step
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FailingStep& step, std::ostream* out) {
    *out << step.name;
}

class EmbeddedControllerFailure : public EmbeddedControllerTest,
                                  public ::testing::WithParamInterface<FailingStep> {};

TEST_P(EmbeddedControllerFailure, TracesTheFailedStepAndSkipsTheRest) {
    const FailingStep& step = GetParam();
    machine_.embeddedController().SetRegister(0x22, 2);
    // Neither success (1) nor failure (0), so the check below also shows that the operation ran.
    // The 0xEE in value likewise shows that a failed read sets it to 0.
    int result = -1;
    std::uint8_t value = 0xEE;
    if (step.failFromMs == 0)
        machine_.faults().FailNext("DeviceIoControl", 5);
    // The operation runs on a thread of its own so that the test can wake up during one of its
    // pauses and arm the fault for the request that follows.
    auto worker = os().sync.StartThread([&]() -> std::uint32_t {
        switch (step.operation) {
            case Operation::kRead:
                result = ec_.ReadECByteViaIndex(0x22, value);
                break;
            case Operation::kWrite:
                result = ec_.WriteECByteViaIndex(0x21, 0x80);
                break;
            case Operation::kCommand:
                result = ec_.WriteECCommand(0x8C);
                break;
        }
        return 0;
    });
    ASSERT_TRUE(worker.ok());
    if (step.failFromMs > 0) {
        // After 5 ms the command has gone out at 0 ms and the index is due at 10 ms, so the index
        // is the request that fails. Arming the fault earlier would hit the command instead.
        machine_.Sleep(step.failFromMs);
        machine_.faults().FailNext("DeviceIoControl", 5);
    }
    // The worker writes result and value through references to this function's locals, so it must
    // have ended before they are read.
    worker.value->Wait(os::kInfinite);

    EXPECT_EQ(result, 0);
    if (step.operation == Operation::kRead) {
        EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(machine_.embeddedController().Register(0x21), 0) << "the value never arrived";
    EXPECT_EQ(Trace(), step.trace);
    EXPECT_EQ(PortAccesses(), step.accesses);
    // Shows that a failed step returns at once: a failed index write ends at 10 ms, where a pause
    // after it would make it 20 ms.
    EXPECT_EQ(ElapsedMs(), step.endMs);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, EmbeddedControllerFailure,
    ::testing::Values(
        FailingStep{"ReadCommand",
                    Operation::kRead,
                    0,
                    {},
                    L"ReadECByteViaIndex of Notify: Write 0x80 IO 0x66 failed(WriteIo ERR 5)",
                    0},
        FailingStep{"ReadIndex",
                    Operation::kRead,
                    5,
                    {{0, true, 0x66, 0x80}},
                    L"ReadECByteViaIndex of Notify: Write 0x22 IO 0x62 failed(WriteIo ERR 5)",
                    10},
        FailingStep{"ReadData",
                    Operation::kRead,
                    15,
                    {{0, true, 0x66, 0x80}, {10, true, 0x62, 0x22}},
                    L"ReadECByteViaIndex of Notify: Read IO 0x62 failed(ReadIo ERR 5)",
                    20},
        FailingStep{"WriteCommand",
                    Operation::kWrite,
                    0,
                    {},
                    L"WriteECByteViaIndex of Notify: Write 0x81 IO 0x66 failed(WriteIo ERR 5)",
                    0},
        FailingStep{"WriteIndex",
                    Operation::kWrite,
                    5,
                    {{0, true, 0x66, 0x81}},
                    L"WriteECByteViaIndex of Notify: Write 0x21 IO 0x62 failed(WriteIo ERR 5)",
                    10},
        FailingStep{"WriteValue",
                    Operation::kWrite,
                    15,
                    {{0, true, 0x66, 0x81}, {10, true, 0x62, 0x21}},
                    L"WriteECByteViaIndex of Notify: Write 0x80 IO 0x62 failed(WriteIo ERR 5)",
                    20},
        FailingStep{"UpdateCommand",
                    Operation::kCommand,
                    0,
                    {},
                    L"Delay 100ms before 0x8C command\n"
                    L"WriteECByteViaIndex of Notify: Write 0x8C IO 0x66 failed(WriteIo ERR 5)",
                    100}),
    [](const ::testing::TestParamInfo<FailingStep>& info) { return info.param.name; });

// The port pair follows the settings: the base moves both ports, each index one of them.
struct PortLayout {
    const char* name;
    std::uint32_t base;
    std::uint32_t commandIndex;
    std::uint32_t dataIndex;
    std::uint32_t commandPort;
    std::uint32_t dataPort;
};

void PrintTo(const PortLayout& layout, std::ostream* out) {
    *out << layout.name;
}

class EmbeddedControllerPorts : public EmbeddedControllerTest,
                                public ::testing::WithParamInterface<PortLayout> {};

// The simulated firmware is moved to the ports that the settings should lead to, so a byte sent to
// a wrong port would not reach it and the register checks would fail. Base 0x900 with indexes 6
// and 2 gives 0x906 and 0x902.
TEST_P(EmbeddedControllerPorts, ReadAndWriteUseThePortsOfTheSettings) {
    const PortLayout& layout = GetParam();
    settings_.ecPortBase = layout.base;
    settings_.ecOpMenuIndex = layout.commandIndex;
    settings_.ecActionIndex = layout.dataIndex;
    // A copy of the shipped firmware in which only the two ports change; its other values stay as
    // they are.
    sim::EcFirmware firmware = sim::kShippedEcFirmware;
    firmware.commandPort = layout.commandPort;
    firmware.dataPort = layout.dataPort;
    machine_.embeddedController().Install(firmware);
    machine_.embeddedController().SetRegister(0x20, 0x9B);

    std::uint8_t value = 0;
    EXPECT_EQ(ec_.ReadECByteViaIndex(0x20, value), 1);
    EXPECT_EQ(value, 0x9B);
    EXPECT_EQ(ec_.WriteECByteViaIndex(0x21, 0x40), 1);
    EXPECT_EQ(machine_.embeddedController().Register(0x21), 0x40);
    EXPECT_EQ(ec_.WriteECCommand(0x8D), 1);

    std::vector<std::uint32_t> ports;
    for (const Access& access : PortAccesses())
        ports.push_back(access.port);
    const std::uint32_t c = layout.commandPort;
    const std::uint32_t d = layout.dataPort;
    // The read and the write each use the command port once and the data port twice; the update
    // command adds one access to the command port.
    EXPECT_EQ(ports, (std::vector<std::uint32_t>{c, d, d, c, d, d, c}));
}

INSTANTIATE_TEST_SUITE_P(Settings, EmbeddedControllerPorts,
                         ::testing::Values(PortLayout{"Defaults", 0x60, 6, 2, 0x66, 0x62},
                                           PortLayout{"OtherBase", 0x900, 6, 2, 0x906, 0x902},
                                           PortLayout{"OtherCommandIndex", 0x60, 4, 2, 0x64, 0x62},
                                           PortLayout{"OtherDataIndex", 0x60, 6, 0, 0x66, 0x60}),
                         [](const ::testing::TestParamInfo<PortLayout>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace kelvra
