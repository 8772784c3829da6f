// The check of a settings file's text: each trap an integrator meets gets its warning, a file
// without one gets none, and the values listed are the ones Kelvra's readers keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings_check.h"
#include "settings_file_fixture.h"

namespace kelvra::test {
namespace {

// Both helpers write their text into the virtual Settings.ini and then run CheckSettings through
// the fixture's ini. They can be called many times in one test, as long as each write replaces the
// text before it.
class SettingsCheckTest : public SettingsFileTest {
  protected:
    std::vector<std::wstring> WarningsOf(const std::string& text) {
        WriteSettings(text);
        return CheckSettings(ini).warnings;
    }
    // Section and key are compared exactly, case included, so a test must spell both as
    // CheckSettings lists them. A setting missing from the list gives a marker text that none of
    // the expected values equals, so it fails the comparison.
    std::wstring ValueOf(const std::string& text, std::wstring_view section,
                         std::wstring_view key) {
        WriteSettings(text);
        for (const SettingLine& line : CheckSettings(ini).lines) {
            if (line.section == section && line.key == key)
                return line.value;
        }
        return L"(not listed)";
    }
};

// Each file holds one trap, and the whole warning is compared, so a change of wording must be made
// here too. The numbers follow the readers' rules: 060 is 6 * 8 = 48, 0x110 is 272 and keeps 272 -
// 256 = 16, and -1 is seen as 4294967295 before it is held to 10000.
TEST_F(SettingsCheckTest, EachTrapIsNamed) {
    const struct {
        std::string file;
        std::wstring warning;
    } cases[] = {
        {"[EC]\r\nECPortBase=060\r\n",
         L"[EC] ECPortBase=060: a leading 0 makes the number octal: it is read as 48 (0x30); "
         L"write decimal without the 0, or hexadecimal after 0x"},
        {"[GPIO]\r\nBtn1GpioAddr=0777\r\n",
         L"[GPIO] Btn1GpioAddr=0777: a leading 0 makes the number octal: it is read as 511 "
         L"(0x1FF); write decimal without the 0, or hexadecimal after 0x"},
        {"[EC]\r\nReadCmd=0x80 ; read\r\n",
         L"[EC] ReadCmd=0x80 ; read: only '0x80' is the value; ' ; read' after it is not read (a "
         L"comment needs a line of its own)"},
        {"[OSDUI]\r\nyBtn1=93.5mm\r\n",
         L"[OSDUI] yBtn1=93.5mm: only '93.5' is the value; 'mm' after it is not read (a comment "
         L"needs a line of its own)"},
        {"[OSDUI]\r\nBtnSide=Right ; the right edge\r\n",
         L"[OSDUI] BtnSide=Right ; the right edge: the whole text after '=' is the value, and it "
         L"is neither LEFT nor RIGHT: the OSD goes on the left edge"},
        {"[OSDUI]\r\nOpacityDuration=500\r\n",
         L"[OSDUI] OpacityDuration=500: 500 is outside 1000..100000: Kelvra takes 3500"},
        {"[EC]\r\nSharedLockTimeoutMs=-1\r\n",
         L"[EC] SharedLockTimeoutMs=-1: 4294967295 is outside 0..10000: Kelvra takes 10000"},
        {"[GPIO]\r\nBtn2AndMask=0x110\r\n",
         L"[GPIO] Btn2AndMask=0x110: 272 does not fit in a byte: only the low 8 bits count, 16"},
        {"[EC]\r\nReadCmd=read\r\n", L"[EC] ReadCmd=read: 'read' is no number: it is read as 0"},
        {"[OSDUI]\r\nOSD_Opacty=80\r\n",
         L"[OSDUI] OSD_Opacty=80: OSD_Opacty is no key of [OSDUI] (did you mean OSD_Opacity?): it "
         L"has no effect"},
        {"[EC]\r\nFrobnicate=1\r\n",
         L"[EC] Frobnicate=1: Frobnicate is no key of [EC]: it has no effect"},
        {"[GPIO]\r\nBtn3GpioAddr=0x50C\r\n",
         L"[GPIO] Btn3GpioAddr=0x50C: Kelvra does not read Btn3GpioAddr: its value has no effect"},
        {"[OSDUl]\r\nBtnSide=RIGHT\r\n",
         L"[OSDUl] is no section Kelvra reads (did you mean [OSDUI]?): its keys have no effect"},
        {"[Panel]\r\nA=1\r\n", L"[Panel] is no section Kelvra reads: its keys have no effect"},
        {"[EC]\r\nReadCmd=1\r\n[EC]\r\nWriteCmd=2\r\n",
         L"[EC] is given twice: only the first is read"},
        {"[EC]\r\nReadCmd=1\r\nreadcmd=2\r\n",
         L"[EC] readcmd=2: readcmd is given twice in the section: the first is read"},
        {"[EC]\r\nReadCmd\r\n", L"[EC] 'ReadCmd' is no KEY=VALUE line: it is not read"},
        {"[Resolution_1920x1080]\r\nHorzPixelPerMm=4\r\n",
         L"[Resolution_1920x1080] HorzPixelPerMm=4: HorzPixelPerMm is no key of a resolution "
         L"section (did you mean HorzPixelsPerMm?): it has no effect"},
        {"[Resolution_1920x1080]\r\nVertPixelsPerMm=4,5\r\n",
         L"[Resolution_1920x1080] VertPixelsPerMm=4,5: only '4' is the value; ',5' after it is "
         L"not read (a comment needs a line of its own)"},
    };
    for (const auto& c : cases) {
        const std::vector<std::wstring> warnings = WarningsOf(c.file);
        // The count is asserted before element 0 is read, since an empty list has none. It also
        // catches a trap that sets off a second warning. A failure ends the test, so the cases
        // after it are not run.
        ASSERT_EQ(warnings.size(), 1u) << c.file;
        EXPECT_EQ(warnings[0], c.warning) << c.file;
    }
}

// What is written as the file documents it gives no warning, the shipped file included.
TEST_F(SettingsCheckTest, AFileWrittenAsDocumentedGivesNoWarning) {
    // These forms are close to a trap yet allowed: a comment on its own line, the side in lower
    // case, a single 0, decimal next to hexadecimal numbers, and a fraction that starts with its
    // point.
    EXPECT_TRUE(
        WarningsOf("; a panel\r\n[OSDUI]\r\nBtnSide=right\r\nyBtn1=93.072\r\n"
                   "OpacityDuration=3500\r\n[GPIO]\r\nBtn1AndMask=0x08\r\nBtn1DownValue=0\r\n"
                   "[EC]\r\nECPortBase=0x60\r\nECOpMenuIndex=6\r\nReadCmd=128\r\n"
                   "HandshakeTimeoutMs=100\r\n[Resolution_1920x1080]\r\n"
                   "HorzPixelsPerMm=4.5\r\nIconSizeRatio=.64\r\n")
            .empty());
    std::ifstream shipped(std::string(KELVRA_RESOURCE_DIR) + "/Settings.ini", std::ios::binary);
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(shipped)),
                           std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty text, which holds nothing to warn about, so
    // without this line the check below could pass with no file at all.
    ASSERT_FALSE(text.empty());
    const std::vector<std::wstring> warnings = WarningsOf(text);
    EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? std::wstring() : warnings[0]);
}

// The listed values are the readers': the octal port, the clamped timeout, the byte's low bits,
// and the resolution section's numbers.
TEST_F(SettingsCheckTest, TheValuesListedAreTheOnesKelvraKeeps) {
    EXPECT_EQ(ValueOf("[EC]\r\nECPortBase=060\r\n", L"EC", L"ECPortBase"), L"48");
    // 70000 is above 0..10000 and is held at the upper end; it does not fall back to the default
    // of 100.
    EXPECT_EQ(ValueOf("[EC]\r\nHandshakeTimeoutMs=70000\r\n", L"EC", L"HandshakeTimeoutMs"),
              L"10000");
    // 0x108 is 264, and its low byte is 264 - 256 = 8.
    EXPECT_EQ(ValueOf("[GPIO]\r\nBtn1AndMask=0x108\r\n", L"GPIO", L"Btn1AndMask"), L"8");
    // BtnSide is text, so the semicolon and the word after it stay part of the value.
    EXPECT_EQ(ValueOf("[OSDUI]\r\nBtnSide=Right ; edge\r\n", L"OSDUI", L"BtnSide"),
              L"Right ; edge");
    EXPECT_EQ(ValueOf("[Resolution_800x1280]\r\nHorzPixelsPerMm=5.25\r\n", L"Resolution_800x1280",
                      L"HorzPixelsPerMm"),
              L"5.25");
}

}  // namespace
}  // namespace kelvra::test
