// The served panel's recording: what it holds reads back as the commands that ran, it stops at
// its bound with a comment that says so, and the replay's options stay on their comment line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kelvra-sim/panel_recording.h"
#include "kelvra-sim/script_reader.h"

namespace kelvra::simrun {
namespace {

// The commands of a script as the runner reads them, one text per line.
std::vector<std::string> CommandsOf(const std::string& script) {
    std::istringstream in(script);
    ScriptReader reader(in);
    std::vector<std::string> commands;
    while (const std::optional<ScriptLine> line = reader.Next())
        commands.push_back(line->text);
    return commands;
}

TEST(PanelRecordingTest, ReadsBackAsTheCommandsWithTheTimeBeforeEach) {
    PanelRecording recording(SimOptions{});
    recording.Add(0, "settings [OSDUI]\\r\\nBtnSide=RIGHT\\x23");
    recording.Add(0, "start /RUN");
    recording.Add(1500, "osd 1");
    const std::string script = recording.Script(250);
    EXPECT_TRUE(script.starts_with("# Recorded on the served panel. Replay: kelvra-sim FILE.kss\n"))
        << script;
    EXPECT_EQ(CommandsOf(script),
              (std::vector<std::string>{"settings [OSDUI]\\r\\nBtnSide=RIGHT\\x23", "start /RUN",
                                        "wait 1500", "osd 1", "wait 250"}));
}

TEST(PanelRecordingTest, StopsAtItsBoundAndSaysSo) {
    PanelRecording recording(SimOptions{});
    const std::string longLine = "tick" + std::string(60000, ' ') + "5";
    std::size_t recorded = 0;
    while (!recording.full()) {
        recording.Add(10, longLine);
        recorded += recording.full() ? 0 : 1;
    }
    // A short command after the bound is not recorded either: the replay would skip the one
    // before it.
    recording.Add(10, "osd 1");
    const std::string script = recording.Script(99);
    EXPECT_LE(script.size(), kMostRecordedBytes + 256);
    EXPECT_EQ(recorded, kMostRecordedBytes / (longLine.size() + std::string("wait 10\n\n").size()));
    EXPECT_EQ(CommandsOf(script).size(), 2 * recorded);
    EXPECT_TRUE(
        script.ends_with("\n# The recording stopped here: it holds at most 1048576 bytes "
                         "of commands. The commands after this point ran but are not in "
                         "it.\n"))
        << script.substr(script.size() - 200);
}

TEST(PanelRecordingTest, TheReplayOptionsStayOneCommentLineForTheShell) {
    const struct {
        const char* exeDir;
        const char* word;
    } cases[] = {
        {"C:\\Kelvra\\", "'C:\\Kelvra\\'"},
        {"C:\\Kelvra's\\", "'C:\\Kelvra'\\''s\\'"},
        {"C:\\K\nquit\\", "$'C:\\\\K\\nquit\\\\'"},
        {"C:\\K\r\t'\x01\\", "$'C:\\\\K\\x0D\\t\\'\\x01\\\\'"},
    };
    for (const auto& c : cases) {
        SimOptions options;
        options.exeDir =
            std::wstring(c.exeDir, c.exeDir + std::char_traits<char>::length(c.exeDir));
        options.session = 2;
        const std::string script = PanelRecording(options).Script(0);
        EXPECT_EQ(script,
                  std::string("# Recorded on the served panel. Replay: kelvra-sim --session 2 "
                              "--exe-dir ") +
                      c.word + " FILE.kss\n");
        EXPECT_TRUE(CommandsOf(script).empty()) << script;
    }
}

}  // namespace
}  // namespace kelvra::simrun
