/*
 * Renders a take-log reply as text: two lines for the header, then one per record in reply order.
 * The sizes are checked before any record is read.
 */
#include "kelvra-ec/port_log_reply.h"

#include "base/format_text.h"
#include "ec-emulator/emulator_protocol.h"

namespace kelvra::ectool {

namespace {

// Does no bounds check: the caller must have made sure that four bytes lie at `offset`.
std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

}  // namespace

std::optional<std::vector<std::wstring>> DescribePortLog(std::span<const std::uint8_t> reply) {
    if (reply.size() < EC_EMULATOR_LOG_HEADER_BYTES)
        return std::nullopt;
    const std::uint32_t count = LittleEndian32(reply, 0);
    const std::size_t recordBytes = reply.size() - EC_EMULATOR_LOG_HEADER_BYTES;
    // Dividing avoids the overflow a product could have: 0x20000000 * 8 wraps to 0 in 32 bits and
    // would pass. A 28-byte reply has 16 record bytes and admits at most 2 records.
    if (count > recordBytes / EC_EMULATOR_LOG_RECORD_BYTES)
        return std::nullopt;

    std::vector<std::wstring> lines;
    lines.push_back(Format(L"handles open: %u", LittleEndian32(reply, 8)));
    lines.push_back(Format(L"accesses lost: %u", LittleEndian32(reply, 4)));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = EC_EMULATOR_LOG_HEADER_BYTES + i * EC_EMULATOR_LOG_RECORD_BYTES;
        const std::uint32_t port = LittleEndian32(reply, at);
        const std::uint8_t value = reply[at + 5];
        lines.push_back(reply[at + 4] == EC_EMULATOR_LOG_WRITE
                            ? Format(L"out 0x%02X 0x%02X", port, value)
                            : Format(L"in 0x%02X -> 0x%02X", port, value));
    }
    return lines;
}

}  // namespace kelvra::ectool
