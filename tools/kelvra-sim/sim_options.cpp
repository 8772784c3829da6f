#include "kelvra-sim/sim_options.h"

#include <getopt.h>

#include "base/utf8.h"
#include "kelvra-sim/script_arguments.h"

namespace kelvra::simrun {

namespace {
std::uint32_t ParseOptionNumber(const std::string& option, const std::string& text) {
    const std::optional<std::uint32_t> value = ParseUnsigned(text);
    if (!value)
        throw UsageError(option + " needs a number, not '" + text + "'");
    return *value;
}

void ParseWinver(SimOptions& options, const std::string& text) {
    if (text == "fail") {
        options.versionQueryFails = true;
        return;
    }
    const std::size_t dot = text.find('.');
    // Without a dot, npos makes this substr take the whole text while minor stays empty, so "6" is
    // refused; "6.2" gives 6 and 2.
    const std::optional<std::uint32_t> major = ParseUnsigned(text.substr(0, dot));
    const std::optional<std::uint32_t> minor =
        dot == std::string::npos ? std::nullopt : ParseUnsigned(text.substr(dot + 1));
    if (!major || !minor)
        throw UsageError("--winver needs MAJOR.MINOR or fail, not '" + text + "'");
    options.winverMajor = *major;
    options.winverMinor = *minor;
}

std::wstring WithTrailingBackslash(const std::string& directory) {
    std::wstring path = FromUtf8(directory);
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/'))
        path += L'\\';
    return path;
}

// getopt_long's codes of the options that have no short form.
enum OptionCode : int {
    kSettings = 256,
    kExeDir,
    kSession,
    kConsole,
    kWinver,
    kIcons,
    kRealtime,
    kScheduleSeed,
    kServe,
    kEcho,
    kQuiet,
    kShowSettings,
    kVersion,
};

constexpr option kLongOptions[] = {
    {"settings", required_argument, nullptr, kSettings},
    {"exe-dir", required_argument, nullptr, kExeDir},
    {"session", required_argument, nullptr, kSession},
    {"console", required_argument, nullptr, kConsole},
    {"winver", required_argument, nullptr, kWinver},
    {"icons", required_argument, nullptr, kIcons},
    {"realtime", no_argument, nullptr, kRealtime},
    {"schedule-seed", required_argument, nullptr, kScheduleSeed},
    {"serve", required_argument, nullptr, kServe},
    {"echo", no_argument, nullptr, kEcho},
    {"quiet", no_argument, nullptr, kQuiet},
    {"show-settings", no_argument, nullptr, kShowSettings},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The option that getopt_long just refused, as the user wrote it (without a value after "="):
// a short option is named by its letter, a long one by the word getopt_long stepped over.
std::string RefusedOption(const char* word) {
    if (optopt > 0 && optopt < 256)
        return std::string("-") + static_cast<char>(optopt);
    const std::string text = word;
    return text.substr(0, text.find('='));
}
}  // namespace

SimOptions ParseSimOptions(const std::vector<std::string>& arguments) {
    // getopt_long reorders its vector and keeps its place in globals: it gets copies of the
    // words, and a fresh start (optind 0) for every parse.
    std::vector<std::string> words{"kelvra-sim"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    SimOptions options;
    optind = 0;
    opterr = 0;
    while (true) {
        const int code = getopt_long(argc, argv.data(), ":h", kLongOptions, nullptr);
        if (code == -1)
            break;
        const std::string value = optarg != nullptr ? optarg : "";
        switch (code) {
            case 'h':
                options.help = true;
                return options;
            case kVersion:
                options.version = true;
                return options;
            case kSettings:
                options.settingsFile = value;
                break;
            case kExeDir:
                options.exeDir = WithTrailingBackslash(value);
                break;
            case kSession:
                if (value == "fail") {
                    options.sessionQueryFails = true;
                } else {
                    options.session = ParseOptionNumber("--session", value);
                }
                break;
            case kConsole:
                options.console = ParseOptionNumber("--console", value);
                break;
            case kWinver:
                ParseWinver(options, value);
                break;
            case kIcons:
                options.iconDir = value;
                break;
            case kRealtime:
                options.realtime = true;
                break;
            case kScheduleSeed:
                options.scheduleSeed = ParseOptionNumber("--schedule-seed", value);
                break;
            case kServe:
                options.serve = value;
                break;
            case kEcho:
                options.echo = true;
                break;
            case kQuiet:
                options.quiet = true;
                break;
            case kShowSettings:
                options.showSettings = true;
                break;
            case ':':
                throw UsageError(RefusedOption(argv[optind - 1]) + " needs a value");
            default:
                // An abbreviation that fits several options is no option either.
                throw UsageError("unknown option " + RefusedOption(argv[optind - 1]));
        }
    }
    // The words that are no options, in argv's new order.
    if (optind < argc)
        options.script = argv[optind];
    if (optind + 1 < argc)
        throw UsageError(std::string("only one script can be run, got a second: ") +
                         argv[optind + 1]);
    return options;
}

}  // namespace kelvra::simrun
