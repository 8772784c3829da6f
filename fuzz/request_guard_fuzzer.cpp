// The served panel's request guard on any request: the Host, the Origin and the page's header
// through the rules of what is answered, and the raw bytes of a head through its bounds. An
// answered request names this panel's port in its Host (or leaves out port 80), a change carries
// the page's header and an http Origin; the head bound refuses exactly where a line or the head
// grows past its bound, and ends the head only at its blank line.
//
// Input: a byte of flags (a change, the page's header, whether Host and Origin are sent, which
// address is listened on), two bytes of the port, a byte of repeats, then the Host and the
// Origin each up to a line end, and the rest as the bytes of a head, repeated 1 + repeats times.
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "kelvra-sim/request_head_bound.h"
#include "kelvra-sim/serve_guard.h"

namespace {

using kelvra::fuzz::Require;
using kelvra::simrun::RequestHeadBound;

std::string TakeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// The port the Host names: the digits after its last colon, or 80 without one.
std::optional<std::uint32_t> PortNamed(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos)
        return 80;
    const std::string_view digits = host.substr(colon + 1);
    std::uint32_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return port;
}

void CheckGuard(std::uint8_t flags, std::uint16_t port, std::string_view& text) {
    static const std::string kAddresses[] = {"127.0.0.1", "0.0.0.0", "192.168.1.20", "10.0.0.7"};
    kelvra::simrun::RequestFacts facts;
    facts.changesState = (flags & 1) != 0;
    facts.hasPageHeader = (flags & 2) != 0;
    const std::string host = TakeLine(text);
    const std::string origin = TakeLine(text);
    if ((flags & 4) != 0)
        facts.host = host;
    if ((flags & 8) != 0)
        facts.origin = origin;
    const std::string& address = kAddresses[(flags >> 4) & 3];

    const std::optional<std::string> refusal = kelvra::simrun::RefusalOf(facts, address, port);
    if (refusal) {
        Require(refusal->starts_with("the Host '") || refusal->starts_with("a change needs") ||
                    refusal->starts_with("the Origin '"),
                "a refusal without its reason");
        return;
    }
    Require(facts.host.has_value(), "answered without a Host");
    Require(PortNamed(*facts.host) == port, "answered a Host of another port");
    if (facts.changesState) {
        Require(facts.hasPageHeader, "a change answered without the page's header");
        Require(!facts.origin || facts.origin->starts_with("http://"),
                "a change answered from an Origin of another scheme");
    }
}

void CheckHeadBound(std::string_view bytes) {
    RequestHeadBound head;
    std::size_t headBytes = 0;
    std::size_t lineBytes = 0;
    std::size_t lines = 0;
    char previous = 0;
    for (const char byte : bytes) {
        const RequestHeadBound::Verdict verdict = head.Take(byte);
        if (verdict == RequestHeadBound::Verdict::kLineTooLong) {
            Require(lineBytes == kelvra::simrun::kMostHeadLineBytes,
                    "a line refused before its bound");
            Require(head.inRequestLine() == (lines == 0), "the request line mistaken");
            return;
        }
        if (verdict == RequestHeadBound::Verdict::kHeadTooLong) {
            Require(headBytes == kelvra::simrun::kMostHeadBytes, "a head refused before its bound");
            return;
        }
        ++headBytes;
        ++lineBytes;
        const bool blankLine = byte == '\n' && previous == '\r' && lineBytes == 2 && lines > 0;
        Require((verdict == RequestHeadBound::Verdict::kHeadEnded) == blankLine,
                "the head ended elsewhere than at its blank line");
        if (blankLine) {
            Require(head.ended(), "an ended head goes on");
            return;
        }
        if (byte == '\n') {
            ++lines;
            lineBytes = 0;
        }
        previous = byte;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvra::fuzz::FuzzInput input(data, size);
    const std::uint8_t flags = input.TakeByte();
    const std::uint16_t port = input.TakeInteger<std::uint16_t>();
    const std::size_t repeats = input.TakeByte();
    const std::span<const std::uint8_t> rest = input.TakeRest();
    std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    CheckGuard(flags, port, text);
    // Repeated, so that short inputs reach the bounds of a line and of a head.
    std::string head;
    for (std::size_t i = 0; i <= repeats; ++i)
        head += text;
    CheckHeadBound(head);
    return 0;
}
