/*
 * Parses the address the panel listens on and decides whether a request is refused.
 * ParseServeEndpoint turns the given text into an address and a port, and RefusalOf later compares
 * a request's Host with the address and port passed to it. A request that changes state must then
 * also pass the header and Origin checks, the Origin being measured against the Host already
 * accepted. No state is kept between calls, and the parsed names are views into the caller's
 * strings.
 */
#include "kelvra-sim/serve_guard.h"

#include "kelvra-sim/script_arguments.h"

namespace kelvra::simrun {

namespace {
// Takes the text apart at its dots and needs exactly four parts, so "1.2.3" fails by count and
// "1.2.3." by its empty last part.
bool IsIpv4(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // Without a further dot, `dot - start` is still larger than what is left, and substr cuts
        // it to the end of the text.
        const std::string_view part = text.substr(start, dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos)
            return false;
        // The checks above leave one to three digits, so stoi can neither throw nor overflow here.
        if (std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts == 4;
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != text.npos || text.size() > 5)
        return std::nullopt;
    // Five digits can still be too many: "65536" passes the length check and is refused by the
    // range check below.
    const std::optional<std::uint32_t> port = ParseUnsigned(text);
    if (!port || *port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}

// The port a browser leaves out of Host and Origin.
constexpr std::uint16_t kDefaultHttpPort = 80;

// The name is a view into the parsed text, which must outlive the Authority.
struct Authority {
    std::string_view name;
    std::uint16_t port = kDefaultHttpPort;
};

// "NAME[:PORT]", NAME an IPv6 address in brackets too; nothing when the port is malformed.
std::optional<Authority> ParseAuthority(std::string_view text) {
    // The last colon separates the port, so "[::1]:8080" gives "[::1]" and 8080. A closing bracket
    // at the end means that the colons belong to the address, and "[::1]" keeps port 80.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || text.ends_with(']'))
        return Authority{text};
    const std::optional<std::uint16_t> port = ParsePort(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    return Authority{text.substr(0, colon), *port};
}

bool NamesUs(const Authority& authority, const std::string& address, std::uint16_t port) {
    if (authority.port != port)
        return false;
    if (authority.name == address)
        return true;
    if (address == kIpv6Loopback && authority.name == "[::1]")
        return true;
    if ((address == "127.0.0.1" || address == kIpv6Loopback) && authority.name == "localhost")
        return true;
    // Listening on all addresses, any dotted address is taken, but no host name, not even
    // "localhost".
    return address == "0.0.0.0" && IsIpv4(authority.name);
}

// The Origin's scheme is ours and the rest the same name and port as the Host.
bool OriginIsHost(std::string_view origin, const Authority& host) {
    constexpr std::string_view kScheme = "http://";
    if (!origin.starts_with(kScheme))
        return false;
    const std::optional<Authority> authority = ParseAuthority(origin.substr(kScheme.size()));
    return authority && authority->name == host.name && authority->port == host.port;
}
}  // namespace

std::optional<ServeEndpoint> ParseServeEndpoint(std::string_view text) {
    ServeEndpoint endpoint;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        // An empty name, as in ":8080", is none of the accepted forms and makes the whole text
        // malformed.
        const std::string_view name = text.substr(0, colon);
        // The loopback by its name, and IPv6's loopback in brackets as in a URL.
        if (name == "localhost") {
            endpoint.address = kDefaultServeAddress;
        } else if (name == "[::1]") {
            endpoint.address = kIpv6Loopback;
        } else if (IsIpv4(name)) {
            endpoint.address = std::string(name);
        } else {
            return std::nullopt;
        }
        text = text.substr(colon + 1);
    }
    const std::optional<std::uint16_t> port = ParsePort(text);
    if (!port)
        return std::nullopt;
    endpoint.port = *port;
    return endpoint;
}

std::string UrlHostOf(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

std::optional<std::string> RefusalOf(const RequestFacts& request, const std::string& address,
                                     std::uint16_t port) {
    const std::optional<Authority> host =
        request.host ? ParseAuthority(*request.host) : std::nullopt;
    // Checked for reads too. A missing Host and a malformed one both end here.
    if (!host || !NamesUs(*host, address, port))
        return "the Host '" + request.host.value_or("") + "' is not this panel's address";
    if (!request.changesState)
        return std::nullopt;
    if (!request.hasPageHeader)
        return std::string("a change needs the page's ") + kPageHeader + " header";
    // A request without an Origin passes on the strength of the page's header alone.
    if (request.origin && !OriginIsHost(*request.origin, *host))
        return "the Origin '" + *request.origin + "' is not this panel's page";
    return std::nullopt;
}

}  // namespace kelvra::simrun
