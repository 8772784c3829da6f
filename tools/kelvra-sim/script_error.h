#pragma once
// A fault in a scenario script: the runner prints it with the line number and exits 2.
#include <stdexcept>
#include <string>

namespace kelvra::simrun {

class ScriptError : public std::runtime_error {
  public:
    explicit ScriptError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace kelvra::simrun
