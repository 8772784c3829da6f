/*
 * Pins down how the text of Settings.ini becomes the numbers and strings the program works with.
 * Each test writes a small file to the virtual disk, or leaves it missing, then calls the reader
 * of one section and compares the fields of the returned struct. The readers take the file afresh
 * on each call, so a test can write, read and write again. DescribeSettings is held to the same
 * conversions, so what it lists has to match what the readers return.
 */
#include "app/settings_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "settings_file_fixture.h"

namespace kelvra {
namespace {

using SettingsReadersTest = test::SettingsFileTest;

// No file is written here, so the values come from the readers alone. The address 0x50C is the
// 1292 that DescribeSettings lists, as it shows numbers in decimal.
TEST_F(SettingsReadersTest, MissingFileGivesEveryDefault) {
    const OsdUiSettings ui = ReadOsdUiSettings(ini);
    EXPECT_EQ(ui.showSessionIdOnOsd, 0u);
    EXPECT_EQ(ui.opacityDurationMs, 3500u);
    EXPECT_EQ(ui.osdOpacity, 75u);
    EXPECT_EQ(ui.presentBtnPressDurationMs, 200u);
    EXPECT_EQ(ui.monitorPowerChangeWaitMs, 300u);
    const OsdLayoutSettings layout = ReadOsdLayoutSettings(ini);
    EXPECT_EQ(layout.XPBrightnessValue, 100u);
    EXPECT_DOUBLE_EQ(layout.yBtn1, 93.072);
    EXPECT_DOUBLE_EQ(layout.yBtn2, 106.922);
    EXPECT_DOUBLE_EQ(layout.yBtn3, 120.772);
    EXPECT_DOUBLE_EQ(layout.IconSizeRatio, 0.64);
    EXPECT_EQ(layout.BtnSide, L"LEFT");
    const GpioSettings gpio = ReadGpioSettings(ini);
    EXPECT_EQ(gpio.btn1GpioAddr, 0x50Cu);
    EXPECT_EQ(gpio.btn1AndMask, 0x08);
    EXPECT_EQ(gpio.btn1DownValue, 0);
    EXPECT_EQ(gpio.btn2GpioAddr, 0x50Cu);
    EXPECT_EQ(gpio.btn2AndMask, 0x10);
    EXPECT_EQ(gpio.btn2DownValue, 0);
}

TEST_F(SettingsReadersTest, FileWithoutEcSectionGivesEcDefaults) {
    // The file exists and has other sections, one of them with a name that begins like EC. Section
    // names must match as a whole: the 0x70 under [Ec2] is not taken, and the port stays 0x60.
    WriteSettings("[OSDUI]\nOSD_Opacity=50\n[GPIO]\nBtn1AndMask=4\n[Ec2]\nECPortBase=0x70\n");
    const EcSettings ec = ReadEcSettings(ini);
    EXPECT_EQ(ec.ecPortBase, 0x60u);
    EXPECT_EQ(ec.ecOpMenuIndex, 6u);
    EXPECT_EQ(ec.ecActionIndex, 2u);
    EXPECT_EQ(ec.ecReadCmd, 0x80);
    EXPECT_EQ(ec.ecWriteCmd, 0x81);
    EXPECT_EQ(ec.ecUpdateBriCmd, 0x8D);
    EXPECT_EQ(ec.ecUpdateVolCmd, 0x8C);
    // The handshake is off unless the file turns it on; the shared lock is on unless the file
    // turns it off.
    EXPECT_EQ(ec.ecHandshake, 0u);
    EXPECT_EQ(ec.ecHandshakeTimeoutMs, 100u);
    EXPECT_EQ(ec.ecSharedLock, 1u);
    EXPECT_EQ(ec.ecSharedLockTimeoutMs, 200u);
}

TEST_F(SettingsReadersTest, EcKeysAreReadWithTheirConversions) {
    struct Case {
        const char* portBase;
        std::uint32_t expected;
    };
    // An empty value counts as a missing key and gives the default 0x60, while text that is no
    // number gives 0 and not the default. The leading 0 of 062 makes it octal: 6 * 8 + 2 = 50.
    for (const Case& c :
         {Case{"0x62", 98}, Case{"98", 98}, Case{"062", 50}, Case{"", 0x60}, Case{"abc", 0}}) {
        SCOPED_TRACE(c.portBase);
        WriteSettings(std::string("[EC]\nECPortBase=") + c.portBase + "\n");
        EXPECT_EQ(ReadEcSettings(ini).ecPortBase, c.expected);
    }
    // The index keys are unsigned numbers (octal after a leading 0), the commands integers
    // (a leading 0 is decimal) cut to their low byte.
    WriteSettings(
        "[EC]\nECOpMenuIndex=010\nECActionIndex=0x3\nReadCmd=0x1A0\nWriteCmd=010\n"
        "UpdateBriCmd=-1\nUpdateVolCmd=300\n");
    // The same text 010 gives 8 as an index and 10 as a command, because the two kinds of key are
    // converted differently. The low byte of 0x1A0 is 0xA0, that of -1 is 0xFF, and that of 300 is
    // 300 - 256 = 44.
    const EcSettings ec = ReadEcSettings(ini);
    EXPECT_EQ(ec.ecOpMenuIndex, 8u);
    EXPECT_EQ(ec.ecActionIndex, 3u);
    EXPECT_EQ(ec.ecReadCmd, 0xA0);
    EXPECT_EQ(ec.ecWriteCmd, 10);
    EXPECT_EQ(ec.ecUpdateBriCmd, 0xFF);
    EXPECT_EQ(ec.ecUpdateVolCmd, 300 & 0xFF);
    // An integer in quotes with blanks inside them, as some panels' files have it.
    WriteSettings("[EC]\nUpdateVolCmd=  \"  140  \"\n");
    EXPECT_EQ(ReadEcSettings(ini).ecUpdateVolCmd, 140);
    // The handshake and lock keys are integers kept in 32 bits.
    WriteSettings(
        "[EC]\nHandshake=1\nHandshakeTimeoutMs=0x1F4\nSharedLock=2\nSharedLockTimeoutMs=700\n");
    // 0x1F4 is 500. SharedLock is kept as the number written, so 2 stays 2 and is not reduced to
    // 1; code that uses it must not compare it with 1 to see whether it is on.
    const EcSettings opted = ReadEcSettings(ini);
    EXPECT_EQ(opted.ecHandshake, 1u);
    EXPECT_EQ(opted.ecHandshakeTimeoutMs, 500u);
    EXPECT_EQ(opted.ecSharedLock, 2u);
    EXPECT_EQ(opted.ecSharedLockTimeoutMs, 700u);
    WriteSettings("[EC]\nSharedLock=0\n");
    // A written 0 has to be told apart from a missing key, which would give 1.
    EXPECT_EQ(ReadEcSettings(ini).ecSharedLock, 0u);
}

// No EC wait may outlast 10 s: a longer timeout, and a negative one (which the integer read
// gives as a huge unsigned number, once taken as an infinite wait), is taken as 10000 ms, and
// `show settings` shows what is used.
TEST_F(SettingsReadersTest, EcTimeoutsAreKeptWithinTenSeconds) {
    // The same text is written to both timeout keys. The expected values differ only for the empty
    // text, where each key falls back to its own default.
    struct Case {
        const char* text;
        std::uint32_t handshakeKept;
        std::uint32_t sharedLockKept;
    };
    // 10000 is the last value kept as written and 10001 the first one cut. The rows round
    // 2147483648 cover the step from signed to unsigned: -2147483648 reads as 2147483648 and -1 as
    // 4294967295, both far above the limit.
    const Case cases[] = {
        {"0", 0, 0},
        {"1", 1, 1},
        {"10000", 10000, 10000},
        {"10001", 10000, 10000},
        {"70000", 10000, 10000},
        {"2147483647", 10000, 10000},
        {"2147483648", 10000, 10000},
        {"4294967295", 10000, 10000},
        {"-1", 10000, 10000},
        {"-2147483648", 10000, 10000},
        {"0xFFFFFFFF", 10000, 10000},
        {"", 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteSettings(std::string("[EC]\nHandshakeTimeoutMs=") + c.text +
                      "\nSharedLockTimeoutMs=" + c.text + "\n");
        const EcSettings ec = ReadEcSettings(ini);
        EXPECT_EQ(ec.ecHandshakeTimeoutMs, c.handshakeKept);
        EXPECT_EQ(ec.ecSharedLockTimeoutMs, c.sharedLockKept);
        std::wstring shown;
        // The suffix picks out the two timeout keys, in the order in which DescribeSettings lists
        // them. A new key ending in TimeoutMs would be added to this text and fail the comparison.
        for (const SettingLine& line : DescribeSettings(ini)) {
            if (line.key.ends_with(L"TimeoutMs"))
                shown += line.key + L"=" + line.value + L" ";
        }
        EXPECT_EQ(shown, L"HandshakeTimeoutMs=" + std::to_wstring(c.handshakeKept) +
                             L" SharedLockTimeoutMs=" + std::to_wstring(c.sharedLockKept) + L" ");
    }
}

TEST_F(SettingsReadersTest, OsdTimingRangeRules) {
    struct Case {
        const char* opacityDuration;
        std::uint32_t expectedOpacityDuration;
        const char* pressDuration;
        std::uint32_t expectedPressDuration;
    };
    // The two keys treat a value out of range differently. OpacityDuration outside 1000..100000
    // falls back to its default, so 999 gives 3500 and not 1000. PresentBtnPressDuration has only
    // an upper limit and is cut to it, so 5000 gives 1000 while 0 is kept. A -1 counts as a huge
    // unsigned number in both.
    const Case cases[] = {
        {"999", 3500, "5000", 1000}, {"1000", 1000, "1000", 1000}, {"100000", 100000, "1001", 1000},
        {"100001", 3500, "0", 0},    {"-1", 3500, "-1", 1000},     {"0", 3500, "", 200},
        {"", 3500, "0x64", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opacityDuration << " / " << c.pressDuration);
        WriteSettings(std::string("[OSDUI]\nOpacityDuration=") + c.opacityDuration +
                      "\nPresentBtnPressDuration=" + c.pressDuration + "\n");
        const OsdUiSettings ui = ReadOsdUiSettings(ini);
        EXPECT_EQ(ui.opacityDurationMs, c.expectedOpacityDuration);
        EXPECT_EQ(ui.presentBtnPressDurationMs, c.expectedPressDuration);
    }
}

TEST_F(SettingsReadersTest, OsdUiValuesAreTakenAsRead) {
    WriteSettings(
        "[OSDUI]\nDebug.ShowSessIdOnUI=2\nOSD_Opacity=150\nMsecToWaitForNextMonitroPwrChange=0x10\n"
        "XPBrightnessValue=40\nyBtn1=10.5\nyBtn2=abc\nyBtn3=\nIconSizeRatio=0.5x\nBtnSide=right\n");
    // These keys have no range check: an opacity of 150 stays 150, so whoever uses it must cope
    // with values above 100.
    const OsdUiSettings ui = ReadOsdUiSettings(ini);
    EXPECT_EQ(ui.showSessionIdOnOsd, 2u);
    EXPECT_EQ(ui.osdOpacity, 150u);
    EXPECT_EQ(ui.monitorPowerChangeWaitMs, 16u);
    const OsdLayoutSettings layout = ReadOsdLayoutSettings(ini);
    EXPECT_EQ(layout.XPBrightnessValue, 40u);
    // A decimal number is read as far as it makes sense: 0.5x gives 0.5 and abc gives 0. The empty
    // yBtn3 counts as missing and gives its default. BtnSide keeps its lower case, so a comparison
    // with LEFT or RIGHT has to allow for that.
    EXPECT_DOUBLE_EQ(layout.yBtn1, 10.5);
    EXPECT_DOUBLE_EQ(layout.yBtn2, 0.0);
    EXPECT_DOUBLE_EQ(layout.yBtn3, 120.772);
    EXPECT_DOUBLE_EQ(layout.IconSizeRatio, 0.5);
    EXPECT_EQ(layout.BtnSide, L"right");
}

TEST_F(SettingsReadersTest, GpioMasksAndValuesKeepTheirLowByte) {
    WriteSettings(
        "[GPIO]\nBtn1GpioAddr=0xFED0C000\nBtn1AndMask=0x108\nBtn1DownValue=0x1FF\n"
        "Btn2GpioAddr=1292\nBtn2AndMask=020\nBtn2DownValue=abc\n");
    // The address needs all 32 bits and must stay unsigned, as 0xFED0C000 does not fit a signed
    // int. Masks follow the octal rule, unlike the EC commands: 020 is 2 * 8 = 16, which is 0x10.
    // 0x1FF is cut to 0xFF.
    const GpioSettings gpio = ReadGpioSettings(ini);
    EXPECT_EQ(gpio.btn1GpioAddr, 0xFED0C000u);
    EXPECT_EQ(gpio.btn1AndMask, 0x08);
    EXPECT_EQ(gpio.btn1DownValue, 0xFF);
    EXPECT_EQ(gpio.btn2GpioAddr, 1292u);
    EXPECT_EQ(gpio.btn2AndMask, 0x10);
    EXPECT_EQ(gpio.btn2DownValue, 0);
}

// Joins the list into one text, so that a single comparison covers names, values and order.
std::wstring Render(const std::vector<SettingLine>& lines) {
    std::wstring text;
    for (const SettingLine& line : lines) {
        text += L"[" + line.section + L"] " + line.key + L" = " + line.value + L"\n";
    }
    return text;
}

TEST_F(SettingsReadersTest, DescribeSettingsListsEveryKeyInTableOrder) {
    WriteSettings(
        "[OSDUI]\nOpacityDuration=50\nyBtn2=1.0000000001\nyBtn3=2.5\nBtnSide=Right Edge\n"
        "[GPIO]\nBtn2AndMask=0x120\n[EC]\nECPortBase=062\n");
    // Keys that the file leaves out are listed with their defaults. The others appear as kept, not
    // as written: 50 is out of range and gives 3500, 0x120 is 288 and keeps 288 - 256 = 32, and
    // 1.0000000001 is rounded to 1 for display. A key added to the table or moved in it must be
    // changed here as well.
    EXPECT_EQ(Render(DescribeSettings(ini)),
              L"[OSDUI] Debug.ShowSessIdOnUI = 0\n"
              L"[OSDUI] OpacityDuration = 3500\n"
              L"[OSDUI] OSD_Opacity = 75\n"
              L"[OSDUI] PresentBtnPressDuration = 200\n"
              L"[OSDUI] MsecToWaitForNextMonitroPwrChange = 300\n"
              L"[OSDUI] XPBrightnessValue = 100\n"
              L"[OSDUI] yBtn1 = 93.072\n"
              L"[OSDUI] yBtn2 = 1\n"
              L"[OSDUI] yBtn3 = 2.5\n"
              L"[OSDUI] IconSizeRatio = 0.64\n"
              L"[OSDUI] BtnSide = Right Edge\n"
              L"[GPIO] Btn1GpioAddr = 1292\n"
              L"[GPIO] Btn1AndMask = 8\n"
              L"[GPIO] Btn1DownValue = 0\n"
              L"[GPIO] Btn2GpioAddr = 1292\n"
              L"[GPIO] Btn2AndMask = 32\n"
              L"[GPIO] Btn2DownValue = 0\n"
              L"[EC] ECPortBase = 50\n"
              L"[EC] ECOpMenuIndex = 6\n"
              L"[EC] ECActionIndex = 2\n"
              L"[EC] ReadCmd = 128\n"
              L"[EC] WriteCmd = 129\n"
              L"[EC] UpdateBriCmd = 141\n"
              L"[EC] UpdateVolCmd = 140\n"
              L"[EC] Handshake = 0\n"
              L"[EC] HandshakeTimeoutMs = 100\n"
              L"[EC] SharedLock = 1\n"
              L"[EC] SharedLockTimeoutMs = 200\n");
}

}  // namespace
}  // namespace kelvra
