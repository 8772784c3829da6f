#pragma once
// Where the served panel listens and which requests it answers. A page of another site must not
// drive the panel: it cannot name our address in Host through DNS rebinding, and it cannot send
// the page's own header nor our Origin with a request that changes something.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::simrun {

// The loopback address when only a port is given.
inline constexpr char kDefaultServeAddress[] = "127.0.0.1";
// IPv6's loopback, served when "[::1]:PORT" is given.
inline constexpr char kIpv6Loopback[] = "::1";
// The header every state-changing request of the page carries.
inline constexpr char kPageHeader[] = "X-Kelvra-Page";
// The largest request body accepted.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024;

struct ServeEndpoint {
    std::string address = kDefaultServeAddress;
    // 0: any free port.
    std::uint16_t port = 0;
};

// "[ADDRESS:]PORT" with an IPv4 address in dotted decimal, "localhost" (127.0.0.1) or "[::1]";
// nothing when malformed.
std::optional<ServeEndpoint> ParseServeEndpoint(std::string_view text);

// The address as a URL names it: an IPv6 address in brackets.
std::string UrlHostOf(const std::string& address);

struct RequestFacts {
    bool changesState = false;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    bool hasPageHeader = false;
};

// Why the request is refused, or nothing when it is answered. `port` is the one listened on.
// Host must be ADDRESS:PORT as listened on ("[::1]:PORT" for IPv6's loopback; also
// "localhost:PORT" on a loopback address, and any IPv4 address when listening on all of them); on
// port 80 the port may be left out, as browsers leave out the default port. A state-changing
// request needs the page's header, and an Origin, when sent, must be "http://" and the same name
// and port as the Host.
std::optional<std::string> RefusalOf(const RequestFacts& request, const std::string& address,
                                     std::uint16_t port);

}  // namespace kelvra::simrun
