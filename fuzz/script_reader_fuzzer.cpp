// kelvra-sim's own readers of outside text, without running anything: the scenario reader with
// the rest of each line, the numbers of scripts and options, and the command line (the first
// line of the input, split at blanks, as the shell would hand it over).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_reader.h"
#include "kelvra-sim/sim_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvra::fuzz::Require;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::istringstream in(text);
    kelvra::simrun::ScriptReader reader(in);
    int lastNumber = 0;
    while (const auto line = reader.Next()) {
        Require(line->number > lastNumber, "line numbers do not grow");
        lastNumber = line->number;
        Require(!line->words.empty(), "a command line without words");
        for (std::size_t count = 0; count <= line->words.size(); ++count) {
            const std::string rest = line->RestAfter(count);
            if (count < line->words.size()) {
                Require(rest.compare(0, line->words[count].size(), line->words[count]) == 0,
                        "the rest of a line does not start with the next word");
            } else {
                Require(rest.empty(), "text after the last word");
            }
        }
        for (const std::string& word : line->words)
            kelvra::simrun::ParseUnsigned(word);
    }

    std::vector<std::string> arguments;
    std::istringstream firstLine(text.substr(0, text.find('\n')));
    for (std::string word; firstLine >> word;)
        arguments.push_back(word);
    try {
        kelvra::simrun::ParseSimOptions(arguments);
    } catch (const kelvra::simrun::UsageError&) {
    }
    return 0;
}
