#pragma once
// The EC emulator's take-log reply (ec-emulator/emulator_protocol.h) as lines of text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvra::ectool {

// "handles open: N", "accesses lost: N", then one line per access, oldest first:
// "out 0x66 0x81" or "in 0x62 -> 0x80". Nothing when the reply is malformed (shorter than its
// header, or holding fewer records than it counts).
std::optional<std::vector<std::wstring>> DescribePortLog(std::span<const std::uint8_t> reply);

}  // namespace kelvra::ectool
