// kelvra-sim as a library: options, the script reader, the output format, the shell commands
// and the errors a user can make.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/firmware_buttons.h"
#include "base/utf8.h"
#include "kelvra-sim/command_table.h"
#include "kelvra-sim/output_writer.h"
#include "kelvra-sim/runner.h"
#include "kelvra-sim/scenario_context.h"
#include "kelvra-sim/script_error.h"
#include "kelvra-sim/script_reader.h"
#include "kelvra_sim_run.h"
#include "os/sim/machine/cairo_surface.h"

namespace kelvra::simrun {
namespace {

// Every row is a separate run with an empty input stream. The reason must stand on the first line
// of the error stream with the usage text right after it, and the output stream must stay empty,
// so a refused command line leaves nothing that could be taken for a scenario's output.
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
        // Only the start of the usage text is compared, so options can be added to it without
        // touching this table. The reason is matched in full: for "--session two" the error stream
        // begins "kelvra-sim: --session needs a number, not 'two'" and goes on with the usage on
        // the next line.
        EXPECT_TRUE(result.err.starts_with("kelvra-sim: " + c.reason + "\nusage: kelvra-sim "))
            << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// These errors are compared as a whole, unlike those for bad options: a file that cannot be opened
// gives one line and no usage text.
TEST(KelvraSimOptionsTest, MissingFilesAreClearErrors) {
    RunResult result = RunSim({"/nonexistent/scenario.kss"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "kelvra-sim: cannot open script '/nonexistent/scenario.kss'\n");

    // The script given on the input would start an instance, and a started instance writes trace
    // lines. The empty output checked below therefore shows that the settings file is refused
    // before the script has any effect.
    result = RunSim({"--settings", "/nonexistent/Settings.ini", "-"}, "start /RUN\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "kelvra-sim: cannot read settings file '/nonexistent/Settings.ini'\n");
    EXPECT_EQ(result.out, "");
}

// The last argument "-" makes the run read its script from the input string. The options are
// checked through what the started instance reports: version 6.3 comes out as 603, and the session
// and the program's directory appear in the line that "show instances" prints. Since that command
// is the last one, its answer must end the output.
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
        {"frobnicate\n", "<stdin>:1: unknown command 'frobnicate'"},
        {"# comment\n\nshow nothing\n", "<stdin>:3: unknown command 'show nothing'"},
        {"wait\n", "<stdin>:1: wrong number of arguments, expected: wait MS"},
        {"wait 10 20\n", "<stdin>:1: wrong number of arguments, expected: wait MS"},
        {"wait soon\n",
         "<stdin>:1: the time to wait must be a number (decimal or 0x hexadecimal), not 'soon'"},
        {"tick 0x100000000\n",
         "<stdin>:1: the tick count must be a number (decimal or 0x hexadecimal), not "
         "'0x100000000'"},
        {"start /RUN\ninstance 2\n", "<stdin>:2: there is no instance 2 (1 started)"},
        {"instance 0\n", "<stdin>:1: there is no instance 0 (0 started)"},
        {"show settings\n", "<stdin>:1: no instance has been started"},
        {"driver parked\n",
         "<stdin>:1: unknown driver state 'parked' (running, stopped, missing, disabled, hang or "
         "nofile)"},
        {"wow64 2\n", "<stdin>:1: wow64 takes 0 or 1, not '2'"},
        {"ec set 0x100 1\n", "<stdin>:1: the register index must fit in a byte, not '0x100'"},
        {"ec read 0x20\n", "<stdin>:1: no instance has been started"},
        {"start /RUN\nstart /RUN\nec read 0x20\n", "<stdin>:3: the current instance has ended"},
        {"display 1 1280 0 1\n", "<stdin>:1: the mode must be WIDTHxHEIGHT, not '1280'"},
        {"display 1 1280x800\n",
         "<stdin>:1: wrong number of arguments, expected: display [ADAPTER WxH ORIENT FLAGS | "
         "ADAPTER refuse test|apply|none]"},
        {"display 2 refuse test\n", "<stdin>:1: there is no display adapter '2'"},
        {"display 1 refuse rotation\n",
         "<stdin>:1: a display refuses test, apply or none, not 'rotation'"},
        {"ec fail 0\n", "<stdin>:1: the request count must be at least 1"},
        {"ec fail at 0\n", "<stdin>:1: the request number must be at least 1"},
        {"ec fail at\n", "<stdin>:1: wrong number of arguments, expected: ec fail [COUNT | at N]"},
        {"ec fail 2 3\n", "<stdin>:1: wrong number of arguments, expected: ec fail [COUNT | at N]"},
        {"ec fail after 3\n",
         "<stdin>:1: wrong number of arguments, expected: ec fail [COUNT | at N]"},
        {"ec fail many\n",
         "<stdin>:1: the request count must be a number (decimal or 0x hexadecimal), not 'many'"},
        {"start-in\n",
         "<stdin>:1: wrong number of arguments, expected: start-in SESSION [ARGUMENTS]"},
        {"start-in /RUN\n",
         "<stdin>:1: the session must be a number (decimal or 0x hexadecimal), not '/RUN'"},
        {"session reboot\n",
         "<stdin>:1: unknown session event 'reboot' (console-connect, console-disconnect, "
         "remote-connect, remote-disconnect, logon, logoff, lock, unlock or a number)"},
    };
    for (const auto& c : cases) {
        const RunResult result = RunSim({"-"}, c.script);
        EXPECT_EQ(result.exitCode, 2) << c.script;
        // Comparing the whole error stream shows that a script stops at one error and that no
        // usage text follows it. The output stream is left unchecked, since rows that start an
        // instance may have written trace text before the error.
        EXPECT_EQ(result.err, "kelvra-sim: " + c.error + "\n");
    }
}

// A fault plan stands for what the real call answers: a success code from a call that hands
// out an object would promise an object that is not there. Every step takes every failure code;
// S_FALSE only the two whose real calls answer it.
TEST(KelvraSimScriptTest, FaultPlansTakeOnlyCodesTheRealCallAnswers) {
    // The 18 WMI steps and 7 audio steps are each tried with six codes, 150 runs in all. The 50
    // plans with a failure code and the two S_FALSE plans listed below are accepted, the other 98
    // refused. A new step belongs in this table, and also in answerFalse if its call can answer
    // S_FALSE.
    const struct {
        std::string command;
        std::vector<std::string> steps;
    } families[] = {
        {"wmi fail",
         {"coinit", "alloc", "locator", "connect", "security", "apartment", "stub", "sink",
          "subscribe", "cancel", "query", "next", "get", "getobject", "getmethod", "spawn", "put",
          "method"}},
        {"audio fail", {"create", "endpoint", "activate", "guid", "register", "set", "get"}},
    };
    // The entries hold the command as well as the step, because a step name such as "get" exists
    // in both families and must not be allowed for one through the other.
    const std::set<std::string> answerFalse = {"wmi fail coinit", "wmi fail next"};
    // An HRESULT is a failure when its top bit is set. The first four codes are successes, up to
    // the largest one, 0x7FFFFFFF; the last two are failures.
    const std::string codes[] = {"0", "0x1", "0x40004", "0x7FFFFFFF", "0x80004005", "0xFFFFFFFF"};
    for (const auto& family : families) {
        for (const std::string& step : family.steps) {
            for (const std::string& code : codes) {
                const std::string plan = family.command + " " + step + " " + code;
                const RunResult result = RunSim({"-"}, plan + " 2\n");
                // This judges the code by its text, which is enough for the six above. A failure
                // code added to the list must begin with 0x8 or 0xF, or the test will expect it to
                // be refused.
                const bool failure = code.starts_with("0x8") || code.starts_with("0xF");
                if (failure ||
                    (code == "0x1" && answerFalse.contains(family.command + " " + step))) {
                    EXPECT_EQ(result.exitCode, 0) << plan << ": " << result.err;
                    EXPECT_EQ(result.err, "") << plan;
                    // No instance is started in these scripts, so an accepted plan is only stored,
                    // and a silent exit with code 0 is all there is to check.
                    continue;
                }
                EXPECT_EQ(result.exitCode, 2) << plan;
                // The message is checked in two pieces because the name of the call between the
                // parentheses differs from step to step. The complete wording is compared for two
                // steps after the loops.
                EXPECT_TRUE(
                    result.err.starts_with("kelvra-sim: <stdin>:1: the step '" + step + "' ("))
                    << plan << ": " << result.err;
                EXPECT_NE(result.err.find(") cannot answer the success code "), std::string::npos)
                    << plan << ": " << result.err;
            }
        }
    }

    // The whole line names the call and what would be taken.
    EXPECT_EQ(
        RunSim({"-"}, "wmi fail locator 0x1\nstart /RUN\n").err,
        "kelvra-sim: <stdin>:1: the step 'locator' (CoCreateInstance(WbemLocator)) cannot answer "
        "the success code 0x1: give a failure code (0x80000000 or above)\n");
    // The step "next" may answer S_FALSE, so its message offers 0x1 as well, yet 0 is still
    // refused. The code is printed in hexadecimal whatever the script used: "0" comes back as 0x0.
    EXPECT_EQ(
        RunSim({"-"}, "wmi fail next 0\n").err,
        "kelvra-sim: <stdin>:1: the step 'next' (IEnumWbemClassObject::Next) cannot answer the "
        "success code 0x0: give a failure code (0x80000000 or above) or 0x1 (S_FALSE)\n");
}

// S_FALSE from CoInitializeEx tells a thread that it had joined already: it is in the
// apartment, and what it does next works.
TEST(KelvraSimScriptTest, PlannedSFalseFromCoInitializeExLeavesTheThreadInTheApartment) {
    // The fault is planned after "probe start" and directly before "probe listen", so it is the
    // listener that meets it. A returned 1 shows that the listener carried on with S_FALSE instead
    // of taking every answer but S_OK for a failure.
    const RunResult result = RunSim({"-"},
                                    "start /RUN\n"
                                    "probe start\n"
                                    "wmi fail coinit 0x1\n"
                                    "probe listen SELECT * FROM KRO_AcpiEvent_Btn1\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("= probe listener 1: ListenToWmiEvent_Start returned 1\n"),
              std::string::npos)
        << result.out;
}

// What a settings file, an icon or a scenario can give that once crashed kelvra-sim, hung it or
// made it grow without end. Each row runs it on fresh host files and states how the run ends:
// a clear error and exit code 2 where it cannot go on, else a clean end with the OSD within the
// screen and an icon that cannot be read or is too large left out of its cell.
enum class HostSetUp {
    // With kNone the host directory holds only the four good icons and, if the row has one, the
    // settings file. The other values each put one unusable thing in place of a file the run would
    // read.
    kNone,
    kSettingsIsADirectory,
    kScriptIsADirectory,
    kUpIconIsADirectory,
    kUpIconIsAFifo,
    kUpIconIsDevZero,
    kUpIconTooLarge,
};

struct BadInputCase {
    // Used both as the name of the host directory and as the last part of the test's name. It must
    // therefore be unique in the table and made of letters, digits and underscores only, which is
    // what GoogleTest accepts in a parameter name.
    const char* name;
    HostSetUp setUp;
    std::string settings;  // the settings file's text; none when empty
    std::string script;    // "@" stands for the directory of the host files
    int exitCode;
    std::string err;  // "@" as in the script
    std::vector<std::string> outLines;
    bool upCellEmpty;  // the script's snapshot of the selection window shows no Up icon
};

// Shows the OSD on Windows 7 and takes a picture of the selection window.
const std::string kShowOsd =
    "winver 6.1\nstart /RUN\nwait 1000\nosd 1\nwait 500\nshow osd\nsnapshot @/select.png select\n"
    "brightness\n";

// Works on its own copy, so the table's row stays as written. The directory must not contain "@"
// itself, because the search goes on from the start of the text just put in.
std::string WithHostDirectory(std::string text, const std::string& directory) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, directory);
    return text;
}

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

// Builds a host directory with good icons, spoils the one thing the row names, runs the script and
// then checks the exit code, the error text, the expected output lines and, where asked, the
// picture the script saved. Every path handed to the run lies in that directory, so cases do not
// disturb each other.
TEST_P(BadInputTest, EndsCleanlyOrWithAClearError) {
    namespace fs = std::filesystem;
    const BadInputCase& c = GetParam();
    const fs::path host =
        fs::path(::testing::TempDir()) / ("kelvra-bad-input-" + std::string(c.name));
    // Starts from nothing: a select.png left by an earlier run could otherwise pass for the
    // snapshot of this one.
    fs::remove_all(host);
    const fs::path icons = host / "icons";
    fs::create_directories(icons);
    // All four icons are valid at first. A case replaces only Up.PNG, so whatever changes in the
    // selection window comes from that one file.
    for (const char* icon : {"Up.PNG", "Down.PNG", "screen_off.PNG", "Brightness.PNG"})
        fs::copy_file(fs::path(KELVRA_RESOURCE_DIR) / icon, icons / icon);
    const fs::path up = icons / "Up.PNG";
    std::vector<std::string> arguments = {"--icons", icons.string()};
    switch (c.setUp) {
        case HostSetUp::kNone:
            break;
        case HostSetUp::kSettingsIsADirectory:
            fs::create_directory(host / "Settings.ini");
            arguments.insert(arguments.end(), {"--settings", (host / "Settings.ini").string()});
            break;
        case HostSetUp::kScriptIsADirectory:
            fs::create_directory(host / "script.kss");
            break;
        case HostSetUp::kUpIconIsADirectory:
            fs::remove(up);
            fs::create_directory(up);
            break;
        case HostSetUp::kUpIconIsAFifo:
            fs::remove(up);
            // Nobody opens the writing end of this FIFO, so a plain blocking open for reading
            // would wait forever. The case passes only if the run does not wait for a writer.
            ASSERT_EQ(mkfifo(up.c_str(), 0600), 0);
            break;
        case HostSetUp::kUpIconIsDevZero:
            fs::remove(up);
            // Reading this device never reaches an end of file, so a reader that collects bytes
            // until the end would grow without limit.
            fs::create_symlink("/dev/zero", up);
            break;
        case HostSetUp::kUpIconTooLarge: {
            // One pixel more than the largest picture taken, in a file of a few hundred bytes.
            const std::vector<std::uint8_t> png =
                sim::CairoSurface::Create(4097, 1, 0xFFFFFFFF)->EncodePng();
            std::ofstream(up, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
            break;
        }
    }
    // A row gives either settings text or kSettingsIsADirectory, not both: the two use the same
    // path, and each adds its own --settings option.
    if (!c.settings.empty()) {
        std::ofstream(host / "Settings.ini") << c.settings;
        arguments.insert(arguments.end(), {"--settings", (host / "Settings.ini").string()});
    }
    // The script argument comes last, after the options. Only the directory case names a host
    // path; the other cases read their script from the input string through "-".
    arguments.push_back(c.setUp == HostSetUp::kScriptIsADirectory ? (host / "script.kss").string()
                                                                  : "-");

    const RunResult result = RunSim(arguments, WithHostDirectory(c.script, host.string()));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // An empty expectation is a check too: runs that end with exit code 0 must write nothing to
    // the error stream. The host directory is put into the expected text in the same way as into
    // the script.
    EXPECT_EQ(result.err, WithHostDirectory(c.err, host.string()));
    // The line breaks on both sides make this match whole lines, so "= monitor 1 brightness 100"
    // is not satisfied by a level of 1000. The very first line of the output cannot match, as no
    // line break comes before it.
    for (const std::string& line : c.outLines)
        EXPECT_NE(result.out.find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                          << result.out;
    if (!c.upCellEmpty)
        return;
    // Stream buffer iterators hand over the bytes unchanged, while formatted reading would skip
    // those that look like white space and so damage the PNG.
    std::ifstream file(host / "select.png", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    const std::shared_ptr<sim::CairoSurface> select = sim::CairoSurface::FromPng(bytes);
    ASSERT_NE(select, nullptr);
    // The Up icon's rectangle with the default profile, all of it the cell's colour.
    for (int y = 8; y < 35; ++y) {
        // The rectangle covers x 5 to 24 and y 8 to 34, 540 pixels. The pixel at 2,2 lies outside
        // it and gives the cell's own colour, so any remnant of an icon shows up as a difference.
        // ASSERT ends the test at the first such pixel instead of reporting hundreds.
        for (int x = 5; x < 25; ++x)
            ASSERT_EQ(select->Pixel(x, y), select->Pixel(2, 2)) << x << "," << y;
    }
}

// Several rows sit just past a limit or far beyond it. A side of 32768 is one more than allowed;
// 8192x4096 is 33554432 pixels, twice the largest picture; 0xFFFFFFFF ms is about 49.7 days
// against the limit of 86400000 ms, which is 24 * 60 * 60 * 1000. The function at the end names
// each test after its row, so a single case can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        // Settings read as infinity, densities of millions, a slipped decimal point: every
        // window within the screen (the layout's own table states the numbers).
        BadInputCase{"infinite_button_row",
                     HostSetUp::kNone,
                     "[OSDUI]\nyBtn1=1e400\n",
                     kShowOsd,
                     0,
                     "",
                     {"= select visible 1 alpha 191 at 0,65534 size 1919x-1",
                      "= level visible 1 alpha 191 at 65534,-65534 size 1919x1079"},
                     false},
        BadInputCase{"density_of_a_billion",
                     HostSetUp::kNone,
                     "[Resolution_1920x1080]\nHorzPixelsPerMm=1e9\n",
                     kShowOsd,
                     0,
                     "",
                     {"= select visible 1 alpha 191 at 0,265 size 1919x128",
                      "= level visible 1 alpha 191 at 65534,-65534 size 1919x342"},
                     false},
        BadInputCase{"slipped_decimal_point",
                     HostSetUp::kNone,
                     "[OSDUI]\nyBtn2=1069.22\n",
                     kShowOsd,
                     0,
                     "",
                     {"= select visible 1 alpha 191 at 0,-1218 size 1919x128",
                      "= level visible 1 alpha 191 at 7046,-25751 size 1919x1079"},
                     false},
        // A screen's sides count up to 32767 pixels: the widest lays the OSD out on its right
        // edge, a wider one (here one wider than an int) is refused.
        BadInputCase{"widest_screen_on_the_right",
                     HostSetUp::kNone,
                     "[OSDUI]\nBtnSide=RIGHT\n",
                     "screen 32767x1080\n" + kShowOsd,
                     0,
                     "",
                     {"= select visible 1 alpha 191 at 32735,265 size 30x128",
                      "= level visible 1 alpha 191 at 32521,50 size 146x342"},
                     false},
        BadInputCase{"screen_wider_than_an_int",
                     HostSetUp::kNone,
                     "",
                     "screen 2147483648x1080\n",
                     2,
                     "kelvra-sim: <stdin>:1: the sides of a display mode count 1 to 32767 pixels, "
                     "not '2147483648x1080'\n",
                     {},
                     false},
        // A picture of it would take 128 MiB.
        BadInputCase{
            "snapshot_of_a_screen_larger_than_a_picture",
            HostSetUp::kNone,
            "",
            "screen 8192x4096\nsnapshot @/screen.png\n",
            2,
            "kelvra-sim: <stdin>:2: the screen of 8192x4096 is larger than a picture can be "
            "(at most 16777216 pixels)\n",
            {},
            false},
        BadInputCase{"display_mode_higher_than_a_screen",
                     HostSetUp::kNone,
                     "",
                     "display 1 1920x32768 0 1\n",
                     2,
                     "kelvra-sim: <stdin>:1: the sides of a display mode count 1 to 32767 pixels, "
                     "not '1920x32768'\n",
                     {},
                     false},
        // Stepped from a held level near the end of an int: the monitor is given 100.
        BadInputCase{"held_level_near_the_int_limit",
                     HostSetUp::kNone,
                     "[OSDUI]\nXPBrightnessValue=2147483645\n",
                     kShowOsd,
                     0,
                     "",
                     {"= monitor 1 brightness 100"},
                     false},
        // Icons that cannot be read, or declare a picture larger than any icon.
        BadInputCase{"up_icon_is_a_directory",
                     HostSetUp::kUpIconIsADirectory,
                     "",
                     kShowOsd,
                     0,
                     "",
                     {},
                     true},
        BadInputCase{"up_icon_is_a_fifo", HostSetUp::kUpIconIsAFifo, "", kShowOsd, 0, "", {}, true},
        BadInputCase{
            "up_icon_is_dev_zero", HostSetUp::kUpIconIsDevZero, "", kShowOsd, 0, "", {}, true},
        BadInputCase{
            "up_icon_too_large", HostSetUp::kUpIconTooLarge, "", kShowOsd, 0, "", {}, true},
        // Host paths and commands the run cannot go on with.
        BadInputCase{"settings_is_a_directory",
                     HostSetUp::kSettingsIsADirectory,
                     "",
                     "start /RUN\n",
                     2,
                     "kelvra-sim: cannot read settings file '@/Settings.ini'\n",
                     {},
                     false},
        BadInputCase{"script_is_a_directory",
                     HostSetUp::kScriptIsADirectory,
                     "",
                     "",
                     2,
                     "kelvra-sim: cannot open script '@/script.kss'\n",
                     {},
                     false},
        BadInputCase{"unknown_probe_audio_operation",
                     HostSetUp::kNone,
                     "",
                     "start /RUN\nprobe audio frob\n",
                     2,
                     "kelvra-sim: <stdin>:2: unknown audio operation 'frob' (init, register, "
                     "unregister, set or get)\n",
                     {},
                     false},
        BadInputCase{"orientation_outside_0_to_3",
                     HostSetUp::kNone,
                     "",
                     "display 1 1920x1080 9 1\n",
                     2,
                     "kelvra-sim: <stdin>:1: the orientation must be 0 to 3, not '9'\n",
                     {},
                     false},
        BadInputCase{"four_billion_monitors",
                     HostSetUp::kNone,
                     "",
                     "monitors 0xFFFFFFFF\n",
                     2,
                     "kelvra-sim: <stdin>:1: the count of monitors must be 0 to 16, not "
                     "'0xFFFFFFFF'\n",
                     {},
                     false},
        BadInputCase{"wait_of_seven_weeks",
                     HostSetUp::kNone,
                     "",
                     "start /RUN\nwait 0xFFFFFFFF\n",
                     2,
                     "kelvra-sim: <stdin>:2: the time to wait must be at most 86400000 ms (one "
                     "day), not '0xFFFFFFFF'\n",
                     {},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// The third line is an unknown command that would end the run with exit code 2. A clean exit shows
// that nothing after "quit" is run.
TEST(KelvraSimScriptTest, QuitEndsTheScript) {
    const RunResult result = RunSim({"-"}, "start /RUN\nquit\nfrobnicate\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// Without arguments the program runs its built-in demo and repeats each command after "> ". The
// first check ties the refusal to the command that caused it by requiring the trace line directly
// below the repeated "start /RUN".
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

    // The call that finds no further command still collects the comments it passed on the way to
    // the end. The list covers one call of Next only, so "heading" is no longer in it.
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.skippedComments(), std::vector<std::string>{"indented comment"});
}

// Trace text is written as it comes, so two calls can form one line. Message boxes and answers
// need a line of their own, and the writer first ends a line left open: "no end" gets its line
// break just before "= 2 ended 0". After "line\n" nothing is open, so no blank line appears.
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
    // The literal is split before the "e" because a hexadecimal escape takes in every hex digit
    // that follows; unsplit, "\x9Fe" would be read as one escape. The same holds for the split
    // before "b" further down.
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(ToUtf8(wide), utf8);
    EXPECT_EQ(FromUtf8(utf8), wide);
    // A stray continuation byte, a cut sequence and an overlong "/" each become U+FFFD.
    EXPECT_EQ(FromUtf8("a\x80"
                       "b\xE2\x82"),
              L"a\uFFFDb\uFFFD\uFFFD");
    // The replacement counts refused bytes, not sequences: the two bytes of the cut sequence above
    // give two U+FFFD, and so do the two bytes of this overlong form.
    EXPECT_EQ(FromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD");
}

// The commands that change the machine, checked on the machine itself.
class ScenarioCommandsTest : public ::testing::Test {
  protected:
    // The machine is built on first use, so a test can set the options before.
    ScenarioContext& Context() {
        if (!context_) {
            context_ = std::make_unique<ScenarioContext>(options_, writer_);
            // Runs once, straight after the context is built and before any command can reach the
            // machine.
            commands_.SetUpMachine(*context_);
        }
        return *context_;
    }
    // Runs the commands directly, without the runner around them. Calls share one machine, so a
    // later script continues where the earlier one stopped, while line numbers start again at 1. A
    // ScriptError passes through to the test, and the loop does not look at quitRequested, so a
    // "quit" belongs at the end of the text.
    void RunScript(const std::string& text) {
        std::istringstream script(text);
        ScriptReader reader(script);
        while (const std::optional<ScriptLine> line = reader.Next()) {
            commands_.Run(Context(), *line);
        }
    }

    // The order of these members matters. The writer is built on out_, which must exist first, and
    // the context is given the options and the writer, so it is declared after both and destroyed
    // before them. Changes to options_ must come before the first call of Context() or
    // RunScript().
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
    // Pairs of event code and session. Lock, unlock and logoff are 7, 8 and 6 in the Windows
    // session notifications, and 0x11 is passed on as the plain number 17. Events go to session 4
    // from the options, even before an instance exists, unless the command names another, as
    // "logoff 9" does.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {{7, 4}, {8, 4}, {6, 9}, {17, 4}};
    for (std::size_t i = 0; i < raised.size(); ++i) {
        EXPECT_EQ(raised[i].eventCode, expected[i].first) << i;
        EXPECT_EQ(raised[i].sessionId, expected[i].second) << i;
    }
}

TEST_F(ScenarioCommandsTest, TimeTickAndConsoleCommandsSetTheMachine) {
    sim::VirtualMachine& machine = Context().machine();
    const std::uint64_t before = machine.scheduler().NowMs();
    // The tick count is set to 256 ms before a 32-bit counter wraps around. It is a value apart
    // from the scheduler's time: although it is set after the wait, the time passed still comes
    // out as exactly 10000 ms.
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
    // Instances are numbered from 1 in scripts and from 0 in the list, so "instance 1" selects the
    // first, although the later start had made the second one current.
    EXPECT_EQ(&Context().CurrentInstance(), Context().instances()[0]);

    RunScript("quit\n");
    EXPECT_TRUE(Context().quitRequested);
    // Ended instances stay in the list, so their exit codes can still be read after "quit".
    for (const sim::SimProcess* instance : Context().instances()) {
        EXPECT_FALSE(instance->running());
        EXPECT_EQ(instance->exitCode(), 0u);
    }
}

TEST_F(ScenarioCommandsTest, StartInRunsTheInstanceInTheGivenSessionWithItsArgumentsAsWritten) {
    options_.session = 4;
    // The session is taken off before the command line is built: 0x11 becomes session 17, and only
    // "/PROV   extra" follows the program's path, with its inner spaces kept. The plain start uses
    // session 4 from the options. The new instance becomes the current one even though it runs in
    // another session.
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

    // With "nofile" both the driver file and its service disappear, so Find answers null. The
    // service is looked up anew after each command rather than kept in a pointer, since a driver
    // command can remove it. The gpio value has to appear in the I/O space and in physical memory
    // at the same address.
    RunScript("driver nofile\nwow64 0\ngpio 0x50C 0xF7\n");
    EXPECT_FALSE(machine.files().IsFile(genPort));
    EXPECT_EQ(machine.serviceManager().Find(L"genport"), nullptr);
    EXPECT_FALSE(machine.options().is64BitWindows);
    EXPECT_EQ(machine.ioSpace().Byte(0x50C), 0xF7);
    EXPECT_EQ(machine.physicalMemory().Byte(0x50C), 0xF7);

    // Run from the "nofile" state, so the checks also show that this command brings the driver
    // file and the services back.
    RunScript("driver hang\n");
    EXPECT_TRUE(machine.files().IsFile(genPort));
    ASSERT_NE(machine.serviceManager().Find(L"ZTRKMem"), nullptr);
    EXPECT_FALSE(machine.serviceManager().Find(L"ZTRKMem")->startDelayMs);
}

TEST_F(ScenarioCommandsTest, PanelPressesTheButtonsOfTheInstalledFirmware) {
    std::vector<FirmwareButton> buttons(std::begin(kFirmwareButtons), std::end(kFirmwareButtons));
    // Adds a button to those of the standard list, so the test can tell whether "panel" asks the
    // installed firmware or that fixed list. The buttons must be installed before the command is
    // run; pressing Btn5 with 7 then stores 7 in its register, 0x23.
    buttons.push_back({"Btn5", L"KRO_AcpiEvent_Btn5", 0x23});
    sim::VirtualMachine& machine = Context().machine();
    machine.wmiService().InstallButtons(buttons);

    RunScript("panel Btn5 7\n");
    EXPECT_EQ(machine.embeddedController().Register(0x23), 7);
    // The error is caught here as thrown by the command, so it lacks the "<stdin>:1:" that a full
    // run puts in front. Its list of names includes Btn5, which shows that it too is made from the
    // installed buttons.
    try {
        RunScript("panel Btn6\n");
        ADD_FAILURE() << "a button the firmware does not have is refused";
    } catch (const ScriptError& error) {
        EXPECT_STREQ(error.what(), "unknown panel button 'Btn6' (Btn1, Btn2, Btn3, Btn4 or Btn5)");
    }
}

}  // namespace
}  // namespace kelvra::simrun
