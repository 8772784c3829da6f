// The EC emulator's hardware as its kernel driver runs it under Wine: requests go in as the
// driver hands them over, with one buffer for input and output.
#include "ec-emulator/emulator_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Reply {
    EcEmulatorResult result;
    std::vector<std::uint8_t> output;  // the bytes the emulator says it returned
};

// Drives one emulator through its request entry point. In and Out wrap a port access in a Request
// and check that it succeeded; the emulator logs these accesses, and TakeLog removes them, so a
// test also calls it to start from an empty log.
class EcEmulatorCoreTest : public ::testing::Test {
  protected:
    void SetUp() override { EcEmulatorInit(&emulator_); }

    // A buffered request: the input is placed at the start of one buffer, which then also
    // receives the output.
    Reply Request(std::uint32_t code, const std::vector<std::uint8_t>& input,
                  std::uint32_t outputBytes) {
        // The 0xEE fill marks bytes nobody wrote: an emulator that reports more output than it
        // stores hands 0xEE to the test instead of a plausible zero.
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(input.size(), outputBytes), 0xEE);
        std::copy(input.begin(), input.end(), buffer.begin());
        // A count left unset would stay at 0xDEAD, far above the single byte a port read asks for,
        // and fail the limit check below.
        std::uint32_t returned = 0xDEAD;
        // Input and output are the same memory. In a port read the answer byte lands on the lowest
        // byte of the port number, so the emulator must have decoded its input before it stores
        // the answer.
        const EcEmulatorResult result = EcEmulatorRequest(&emulator_, code, buffer.data(),
                                                          static_cast<std::uint32_t>(input.size()),
                                                          buffer.data(), outputBytes, &returned);
        EXPECT_LE(returned, outputBytes);
        // Taking the smaller size keeps an excessive count from growing the buffer with zeros.
        buffer.resize(std::min<std::size_t>(returned, buffer.size()));
        return {result, buffer};
    }

    // Four bytes, lowest first: 0x50C becomes 0C 05 00 00.
    static std::vector<std::uint8_t> Port(std::uint32_t port) {
        return {static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8),
                static_cast<std::uint8_t>(port >> 16), static_cast<std::uint8_t>(port >> 24)};
    }

    std::uint8_t In(std::uint32_t port) {
        const Reply reply = Request(EC_EMULATOR_PORT_READ_CODE, Port(port), 1);
        EXPECT_EQ(reply.result, EC_EMULATOR_OK);
        EXPECT_EQ(reply.output.size(), 1u);
        // The size check above does not end the test, so an empty reply must not be indexed.
        return reply.output.empty() ? 0 : reply.output[0];
    }

    void Out(std::uint32_t port, std::uint8_t value) {
        std::vector<std::uint8_t> input = Port(port);
        input.push_back(value);
        const Reply reply = Request(EC_EMULATOR_PORT_WRITE_CODE, input, 0);
        EXPECT_EQ(reply.result, EC_EMULATOR_OK);
        EXPECT_TRUE(reply.output.empty());
    }

    struct Access {
        std::uint32_t port;
        bool isWrite;
        std::uint8_t value;
        bool operator==(const Access&) const = default;
    };
    struct Log {
        std::uint32_t lost = 0;
        std::uint32_t handles = 0;
        std::vector<Access> accesses;
    };

    // Joins four bytes, lowest first. The top byte is widened to unsigned before its shift, since
    // 0x80 or more shifted by 24 does not fit a signed 32-bit int. The caller must ensure that at
    // + 3 lies within bytes.
    static std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
               std::uint32_t{bytes[at + 3]} << 24;
    }

    // The reply starts with three words: the record count, the accesses lost and the open handles.
    // Each record then holds the port in bytes 0 to 3, 1 for a write in byte 4, the value in byte
    // 5 and zeros in bytes 6 and 7. A reply shorter than the header gives a log of zeros.
    Log TakeLog(std::uint32_t outputBytes = EC_EMULATOR_LOG_REPLY_BYTES) {
        const Reply reply = Request(EC_EMULATOR_TAKE_LOG_CODE, {}, outputBytes);
        EXPECT_EQ(reply.result, EC_EMULATOR_OK);
        Log log;
        if (reply.output.size() < EC_EMULATOR_LOG_HEADER_BYTES)
            return log;
        const std::uint32_t count = Word(reply.output, 0);
        log.lost = Word(reply.output, 4);
        log.handles = Word(reply.output, 8);
        EXPECT_EQ(reply.output.size(),
                  EC_EMULATOR_LOG_HEADER_BYTES + count * EC_EMULATOR_LOG_RECORD_BYTES);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = EC_EMULATOR_LOG_HEADER_BYTES + i * EC_EMULATOR_LOG_RECORD_BYTES;
            EXPECT_EQ(reply.output[at + 6], 0);
            EXPECT_EQ(reply.output[at + 7], 0);
            log.accesses.push_back(
                {Word(reply.output, at), reply.output[at + 4] == 1, reply.output[at + 5]});
        }
        return log;
    }

    EcEmulator emulator_{};
};

// A write is 0x81 to port 0x66, then the index and the value to 0x62. A read is 0x80 to 0x66 and
// the index to 0x62, after which 0x62 yields the byte.
TEST_F(EcEmulatorCoreTest, RegistersAreWrittenAndReadThroughTheIndexProtocol) {
    Out(0x66, 0x81);
    Out(0x62, 0x21);
    Out(0x62, 0x80);
    // An update command between the write and the read changes no register.
    Out(0x66, 0x8C);
    Out(0x66, 0x80);
    Out(0x62, 0x21);
    EXPECT_EQ(In(0x62), 0x80);
    EXPECT_EQ(In(0x62), 0xFF) << "the byte is handed out once";

    Out(0x66, 0x80);
    Out(0x62, 0x20);
    EXPECT_EQ(In(0x62), 0x00) << "a register never written";
    // No status was polled after the index, yet the busy flag is gone: fetching the data byte ends
    // the busy phase too.
    EXPECT_EQ(In(0x66), 0x00) << "the status after a completed read: both buffers empty";
}

// Busy time is counted in status reads, not in milliseconds: after a byte written to either port,
// two reads show 0x02 and the third shows the settled state. That is 0x01 if a register's byte
// waits on the data port, otherwise 0x00.
TEST_F(EcEmulatorCoreTest, StatusShowsTheInputBufferBusyThenTheOutputBufferFull) {
    EXPECT_EQ(In(0x66), 0x00) << "idle";
    Out(0x66, 0x80);
    EXPECT_EQ(In(0x66), 0x02);
    EXPECT_EQ(In(0x66), 0x02);
    EXPECT_EQ(In(0x66), 0x00) << "the command taken up, no byte to hand out yet";
    Out(0x62, 0x20);
    EXPECT_EQ(In(0x66), 0x02);
    EXPECT_EQ(In(0x66), 0x02);
    EXPECT_EQ(In(0x66), 0x01) << "the register's byte waits on the data port";
    EXPECT_EQ(In(0x62), 0x00);
    EXPECT_EQ(In(0x66), 0x00);
    // A write ends with the controller busy taking up the value.
    Out(0x66, 0x81);
    Out(0x62, 0x21);
    Out(0x62, 0x80);
    EXPECT_EQ(In(0x66), 0x02);
    EXPECT_EQ(In(0x66), 0x02);
    EXPECT_EQ(In(0x66), 0x00);
}

TEST_F(EcEmulatorCoreTest, BrokenSequencesStoreNothing) {
    // A value without a write command, a write cut short by a read command, and one cut short
    // by an update command.
    Out(0x62, 0x21);
    Out(0x62, 0x40);
    Out(0x66, 0x81);
    Out(0x62, 0x21);
    // Had the read command not ended the open write, the 0x22 that follows would be stored in
    // register 0x21 as its value.
    Out(0x66, 0x80);
    Out(0x62, 0x22);
    EXPECT_EQ(In(0x62), 0x00) << "the read started by the second command";
    Out(0x66, 0x81);
    Out(0x62, 0x21);
    Out(0x66, 0x8D);
    Out(0x62, 0x40);
    for (const std::uint8_t index : {0x21, 0x40}) {
        Out(0x66, 0x80);
        Out(0x62, index);
        EXPECT_EQ(In(0x62), 0x00) << "register " << int{index};
    }
}

// Port 0x50C returns the last byte written and starts at 0xFF. Port 0x80 stands for ports with
// nothing behind them: the write is accepted, but reads still give 0xFF.
TEST_F(EcEmulatorCoreTest, GpioPortKeepsItsLevelByteAndOtherPortsFloat) {
    EXPECT_EQ(In(0x50C), 0xFF) << "no button held";
    Out(0x50C, 0xF7);
    EXPECT_EQ(In(0x50C), 0xF7);
    Out(0x80, 0x12);
    EXPECT_EQ(In(0x80), 0xFF);
}

// Lengths must match exactly: four input bytes and one output byte for a read, five and none for a
// write. The two bad ports are 0x10000, the first past 16 bits, and 0x80000066, which a check of
// the low half alone would take for 0x66.
TEST_F(EcEmulatorCoreTest, MalformedRequestsAreRefusedAndTouchNoPort) {
    struct Case {
        const char* what;
        std::uint32_t code;
        std::vector<std::uint8_t> input;
        std::uint32_t outputBytes;
        EcEmulatorResult expected;
    };
    const std::vector<Case> cases{
        {"read with 3 input bytes",
         EC_EMULATOR_PORT_READ_CODE,
         {0x62, 0, 0},
         1,
         EC_EMULATOR_BAD_LENGTH},
        {"read with 5 input bytes",
         EC_EMULATOR_PORT_READ_CODE,
         {0x62, 0, 0, 0, 0},
         1,
         EC_EMULATOR_BAD_LENGTH},
        {"read without output",
         EC_EMULATOR_PORT_READ_CODE,
         {0x62, 0, 0, 0},
         0,
         EC_EMULATOR_BAD_LENGTH},
        {"read with 2 output bytes",
         EC_EMULATOR_PORT_READ_CODE,
         {0x62, 0, 0, 0},
         2,
         EC_EMULATOR_BAD_LENGTH},
        {"write with 4 input bytes",
         EC_EMULATOR_PORT_WRITE_CODE,
         {0x66, 0, 0, 0},
         0,
         EC_EMULATOR_BAD_LENGTH},
        {"write with 6 input bytes",
         EC_EMULATOR_PORT_WRITE_CODE,
         {0x66, 0, 0, 0, 0x81, 0},
         0,
         EC_EMULATOR_BAD_LENGTH},
        {"write asking for output",
         EC_EMULATOR_PORT_WRITE_CODE,
         {0x66, 0, 0, 0, 0x81},
         1,
         EC_EMULATOR_BAD_LENGTH},
        {"read beyond the I/O space",
         EC_EMULATOR_PORT_READ_CODE,
         {0x00, 0x00, 0x01, 0},
         1,
         EC_EMULATOR_BAD_PORT},
        {"write beyond the I/O space",
         EC_EMULATOR_PORT_WRITE_CODE,
         {0x66, 0, 0, 0x80, 0x81},
         0,
         EC_EMULATOR_BAD_PORT},
        {"memory copy", 0x9C423C00, std::vector<std::uint8_t>(20), 20, EC_EMULATOR_UNKNOWN_REQUEST},
        {"take log with input",
         EC_EMULATOR_TAKE_LOG_CODE,
         {0},
         EC_EMULATOR_LOG_REPLY_BYTES,
         EC_EMULATOR_BAD_LENGTH},
        {"take log without room for the header",
         EC_EMULATOR_TAKE_LOG_CODE,
         {},
         EC_EMULATOR_LOG_HEADER_BYTES - 1,
         EC_EMULATOR_BUFFER_TOO_SMALL},
    };
    // Leaves a write to register 0x21 waiting for its value while the bad requests run. If one of
    // them reached a port, the 0x5A sent afterwards would not end up in that register. The log is
    // emptied so that it shows only what the requests add.
    Out(0x66, 0x81);
    Out(0x62, 0x21);
    TakeLog();
    for (const Case& c : cases) {
        const Reply reply = Request(c.code, c.input, c.outputBytes);
        EXPECT_EQ(reply.result, c.expected) << c.what;
        EXPECT_TRUE(reply.output.empty()) << c.what;
    }
    EXPECT_TRUE(TakeLog().accesses.empty()) << "refused requests reach no port";
    Out(0x62, 0x5A);
    Out(0x66, 0x80);
    Out(0x62, 0x21);
    EXPECT_EQ(In(0x62), 0x5A) << "the open write sequence went on untouched";
}

TEST_F(EcEmulatorCoreTest, LogListsEveryAccessOnceWithTheOpenHandles) {
    EcEmulatorOpened(&emulator_);
    EcEmulatorOpened(&emulator_);
    EcEmulatorClosed(&emulator_);
    Out(0x66, 0x80);
    Out(0x62, 0x22);
    In(0x62);

    Log log = TakeLog();
    EXPECT_EQ(log.handles, 1u);
    EXPECT_EQ(log.lost, 0u);
    EXPECT_EQ(log.accesses,
              (std::vector<Access>{{0x66, true, 0x80}, {0x62, true, 0x22}, {0x62, false, 0x00}}));
    EXPECT_TRUE(TakeLog().accesses.empty()) << "taken once";

    // A reply with room for two records leaves the third for the next take.
    Out(0x50C, 1);
    Out(0x50C, 2);
    Out(0x50C, 3);
    // The extra 7 bytes are too few for a third record, so the reply must end after two whole
    // records, not with a cut one.
    log = TakeLog(EC_EMULATOR_LOG_HEADER_BYTES + 2 * EC_EMULATOR_LOG_RECORD_BYTES + 7);
    EXPECT_EQ(log.accesses, (std::vector<Access>{{0x50C, true, 1}, {0x50C, true, 2}}));
    EXPECT_EQ(TakeLog().accesses, (std::vector<Access>{{0x50C, true, 3}}));
}

// With 44 writes more than the log holds, writes 0 to 43 are dropped and the oldest one kept is
// number 44, to port 0x80 + 44. Taking the log also resets the lost count.
TEST_F(EcEmulatorCoreTest, FullLogKeepsTheNewestAccessesAndCountsTheLostOnce) {
    constexpr std::uint32_t kWrites = EC_EMULATOR_LOG_CAPACITY + 44;
    for (std::uint32_t i = 0; i < kWrites; ++i)
        Out(0x80 + i, static_cast<std::uint8_t>(i));

    const Log log = TakeLog();
    EXPECT_EQ(log.lost, 44u);
    ASSERT_EQ(log.accesses.size(), EC_EMULATOR_LOG_CAPACITY);
    EXPECT_EQ(log.accesses.front(), (Access{0x80 + 44, true, 44}));
    EXPECT_EQ(log.accesses.back(),
              (Access{0x80 + kWrites - 1, true, static_cast<std::uint8_t>(kWrites - 1)}));
    EXPECT_EQ(TakeLog().lost, 0u);
}

}  // namespace
