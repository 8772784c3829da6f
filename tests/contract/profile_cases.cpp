// Reads of INI profiles: what GetPrivateProfileStringW, GetPrivateProfileIntW and
// GetPrivateProfileSectionW make of a settings file.
#include <span>
#include <string>
#include <vector>

#include "contract/contract_cases.h"

namespace kelvra::contract {
namespace {

// The buffer Settings.ini values are read into.
constexpr std::size_t kValueBufferChars = 4096;

// "[section] key" as a finding names the entry read.
std::string EntryName(std::wstring_view section, std::wstring_view key) {
    // Describe() puts its own quotes around both parts and escapes odd characters, so section
    // Panel and key Volume give ["Panel"] "Volume", and a blank or control character in a name
    // stays visible in the finding.
    std::string name = "[";
    name += Describe(section);
    name += "] ";
    name += Describe(key);
    return name;
}

// A string read through a buffer of `bufferChars` characters, prefilled so that a missing
// terminator shows.
std::wstring ReadString(CaseContext& context, std::wstring_view file, std::wstring_view section,
                        std::wstring_view key, const wchar_t* defaultText,
                        std::size_t bufferChars = kValueBufferChars) {
    // With # in all positions, a zero found after the copied text must have been written by the
    // call; a zero-filled buffer would hide a missing terminator.
    std::vector<wchar_t> buffer(bufferChars, L'#');
    const std::uint32_t count = context.os.profile.GetPrivateProfileString(
        section, key, defaultText, buffer, context.PathOf(file));
    // The range test comes first, so buffer[count] is not read past the end. A cut value passes:
    // 4095 characters in a 4096-character buffer leave index 4095 for the terminator.
    if (count >= bufferChars || buffer[count] != L'\0') {
        context.Check(false, EntryName(section, key) + ": the copied count " +
                                 std::to_string(count) + " does not end at a terminator");
        // The count may exceed the buffer here, so it is clamped before the copy. The caller still
        // gets a text to compare, and may record a second finding for the same entry.
        return std::wstring(buffer.data(), std::min<std::size_t>(count, bufferChars));
    }
    // The length comes from the returned count and not from the first zero, so a count that is too
    // large or too small shows up as a different text.
    return std::wstring(buffer.data(), count);
}

// One row of a table of string reads. The default is chosen to differ from the text in the file,
// so that a fallback to it cannot pass for a successful read.
struct StringRead {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* defaultText;
    const wchar_t* expected;
};

// Reads the rows one by one through the full-size buffer of ReadString(). A mismatch is recorded
// as a finding and the loop goes on, so one run reports all rows that differ.
void CheckStringReads(CaseContext& context, std::wstring_view file,
                      std::span<const StringRead> reads) {
    for (const StringRead& read : reads) {
        context.CheckEqual(ReadString(context, file, read.section, read.key, read.defaultText),
                           read.expected, "string " + EntryName(read.section, read.key));
    }
}

struct IntRead {
    const wchar_t* section;
    const wchar_t* key;
    // Signed, while the expected result is unsigned: a negative default comes back as its 32-bit
    // pattern, so -3 is expected as 0xFFFFFFFD.
    std::int32_t defaultValue;
    std::uint32_t expected;
};

void CheckIntReads(CaseContext& context, std::wstring_view file, std::span<const IntRead> reads) {
    for (const IntRead& read : reads) {
        // The comparison is made in 64 bits. The expected value is unsigned and widens with zeros,
        // so 0xFFFFFFFB stays 4294967291 and does not turn into -5.
        context.CheckEqual(context.os.profile.GetPrivateProfileInt(
                               read.section, read.key, read.defaultValue, context.PathOf(file)),
                           read.expected, "integer " + EntryName(read.section, read.key));
    }
}

// Builds the file's bytes by hand, so the result does not depend on the byte order of the machine
// that runs the test.
std::string Utf16LittleEndianWithMark(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        // Low byte first: U+03A9 becomes A9 03 and the letter R becomes 52 00. Appending byte by
        // byte keeps the zero bytes, which a C string would end at.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

void SectionAndKeyNamesIgnoreLetterCase(CaseContext& context) {
    // WriteFile() replaces the file of that name, so the case depends on nothing that an earlier
    // one left behind. A failed write is recorded as a finding of its own.
    context.WriteFile(L"Settings.ini", "[Panel]\r\nBrightness=40\r\n");
    const StringRead strings[] = {
        {L"Panel", L"Brightness", L"none", L"40"},
        {L"PANEL", L"brightness", L"none", L"40"},
        {L"panel", L"BRIGHTNESS", L"none", L"40"},
    };
    CheckStringReads(context, L"Settings.ini", strings);
    // The default 1 differs from the stored 40, so a lookup that minds letter case would show here
    // too.
    const IntRead integers[] = {{L"pAnEl", L"bRiGhTnEsS", 1, 40}};
    CheckIntReads(context, L"Settings.ini", integers);
}

void BlanksAroundNamesAndValuesAreDropped(CaseContext& context) {
    // The lines put blanks before the key, on both sides of the equals sign and at the end of the
    // line, and use tabs as well as spaces.
    context.WriteFile(L"Settings.ini",
                      "[Panel]\r\n"
                      "  Volume  =  12 steps  \t\r\n"
                      "Tabbed\t=\tleft\r\n"
                      "Empty=\r\n"
                      "Blank=   \r\n");
    // A key that is present with an empty value reads as empty, not as the default.
    const StringRead strings[] = {
        {L"Panel", L"Volume", L"none", L"12 steps"},
        {L"Panel", L"Tabbed", L"none", L"left"},
        {L"Panel", L"Empty", L"none", L""},
        {L"Panel", L"Blank", L"none", L""},
    };
    CheckStringReads(context, L"Settings.ini", strings);
}

void MatchingQuotesAreRemoved(CaseContext& context) {
    // In Double the blanks outside the quotes have to go first, since otherwise the quotes would
    // not be the first and last characters. Inner has three quotes: the outer two go and a"b
    // remains.
    context.WriteFile(L"Settings.ini",
                      "[Text]\r\n"
                      "Double=  \"  padded  \"  \r\n"
                      "Single='single'\r\n"
                      "Opening=\"open\r\n"
                      "Mixed=\"mixed'\r\n"
                      "Inner=\"a\"b\"\r\n");
    // One pair of the same quote character around the whole value is removed, and only that;
    // the blanks inside the quotes are kept.
    const StringRead strings[] = {
        {L"Text", L"Double", L"none", L"  padded  "}, {L"Text", L"Single", L"none", L"single"},
        {L"Text", L"Opening", L"none", L"\"open"},    {L"Text", L"Mixed", L"none", L"\"mixed'"},
        {L"Text", L"Inner", L"none", L"a\"b"},
    };
    CheckStringReads(context, L"Settings.ini", strings);
}

void CommentLinesAreSkipped(CaseContext& context) {
    // UpdateVolCmd stands in a comment line and again in a real one, with different values, so
    // 0x20 shows which was read. WriteCmd stands in a comment line alone and must count as
    // missing.
    context.WriteFile(L"Settings.ini",
                      "; the panel's own settings\r\n"
                      "[EC]\r\n"
                      ";UpdateVolCmd=0x10\r\n"
                      "UpdateVolCmd=0x20\r\n"
                      ";WriteCmd=0x99\r\n"
                      "ReadCmd=0x80 ; the firmware's read command\r\n");
    // A semicolon starts a comment only at the start of a line; later on it is part of the value.
    const StringRead strings[] = {
        {L"EC", L"UpdateVolCmd", L"none", L"0x20"},
        {L"EC", L"WriteCmd", L"none", L"none"},
        {L"EC", L"ReadCmd", L"none", L"0x80 ; the firmware's read command"},
    };
    CheckStringReads(context, L"Settings.ini", strings);
    // The integer read of ReadCmd stops at the blank after 0x80, so the trailing text that the
    // string read returns does no harm here. WriteCmd gives its default 0x81 and not the 0x99 of
    // the comment line.
    const IntRead integers[] = {
        {L"EC", L"UpdateVolCmd", 0x8C, 0x20},
        {L"EC", L"WriteCmd", 0x81, 0x81},
        {L"EC", L"ReadCmd", 0x7F, 0x80},
    };
    CheckIntReads(context, L"Settings.ini", integers);
}

void FirstOfRepeatedKeysWins(CaseContext& context) {
    // The two keys differ in letter case and still count as the same key, so the second is a
    // repeat. A reader that let later lines overwrite earlier ones would give 2.
    context.WriteFile(L"Settings.ini", "[EC]\r\nReadCmd=1\r\nreadcmd=2\r\n");
    const StringRead strings[] = {{L"EC", L"ReadCmd", L"none", L"1"}};
    CheckStringReads(context, L"Settings.ini", strings);
}

void MissingFileSectionOrKeyGivesTheDefault(CaseContext& context) {
    // The file holds one section with one key, so a row can miss the file, the section or the key
    // while the parts before it exist.
    context.WriteFile(L"Settings.ini", "[EC]\r\nReadCmd=5\r\n");
    // The default loses its trailing blanks; no default reads as the empty text.
    struct Read {
        // The rows carry their own file name because CheckStringReads() reads a whole table from
        // one file.
        const wchar_t* file;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* defaultText;
        const wchar_t* expected;
    };
    const Read strings[] = {
        {L"Absent.ini", L"EC", L"ReadCmd", L"dflt", L"dflt"},
        {L"Settings.ini", L"GPIO", L"ReadCmd", L"dflt", L"dflt"},
        {L"Settings.ini", L"EC", L"WriteCmd", L"dflt", L"dflt"},
        {L"Settings.ini", L"EC", L"WriteCmd", nullptr, L""},
        {L"Settings.ini", L"EC", L"WriteCmd", L"dflt   ", L"dflt"},
    };
    for (const Read& read : strings) {
        context.CheckEqual(ReadString(context, read.file, read.section, read.key, read.defaultText),
                           read.expected,
                           "string " + Describe(read.file) + " " + Describe(read.key));
    }
    struct IntReadInFile {
        const wchar_t* file;
        IntRead read;
    };
    // The default passes through unchanged as 32 bits: 77 stays 77, and -3 becomes 2^32 - 3, which
    // is 0xFFFFFFFD.
    const IntReadInFile integers[] = {
        {L"Absent.ini", {L"EC", L"ReadCmd", 77, 77}},
        {L"Settings.ini", {L"GPIO", L"ReadCmd", 77, 77}},
        {L"Settings.ini", {L"EC", L"WriteCmd", -3, 0xFFFFFFFDu}},
    };
    // The braces form a span over the single row, so CheckIntReads() can be reused although the
    // file changes from row to row.
    for (const IntReadInFile& entry : integers)
        CheckIntReads(context, entry.file, {&entry.read, 1});
}

void LongValueIsCutToTheBuffer(CaseContext& context) {
    // The letters run from a to z and start again, so a text that is shifted or cut at another
    // place differs from the expected one, which a run of one letter would show by its length
    // alone.
    std::string longValue;
    for (int i = 0; i < 5000; ++i)
        longValue.push_back(static_cast<char>('a' + i % 26));
    // 4095 characters and the terminator fill the 4096-character buffer exactly; this is the
    // longest value that is not cut.
    const std::string fitting = longValue.substr(0, 4095);
    context.WriteFile(L"Settings.ini", "[Text]\r\nLong=" + longValue + "\r\nFitting=" + fitting +
                                           "\r\nShort=abcdefghij\r\n");
    // Of the 5000 characters the first 4095 are kept and the last 905 are lost. The result equals
    // the text of Fitting, so the returned string alone does not tell a cut value from one that
    // just fits.
    const std::wstring expectedLong(longValue.begin(), longValue.begin() + 4095);
    context.CheckEqual(ReadString(context, L"Settings.ini", L"Text", L"Long", L""), expectedLong,
                       "a 5000-character value in a 4096-character buffer");
    context.CheckEqual(ReadString(context, L"Settings.ini", L"Text", L"Fitting", L""),
                       std::wstring(fitting.begin(), fitting.end()),
                       "a 4095-character value in a 4096-character buffer");
    // Seven characters and the terminator fill the eight places, so abcdefghij ends after g.
    // ReadString() sees count 7 and finds the zero at index 7.
    context.CheckEqual(ReadString(context, L"Settings.ini", L"Text", L"Short", L"", 8), L"abcdefg",
                       "a 10-character value in an 8-character buffer");
}

void IntegerForms(CaseContext& context) {
    // The rows below use 9 as their default, a value that no line of the file holds. A result of 9
    // therefore means the default was taken, as for Empty and Missing, while NoDigits must give 0.
    context.WriteFile(L"Settings.ini",
                      "[Numbers]\r\n"
                      "Decimal=140\r\n"
                      "Padded=   140   \r\n"
                      "Negative=-5\r\n"
                      "Hex=0x1F\r\n"
                      "HexMixedCase=0xAbC\r\n"
                      "TrailingText=12abc\r\n"
                      "HexTrailingText=0x1Fz\r\n"
                      "NoDigits=abc\r\n"
                      "Empty=\r\n");
    // Reading stops at the first character that is no digit; a value without digits is 0; an
    // empty value, like a missing key, gives the default. Negative values come back as their
    // 32-bit two's complement.
    const IntRead integers[] = {
        {L"Numbers", L"Decimal", 9, 140},
        {L"Numbers", L"Padded", 9, 140},
        {L"Numbers", L"Negative", 9, 0xFFFFFFFBu},
        {L"Numbers", L"Hex", 9, 0x1F},
        {L"Numbers", L"HexMixedCase", 9, 0xABC},
        {L"Numbers", L"TrailingText", 9, 12},
        {L"Numbers", L"HexTrailingText", 9, 0x1F},
        {L"Numbers", L"NoDigits", 9, 0},
        {L"Numbers", L"Empty", 9, 9},
        {L"Numbers", L"Missing", 9, 9},
    };
    CheckIntReads(context, L"Settings.ini", integers);
}

void QuotedIntegerIsRead(CaseContext& context) {
    context.WriteFile(L"Settings.ini", "[EC]\r\nUpdateVolCmd=  \"  140  \"  \r\n");
    // The quotes go first, then the number is read past the blanks that were inside them.
    const IntRead integers[] = {{L"EC", L"UpdateVolCmd", 0x8C, 140}};
    CheckIntReads(context, L"Settings.ini", integers);
    // The string read keeps the two blanks on either side of 140, which shows that removing the
    // quotes does not trim again and that the integer read skips those blanks itself.
    const StringRead strings[] = {{L"EC", L"UpdateVolCmd", L"none", L"  140  "}};
    CheckStringReads(context, L"Settings.ini", strings);
}

void Utf16LittleEndianFileIsRead(CaseContext& context) {
    // U+03A9 has no place in code page 1252 and has a high byte other than zero, so a reader that
    // took the file for ANSI text or swapped the bytes could not return this caption.
    context.WriteFile(L"Settings.ini",
                      Utf16LittleEndianWithMark(u"[OSDUI]\r\nBtnSide=RIGHT\r\n"
                                                u"Caption=Gr\u00F6\u00DFe \u03A9\r\n"
                                                u"OSD_Opacity=60\r\n"));
    const StringRead strings[] = {
        {L"OSDUI", L"BtnSide", L"LEFT", L"RIGHT"},
        {L"osdui", L"Caption", L"", L"Gr\u00F6\u00DFe \u03A9"},
    };
    CheckStringReads(context, L"Settings.ini", strings);
    // Checks that the integer read decodes the UTF-16 file too: 60 comes from the file, 75 would
    // be the default.
    const IntRead integers[] = {{L"OSDUI", L"OSD_Opacity", 75, 60}};
    CheckIntReads(context, L"Settings.ini", integers);
}

// Windows knows no UTF-8 byte-order mark in a profile: it takes the mark for three characters of
// the first line (measured on Windows 10). When that line is a section header, the header is no
// longer one, and the keys under it belong to no section. Files saved by editors that write the
// mark must therefore start with a comment or an empty line.
void Utf8MarkOnTheSectionLineHidesTheSection(CaseContext& context) {
    context.WriteFile(L"Settings.ini",
                      "\xEF\xBB\xBF[OSDUI]\r\nBtnSide=RIGHT\r\n[EC]\r\nReadCmd=5\r\n");
    // BtnSide is RIGHT in the file, so LEFT can only be the default and means the section was not
    // found. The EC row shows that the damage ends with the first section: the next header is read
    // normally.
    const StringRead strings[] = {
        {L"OSDUI", L"BtnSide", L"LEFT", L"LEFT"},
        {L"EC", L"ReadCmd", L"none", L"5"},
    };
    CheckStringReads(context, L"Settings.ini", strings);
}

void Utf8MarkBeforeACommentLineIsHarmless(CaseContext& context) {
    // Whether the mark is skipped or read as three characters, the first line holds no section
    // header and no equals sign, so nothing is lost. That is why this case lists no known
    // difference, unlike the one above.
    context.WriteFile(L"Settings.ini",
                      "\xEF\xBB\xBF; panel settings\r\n[OSDUI]\r\nBtnSide=RIGHT\r\n");
    const StringRead strings[] = {{L"OSDUI", L"BtnSide", L"LEFT", L"RIGHT"}};
    CheckStringReads(context, L"Settings.ini", strings);
}

// A file without a byte-order mark is text in the ANSI code page: on a Western Windows (code
// page 1252) every byte is one character, so the two bytes of a UTF-8 "é" read as "Ã©".
void TextWithoutAMarkIsReadInTheAnsiCodePage(CaseContext& context) {
    // The byte E9 before a line end is not well-formed UTF-8, while C3 A9 is. The second key is
    // therefore the one that tells an ANSI reader, giving two characters, from a UTF-8 reader,
    // giving one.
    context.WriteFile(L"Settings.ini", "[Text]\r\nLatin=Caf\xE9\r\nUtf8=Caf\xC3\xA9\r\n");
    const StringRead strings[] = {
        {L"Text", L"Latin", L"", L"Caf\u00E9"},
        {L"Text", L"Utf8", L"", L"Caf\u00C3\u00A9"},
    };
    CheckStringReads(context, L"Settings.ini", strings);
}

void SectionListsItsKeyLines(CaseContext& context) {
    context.WriteFile(L"Settings.ini",
                      "[GPIO]\r\nBtn1AndMask=0x08\r\nBtn2AndMask=0x10\r\n[EC]\r\nReadCmd=1\r\n");
    std::vector<wchar_t> buffer(256, L'#');
    const std::uint32_t count = context.os.profile.GetPrivateProfileSection(
        L"gpio", buffer, context.PathOf(L"Settings.ini"));
    // The length is given because a view made from the literal alone would end at the first zero.
    // Each line has 16 characters and a zero, 34 together, and one more zero ends the list: 35. A
    // name beginning with an octal digit could not directly follow \0, as it would join the
    // escape.
    const std::wstring_view expected(L"Btn1AndMask=0x08\0Btn2AndMask=0x10\0\0", 35);
    // The returned count leaves out the final zero of the list but includes the one after each
    // line, hence 34.
    context.CheckEqual(count, expected.size() - 1, "count of the section's characters");
    context.CheckEqual(std::wstring_view(buffer.data(), expected.size()), expected,
                       "the section's lines");
    // Without the refill the buffer would still hold the GPIO lines, and the check of its first
    // character below must see what the second call wrote.
    buffer.assign(buffer.size(), L'#');
    context.CheckEqual(context.os.profile.GetPrivateProfileSection(L"Absent", buffer,
                                                                   context.PathOf(L"Settings.ini")),
                       0, "count of a missing section");
    context.Check(buffer[0] == L'\0', "a missing section's list is not empty");
}

void SectionNamesAreListedInFileOrder(CaseContext& context) {
    // GPIO has no keys and must still be listed, while the header behind the semicolon must not.
    context.WriteFile(L"Settings.ini",
                      "; [Commented]\r\n[OSDUI]\r\nBtnSide=RIGHT\r\n[GPIO]\r\n"
                      "[Resolution_1920x1080]\r\nHorzPixelsPerMm=4\r\n");
    std::vector<wchar_t> buffer(256, L'#');
    const std::uint32_t count =
        context.os.profile.GetPrivateProfileSectionNames(buffer, context.PathOf(L"Settings.ini"));
    // The names take 6, 5 and 21 places with their zeros, 32 together, which is the expected
    // count; the zero that ends the list makes 33.
    const std::wstring_view expected(L"OSDUI\0GPIO\0Resolution_1920x1080\0\0", 33);
    context.CheckEqual(count, expected.size() - 1, "count of the names' characters");
    context.CheckEqual(std::wstring_view(buffer.data(), expected.size()), expected,
                       "the section names");
    buffer.assign(buffer.size(), L'#');
    context.CheckEqual(
        context.os.profile.GetPrivateProfileSectionNames(buffer, context.PathOf(L"Missing.ini")), 0,
        "count of a missing file's names");
}

}  // namespace

// An empty last list means the case must hold on all backends. When a backend named here starts to
// behave as Windows does, its entry has to be removed, because the verdict is then
// kUnexpectedPass, which Accepted() refuses.
std::vector<ContractCase> ProfileCases() {
    return {
        {"ProfileSectionAndKeyNamesIgnoreLetterCase", SectionAndKeyNamesIgnoreLetterCase, {}},
        {"ProfileBlanksAroundNamesAndValuesAreDropped", BlanksAroundNamesAndValuesAreDropped, {}},
        {"ProfileMatchingQuotesAreRemoved", MatchingQuotesAreRemoved, {}},
        {"ProfileCommentLinesAreSkipped", CommentLinesAreSkipped, {}},
        {"ProfileFirstOfRepeatedKeysWins", FirstOfRepeatedKeysWins, {}},
        {"ProfileMissingFileSectionOrKeyGivesTheDefault",
         MissingFileSectionOrKeyGivesTheDefault,
         {}},
        {"ProfileLongValueIsCutToTheBuffer", LongValueIsCutToTheBuffer, {}},
        {"ProfileIntegerForms", IntegerForms, {}},
        {"ProfileQuotedIntegerIsRead", QuotedIntegerIsRead, {}},
        {"ProfileUtf16LittleEndianFileIsRead", Utf16LittleEndianFileIsRead, {}},
        {"ProfileUtf8MarkOnTheSectionLineHidesTheSection",
         Utf8MarkOnTheSectionLineHidesTheSection,
         {{Backend::kSimulation, "the virtual panel skips a UTF-8 byte-order mark"},
          {Backend::kWine, "Wine skips a UTF-8 byte-order mark"}}},
        {"ProfileUtf8MarkBeforeACommentLineIsHarmless", Utf8MarkBeforeACommentLineIsHarmless, {}},
        {"ProfileTextWithoutAMarkIsReadInTheAnsiCodePage",
         TextWithoutAMarkIsReadInTheAnsiCodePage,
         {{Backend::kSimulation, "the virtual panel decodes UTF-8 where it is well-formed"}}},
        {"ProfileSectionListsItsKeyLines", SectionListsItsKeyLines, {}},
        {"ProfileSectionNamesAreListedInFileOrder", SectionNamesAreListedInFileOrder, {}},
    };
}

}  // namespace kelvra::contract
