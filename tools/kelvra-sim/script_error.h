#pragma once
// A fault in a scenario script: the runner prints it with the line number and exits 2.
#include <stdexcept>
#include <string>

namespace kelvra::simrun {

class ScriptError : public std::runtime_error {
  public:
    explicit ScriptError(const std::string& reason) : std::runtime_error(reason) {}
};

// Where a script's errors say it came from ("FILE:LINE: reason"): the script as named on the
// command line, "<stdin>" for "-", and `builtIn` for the script kelvra-sim brings itself.
inline std::string ScriptSourceName(const std::string& script, const std::string& builtIn) {
    if (script.empty())
        return builtIn;
    if (script == "-")
        return "<stdin>";
    return script;
}

}  // namespace kelvra::simrun
