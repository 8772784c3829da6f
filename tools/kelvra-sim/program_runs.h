#pragma once
// The system's other programs (kelvra-ec, kelvra-press, kelvra-settings) run as processes of the
// virtual machine, from the executable's directory, to their end in virtual time: for the `run`
// command and for kelvra-sim's own --show-settings.
#include <cstdint>
#include <string>

#include "kelvra-sim/scenario_context.h"

namespace kelvra::simrun {

struct ProgramRun {
    std::wstring output;
    std::wstring error;
    std::uint32_t exitCode = 0;
    // Still running after two minutes of virtual time, or when the served panel ended, and ended.
    bool endedAtLimit = false;
    bool endedWithTheRun = false;
};

// Throws ScriptError for a program it does not know.
ProgramRun RunProgram(ScenarioContext& context, const std::string& name,
                      const std::wstring& arguments);

}  // namespace kelvra::simrun
