/*
 * Pins down how SimProfile reads INI files through calls modelled on the Windows private profile
 * functions: single strings, integers and whole sections. A test writes a file into the virtual
 * file system, reads it back through `profile`, and compares the text, the returned count and the
 * closing NULs. The profile works on the fixture's file system and fault injector, so a rewritten
 * file or an armed fault shows in the next read.
 */
#include "os/sim/boundary/sim_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::sim {
namespace {

constexpr wchar_t kPath[] = L"C:\\Tools\\Settings.ini";

class SimProfileTest : public ::testing::Test {
  protected:
    // Fills the buffer with '#' first, so that the closing NUL has to come from the call. The
    // count leaves that NUL out and must therefore stay below the buffer size. A buffer of size 0
    // has no room even for the NUL, so it returns before those checks, with `copied` already set.
    std::wstring ReadString(std::wstring_view section, std::wstring_view key,
                            const wchar_t* defaultText, std::size_t bufferChars,
                            std::uint32_t* copied = nullptr) {
        std::vector<wchar_t> buffer(bufferChars, L'#');
        const std::uint32_t count =
            profile.GetPrivateProfileString(section, key, defaultText, buffer, kPath);
        if (copied)
            *copied = count;
        if (bufferChars == 0)
            return L"";
        EXPECT_LT(count, bufferChars);
        EXPECT_EQ(buffer[count], L'\0');
        return std::wstring(buffer.data(), count);
    }

    // Both members must stay above `profile`, which is built from them: members are initialised in
    // the order of their declaration.
    VirtualFileSystem files;
    FaultInjector faults;
    SimProfile profile{files, faults};
};

// The section name occurs twice in different spellings, and Key1 twice within the first of them,
// to show which one wins. Quotes come paired, unpaired, mixed and nested.
constexpr char kValuesFile[] =
    "; settings of the panel\n"
    "ignored=before any section\n"
    "[Other]\n"
    "Key1=other section\n"
    "  [ values ]  \n"
    "  Key1 = value one  \t\n"
    "key1=second line of the same key\n"
    "DoubleQuoted=  \"  padded  \"  \n"
    "SingleQuoted='single'\n"
    "OnlyOpening=\"open\n"
    "Mixed=\"mixed'\n"
    "InnerQuotes=\"a\"b\"\n"
    "Semicolon=12abc ; x\n"
    "  ;Comment=hidden\n"
    "NoEquals\n"
    "Empty=\n"
    "Spaces=  \t \n"
    "[VALUES]\n"
    "Later=from a later section of the same name\n";

TEST_F(SimProfileTest, StringReadFollowsTheParsingRules) {
    files.WriteTextFile(kPath, kValuesFile);
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* defaultText;
        std::wstring expected;
    };
    // Names match without regard to case or outer blanks, and the first section and first key of a
    // name win, so Later is not found. One matching pair of quotes is removed and the blanks
    // inside it stay. A key without text reads as empty, not as the default. The default loses its
    // trailing blanks, and a null default reads as empty.
    const Case cases[] = {
        {L"Values", L"KEY1", L"dflt", L"value one"},
        {L"  values ", L" key1\t", L"dflt", L"value one"},
        {L"Other", L"Key1", L"dflt", L"other section"},
        {L"Values", L"DoubleQuoted", L"dflt", L"  padded  "},
        {L"Values", L"SingleQuoted", L"dflt", L"single"},
        {L"Values", L"OnlyOpening", L"dflt", L"\"open"},
        {L"Values", L"Mixed", L"dflt", L"\"mixed'"},
        {L"Values", L"InnerQuotes", L"dflt", L"a\"b"},
        {L"Values", L"Semicolon", L"dflt", L"12abc ; x"},
        {L"Values", L"NoEquals", L"dflt", L""},
        {L"Values", L"Empty", L"dflt", L""},
        {L"Values", L"Spaces", L"dflt", L""},
        {L"Values", L"Comment", L"dflt", L"dflt"},
        {L"Values", L"Later", L"dflt", L"dflt"},
        {L"Values", L"ignored", L"dflt", L"dflt"},
        {L"Values", L"Missing", L"dflt  \t", L"dflt"},
        {L"Values", L"Missing", nullptr, L""},
        {L"NoSuchSection", L"Key1", L"dflt", L"dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        std::uint32_t copied = 0;
        EXPECT_EQ(ReadString(c.section, c.key, c.defaultText, 64, &copied), c.expected);
        EXPECT_EQ(copied, c.expected.size());
    }
}

TEST_F(SimProfileTest, StringReadCopiesAtMostBufferSizeMinusOne) {
    files.WriteTextFile(kPath, "[S]\nk=abcdef\n");
    struct Case {
        std::size_t bufferChars;
        std::wstring expected;
    };
    // The value has six characters: sizes 8 and 7 hold it with its NUL, size 4 keeps three, and
    // size 1 has room for the NUL alone.
    for (const Case& c : {Case{8, L"abcdef"}, Case{7, L"abcdef"}, Case{4, L"abc"}, Case{1, L""}}) {
        std::uint32_t copied = 99;
        EXPECT_EQ(ReadString(L"S", L"k", nullptr, c.bufferChars, &copied), c.expected);
        EXPECT_EQ(copied, c.expected.size());
    }
    std::uint32_t copied = 99;
    ReadString(L"S", L"k", nullptr, 0, &copied);
    EXPECT_EQ(copied, 0u);
    // The default obeys the same limit as a value from the file.
    EXPECT_EQ(ReadString(L"S", L"missing", L"default", 4), L"def");
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Puts the byte order mark first, then each unit with its low byte first. A character above U+FFFF
// is already two units here: U+1F600 is D83D DE00 and becomes 3D D8 00 DE.
std::vector<std::uint8_t> Utf16LeWithBom(std::u16string_view text) {
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

TEST_F(SimProfileTest, LineEndsAndEncodingsReadTheSame) {
    // The three special characters take two, three and four bytes in UTF-8.
    const std::wstring expected = L"caf\u00e9 \u20ac \U0001F600";
    // The case with the UTF-8 mark also ends without a line break, so `n` has to be read from an
    // unterminated last line.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> encodings = {
        {"UTF-8, LF", Bytes("[S]\nk=caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\nn=5\n")},
        {"UTF-8, CRLF", Bytes("[S]\r\nk=caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\nn=5\r\n")},
        {"UTF-8 BOM",
         Bytes("\xEF\xBB\xBF[S]\r\nk=caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\nn=5")},
        {"UTF-16 LE BOM", Utf16LeWithBom(u"[S]\r\nk=caf\u00e9 \u20ac \U0001F600\r\nn=5\r\n")},
    };
    for (const auto& [name, bytes] : encodings) {
        SCOPED_TRACE(name);
        files.WriteFile(kPath, bytes);
        EXPECT_EQ(ReadString(L"s", L"K", nullptr, 64), expected);
        EXPECT_EQ(profile.GetPrivateProfileInt(L"S", L"n", -1, kPath), 5u);
    }
}

TEST_F(SimProfileTest, IntegerReadTakesBlanksSignDecimalOrLowerCaseHexAndWraps) {
    struct Case {
        const char* value;
        std::uint32_t expected;
    };
    // Reading stops at the first character that does not fit, so "12abc ; x" gives 12. Just a
    // lower-case x marks hexadecimal, and a leading zero does not mean octal. Results wrap at 32
    // bits: 4294967297 is 2^32 + 1 and gives 1, and -5 gives 2^32 - 5. An empty or blank value
    // takes the default, but blanks inside quotes give 0.
    const Case cases[] = {
        {"0x62", 98},
        {"98", 98},
        {"062", 62},
        {"12abc ; x", 12},
        {"abc", 0},
        {"-5", 4294967291u},
        {"+7", 7},
        {"0X62", 0},
        {"0x", 0},
        {"0xfF", 255},
        {"4294967297", 1},
        {"'42'", 42},
        // The quotes go first, then the blanks they held.
        {"\"  140  \"", 140},
        {"'\t-0x10'", 0xFFFFFFF0u},
        {"\"  \"", 0},
        {"  -0x10  ", 0xFFFFFFF0u},
        {"", 1234},
        {"   ", 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        files.WriteTextFile(kPath, std::string("[S]\nn=") + c.value + "\n");
        EXPECT_EQ(profile.GetPrivateProfileInt(L"S", L"N", 1234, kPath), c.expected);
    }
    // A negative default is returned as its unsigned 32-bit pattern: -3 becomes 0xFFFFFFFD.
    EXPECT_EQ(profile.GetPrivateProfileInt(L"S", L"missing", -3, kPath), 0xFFFFFFFDu);
    files.Remove(kPath);
    EXPECT_EQ(profile.GetPrivateProfileInt(L"S", L"N", 77, kPath), 77u);
}

TEST_F(SimProfileTest, SectionReadListsEntriesOfTheFirstSection) {
    files.WriteTextFile(
        kPath,
        "[S]\r\n a = 1 \r\n;comment\r\nb\r\n c = 'q' \r\n[Empty]\r\n;only a comment\r\n"
        "[s]\r\nlater=1\r\n");
    // The length is given because the text holds NULs: 4 + 2 + 6 = 12 characters. Unlike a string
    // read, a section read keeps the quotes around a value.
    const std::wstring expected(L"a=1\0b\0c='q'\0", 12);
    std::vector<wchar_t> buffer(64, L'#');
    ASSERT_EQ(profile.GetPrivateProfileSection(L" s ", buffer, kPath), expected.size());
    // The count leaves out the second NUL that closes the list, so one character more is compared.
    EXPECT_EQ(std::wstring(buffer.data(), expected.size() + 1), expected + L'\0');

    EXPECT_EQ(profile.GetPrivateProfileSection(L"Empty", buffer, kPath), 0u);
    EXPECT_EQ(profile.GetPrivateProfileSection(L"Missing", buffer, kPath), 0u);
    EXPECT_EQ(buffer[0], L'\0');

    // Too small: cut, closed by two NULs, the count is the size minus two.
    std::vector<wchar_t> small(7, L'#');
    ASSERT_EQ(profile.GetPrivateProfileSection(L"S", small, kPath), 5u);
    EXPECT_EQ(std::wstring(small.data(), small.size()), std::wstring(L"a=1\0b\0\0", 7));
    // One character cannot hold two NULs, so a single one is written and the count is 0.
    std::vector<wchar_t> tiny(1, L'#');
    EXPECT_EQ(profile.GetPrivateProfileSection(L"S", tiny, kPath), 0u);
    EXPECT_EQ(tiny[0], L'\0');
}

TEST_F(SimProfileTest, InjectedFailureReadsAsAMissingFile) {
    files.WriteTextFile(kPath, "[S]\nk=value\nn=5\n");
    // Each function has its own armed fault, used up by its next call.
    faults.FailNext("GetPrivateProfileStringW", os::error::kFileNotFound);
    faults.FailNext("GetPrivateProfileIntW", os::error::kFileNotFound);
    faults.FailNext("GetPrivateProfileSectionW", os::error::kFileNotFound);
    std::vector<wchar_t> buffer(64);
    EXPECT_EQ(ReadString(L"S", L"k", L"dflt", 64), L"dflt");
    EXPECT_EQ(profile.GetPrivateProfileInt(L"S", L"n", 9, kPath), 9u);
    EXPECT_EQ(profile.GetPrivateProfileSection(L"S", buffer, kPath), 0u);
    // Only the failed call is affected.
    EXPECT_EQ(ReadString(L"S", L"k", L"dflt", 64), L"value");
    EXPECT_EQ(profile.GetPrivateProfileInt(L"S", L"n", 9, kPath), 5u);
}

TEST_F(SimProfileTest, PathWithoutDirectoryIsLookedUpInTheWindowsDirectory) {
    files.WriteTextFile(L"C:\\Windows\\plain.ini", "[S]\nk=windows\n");
    std::vector<wchar_t> buffer(64);
    // The count is the seven letters of "windows", without the NUL.
    ASSERT_EQ(profile.GetPrivateProfileString(L"S", L"k", nullptr, buffer, L"plain.ini"), 7u);
    EXPECT_EQ(std::wstring(buffer.data()), L"windows");
}

}  // namespace
}  // namespace kelvra::sim
