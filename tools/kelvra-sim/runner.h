#pragma once
// kelvra-sim as a function: the command-line arguments (without the program name) and the
// three standard streams in, the exit code out (0 done, 2 usage, setup or script error).
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kelvra::simrun {

int RunKelvraSim(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                 std::ostream& err);

}  // namespace kelvra::simrun
