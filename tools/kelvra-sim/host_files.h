#pragma once
// The host files kelvra-sim copies onto the virtual disk: the settings file and the icons.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kelvra::simrun {

// Far more than a settings file or an icon ever holds.
inline constexpr std::uintmax_t kLargestHostFile = 16 * 1024 * 1024;

// The file's bytes; nothing when it is not a regular file (a directory cannot be read, a FIFO
// or a device such as /dev/zero may never end), is larger than kLargestHostFile, or cannot be
// read.
std::optional<std::vector<std::uint8_t>> ReadHostFile(const std::filesystem::path& path);

}  // namespace kelvra::simrun
