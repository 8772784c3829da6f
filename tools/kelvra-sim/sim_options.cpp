/*
 * Turns the argument list into a SimOptions, starting from the struct's defaults and overwriting
 * fields as options are met. One left-to-right pass does the work, and the helpers convert
 * numbers, versions and directories. Malformed input leaves as a UsageError, so the caller gets a
 * complete result or none.
 */
#include "kelvra-sim/sim_options.h"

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
    // Either slash counts as an ending. The empty test must come first, since back() on an empty
    // string is undefined; an empty directory becomes a lone backslash.
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/'))
        path += L'\\';
    return path;
}
}  // namespace

SimOptions ParseSimOptions(const std::vector<std::string>& arguments) {
    SimOptions options;
    bool haveScript = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Each option that reads arguments[++i] below must be listed here, or that index could run
        // past the end. The next argument is taken as the value whatever it looks like:
        // "--settings --realtime" names a file "--realtime".
        const bool takesValue = argument == "--settings" || argument == "--exe-dir" ||
                                argument == "--session" || argument == "--console" ||
                                argument == "--winver" || argument == "--icons" ||
                                argument == "--schedule-seed" || argument == "--serve";
        if (takesValue && i + 1 >= arguments.size())
            throw UsageError(argument + " needs a value");
        if (argument == "--settings") {
            options.settingsFile = arguments[++i];
        } else if (argument == "--exe-dir") {
            options.exeDir = WithTrailingBackslash(arguments[++i]);
        } else if (argument == "--session") {
            const std::string& value = arguments[++i];
            if (value == "fail") {
                options.sessionQueryFails = true;
            } else {
                options.session = ParseOptionNumber(argument, value);
            }
        } else if (argument == "--console") {
            options.console = ParseOptionNumber(argument, arguments[++i]);
        } else if (argument == "--winver") {
            ParseWinver(options, arguments[++i]);
        } else if (argument == "--icons") {
            options.iconDir = arguments[++i];
        } else if (argument == "--schedule-seed") {
            options.scheduleSeed = ParseOptionNumber(argument, arguments[++i]);
        } else if (argument == "--serve") {
            options.serve = arguments[++i];
        } else if (argument == "--realtime") {
            options.realtime = true;
        } else if (argument.starts_with("-") && argument != "-") {
            throw UsageError("unknown option " + argument);
        } else if (haveScript) {
            throw UsageError("only one script can be run, got a second: " + argument);
        } else {
            options.script = argument;
            // A separate flag is needed because an empty argument leaves options.script empty but
            // still counts as the one script.
            haveScript = true;
        }
    }
    return options;
}

}  // namespace kelvra::simrun
