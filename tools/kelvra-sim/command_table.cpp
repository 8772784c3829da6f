/*
 * Keeps the commands under unique names and runs a script line by looking up its first words. The
 * CommandCall given to a handler refers to the context, the line and the usage text instead of
 * copying them, so it must not outlive the call.
 */
#include "kelvra-sim/command_table.h"

#include <algorithm>
#include <stdexcept>

#include "kelvra-sim/script_error.h"

namespace kelvra::simrun {

void CommandCall::ExpectArguments(std::size_t least, std::size_t most) const {
    if (arguments.size() < least || arguments.size() > most)
        RejectArguments();
}

void CommandCall::RejectArguments() const {
    throw ScriptError("wrong number of arguments, expected: " + usage);
}

void CommandTable::Add(std::string name, std::string usage, Handler handler) {
    // On a duplicate, try_emplace keeps the first command, and it->first still holds the name for
    // the error.
    const auto [it, added] =
        commands_.try_emplace(std::move(name), Command{std::move(usage), std::move(handler)});
    if (!added)
        throw std::logic_error("scenario command added twice: " + it->first);
}

void CommandTable::SetUpMachine(ScenarioContext& context) const {
    for (const SetUp& setUp : setUps_)
        setUp(context);
}

// The line must have at least one word, since words[0] is read without a check.
void CommandTable::Run(ScenarioContext& context, const ScriptLine& line) const {
    // The two-word name wins: "show settings" before a plain "show".
    for (std::size_t nameWords = std::min<std::size_t>(2, line.words.size()); nameWords > 0;
         --nameWords) {
        std::string name = line.words[0];
        if (nameWords == 2)
            name += " " + line.words[1];
        const auto it = commands_.find(name);
        if (it == commands_.end())
            continue;
        // For "osd 1" the name "osd 1" is not found, then "osd" is, so nameWords is 1 and the
        // arguments are {"1"}.
        const CommandCall call{
            context, line,
            std::vector<std::string>(line.words.begin() + nameWords, line.words.end()), nameWords,
            it->second.usage};
        it->second.handler(call);
        return;
    }
    // Name both words when the first one only starts two-word commands ("show nothing").
    const auto group = commands_.lower_bound(line.words[0] + " ");
    // The space added to the word limits the match to two-word names: "show " finds "show
    // settings" but would not match a command "showcase".
    const bool isGroup = group != commands_.end() && group->first.starts_with(line.words[0] + " ");
    const std::string named =
        isGroup && line.words.size() > 1 ? line.words[0] + " " + line.words[1] : line.words[0];
    throw ScriptError("unknown command '" + named + "'");
}

}  // namespace kelvra::simrun
