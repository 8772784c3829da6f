#pragma once
// The command line of kelvra-sim.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvra::simrun {

inline constexpr char kUsage[] =
    "usage: kelvra-sim [--settings FILE] [--exe-dir WINDIR] [--session N|fail] [--console N]\n"
    "                  [--winver MAJOR.MINOR|fail] [--icons DIR] [--realtime]\n"
    "                  [--schedule-seed N] [--serve [ADDRESS:]PORT] [--echo] [--quiet]\n"
    "                  [--show-settings] [--help] [--version] [--] [SCRIPT | -]\n"
    "Runs Kelvra on the simulated panel. SCRIPT is a scenario file ('-' reads standard input);\n"
    "without one a built-in demo scenario runs. With --serve the panel runs in real time behind\n"
    "a page at http://ADDRESS:PORT/ (127.0.0.1 unless given; port 0 takes a free one), after\n"
    "SCRIPT or, without one, 'start /RUN'. --echo prints each command as '> COMMAND' before its\n"
    "output; --quiet leaves out Kelvra's trace (answers, message boxes and errors stay).\n"
    "--show-settings prints every key as Kelvra reads it from the --settings file, with a\n"
    "warning for each trap (as kelvra-settings does), and starts nothing.\n"
    "Options take their value as '--opt VALUE' or '--opt=VALUE'. The scenario command 'help'\n"
    "lists the scenario commands, 'help COMMAND' one command or group.\n";

struct SimOptions {
    // A host file copied to WINDIR\Settings.ini; none when empty.
    std::string settingsFile;
    // The executable's directory on the virtual machine, with its trailing backslash.
    std::wstring exeDir = L"C:\\Program Files\\Kelvra\\";
    // Where the OSD icons installed next to the executable come from; empty: the directory of
    // kelvra-sim itself.
    std::string iconDir;
    std::uint32_t session = 1;
    bool sessionQueryFails = false;
    // The active console session; the instances' session when not given.
    std::optional<std::uint32_t> console;
    std::uint32_t winverMajor = 6;
    std::uint32_t winverMinor = 2;
    bool versionQueryFails = false;
    bool realtime = false;
    // Explores thread orders from this seed; none: the fixed order.
    std::optional<std::uint32_t> scheduleSeed;
    // "[ADDRESS:]PORT" to serve the panel's page on; empty: run the script and end.
    std::string serve;
    // Empty: the demo; "-": standard input.
    std::string script;
    // Each command printed as "> COMMAND" before its output, as the demo does.
    bool echo = false;
    // No trace lines: only the answers, the message boxes and the runner's own lines.
    bool quiet = false;
    // Check the settings file as kelvra-settings does, and run nothing else.
    bool showSettings = false;
    // Print the usage or the version and run nothing; the parse stops at either.
    bool help = false;
    bool version = false;
};

class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& reason) : std::runtime_error(reason) {}
};

// Options in GNU form (getopt_long: "--opt VALUE", "--opt=VALUE", "--" ends the options, options
// and the script in any order). Throws UsageError for an unknown option, a missing or malformed
// value, or a second script.
SimOptions ParseSimOptions(const std::vector<std::string>& arguments);

}  // namespace kelvra::simrun
