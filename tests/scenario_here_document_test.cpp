// The here-document of the scenario language ("settings <<END", lines, "END"): read as written,
// refused where it cannot belong, and the form the served panel records a settings file in.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kelvra-sim/runner.h"
#include "kelvra-sim/script_reader.h"
#include "kelvra-sim/settings_text.h"

namespace kelvra::simrun {
namespace {

TEST(HereDocumentTest, ItsLinesAreTakenAsWrittenUpToTheEndLine) {
    std::istringstream script(
        "settings <<END\r\n"
        "[OSDUI]\r\n"
        "  BtnSide = RIGHT  # not a comment\n"
        "\n"
        "END \n"
        "END\r\n"
        "start /RUN <<\n"
        "show <<a-b\n");
    ScriptReader reader(script);

    std::optional<ScriptLine> line = reader.Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->number, 1);
    EXPECT_EQ(line->words, (std::vector<std::string>{"settings", "<<END"}));
    // "END " with its blank is a line of the document, the end line may end as on Windows.
    EXPECT_EQ(line->document, "[OSDUI]\r\n  BtnSide = RIGHT  # not a comment\n\nEND \n");
    EXPECT_EQ(line->fault, "");
    EXPECT_EQ(line->Script(),
              "settings <<END\n[OSDUI]\r\n  BtnSide = RIGHT  # not a comment\n\n"
              "END \nEND");

    // "<<" alone, or with more than letters, digits and "_", is an ordinary word.
    line = reader.Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->number, 7);
    EXPECT_FALSE(line->document);
    line = reader.Next();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->document);
    EXPECT_FALSE(reader.Next());
}

TEST(HereDocumentTest, MistakesAreScriptErrorsOfTheirLine) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"start /RUN\nsettings <<EOF\n[EC]\nEND\n",
         "kelvra-sim: <stdin>:2: the here-document of '<<EOF' has no end line 'EOF'\n"},
        {"wait <<END\n10\nEND\n", "kelvra-sim: <stdin>:1: 'wait' takes no here-document\n"},
        {"settings [EC] <<END\nEND\n",
         "kelvra-sim: <stdin>:1: wrong number of arguments, expected: settings TEXT | settings "
         "<<WORD\n"},
        // The lines of a document count: the error after it names its own line.
        {"settings <<END\n[EC]\n\nEND\nend 2\n",
         "kelvra-sim: <stdin>:5: no instance has been started\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.script);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunKelvraSim({"-"}, in, out, err), 2) << c.script;
        EXPECT_EQ(err.str(), c.error) << c.script;
    }
}

TEST(HereDocumentTest, TheFileItWritesIsWhatTheInstanceReads) {
    std::istringstream in(
        "settings <<END\n"
        "[OSDUI]\n"
        "BtnSide=RIGHT # the value ends at the line end, not at the #\n"
        "[EC]\n"
        "ReadCmd = 0x82\n"
        "END\n"
        "start /RUN\n"
        "show settings\n");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunKelvraSim({"--quiet", "-"}, in, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("= [OSDUI] BtnSide = RIGHT # the value ends at the line end, not at "
                             "the #\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("= [EC] ReadCmd = 130\n"), std::string::npos) << out.str();
}

// What the served panel records for a settings file: read back by the scenario reader, it is
// the file again, as a here-document whenever the file is whole lines.
TEST(HereDocumentTest, TheRecordedSettingsCommandReadsBackAsTheFile) {
    const struct {
        std::string file;
        bool hereDocument;
    } cases[] = {
        {"[OSDUI]\nBtnSide=RIGHT  # kept\n\t; indented\n", true},
        {"[EC]\r\nReadCmd=0x80\r\n", true},
        {"", true},
        {"  \n", true},
        // A line that would end the document takes another end word.
        {"END\nEND1\n[EC]\n", true},
        {"[EC]\nEND\r\n", true},
        {"[EC]\nReadCmd=0x80", false},  // no line end at the end: one line with escapes
        {std::string("[EC]\n\0\x01\n", 8), true},
    };
    for (const auto& c : cases) {
        const std::string command = SettingsCommand(c.file);
        EXPECT_EQ(command.starts_with("settings <<"), c.hereDocument) << command;
        std::istringstream script(command + "\nstart /RUN\n");
        ScriptReader reader(script);
        const std::optional<ScriptLine> line = reader.Next();
        ASSERT_TRUE(line) << command;
        EXPECT_EQ(line->fault, "") << command;
        const std::optional<std::string> bytes =
            line->document ? line->document : UnescapeSettingsText(line->RestAfter(1));
        EXPECT_EQ(bytes, c.file) << command;
        // The script goes on after it.
        const std::optional<ScriptLine> next = reader.Next();
        ASSERT_TRUE(next) << command;
        EXPECT_EQ(next->text, "start /RUN") << command;
    }
}

}  // namespace
}  // namespace kelvra::simrun
