// kelvra-sim: runs Kelvra on the simulated panel, driven by a scenario script.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "kelvra-sim/runner.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kelvra::simrun::RunKelvraSim(arguments, std::cin, std::cout, std::cerr,
                                        isatty(STDIN_FILENO) != 0);
}
