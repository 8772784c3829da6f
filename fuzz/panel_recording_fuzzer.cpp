// The served panel's recording of any commands: what a replay reads from it are exactly the
// commands that were recorded, each after a "wait" for the time before it, and nothing from the
// comment with the replay's options; at its bound the recording ends with the comment that says
// so and holds no more.
//
// Input: a byte of the session and the length of the executable's directory, that directory,
// then entries of two bytes of the time waited before the command, two bytes of blanks put into
// it after its first word (so that a few entries reach the bound), a byte of its length and its
// text; a page's line holds no line end, as the page refuses those.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kelvra-sim/panel_recording.h"
#include "kelvra-sim/script_reader.h"

namespace {

using kelvra::fuzz::Require;

std::vector<std::vector<std::string>> CommandsOf(const std::string& script) {
    std::istringstream in(script);
    kelvra::simrun::ScriptReader reader(in);
    std::vector<std::vector<std::string>> commands;
    while (const std::optional<kelvra::simrun::ScriptLine> line = reader.Next())
        commands.push_back(line->words);
    return commands;
}

std::string TakeText(kelvra::fuzz::FuzzInput& input, std::size_t count) {
    const std::span<const std::uint8_t> bytes = input.TakeBytes(count);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvra::fuzz::FuzzInput input(data, size);
    kelvra::simrun::SimOptions options;
    options.session = input.TakeByte();
    const std::string directory = TakeText(input, input.TakeByte());
    options.exeDir = std::wstring(directory.begin(), directory.end());
    kelvra::simrun::PanelRecording recording(options);

    std::vector<std::vector<std::string>> expected;
    while (!input.empty()) {
        const std::uint16_t waitedMs = input.TakeInteger<std::uint16_t>();
        const std::uint16_t blanks = input.TakeInteger<std::uint16_t>();
        std::string text = TakeText(input, input.TakeByte());
        if (text.find_first_of("\r\n") != std::string::npos)
            continue;
        text.insert(std::min(text.find(' '), text.size()), std::string(blanks, ' '));
        std::istringstream source(text);
        const std::optional<kelvra::simrun::ScriptLine> line =
            kelvra::simrun::ScriptReader(source).Next();
        if (!line)
            continue;
        recording.Add(waitedMs, line->text);
        if (recording.full())
            continue;
        if (waitedMs > 0)
            expected.push_back({"wait", std::to_string(waitedMs)});
        expected.push_back(line->words);
    }
    const std::uint16_t sinceLastMs = 7;
    if (!recording.full())
        expected.push_back({"wait", std::to_string(sinceLastMs)});

    const std::string script = recording.Script(sinceLastMs);
    Require(CommandsOf(script) == expected, "the recording reads back as other commands");
    const std::string stopped =
        "\n# The recording stopped here: it holds at most " +
        std::to_string(kelvra::simrun::kMostRecordedBytes) +
        " bytes of commands. The commands after this point ran but are not in it.\n";
    Require(script.ends_with(stopped) == recording.full(), "the bound is not said where it is");
    const std::size_t header = script.find('\n') + 1;
    Require(script.size() <= header + kelvra::simrun::kMostRecordedBytes + stopped.size(),
            "the recording holds more than its bound");
    return 0;
}
