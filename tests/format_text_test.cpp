/*
 * Pins down the text that the printf-style Format produces and how the trace functions deliver it.
 * Arguments of C++ types are formatted into wide strings, which FormatText stores in a given
 * target and Trace hands to a debug output. A recording output and an argument that counts its
 * reads make visible how many calls are made and whether any formatting took place.
 */
#include "base/format_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/trace.h"

namespace kelvra {
namespace {

// Each conversion in use, with the values where printf-style formatting goes wrong most often.
TEST(FormatText, ConversionsInUse) {
    const std::wstring name = L"Btn3";
    EXPECT_EQ(Format(L"[%s] %s!", name, L"ok"), L"[Btn3] ok!");
    // INT32_MIN has no positive counterpart in 32 bits, so code that negates first and then prints
    // the digits would overflow.
    EXPECT_EQ(Format(L"%d|%d|%d", 0, -42, INT32_MIN), L"0|-42|-2147483648");
    EXPECT_EQ(Format(L"%u|%lu", 4000000000u, std::uint32_t{5}), L"4000000000|5");
    EXPECT_EQ(Format(L"%ld", -7), L"-7");
    EXPECT_EQ(Format(L"%X|%x", 0xBEEFu, 0xBEEFu), L"BEEF|beef");
    EXPECT_EQ(Format(L"hr=0x%08X|0x%08x", 0x8004100Eu, 0x1Au), L"hr=0x8004100E|0x0000001a");
    // Byte arguments must come out as numbers, although std::uint8_t is a character type to C++
    // streams and overloads.
    EXPECT_EQ(Format(L"%04X|%02x|%02x", 0x62u, std::uint8_t{0x7}, std::uint8_t{0xAB}),
              L"0062|07|ab");
    EXPECT_EQ(Format(L"%f|%f|%f", 0.5, -1.25, static_cast<double>(0.64f)),
              L"0.500000|-1.250000|0.640000");
    EXPECT_EQ(Format(L"100%% %s", L"done"), L"100% done");
}

// Signed values given to unsigned conversions wrap at 32 bits, as the platform's do.
TEST(FormatText, NegativeValuesWrapAtThirtyTwoBits) {
    EXPECT_EQ(Format(L"%u", -1), L"4294967295");
    EXPECT_EQ(Format(L"%lu", -2), L"4294967294");
    EXPECT_EQ(Format(L"%X", -1), L"FFFFFFFF");
    // -2147467259 + 4294967296 = 2147500037, which is 0x80004005.
    EXPECT_EQ(Format(L"%08X", std::int32_t{-2147467259}), L"80004005");
    // The byte is widened with its sign to 32 bits before printing, hence eight digits and not
    // "ff".
    EXPECT_EQ(Format(L"%x", std::int8_t{-1}), L"ffffffff");
    EXPECT_EQ(Format(L"%d", 0xFFFFFFFFu), L"-1");
    EXPECT_EQ(Format(L"%lld|%llX", std::int64_t{-5}, std::uint64_t{0x1234567890ABCDEF}),
              L"-5|1234567890ABCDEF");
}

TEST(FormatText, FieldsAndPrecision) {
    // The width includes the sign, and zero padding goes between the sign and the digits: -3 in
    // five columns is "-0003".
    EXPECT_EQ(Format(L"[%5d][%-5d][%05d]", -3, 3, -3), L"[   -3][3    ][-0003]");
    EXPECT_EQ(Format(L"[%.3d][%8.3f][%08.2f]", 7, 3.14159, -3.14159), L"[007][   3.142][-0003.14]");
    // For text the precision is an upper limit, so "abcdef" is cut to "ab"; for %d above it is a
    // least number of digits.
    EXPECT_EQ(Format(L"[%6s][%-6s][%.2s]", L"ab", L"ab", L"abcdef"), L"[    ab][ab    ][ab]");
}

TEST(FormatText, NullTextPointerIsNotRead) {
    const wchar_t* missing = nullptr;
    EXPECT_EQ(Format(L"<%s>", missing), L"<(null)>");
}

TEST(FormatText, LongTextArgumentIsWrittenWhole) {
    std::wstring longText;
    // Each round adds four characters, 4000 in all, and the changing digit makes a lost or
    // repeated piece show.
    for (int i = 0; i < 1000; ++i)
        longText += L"x" + std::to_wstring(i % 10) + L"yz";
    ASSERT_EQ(longText.size(), 4000u);
    const std::wstring line = Format(L"Kelvra: %s|%d\n", longText, 9);
    EXPECT_EQ(line, L"Kelvra: " + longText + L"|9\n");
}

TEST(FormatText, ReplacesTargetContents) {
    std::wstring error = L"an earlier, much longer error text that must disappear";
    // Holds its own copy of the text; rewriting the target must not reach it.
    const std::wstring sharedCopy = error;
    FormatText(error, L"LoadPic(%s) ERR", L"Up.PNG");
    EXPECT_EQ(error, L"LoadPic(Up.PNG) ERR");
    EXPECT_EQ(sharedCopy, L"an earlier, much longer error text that must disappear");
    FormatText(error, L"");
    EXPECT_EQ(error, L"");
}

// Records every delivered text separately, so that the number of platform calls shows.
class RecordingOutput final : public os::IDebugOutput {
  public:
    void OutputDebugString(std::wstring_view text) override { calls.emplace_back(text); }
    std::vector<std::wstring> calls;
};

TEST(Trace, DeliversEachLineInOneCallWithNothingAdded) {
    RecordingOutput output;
    Trace(output, L"[Winproc][WM_APP_EPVOLUME_NOTIFY] WriteECByteViaIndex(0x21,bVolEC[0x%02x]);",
          std::uint8_t{0x80});
    Trace(output, L"Kelvra: WinVer=%u\n", 602u);
    // An empty text still counts as a delivery, which makes the total 3.
    Trace(output, L"");
    ASSERT_EQ(output.calls.size(), 3u);
    EXPECT_EQ(output.calls[0],
              L"[Winproc][WM_APP_EPVOLUME_NOTIFY] WriteECByteViaIndex(0x21,bVolEC[0x80]);");
    EXPECT_EQ(output.calls[1], L"Kelvra: WinVer=602\n");
    EXPECT_EQ(output.calls[2], L"");
}

// A text argument that counts how often it is read.
struct CountedText {
    operator std::wstring_view() const {
        // The conversion is const, so the count is kept outside the object, through the pointer.
        ++*reads;
        return L"text";
    }
    int* reads;
};

struct TracedObject {
    std::uint32_t traceSwitch = 0;
};

TEST(Trace, IfOnFormatsNothingWhileSwitchIsOff) {
    RecordingOutput output;
    int reads = 0;
    TracedObject object;
    TraceIfOn(object, output, L"GetBrightness: %s\n", CountedText{&reads});
    EXPECT_TRUE(output.calls.empty());
    // No read at all shows that the argument was not even converted to text while the switch was
    // off.
    EXPECT_EQ(reads, 0);

    object.traceSwitch = 1;
    TraceIfOn(object, output, L"GetBrightness: %s\n", CountedText{&reads});
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(output.calls[0], L"GetBrightness: text\n");
    EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace kelvra
