#pragma once
// The scenario commands by name. A name is one or two words ("wait", "show settings"); each
// group of commands lives in its own file and adds itself through an Add...Commands function
// listed in command_sets.cpp.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelvra-sim/scenario_context.h"
#include "kelvra-sim/script_reader.h"

namespace kelvra::simrun {

class CommandTable;

// What a command is given: the words after its name, and the line for the raw rest.
struct CommandCall {
    ScenarioContext& context;
    const CommandTable& table;
    const ScriptLine& line;
    std::vector<std::string> arguments;
    std::size_t nameWords = 1;
    const std::string& usage;

    // The text after the command's name, as written.
    std::string RestOfLine() const { return line.RestAfter(nameWords); }
    // Throws ScriptError unless there are between `least` and `most` arguments.
    void ExpectArguments(std::size_t least, std::size_t most) const;
    // Throws the ScriptError of arguments that do not fit the usage.
    [[noreturn]] void RejectArguments() const;
};

// Whether a command takes a here-document ("<<WORD" and the lines up to WORD) as its text.
enum class HereDocument { kRefused, kTaken };

class CommandTable {
  public:
    using Handler = std::function<void(const CommandCall&)>;
    using SetUp = std::function<void(ScenarioContext&)>;

    // `usage` is the command with its arguments as the script writes them ("wait MS").
    void Add(std::string name, std::string usage, Handler handler,
             HereDocument document = HereDocument::kRefused);
    // A group's defaults for the virtual machine, applied before the script's first line.
    void AddSetUp(SetUp setUp) { setUps_.push_back(std::move(setUp)); }
    void SetUpMachine(ScenarioContext& context) const;
    // Runs the line's command; throws ScriptError for an unknown one.
    void Run(ScenarioContext& context, const ScriptLine& line) const;
    // The usage of every command whose name is `name` or starts with its words, in the order
    // of their names; with an empty `name` every command's.
    std::vector<std::string> UsagesOf(const std::string& name) const;

  private:
    struct Command {
        std::string usage;
        Handler handler;
        HereDocument document;
    };
    std::map<std::string, Command> commands_;
    std::vector<SetUp> setUps_;
};

// Every command kelvra-sim knows.
CommandTable BuildCommandTable();

}  // namespace kelvra::simrun
