// kelvra-sim as a library: options, the script reader, the output format, the shell commands
// and the errors a user can make.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "kelvra-sim/command_table.h"
#include "kelvra-sim/output_writer.h"
#include "kelvra-sim/runner.h"
#include "kelvra-sim/scenario_context.h"
#include "kelvra-sim/script_reader.h"

namespace kelvra::simrun {
namespace {

struct RunResult {
    int exitCode = 0;
    std::string out;
    std::string err;
};

RunResult RunSim(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = RunKelvraSim(arguments, in, out, err);
    return {exitCode, out.str(), err.str()};
}

TEST(KelvraSimOptionsTest, BadCommandLinesPrintTheUsageAndExit2) {
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--settings"}, "--settings needs a value"},
        {{"--session", "two"}, "--session needs a number, not 'two'"},
        {{"--console", "-1"}, "--console needs a number, not '-1'"},
        {{"--winver", "6"}, "--winver needs MAJOR.MINOR or fail, not '6'"},
        {{"--winver", "6.x"}, "--winver needs MAJOR.MINOR or fail, not '6.x'"},
        {{"a.kss", "b.kss"}, "only one script can be run, got a second: b.kss"},
    };
    for (const auto& c : cases) {
        const RunResult result = RunSim(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.reason;
        EXPECT_TRUE(result.err.starts_with("kelvra-sim: " + c.reason + "\nusage: kelvra-sim "))
            << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(KelvraSimOptionsTest, MissingFilesAreClearErrors) {
    RunResult result = RunSim({"/nonexistent/scenario.kss"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "kelvra-sim: cannot open script '/nonexistent/scenario.kss'\n");

    result = RunSim({"--settings", "/nonexistent/Settings.ini", "-"}, "start /RUN\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "kelvra-sim: cannot read settings file '/nonexistent/Settings.ini'\n");
    EXPECT_EQ(result.out, "");
}

TEST(KelvraSimOptionsTest, OptionsReachTheInstances) {
    const RunResult result =
        RunSim({"--session", "7", "--winver", "6.3", "--exe-dir", "D:\\Panel", "-"},
               "start /PROV\nshow instances\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("Kelvra: WinVer=603\n")) << result.out;
    EXPECT_TRUE(result.out.ends_with(
        "= 1 \"D:\\Panel\\Kelvra.exe\" /PROV | mode 3 | session 7 | running\n"))
        << result.out;
}

TEST(KelvraSimScriptTest, ScriptErrorsNameTheLineAndExit2) {
    const struct {
        std::string script;
        std::string error;
    } cases[] = {
        {"frobnicate\n", "line 1: unknown command 'frobnicate'"},
        {"# comment\n\nshow nothing\n", "line 3: unknown command 'show nothing'"},
        {"wait\n", "line 1: wrong number of arguments, expected: wait MS"},
        {"wait 10 20\n", "line 1: wrong number of arguments, expected: wait MS"},
        {"wait soon\n",
         "line 1: the time to wait must be a number (decimal or 0x hexadecimal), not 'soon'"},
        {"tick 0x100000000\n",
         "line 1: the tick count must be a number (decimal or 0x hexadecimal), not "
         "'0x100000000'"},
        {"start /RUN\ninstance 2\n", "line 2: there is no instance 2 (1 started)"},
        {"instance 0\n", "line 1: there is no instance 0 (0 started)"},
        {"show settings\n", "line 1: no instance has been started"},
        {"driver parked\n",
         "line 1: unknown driver state 'parked' (running, stopped, missing, disabled, hang or "
         "nofile)"},
        {"wow64 2\n", "line 1: wow64 takes 0 or 1, not '2'"},
        {"ec set 0x100 1\n", "line 1: the register index must fit in a byte, not '0x100'"},
        {"ec read 0x20\n", "line 1: no instance has been started"},
        {"start /RUN\nstart /RUN\nec read 0x20\n", "line 3: the current instance has ended"},
        {"display 1 1280 0 1\n", "line 1: the mode must be WIDTHxHEIGHT, not '1280'"},
        {"display 1 1280x800\n",
         "line 1: wrong number of arguments, expected: display [ADAPTER WxH ORIENT FLAGS | "
         "ADAPTER refuse test|apply|none]"},
        {"display 2 refuse test\n", "line 1: there is no display adapter '2'"},
        {"display 1 refuse rotation\n",
         "line 1: a display refuses test, apply or none, not 'rotation'"},
        {"ec fail 0\n", "line 1: the request count must be at least 1"},
        {"ec fail at 0\n", "line 1: the request number must be at least 1"},
        {"ec fail at\n", "line 1: wrong number of arguments, expected: ec fail [COUNT | at N]"},
        {"ec fail 2 3\n", "line 1: wrong number of arguments, expected: ec fail [COUNT | at N]"},
        {"ec fail after 3\n",
         "line 1: wrong number of arguments, expected: ec fail [COUNT | at N]"},
        {"ec fail many\n",
         "line 1: the request count must be a number (decimal or 0x hexadecimal), not 'many'"},
        {"start-in\n", "line 1: wrong number of arguments, expected: start-in SESSION [ARGUMENTS]"},
        {"start-in /RUN\n",
         "line 1: the session must be a number (decimal or 0x hexadecimal), not '/RUN'"},
        {"session reboot\n",
         "line 1: unknown session event 'reboot' (console-connect, console-disconnect, "
         "remote-connect, remote-disconnect, logon, logoff, lock, unlock or a number)"},
    };
    for (const auto& c : cases) {
        const RunResult result = RunSim({"-"}, c.script);
        EXPECT_EQ(result.exitCode, 2) << c.script;
        EXPECT_EQ(result.err, "kelvra-sim: " + c.error + "\n");
    }
}

TEST(KelvraSimScriptTest, QuitEndsTheScript) {
    const RunResult result = RunSim({"-"}, "start /RUN\nquit\nfrobnicate\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

TEST(KelvraSimScriptTest, TheDemoShowsTheSingleInstanceRule) {
    const RunResult result = RunSim({});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("> start /RUN\n"
                              "Kelvra: InitInstance(), Another instance (Local\\OSDSRV1) is "
                              "running\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("/PROV | mode 3 | session 1 | running\n"), std::string::npos);
    EXPECT_NE(result.out.find("= [EC] ECPortBase = 96\n"), std::string::npos);
}

TEST(ScriptReaderTest, SkipsBlankLinesAndCommentsAndCountsLines) {
    std::istringstream script(
        "# heading\r\n"
        "\n"
        "start   /RUN  x   # trailing\r\n"
        "   \t\n"
        "start /RUN#1\n"
        "  # indented comment\n");
    ScriptReader reader(script);

    std::optional<ScriptLine> line = reader.Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->number, 3);
    EXPECT_EQ(line->words, (std::vector<std::string>{"start", "/RUN", "x"}));
    EXPECT_EQ(line->RestAfter(1), "/RUN  x");
    EXPECT_EQ(reader.skippedComments(), std::vector<std::string>{"heading"});

    // A "#" inside a word belongs to the word.
    line = reader.Next();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->number, 5);
    EXPECT_EQ(line->RestAfter(1), "/RUN#1");

    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.skippedComments(), std::vector<std::string>{"indented comment"});
}

TEST(OutputWriterTest, OwnLinesNeverRunIntoTraceText) {
    std::ostringstream out;
    OutputWriter writer(out);
    writer.Trace(L"Kelvra: part one, ");
    writer.Trace(L"part two");
    writer.MessageBox(L"Kelvra", L"Fail to Init GDI+");
    writer.Trace(L"line\n");
    writer.Answer("1 running");
    writer.Trace(L"no end");
    writer.Answer("2 ended 0");
    EXPECT_EQ(out.str(),
              "Kelvra: part one, part two\n"
              "[msgbox] Kelvra: Fail to Init GDI+\n"
              "line\n"
              "= 1 running\n"
              "no end\n"
              "= 2 ended 0\n");
}

TEST(TextConversionTest, WideTextBecomesUtf8AndBack) {
    const std::wstring wide = L"Gr\u00FC\u00DFe \u20AC \U0001F600";
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(ToUtf8(wide), utf8);
    EXPECT_EQ(FromUtf8(utf8), wide);
    // A stray continuation byte, a cut sequence and an overlong "/" each become U+FFFD.
    EXPECT_EQ(FromUtf8("a\x80"
                       "b\xE2\x82"),
              L"a\uFFFDb\uFFFD\uFFFD");
    EXPECT_EQ(FromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD");
}

// The commands that change the machine, checked on the machine itself.
class ScenarioCommandsTest : public ::testing::Test {
  protected:
    // The machine is built on first use, so a test can set the options before.
    ScenarioContext& Context() {
        if (!context_) {
            context_ = std::make_unique<ScenarioContext>(options_, writer_);
            commands_.SetUpMachine(*context_);
        }
        return *context_;
    }
    void RunScript(const std::string& text) {
        std::istringstream script(text);
        ScriptReader reader(script);
        while (const std::optional<ScriptLine> line = reader.Next()) {
            commands_.Run(Context(), *line);
        }
    }

    SimOptions options_;
    std::ostringstream out_;
    OutputWriter writer_{out_};
    std::unique_ptr<ScenarioContext> context_;
    const CommandTable commands_ = BuildCommandTable();
};

TEST_F(ScenarioCommandsTest, SessionEventsAreRaisedForTheCurrentInstancesSession) {
    options_.session = 4;
    RunScript(
        "session lock\n"
        "start /RUN\n"
        "session unlock\n"
        "session logoff 9\n"
        "session 0x11\n");

    const auto& raised = Context().machine().sessions().raised();
    ASSERT_EQ(raised.size(), 4u);
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {{7, 4}, {8, 4}, {6, 9}, {17, 4}};
    for (std::size_t i = 0; i < raised.size(); ++i) {
        EXPECT_EQ(raised[i].eventCode, expected[i].first) << i;
        EXPECT_EQ(raised[i].sessionId, expected[i].second) << i;
    }
}

TEST_F(ScenarioCommandsTest, TimeTickAndConsoleCommandsSetTheMachine) {
    sim::VirtualMachine& machine = Context().machine();
    const std::uint64_t before = machine.scheduler().NowMs();
    RunScript("wait 10000\nconsole 3\ntick 0xFFFFFF00\n");
    EXPECT_EQ(machine.scheduler().NowMs() - before, 10000u);
    EXPECT_EQ(machine.options().activeConsoleSession, 3u);
    EXPECT_EQ(machine.scheduler().TickCount(), 0xFFFFFF00u);
}

TEST_F(ScenarioCommandsTest, StartPassesTheArgumentsAsWrittenAndQuitEndsEveryInstance) {
    RunScript("start  /PROV   extra\nstart /RUN\ninstance 1\n");
    ASSERT_EQ(Context().instances().size(), 2u);
    EXPECT_EQ(Context().instances()[0]->commandLine(),
              L"\"C:\\Program Files\\Kelvra\\Kelvra.exe\" /PROV   extra");
    EXPECT_EQ(&Context().CurrentInstance(), Context().instances()[0]);

    RunScript("quit\n");
    EXPECT_TRUE(Context().quitRequested);
    for (const sim::SimProcess* instance : Context().instances()) {
        EXPECT_FALSE(instance->running());
        EXPECT_EQ(instance->exitCode(), 0u);
    }
}

TEST_F(ScenarioCommandsTest, StartInRunsTheInstanceInTheGivenSessionWithItsArgumentsAsWritten) {
    options_.session = 4;
    RunScript("start /RUN\nstart-in  0x11  /PROV   extra\n");
    ASSERT_EQ(Context().instances().size(), 2u);
    EXPECT_EQ(Context().instances()[0]->sessionId(), 4u);
    const sim::SimProcess& other = *Context().instances()[1];
    EXPECT_EQ(other.sessionId(), 17u);
    EXPECT_EQ(other.commandLine(), L"\"C:\\Program Files\\Kelvra\\Kelvra.exe\" /PROV   extra");
    EXPECT_EQ(&Context().CurrentInstance(), &other);
}

TEST_F(ScenarioCommandsTest, MachineSideHardwareCommandsSetUpThePanel) {
    sim::VirtualMachine& machine = Context().machine();
    const std::wstring genPort = L"C:\\Program Files\\Kelvra\\GenPort.sys";
    // The defaults: the driver files present and their services running.
    EXPECT_TRUE(machine.files().IsFile(genPort));
    ASSERT_NE(machine.serviceManager().Find(L"genport"), nullptr);
    EXPECT_EQ(machine.serviceManager().Find(L"genport")->state, os::kServiceRunning);

    RunScript("driver nofile\nwow64 0\ngpio 0x50C 0xF7\n");
    EXPECT_FALSE(machine.files().IsFile(genPort));
    EXPECT_EQ(machine.serviceManager().Find(L"genport"), nullptr);
    EXPECT_FALSE(machine.options().is64BitWindows);
    EXPECT_EQ(machine.ioSpace().Byte(0x50C), 0xF7);
    EXPECT_EQ(machine.physicalMemory().Byte(0x50C), 0xF7);

    RunScript("driver hang\n");
    EXPECT_TRUE(machine.files().IsFile(genPort));
    ASSERT_NE(machine.serviceManager().Find(L"ZTRKMem"), nullptr);
    EXPECT_FALSE(machine.serviceManager().Find(L"ZTRKMem")->startDelayMs);
}

}  // namespace
}  // namespace kelvra::simrun
