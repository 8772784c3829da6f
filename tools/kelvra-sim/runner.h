#pragma once
// kelvra-sim as a function: the command-line arguments (without the program name) and the
// three standard streams in, the exit code out (0 done, 2 usage, setup or script error).
// `inputIsTerminal`: standard input is a person at a terminal, so a script read from it ("-")
// reports an error and goes on with the next line.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kelvra::simrun {

int RunKelvraSim(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                 std::ostream& err, bool inputIsTerminal = false);

}  // namespace kelvra::simrun
