#pragma once
// The standard streams of a console program run on the simulated panel, kept until it has
// ended. They stand in for the system's console, out of the program's sight.
#include <string>
#include <string_view>

#include "os/console.h"
#include "os/sim/machine/outside_view.h"

namespace kelvra::simrun {

class CapturedConsole final : public os::IConsole {
  public:
    void WriteOutput(std::wstring_view text) override {
        const sim::OutsideView outside;
        output.append(text);
    }
    void WriteError(std::wstring_view text) override {
        const sim::OutsideView outside;
        error.append(text);
    }

    std::wstring output;
    std::wstring error;
};

}  // namespace kelvra::simrun
