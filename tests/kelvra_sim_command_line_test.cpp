// kelvra-sim's command line as a command-line tool's: GNU options anywhere, help and version,
// errors as FILE:LINE, the echo and quiet modes, the help command, and a terminal session that
// survives a typo.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelvra-sim/runner.h"
#include "kelvra-sim/sim_options.h"
#include "kelvra_sim_run.h"

namespace kelvra::simrun {
namespace {

// Checks how kelvra-sim takes its options, its script and its input, by the exit code and the
// exact text on the output and error streams. Most tests hand arguments and input text to RunSim
// and look at the RunResult; the last one starts the built program on a pseudo-terminal instead.
// Exit code 2 stands for a usage or script error and 1 for settings that raise a warning. The line
// below, printed by "show instances", proves in several tests that the script ran to its end and
// that the value 7 of --session reached the instance.
constexpr char kInstanceLine[] =
    "= 1 \"C:\\Program Files\\Kelvra\\Kelvra.exe\" /RUN | mode 1 | session 7 | running\n";

// An empty outStart means that the script has to run; a filled one is the whole output expected,
// since it is compared for equality. "--se" fits --session, --settings and --serve alike, so it is
// refused, while "--sess" fits --session alone. After "--" the word --realtime is taken as the
// script, which makes "-" the second one.
TEST(KelvraSimCommandLineTest, OptionsAreParsedAsGnuOptions) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string outStart;
        std::string err;
    } cases[] = {
        {"value after =", {"--session=7", "-"}, 0, "", ""},
        {"script before the options", {"-", "--session", "7"}, 0, "", ""},
        {"-- ends the options", {"--session", "7", "--", "-"}, 0, "", ""},
        {"--help after another option", {"--realtime", "--help"}, 0, kUsage, ""},
        {"-h", {"-h"}, 0, kUsage, ""},
        {"--help after the script", {"x.kss", "--help"}, 0, kUsage, ""},
        {"--version anywhere", {"--winver", "6.1", "--version"}, 0, "kelvra-sim 1.0.0\n", ""},
        {"an unambiguous abbreviation", {"--sess=7", "-"}, 0, "", ""},
        {"an ambiguous abbreviation", {"--se=7"}, 2, "", "kelvra-sim: unknown option --se\n"},
        {"an unknown short option", {"-x"}, 2, "", "kelvra-sim: unknown option -x\n"},
        {"an unknown option with a value",
         {"--frob=1"},
         2,
         "",
         "kelvra-sim: unknown option --frob\n"},
        {"a value missing at the end", {"--serve"}, 2, "", "kelvra-sim: --serve needs a value\n"},
        {"a value given to a switch",
         {"--realtime=1"},
         2,
         "",
         "kelvra-sim: unknown option --realtime\n"},
        {"an option after -- is a script",
         {"--", "--realtime", "-"},
         2,
         "",
         "kelvra-sim: only one script can be run, got a second: -\n"},
    };
    for (const auto& c : cases) {
        // The same input goes to every case, but it matters only where "-" makes standard input
        // the script.
        const RunResult result = RunSim(c.arguments, "start /RUN\nshow instances\n");
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << ": " << result.err;
        if (c.exitCode == 2) {
            // A usage error prints its message and then the whole usage text, so the table holds
            // only the message.
            EXPECT_EQ(result.err, c.err + kUsage) << c.what;
            continue;
        }
        EXPECT_EQ(result.err, "") << c.what;
        if (!c.outStart.empty()) {
            EXPECT_EQ(result.out, c.outStart) << c.what;
        } else {
            // Only the end is compared, because the instance's trace comes before the listing.
            EXPECT_TRUE(result.out.ends_with(kInstanceLine)) << c.what << ": " << result.out;
        }
    }
}

// The errors of a script name its file, or "<stdin>", and its line, as compilers do.
TEST(KelvraSimCommandLineTest, ScriptErrorsNameTheFileAndTheLine) {
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / "kelvra_sim_file_line.kss";
    std::ofstream(script) << "# a comment\nstart /RUN\nbrightnes 40\n";
    const RunResult fromFile = RunSim({script.string()});
    EXPECT_EQ(fromFile.exitCode, 2);
    EXPECT_EQ(fromFile.err, "kelvra-sim: " + script.string() + ":3: unknown command 'brightnes'\n");
    std::filesystem::remove(script);

    const RunResult fromInput = RunSim({"-"}, "\n\nbrightnes 40\n");
    EXPECT_EQ(fromInput.err, "kelvra-sim: <stdin>:3: unknown command 'brightnes'\n");
}

// --show-settings checks the file as kelvra-settings does, and starts nothing.
TEST(KelvraSimCommandLineTest, ShowSettingsListsWhatKelvraReadsWithItsWarnings) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "kelvra_sim_show_settings.ini";
    // The leading 0 makes 060 octal: 6 * 8 = 48, which is 0x30 and not the 0x60 that was probably
    // meant.
    std::ofstream(file) << "[EC]\r\nECPortBase=060\r\n";
    const RunResult trap = RunSim({"--settings", file.string(), "--show-settings"});
    EXPECT_EQ(trap.exitCode, 1) << trap.err;
    EXPECT_NE(trap.out.find("[EC] ECPortBase = 48\n"), std::string::npos) << trap.out;
    EXPECT_TRUE(
        trap.out.ends_with("warning: [EC] ECPortBase=060: a leading 0 makes the number "
                           "octal: it is read as 48 (0x30); write decimal without the 0, "
                           "or hexadecimal after 0x\n"))
        << trap.out;
    EXPECT_EQ(trap.out.find("Kelvra: "), std::string::npos) << "no instance runs";

    // Opening the file again truncates it, so only the hexadecimal value is left for the second
    // run.
    std::ofstream(file) << "[EC]\r\nECPortBase=0x60\r\n";
    const RunResult clean = RunSim({"--show-settings", "--settings=" + file.string()});
    EXPECT_EQ(clean.exitCode, 0) << clean.out;
    EXPECT_EQ(clean.out.find("warning: "), std::string::npos) << clean.out;
    std::filesystem::remove(file);
}

// A script saved by an editor on Windows starts with a UTF-8 byte-order mark.
TEST(KelvraSimCommandLineTest, AByteOrderMarkBeforeTheFirstCommandIsDropped) {
    // A hex escape runs on over every hex digit after it. It ends here because "s" is none; a
    // command that starts with a to f would need the literal split after \xBF.
    const RunResult result =
        RunSim({"--session", "7", "-"}, "\xEF\xBB\xBFstart /RUN\nshow instances\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with(kInstanceLine)) << result.out;
    // Only before the first line: elsewhere it is part of the word.
    EXPECT_EQ(RunSim({"-"}, "start /RUN\n\xEF\xBB\xBFshow instances\n").err,
              "kelvra-sim: <stdin>:2: unknown command '\xEF\xBB\xBFshow'\n");
}

TEST(KelvraSimCommandLineTest, EchoShowsEachCommandAndQuietLeavesOutTheTrace) {
    const std::string script = "# not shown\nstart /RUN\nshow instances\n";
    const RunResult plain = RunSim({"--session", "7", "-"}, script);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_TRUE(plain.out.starts_with("Kelvra: ")) << plain.out;

    // Equality, not ends_with: with --quiet nothing of the trace may be left before the listing.
    const RunResult quiet = RunSim({"--quiet", "--session", "7", "-"}, script);
    EXPECT_EQ(quiet.out, kInstanceLine);

    const RunResult echoed = RunSim({"--echo", "--quiet", "--session", "7", "-"}, script);
    // Each echo comes before its command's own output, and the script's comment line is not
    // echoed.
    EXPECT_EQ(echoed.out, std::string("> start /RUN\n> show instances\n") + kInstanceLine);

    // Message boxes stay in the quiet mode: a failed session query is told in one.
    const RunResult failedQuery = RunSim({"--quiet", "--session", "fail", "-"}, "start /RUN\n");
    EXPECT_EQ(failedQuery.out, "[msgbox] Kelvra: ProcessIdToSessionId ERR 5\n");
}

TEST(KelvraSimCommandLineTest, HelpListsTheCommandsOfTheTable) {
    const RunResult all = RunSim({"-"}, "help\n");
    EXPECT_EQ(all.exitCode, 0) << all.err;
    for (const char* usage : {"start [ARGUMENTS]\n", "wait MS\n", "ec set IDX VALUE\n",
                              "show state\n", "help [COMMAND]\n", "quit\n"}) {
        EXPECT_NE(all.out.find(usage), std::string::npos) << usage;
    }

    const RunResult group = RunSim({"-"}, "help show\n");
    // The whole group is spelled out, so a new "show" subcommand has to be added here and in the
    // error text below.
    EXPECT_EQ(group.out, "show instances\nshow osd\nshow settings\nshow state\nshow threads\n");
    EXPECT_EQ(RunSim({"-"}, "help wait\n").out, "wait MS\n");

    const struct {
        std::string script;
        std::string error;
    } errors[] = {
        {"help frobnicate\n", "<stdin>:1: there is no command 'frobnicate' ('help' lists them)"},
        {"show\n",
         "<stdin>:1: 'show' needs a subcommand: show instances | show osd | show settings | "
         "show state | show threads"},
    };
    for (const auto& c : errors) {
        const RunResult result = RunSim({"-"}, c.script);
        EXPECT_EQ(result.exitCode, 2) << c.script;
        EXPECT_EQ(result.err, "kelvra-sim: " + c.error + "\n");
    }

    // A group's word alone lists what "help" lists for it.
    std::string listed;
    // The expected list is built from what "help ec" prints, its lines joined with " | ", so a new
    // "ec" subcommand needs no change here.
    std::istringstream usages(RunSim({"-"}, "help ec\n").out);
    for (std::string usage; std::getline(usages, usage);)
        listed += (listed.empty() ? "" : " | ") + usage;
    // Without this check an empty help output would go unnoticed as the source of the expected
    // text.
    EXPECT_NE(listed.find("ec set IDX VALUE"), std::string::npos) << listed;
    EXPECT_EQ(RunSim({"-"}, "ec\n").err,
              "kelvra-sim: <stdin>:1: 'ec' needs a subcommand: " + listed + "\n");
}

// A person typing at a terminal is told of a typo and goes on; a script is not.
TEST(KelvraSimCommandLineTest, ATerminalSessionGoesOnAfterAnError) {
    const std::string typed = "brightnes 40\nstart /RUN\nshow instances\n";
    const RunResult terminal = RunSim({"--session", "7", "-"}, typed, true);
    EXPECT_EQ(terminal.exitCode, 0);
    EXPECT_EQ(terminal.err, "kelvra-sim: <stdin>:1: unknown command 'brightnes'\n");
    EXPECT_TRUE(terminal.out.ends_with(kInstanceLine)) << terminal.out;

    const RunResult piped = RunSim({"--session", "7", "-"}, typed, false);
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_EQ(piped.out, "");
}

// The same through a real pseudo-terminal, as kelvra-sim's own main sees it.
TEST(KelvraSimCommandLineTest, TheProgramUnderAPseudoTerminalSurvivesATypo) {
    int terminal = -1;
    // The child gets the pseudo-terminal as its standard input, output and error; the parent reads
    // and writes the other end through `terminal`.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(KELVRA_SIM_BINARY, "kelvra-sim", "--quiet", "--session", "7", "-",
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and 127 then fails the status check below.
        _exit(127);
    }
    // Closing input is not what ends this session, so the text has to finish with "quit".
    const std::string typed = "brightnes 40\nstart /RUN\nshow instances\nquit\n";
    ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

    // Everything the terminal shows until kelvra-sim closes it, within a bound.
    std::string shown;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        // The short timeout brings the loop back to the deadline check even when the program
        // prints nothing.
        if (poll(&ready, 1, 200) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(terminal, buffer, sizeof buffer);
        // On Linux, reading after the other end has closed gives an error (EIO) rather than 0, so
        // both count as the end.
        if (count <= 0) {
            closed = true;  // the other end closed: kelvra-sim is ending
        } else {
            shown.append(buffer, static_cast<std::size_t>(count));
        }
    }
    int status = 0;
    // A child that still runs at the deadline is killed first, or waitpid would block without end.
    if (!closed)
        kill(child, SIGKILL);
    waitpid(child, &status, 0);
    // Checked only after waitpid, because a failed ASSERT leaves the test at once and would leave
    // the child unreaped.
    ASSERT_TRUE(closed) << "kelvra-sim did not end; the terminal showed:\n" << shown;
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The terminal turns line ends into CR LF.
    EXPECT_NE(shown.find("kelvra-sim: <stdin>:1: unknown command 'brightnes'\r\n"),
              std::string::npos)
        << shown;
    // kInstanceLine ends in a bare line feed and would not match here, so the line's tail is
    // spelled out with CR LF.
    EXPECT_NE(shown.find("/RUN | mode 1 | session 7 | running\r\n"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kelvra::simrun
