// The scenario commands that end and restart instances and replace their settings file: the
// mistakes a script can make with them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kelvra-sim/runner.h"

namespace kelvra::simrun {
namespace {

TEST(InstanceCommandsTest, MistakesAreScriptErrors) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"end\n", "kelvra-sim: <stdin>:1: no instance has been started\n"},
        {"start /RUN\nend 2\n", "kelvra-sim: <stdin>:2: there is no instance 2\n"},
        {"start /RUN\nend\nend 1\n", "kelvra-sim: <stdin>:3: the instance has already ended\n"},
        {"start /RUN\nrestart now\n",
         "kelvra-sim: <stdin>:2: wrong number of arguments, expected: restart\n"},
        {"settings [EC]\\q\n",
         "kelvra-sim: <stdin>:1: the settings text has a bad escape (\\n \\r \\t \\\\ \\xHH)\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.script);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunKelvraSim({"-"}, in, out, err), 2) << c.script;
        EXPECT_EQ(err.str(), c.error) << c.script;
    }
}

}  // namespace
}  // namespace kelvra::simrun
