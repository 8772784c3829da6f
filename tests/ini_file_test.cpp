/*
 * Checks how settings are found and converted, using a virtual machine that supplies the files and
 * processes. A test writes ini text to the virtual disk, reads it through an IniFile bound to a
 * simulated process and compares the result. The fixture keeps one IniFile for the whole test
 * while the file under it is rewritten, so its checks rely on reads going back to the file.
 */
#include "app/ini_file.h"
#include "base/module_directory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/text_to_number.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra {
namespace {

constexpr wchar_t kSettingsPath[] = L"C:\\Tools\\Settings.ini";

// The backslash itself is kept, so a file name can be appended directly. A path without one comes
// back unchanged, not empty.
TEST(ModuleDirectory, CutsAfterTheLastBackslash) {
    EXPECT_EQ(ModuleDirectoryOf(L"C:\\Tools\\Kelvra.exe"), L"C:\\Tools\\");
    EXPECT_EQ(ModuleDirectoryOf(L"C:\\Program Files\\Kelvra\\bin\\K.exe"),
              L"C:\\Program Files\\Kelvra\\bin\\");
    EXPECT_EQ(ModuleDirectoryOf(L"Kelvra.exe"), L"Kelvra.exe");
}

TEST(IniFileLocation, ExecutableStartedFromToolsReadsToolsSettings) {
    sim::VirtualMachine machine;
    // The three files hold different numbers, so the result tells which one was read: 0x62 is 98,
    // the others would give 1 or 2, and the default is 96.
    machine.files().WriteTextFile(kSettingsPath, "[EC]\nECPortBase=0x62\n");
    machine.files().WriteTextFile(L"C:\\Windows\\System32\\Settings.ini", "[EC]\nECPortBase=1\n");
    machine.files().WriteTextFile(L"C:\\Settings.ini", "[EC]\nECPortBase=2\n");
    std::wstring path, dir, name;
    std::uint32_t portBase = 0;
    machine.StartProcess({L"C:\\Tools\\Kelvra.exe", L"", 1, false}, [&](os::Os& os) {
        const IniFile ini(os.process, os.profile);
        path = ini.iniPath;
        dir = ini.iniDirectory;
        name = ini.iniFileName;
        portBase = ini.ReadUInt(L"EC", L"ECPortBase", 0x60);
        return 0u;
    });
    machine.RunUntilIdle();
    EXPECT_EQ(path, kSettingsPath);
    EXPECT_EQ(dir, L"C:\\Tools\\");
    EXPECT_EQ(name, L"Settings.ini");
    EXPECT_EQ(portBase, 98u);
}

class IniFileTest : public ::testing::Test {
  protected:
    IniFileTest() { machine.files().WriteTextFile(kSettingsPath, ""); }
    void WriteValue(const std::string& value) {
        machine.files().WriteTextFile(kSettingsPath, "[S]\nk=" + value + "\n");
    }

    sim::VirtualMachine machine;
    // Members are built in declaration order, and ini needs the process, which needs the machine.
    // The constructor body runs after them, so ini exists before its settings file does.
    sim::SimProcess& process =
        machine.StartProcess({L"C:\\Tools\\Kelvra.exe", L"", 1, false}, [](os::Os&) { return 0u; });
    IniFile ini{process, process.os().profile};
};

TEST_F(IniFileTest, ReadStringGivesValueDefaultOrEmpty) {
    WriteValue("  text value  ");
    EXPECT_EQ(ini.ReadString(L"S", L"k"), L"text value");
    EXPECT_EQ(ini.ReadString(L"S", L"k", L"dflt"), L"text value");
    EXPECT_EQ(ini.ReadString(L"S", L"missing", L"dflt"), L"dflt");
    EXPECT_EQ(ini.ReadString(L"S", L"missing"), L"");
    WriteValue("");
    EXPECT_EQ(ini.ReadString(L"S", L"k", L"dflt"), L"");
}

TEST_F(IniFileTest, ReadStringCutsLongValuesTo4095Characters) {
    WriteValue(std::string(5000, 'x'));
    EXPECT_EQ(ini.ReadString(L"S", L"k"), std::wstring(4095, L'x'));
    WriteValue(std::string(4095, 'y'));
    EXPECT_EQ(ini.ReadString(L"S", L"k"), std::wstring(4095, L'y'));
}

// A leading 0x means hexadecimal and a leading 0 octal: 062 is 6 * 8 + 2 = 50, and 08 stops at the
// 8 and gives 0. Values past 32 bits stick at 0xFFFFFFFF, while -0x10 wraps to 2^32 - 16. An empty
// value gives the default, but text without digits gives 0.
TEST_F(IniFileTest, ReadUIntConvertsLikeWcstoulBaseZeroWith32Bits) {
    struct Case {
        const char* value;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"0x62", 98},
        {"98", 98},
        {"062", 50},
        {"0X1f", 31},
        {"", 0x60},
        {"abc", 0},
        {"12abc", 12},
        {"08", 0},
        {"0x", 0},
        {"0xg", 0},
        {"-1", 0xFFFFFFFFu},
        {"+10", 10},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu},
        {"-4294967296", 0xFFFFFFFFu},
        {"0x100000000", 0xFFFFFFFFu},
        {"-0x10", 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WriteValue(c.value);
        EXPECT_EQ(ini.ReadUInt(L"S", L"k", 0x60), c.expected);
    }
    EXPECT_EQ(ini.ReadUInt(L"S", L"missing", 0x60), 0x60u);
}

TEST(TextToUInt32, SkipsLeadingWhiteSpaceButNotSpaceAfterTheSign) {
    EXPECT_EQ(TextToUInt32(L" \t\n 42"), 42u);
    EXPECT_EQ(TextToUInt32(L"- 42"), 0u);
    EXPECT_EQ(TextToUInt32(L""), 0u);
}

// The longest valid prefix counts, so an exponent without digits is dropped (1e is 1.0) and a
// decimal comma ends the number. Quotes around the value are removed first. Unlike C99 strtod, inf
// and hexadecimal text give 0.
TEST_F(IniFileTest, ReadDoubleConvertsLikeWtof) {
    struct Case {
        const char* value;
        double expected;
    };
    const Case cases[] = {
        {"93.072", 93.072}, {"", 7.5},     {"abc", 0.0},     {"-2.5e2mm", -250.0}, {"3.", 3.0},
        {".5", 0.5},        {"1e", 1.0},   {"1e+", 1.0},     {".", 0.0},           {"+.e1", 0.0},
        {"1,5", 1.0},       {"2E-1", 0.2}, {"'0.25'", 0.25}, {"inf", 0.0},         {"0x10", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WriteValue(c.value);
        EXPECT_DOUBLE_EQ(ini.ReadDouble(L"S", L"k", 7.5), c.expected);
    }
    WriteValue("1e400");
    EXPECT_EQ(ini.ReadDouble(L"S", L"k", 7.5), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ini.ReadDouble(L"S", L"missing", 7.5), 7.5);
}

// Here a leading zero does not mean octal: 062 is 62, where ReadUInt gives 50. A negative default
// comes back as its unsigned 32-bit pattern.
TEST_F(IniFileTest, ReadIntUsesThePlatformIntegerRead) {
    WriteValue("062");
    EXPECT_EQ(ini.ReadInt(L"S", L"k", 5), 62u);
    EXPECT_EQ(ini.ReadInt(L"S", L"missing", -2), 0xFFFFFFFEu);
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
    WriteValue("first");
    EXPECT_EQ(ini.ReadString(L"S", L"k"), L"first");
    WriteValue("0x10");
    EXPECT_EQ(ini.ReadString(L"S", L"k"), L"0x10");
    EXPECT_EQ(ini.ReadUInt(L"S", L"k", 0), 16u);
    machine.files().Remove(kSettingsPath);
    EXPECT_EQ(ini.ReadUInt(L"S", L"k", 3), 3u);
}

}  // namespace
}  // namespace kelvra
