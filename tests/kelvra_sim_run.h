#pragma once
// kelvra-sim run as a function with its standard streams as strings.
#include <sstream>
#include <string>
#include <vector>

#include "kelvra-sim/runner.h"

namespace kelvra::simrun {

struct RunResult {
    int exitCode = 0;
    std::string out;
    std::string err;
};

inline RunResult RunSim(const std::vector<std::string>& arguments, const std::string& input = "",
                        bool inputIsTerminal = false) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = RunKelvraSim(arguments, in, out, err, inputIsTerminal);
    return {exitCode, out.str(), err.str()};
}

}  // namespace kelvra::simrun
