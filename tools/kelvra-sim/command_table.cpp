/*
 * Maps a script line to its handler by the line's first one or two words and passes the remaining
 * words as arguments. The groups fill the sorted map and the set-up list first; SetUpMachine and
 * Run then only read them. A line that cannot be run ends in a ScriptError, a name registered
 * twice in a logic_error.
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

void CommandTable::Add(std::string name, std::string usage, Handler handler,
                       HereDocument document) {
    // try_emplace leaves an existing entry untouched, so a repeated name cannot replace a handler.
    const auto [it, added] = commands_.try_emplace(
        std::move(name), Command{std::move(usage), std::move(handler), document});
    if (!added)
        throw std::logic_error("scenario command added twice: " + it->first);
}

void CommandTable::SetUpMachine(ScenarioContext& context) const {
    for (const SetUp& setUp : setUps_)
        setUp(context);
}

void CommandTable::Run(ScenarioContext& context, const ScriptLine& line) const {
    // A line needs at least one word or a fault: words[0] is read below even when the loop is
    // skipped.
    if (!line.fault.empty())
        throw ScriptError(line.fault);
    // The two-word name wins: "show settings" before a plain "show".
    for (std::size_t nameWords = std::min<std::size_t>(2, line.words.size()); nameWords > 0;
         --nameWords) {
        std::string name = line.words[0];
        if (nameWords == 2)
            name += " " + line.words[1];
        const auto it = commands_.find(name);
        if (it == commands_.end())
            continue;
        if (line.document && it->second.document == HereDocument::kRefused)
            throw ScriptError("'" + name + "' takes no here-document");
        // "wait 5" misses as "wait 5", then matches "wait" with the argument "5". The call refers
        // to the line and the map entry, so a handler must not keep it.
        const CommandCall call{
            context,   *this,
            line,      std::vector<std::string>(line.words.begin() + nameWords, line.words.end()),
            nameWords, it->second.usage};
        it->second.handler(call);
        return;
    }
    // Name both words when the first one only starts two-word commands ("show nothing"); a
    // group's word alone lists what it starts.
    const auto group = commands_.lower_bound(line.words[0] + " ");
    // lower_bound gives the first name not below "ec ", such as "ec busy", or an unrelated later
    // one, hence the prefix check.
    const bool isGroup = group != commands_.end() && group->first.starts_with(line.words[0] + " ");
    if (isGroup && line.words.size() == 1) {
        std::string listed;
        for (const std::string& usage : UsagesOf(line.words[0]))
            listed += (listed.empty() ? "" : " | ") + usage;
        throw ScriptError("'" + line.words[0] + "' needs a subcommand: " + listed);
    }
    const std::string named =
        isGroup && line.words.size() > 1 ? line.words[0] + " " + line.words[1] : line.words[0];
    throw ScriptError("unknown command '" + named + "'");
}

std::vector<std::string> CommandTable::UsagesOf(const std::string& name) const {
    std::vector<std::string> usages;
    for (const auto& [commandName, command] : commands_) {
        // The added space keeps "ec" from matching a longer word such as "echo".
        if (name.empty() || commandName == name || commandName.starts_with(name + " "))
            usages.push_back(command.usage);
    }
    return usages;
}

}  // namespace kelvra::simrun
