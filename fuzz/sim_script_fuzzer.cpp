// kelvra-sim run on any scenario script: the reader, the command parser and every command on the
// simulated panel with Kelvra running. A bad line must end the run with an error, never a crash.
//
// Scripts with a line the harness cannot or should not run are passed over (see SkipsLine): a
// snapshot writes a file on the host, and a few inputs whose bounds are being set in the
// commands themselves (an unknown "probe audio" operation, orientations above 3, more than 16
// monitors, waits above ten virtual minutes, and "wmi fail" or "audio fail" with a code that is
// no failure) would end or stall every run the fuzzer starts; screens and display modes above
// 4096 pixels are taken (up to 32767), but the OSD's windows may grow as large as the screen.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kelvra-sim/runner.h"
#include "kelvra-sim/script_arguments.h"
#include "kelvra-sim/script_reader.h"

#ifndef KELVRA_RESOURCE_DIR
#error "KELVRA_RESOURCE_DIR names the directory of the shipped icons"
#endif

namespace {

using kelvra::simrun::ParseUnsigned;

constexpr std::uint32_t kMostMonitors = 16;
constexpr std::uint32_t kMostPixels = 4096;
constexpr std::uint32_t kMostWaitMs = 600000;
constexpr std::uint32_t kLeastFailureCode = 0x80000000;

bool Above(const std::string& word, std::uint32_t bound) {
    const auto value = ParseUnsigned(word);
    return value && *value > bound;
}

// "WxH" with either side above the bound.
bool SizeAbove(const std::string& word, std::uint32_t bound) {
    const std::size_t x = word.find('x');
    if (x == std::string::npos)
        return false;
    return Above(word.substr(0, x), bound) || Above(word.substr(x + 1), bound);
}

bool SkipsLine(const std::vector<std::string>& words) {
    const auto word = [&words](std::size_t i) { return i < words.size() ? words[i] : ""; };
    const std::string& name = words.front();
    if (name == "snapshot")
        return true;
    if (name == "probe" && word(1) == "audio") {
        const std::string operation = word(2);
        return operation != "init" && operation != "register" && operation != "unregister" &&
               operation != "get" && operation != "set";
    }
    if (name == "display")
        return SizeAbove(word(2), kMostPixels) || Above(word(3), 3);
    if (name == "screen")
        return SizeAbove(word(1), kMostPixels);
    if (name == "monitors")
        return Above(word(1), kMostMonitors);
    if (name == "wait")
        return Above(word(1), kMostWaitMs);
    if ((name == "wmi" || name == "audio") && word(1) == "fail") {
        const auto code = ParseUnsigned(word(3));
        return code && *code < kLeastFailureCode;
    }
    return false;
}

bool SkipsScript(const std::string& script) {
    std::istringstream in(script);
    kelvra::simrun::ScriptReader reader(in);
    while (const auto line = reader.Next()) {
        if (SkipsLine(line->words))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (SkipsScript(script))
        return 0;
    std::istringstream in(script);
    std::ostringstream out;
    std::ostringstream err;
    kelvra::simrun::RunKelvraSim({"--icons", KELVRA_RESOURCE_DIR, "-"}, in, out, err);
    return 0;
}
