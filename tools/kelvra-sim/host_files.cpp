/*
 * Loads a host file into memory in one piece, checking its kind and size before any buffer is
 * allocated.
 */
#include "kelvra-sim/host_files.h"

#include <fstream>

namespace kelvra::simrun {

std::optional<std::vector<std::uint8_t>> ReadHostFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kLargestHostFile)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    // An empty file gives an empty vector, not nullopt; one that shrinks after the size check
    // fails the read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // read() turns a failing read into the stream's state rather than an exception.
    if (!file || !file.read(reinterpret_cast<char*>(bytes.data()),
                            static_cast<std::streamsize>(bytes.size()))) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace kelvra::simrun
