// kelvra-trace's portable part: its command line, the channel's texts cut into each process's
// lines, the records' format, and which programs are Kelvra's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvra-trace/trace_lines.h"
#include "kelvra-trace/trace_options.h"

namespace kelvra::tracetool {
namespace {

// The rows pin down the edges of the parser. A quote may open in the middle of an argument and is
// dropped from the value, and an unclosed one runs to the end, so --all becomes part of the file
// name there. --help wins over the unknown --frob after it. 86400 seconds is still accepted, 86401
// is not.
TEST(KelvraTraceOptionsTest, CommandLines) {
    const struct {
        const wchar_t* commandLine;
        std::wstring error;
        // From here on the fields have defaults, so a row may stop early; the error rows give only
        // their message, as their options are not compared.
        std::wstring outputFile = L"";
        bool allPrograms = false;
        std::uint32_t seconds = 0;
        bool help = false;
        bool version = false;
    } cases[] = {
        {L"kelvra-trace.exe", L"", L"", false, 0, false, false},
        {L"\"C:\\Program Files\\Kelvra\\kelvra-trace.exe\" --output C:\\t.txt --all --seconds 30",
         L"", L"C:\\t.txt", true, 30, false, false},
        {L"kelvra-trace -o \"C:\\my trace.txt\"", L"", L"C:\\my trace.txt", false, 0, false, false},
        {L"kelvra-trace -o C:\\\"my dir\"\\t.txt --all", L"", L"C:\\my dir\\t.txt", true},
        {L"kelvra-trace -o \"C:\\unclosed --all", L"", L"C:\\unclosed --all"},
        {L"kelvra-trace --seconds 86400", L"", L"", false, 86400, false, false},
        {L"kelvra-trace --all /?", L"", L"", true, 0, true, false},
        {L"kelvra-trace --help --frob", L"", L"", false, 0, true, false},
        {L"kelvra-trace --version", L"", L"", false, 0, false, true},
        {L"kelvra-trace --seconds 86401", L"--seconds takes 0 to 86400, not '86401'"},
        {L"kelvra-trace --seconds soon", L"--seconds takes 0 to 86400, not 'soon'"},
        {L"kelvra-trace --seconds", L"--seconds needs a number"},
        {L"kelvra-trace --output", L"--output needs a file"},
        {L"kelvra-trace --frob", L"unknown option '--frob'"},
    };
    for (const auto& c : cases) {
        const ParsedTraceOptions parsed = ParseTraceOptions(c.commandLine);
        EXPECT_EQ(parsed.error, c.error) << c.commandLine;
        // Options must be present exactly when there is no error. A mismatch ends the whole test,
        // so later rows are not tried.
        ASSERT_EQ(parsed.options.has_value(), c.error.empty()) << c.commandLine;
        if (!parsed.options)
            continue;
        EXPECT_EQ(parsed.options->outputFile, c.outputFile) << c.commandLine;
        EXPECT_EQ(parsed.options->allPrograms, c.allPrograms) << c.commandLine;
        EXPECT_EQ(parsed.options->seconds, c.seconds) << c.commandLine;
        EXPECT_EQ(parsed.options->help, c.help) << c.commandLine;
        EXPECT_EQ(parsed.options->version, c.version) << c.commandLine;
    }
}

// Puts process and text into one string per line, so that a single vector comparison checks
// number, order, owner and content.
std::vector<std::string> Texts(const std::vector<TraceLine>& lines) {
    std::vector<std::string> texts;
    for (const TraceLine& line : lines)
        texts.push_back(std::to_string(line.processId) + ": " + line.text);
    return texts;
}

// Two programs' writes interleave, one write holds two lines, another ends inside one.
TEST(KelvraTraceLinesTest, EachProcessTextIsCutIntoItsOwnLines) {
    TraceLineAssembler assembler;
    // Only the finished line comes back. The "Kelvra: " after the line end is held for process 7
    // and begins its next line, although process 9 writes in between.
    EXPECT_EQ(Texts(assembler.Add(7, "Kelvra: WinVer=602\nKelvra: ")),
              std::vector<std::string>{"7: Kelvra: WinVer=602"});
    EXPECT_EQ(Texts(assembler.Add(9, "other\r\n")), std::vector<std::string>{"9: other"});
    // The second line end closes an empty line, which is given too and not swallowed.
    EXPECT_EQ(Texts(assembler.Add(7, "MainDlgInit OK\n\n")),
              (std::vector<std::string>{"7: Kelvra: MainDlgInit OK", "7: "}));
    EXPECT_TRUE(assembler.Add(9, "no line end").empty());
    // Process 7's last write ended with a line end, so only process 9 has text left to flush.
    EXPECT_EQ(Texts(assembler.Flush()), std::vector<std::string>{"9: no line end"});
    EXPECT_TRUE(assembler.Flush().empty());
}

// 100 writes of 4000 characters make 400000 without a line end. The pieces from Add plus the rest
// from Flush must add up to that, so no character is lost or repeated at a cut.
TEST(KelvraTraceLinesTest, AProcessThatNeverEndsALineIsGivenInBoundedPieces) {
    TraceLineAssembler assembler;
    std::size_t given = 0;
    for (int write = 0; write < 100; ++write) {
        for (const TraceLine& line : assembler.Add(3, std::string(4000, 'x'))) {
            EXPECT_EQ(line.text.size(), TraceLineAssembler::kLongestHeldText);
            given += line.text.size();
        }
    }
    for (const TraceLine& line : assembler.Flush())
        given += line.text.size();
    EXPECT_EQ(given, 400000u);
}

// Single digits show the padding: month 1 becomes 01 and 7 milliseconds become 007.
TEST(KelvraTraceLinesTest, RecordsCarryTimeProcessAndSession) {
    EXPECT_EQ(FormatTraceRecord({2027, 1, 2, 14, 5, 9, 7}, 328, 1, "Kelvra: WinVer=602"),
              "2027-01-02 14:05:09.007 [pid 328, session 1] Kelvra: WinVer=602");
}

// Only the last path component counts, after either kind of slash and in any case. A Kelvra
// directory is not enough, "kelvra-" needs something before .exe, and .exe must end the name.
TEST(KelvraTraceLinesTest, KelvraProgramsByTheirFileName) {
    const struct {
        const wchar_t* path;
        bool kelvra;
    } cases[] = {
        {L"C:\\Program Files\\Kelvra\\Kelvra.exe", true},
        {L"KELVRA.EXE", true},
        {L"C:/Tools/kelvra-ec.exe", true},
        {L"D:\\kelvra-press.exe", true},
        {L"C:\\Kelvra\\explorer.exe", false},
        {L"C:\\Kelvra\\kelvra-.exe", false},
        {L"C:\\Kelvra\\Kelvra.exe.bak", false},
        {L"C:\\Kelvra\\NotKelvra.exe", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsKelvraProgram(c.path), c.kelvra) << c.path;
}

}  // namespace
}  // namespace kelvra::tracetool
