/*
 * Builds a replayable script as text: a header comment with the options, then wait and command
 * lines. Add appends until the bound is reached, and Script joins the parts without changing the
 * recording, so it can be asked for repeatedly.
 */
#include "kelvra-sim/panel_recording.h"

#include <cstdio>

#include "base/utf8.h"

namespace kelvra::simrun {

namespace {
bool IsControl(char c) {
    // Through a signed char, UTF-8 bytes from 0x80 up would be negative and pass as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The options a replay needs besides the script; the settings file is part of the recording.
std::string ReplayOptions(const SimOptions& options) {
    // Names just the options that differ from the defaults: session 3 with version 6.1 gives "
    // --session 3 --winver 6.1".
    std::string text;
    if (options.session != 1)
        text += " --session " + std::to_string(options.session);
    if (options.sessionQueryFails)
        text += " --session fail";
    if (options.console)
        text += " --console " + std::to_string(*options.console);
    if (options.versionQueryFails)
        text += " --winver fail";
    else if (options.winverMajor != 6 || options.winverMinor != 2)
        text += " --winver " + std::to_string(options.winverMajor) + "." +
                std::to_string(options.winverMinor);
    if (options.exeDir != SimOptions{}.exeDir)
        text += " --exe-dir " + ShellWord(ToUtf8(options.exeDir));
    return text;
}

std::string WaitLine(std::uint64_t waitedMs) {
    return waitedMs > 0 ? "wait " + std::to_string(waitedMs) + "\n" : std::string();
}
}  // namespace

std::string ShellWord(std::string_view text) {
    bool control = false;
    for (const char c : text)
        control = control || IsControl(c);
    std::string word;
    if (!control) {
        word = "'";
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        for (const char c : text)
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }
    word = "$'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') {
            word += '\\';
            word += c;
        } else if (c == '\n') {
            word += "\\n";
        } else if (c == '\t') {
            word += "\\t";
        } else if (IsControl(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
            word += escape;
        } else {
            word += c;
        }
    }
    return word + "'";
}

PanelRecording::PanelRecording(const SimOptions& options)
    : header_("# Recorded on the served panel. Replay: kelvra-sim" + ReplayOptions(options) +
              " FILE.kss\n") {}

void PanelRecording::Add(std::uint64_t waitedMs, std::string_view line) {
    if (full_)
        return;
    // The wait and its command are measured and added together, so neither is recorded without the
    // other.
    const std::string lines = WaitLine(waitedMs) + std::string(line) + "\n";
    if (lines_.size() + lines.size() > kMostRecordedBytes) {
        full_ = true;
        return;
    }
    lines_ += lines;
}

std::string PanelRecording::Script(std::uint64_t waitedMs) const {
    if (full_) {
        return header_ + lines_ + "# The recording stopped here: it holds at most " +
               std::to_string(kMostRecordedBytes) +
               " bytes of commands. The commands after this point ran but are not in it.\n";
    }
    return header_ + lines_ + WaitLine(waitedMs);
}

}  // namespace kelvra::simrun
