#pragma once
// The bytes libFuzzer hands a target, read as the values the target needs: small numbers from
// the front, text from the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelvra::fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    bool empty() const { return bytes_.empty(); }

    // The next byte; 0 once the input is used up.
    std::uint8_t TakeByte() {
        if (bytes_.empty())
            return 0;
        const std::uint8_t byte = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return byte;
    }

    // The next bytes as a little-endian number; missing bytes count as 0.
    template <typename T>
    T TakeInteger() {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<std::uint64_t>(TakeByte()) << (8 * i);
        return static_cast<T>(value);
    }

    // Up to `count` bytes.
    std::span<const std::uint8_t> TakeBytes(std::size_t count) {
        const std::span<const std::uint8_t> taken = bytes_.first(std::min(count, bytes_.size()));
        bytes_ = bytes_.subspan(taken.size());
        return taken;
    }

    std::span<const std::uint8_t> TakeRest() { return TakeBytes(bytes_.size()); }

  private:
    std::span<const std::uint8_t> bytes_;
};

// One character per byte (so that the fuzzer's ASCII mutations and dictionaries work directly).
inline std::wstring WideFromBytes(std::span<const std::uint8_t> bytes) {
    return std::wstring(bytes.begin(), bytes.end());
}

// One 16-bit unit per byte pair, low byte first; surrogates stay as they are.
inline std::wstring WideFromUtf16Le(std::span<const std::uint8_t> bytes) {
    std::wstring text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
    return text;
}

// The first byte chooses how the rest becomes wide text: odd for UTF-16 units, even for one
// character per byte.
inline std::wstring TakeWideText(FuzzInput& input) {
    const bool utf16 = (input.TakeByte() & 1) != 0;
    const std::span<const std::uint8_t> rest = input.TakeRest();
    return utf16 ? WideFromUtf16Le(rest) : WideFromBytes(rest);
}

// Stops the run, so that libFuzzer keeps the input, when a property every answer must have
// does not hold.
[[noreturn]] void PropertyFailed(const char* what);

inline void Require(bool holds, const char* what) {
    if (!holds)
        PropertyFailed(what);
}

}  // namespace kelvra::fuzz
