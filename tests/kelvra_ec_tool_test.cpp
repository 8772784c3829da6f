// kelvra-ec's command line and its reading of the EC emulator's log reply.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelvra-ec/ec_request.h"
#include "kelvra-ec/port_log_reply.h"

namespace kelvra::ectool {
namespace {

// Checks two conversions of kelvra-ec against tables of input and expected result. A command line
// must become either a request or an error text, and a binary log reply must become either a list
// of text lines or nothing. The replies are built by hand: Header writes the three leading words,
// then AddRecord appends one record per call, so a test can make the count disagree with the
// records that follow.
TEST(KelvraEcRequestTest, CommandLinesGiveTheirRequestOrTheirRefusal) {
    struct Case {
        const wchar_t* commandLine;
        std::optional<EcRequest> request;
        const wchar_t* error;
    };
    // Numbers may be decimal or hexadecimal, with either case of prefix and digits, so 33 and 0X21
    // both give 0x21. The limit is on the value and not on the digits: 0x0000000080 passes as
    // 0x80, while 256 is refused.
    const std::vector<Case> cases{
        {LR"("C:\Program Files\Kelvra\kelvra-ec.exe" get 0x20)", EcRequest{EcAction::kGet, 0x20, 0},
         L""},
        {LR"(kelvra-ec.exe set 33 128)", EcRequest{EcAction::kSet, 0x21, 0x80}, L""},
        {LR"(kelvra-ec   set	0X21   0xfF  )", EcRequest{EcAction::kSet, 0x21, 0xFF}, L""},
        {LR"("C:\a b\kelvra-ec.exe" cmd 0x8C)", EcRequest{EcAction::kCommand, 0x8C, 0}, L""},
        {LR"(kelvra-ec log)", EcRequest{EcAction::kLog, 0, 0}, L""},
        {LR"("C:\a b\kelvra-ec.exe")", std::nullopt, L"no action given"},
        {LR"(kelvra-ec read 0x20)", std::nullopt, L"unknown action 'read'"},
        {LR"(kelvra-ec GET 0x20)", std::nullopt, L"unknown action 'GET'"},
        {LR"(kelvra-ec get)", std::nullopt, L"get takes 1 number"},
        {LR"(kelvra-ec set 0x21)", std::nullopt, L"set takes 2 numbers"},
        {LR"(kelvra-ec log 1)", std::nullopt, L"log takes 0 numbers"},
        {LR"(kelvra-ec get 0x100)", std::nullopt, L"'0x100' is no byte"},
        {LR"(kelvra-ec get 256)", std::nullopt, L"'256' is no byte"},
        {LR"(kelvra-ec get 0x)", std::nullopt, L"'0x' is no byte"},
        {LR"(kelvra-ec get 12abc)", std::nullopt, L"'12abc' is no byte"},
        {LR"(kelvra-ec get -1)", std::nullopt, L"'-1' is no byte"},
        {LR"(kelvra-ec set 0x21 0x0000000080)", EcRequest{EcAction::kSet, 0x21, 0x80}, L""},
    };
    for (const Case& c : cases) {
        const ParsedRequest parsed = ParseEcRequest(c.commandLine);
        SCOPED_TRACE(std::wstring(c.commandLine));
        // A mismatch has to end the test here, because the block below dereferences both
        // optionals.
        ASSERT_EQ(parsed.request.has_value(), c.request.has_value());
        if (c.request) {
            EXPECT_EQ(parsed.request->action, c.request->action);
            EXPECT_EQ(parsed.request->index, c.request->index);
            EXPECT_EQ(parsed.request->value, c.request->value);
        }
        EXPECT_EQ(parsed.error, c.error);
    }
}

// Gives 12 bytes, each word lowest byte first, so a count of 2 starts the reply with 02 00 00 00.
std::vector<std::uint8_t> Header(std::uint32_t count, std::uint32_t lost, std::uint32_t handles) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t word : {count, lost, handles}) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    return bytes;
}

void AddRecord(std::vector<std::uint8_t>& reply, std::uint32_t port, std::uint8_t direction,
               std::uint8_t value) {
    for (int i = 0; i < 4; ++i)
        reply.push_back(static_cast<std::uint8_t>(port >> (8 * i)));
    // The two zero bytes fill the record up to 8 bytes. A direction of 1 is expected to read as
    // "out" and 0 as "in".
    reply.insert(reply.end(), {direction, value, 0, 0});
}

TEST(KelvraEcLogReplyTest, RepliesReadAsLinesOrAreRefusedWhenMalformed) {
    std::vector<std::uint8_t> two = Header(2, 3, 1);
    AddRecord(two, 0x66, 1, 0x81);
    AddRecord(two, 0x50C, 0, 0xF7);
    std::vector<std::uint8_t> missingRecord = Header(2, 0, 1);
    AddRecord(missingRecord, 0x66, 1, 0x81);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> reply;
        std::optional<std::vector<std::wstring>> lines;
    };
    // With 8 bytes to a record, 0x20000000 records take 0x100000000 bytes, which is 0 in 32 bits:
    // a size check in that width would accept the bare header.
    const std::vector<Case> cases{
        {"two records", two,
         std::vector<std::wstring>{L"handles open: 1", L"accesses lost: 3", L"out 0x66 0x81",
                                   L"in 0x50C -> 0xF7"}},
        {"an empty log", Header(0, 0, 2),
         std::vector<std::wstring>{L"handles open: 2", L"accesses lost: 0"}},
        {"a header cut short", std::vector<std::uint8_t>(11), std::nullopt},
        {"fewer records than counted", missingRecord, std::nullopt},
        {"a count that would overflow the size", Header(0x20000000, 0, 1), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribePortLog(c.reply), c.lines) << c.what;
}

}  // namespace
}  // namespace kelvra::ectool
