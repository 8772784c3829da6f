/*
 * Carries one client's bytes between a socket and the HTTP library, with a limit on each wait and
 * on the input's size. For each request AwaitRequest comes first, then StartRequest, which resets
 * the counts, then the library's reads and writes. Input goes through one buffer that Fill
 * replaces and read hands out, counting each byte as head or body. Blocking waits go through
 * AwaitSocket, which also watches the stop descriptor. Timeouts, refusals and failures leave flags
 * behind that make later calls fail at once, end the connection and decide whether the destructor
 * drains the input.
 */
#include "kelvra-sim/served_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace kelvra::simrun {

namespace {
// The address of a socket's end, as the HTTP library gives it to the handlers.
void DescribeAddress(const sockaddr_storage& address, std::string& ip, int& port) {
    // Stays empty for any other address family, which then gives an empty `ip` and leaves `port`
    // as it was.
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
        port = ntohs(ipv4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
        port = ntohs(ipv6.sin6_port);
    }
    ip = text;
}
}  // namespace

ServedConnection::ServedConnection(int socket, int stopSignal, ConnectionTimes times)
    : socket_(socket), stopSignal_(stopSignal), times_(times) {}

ServedConnection::~ServedConnection() {
    // Draining makes sense only while the client may still be sending: not after its end of input
    // or a failed socket. Closing with unread input can make TCP reset the connection and lose the
    // answer.
    if (!inputEnded_ && !broken_ &&
        (inputRefused_ || endAfterAnswer_ || bodyBytes_ < expectedBody_))
        Linger();
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
}

// Ending our sending side first lets the client see the end of the answer and close. The drain
// stops at that close, at a socket error, after kLingerTime, after about kMostBodyBytesOnTheWire,
// or when the server stops.
void ServedConnection::Linger() {
    ::shutdown(socket_, SHUT_WR);
    const Clock::time_point deadline = Clock::now() + kLingerTime;
    for (std::size_t dropped = 0;
         dropped < kMostBodyBytesOnTheWire && AwaitSocket(POLLIN, deadline);) {
        const ssize_t count = ::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        // EAGAIN and EINTR only mean that nothing was taken this time; the deadline still bounds
        // the retries.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
            return;
        dropped += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

bool ServedConnection::AwaitRequest() {
    if (ending())
        return false;
    // Bytes of the next request may have arrived together with the last one. They are already in
    // the buffer, where a poll of the socket would not see them.
    if (taken_ < buffered_)
        return true;
    return AwaitSocket(POLLIN, Clock::now() + times_.keepAlive);
}

// Must run before the first read of each request, or the counts and the deadline of the previous
// one would apply. The buffer is left alone, as it may already hold the start of this request.
void ServedConnection::StartRequest() {
    head_ = RequestHeadBound();
    bodyBytes_ = 0;
    expectedBody_ = 0;
    requestDeadline_ = Clock::now() + kWholeRequestTime;
}

bool ServedConnection::AwaitSocket(short events, Clock::time_point deadline) const {
    while (true) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // Computed anew after an interrupted poll, so signals do not extend the wait. Rounded up:
        // 0.4 ms left waits 1 ms instead of giving up before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd watched[] = {{socket_, events, 0}, {stopSignal_, POLLIN, 0}};
        const int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        // The stop signal wins even when the socket is ready too.
        if (ready <= 0 || watched[1].revents != 0)
            return false;
        // An error or a hang-up is for the next read or write to report.
        return true;
    }
}

// Overwrites the whole buffer, so it may be called only when every buffered byte has been taken.
bool ServedConnection::Fill() {
    // The request's deadline caps the read timeout: a client sending a byte now and then renews
    // the second but not the first.
    const Clock::time_point deadline = std::min(Clock::now() + times_.read, requestDeadline_);
    while (true) {
        if (!AwaitSocket(POLLIN, deadline)) {
            readsEnded_ = true;
            return false;
        }
        const ssize_t count = ::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (count > 0) {
            buffered_ = static_cast<std::size_t>(count);
            taken_ = 0;
            return true;
        }
        if (count == 0) {
            inputEnded_ = true;
            return false;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            broken_ = true;
            return false;
        }
    }
}

// Returns at most what is buffered, which may be less than `size`; the caller asks again for more.
// 0 is the client's end of input, -1 a timeout, a stop, a bound or a failure.
ssize_t ServedConnection::read(char* ptr, std::size_t size) {
    if (readsEnded_ || broken_)
        return -1;
    if (taken_ == buffered_ && !Fill())
        return readsEnded_ || broken_ ? -1 : 0;
    std::size_t count = 0;
    // Bytes copied before a bound was passed are still handed out; the next call returns -1
    // because readsEnded_ is set.
    const auto handedOut = [&count] { return count > 0 ? static_cast<ssize_t>(count) : -1; };
    while (count < size && taken_ < buffered_) {
        const char byte = buffer_[taken_];
        // Asked before the byte is taken, so the byte that ends the head counts as head and the
        // one after it as body, even within one buffer.
        if (!head_.ended()) {
            const RequestHeadBound::Verdict verdict = head_.Take(byte);
            if (verdict == RequestHeadBound::Verdict::kLineTooLong && head_.inRequestLine()) {
                Refuse(414, "URI Too Long",
                       "the request line is longer than " + std::to_string(kMostHeadLineBytes) +
                           " bytes");
                return handedOut();
            }
            if (verdict == RequestHeadBound::Verdict::kLineTooLong) {
                Refuse(431, "Request Header Fields Too Large",
                       "a header line is longer than " + std::to_string(kMostHeadLineBytes) +
                           " bytes");
                return handedOut();
            }
            if (verdict == RequestHeadBound::Verdict::kHeadTooLong) {
                Refuse(
                    431, "Request Header Fields Too Large",
                    "the request head is longer than " + std::to_string(kMostHeadBytes) + " bytes");
                return handedOut();
            }
        } else if (bodyBytes_ == kMostBodyBytesOnTheWire) {
            // Reached by the first byte past the bound. Unlike Refuse, this leaves writesEnded_
            // unset, so the library can still write an answer.
            readsEnded_ = true;
            inputRefused_ = true;
            return handedOut();
        } else {
            ++bodyBytes_;
        }
        ptr[count++] = byte;
        ++taken_;
    }
    return static_cast<ssize_t>(count);
}

// May send only part of the text and return that count; the caller sends the rest, as Refuse does.
ssize_t ServedConnection::write(const char* ptr, std::size_t size) {
    if (broken_ || writesEnded_)
        return -1;
    const Clock::time_point deadline = Clock::now() + times_.write;
    while (true) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t count = ::send(socket_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        // Waits only when the send buffer is full. A timeout or a stop marks the connection broken
        // just like a real error, since the answer may be cut off midway.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !AwaitSocket(POLLOUT, deadline)) {
            broken_ = true;
            return -1;
        }
    }
}

void ServedConnection::Refuse(int status, std::string_view reason, std::string_view text) {
    // The text goes into the JSON as it is, so it must hold no quotes, backslashes or control
    // characters.
    const std::string body = "{\"error\": \"" + std::string(text) + "\"}";
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    for (std::string_view rest = answer; !rest.empty();) {
        const ssize_t written = write(rest.data(), rest.size());
        if (written < 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // The flags come after the sending loop: write returns -1 once writesEnded_ is set.
    readsEnded_ = true;
    inputRefused_ = true;
    // The library's own answer to the failed read is not written.
    writesEnded_ = true;
}

bool ServedConnection::is_readable() const {
    pollfd watched{socket_, POLLIN, 0};
    // Buffered bytes count as readable, though the socket itself may have nothing more.
    return taken_ < buffered_ || ::poll(&watched, 1, 0) > 0;
}

bool ServedConnection::is_writable() const {
    pollfd watched{socket_, POLLOUT, 0};
    return !broken_ && !writesEnded_ && ::poll(&watched, 1, 0) > 0;
}

void ServedConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // When the call fails, `ip` and `port` keep the caller's values.
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        DescribeAddress(address, ip, port);
}

void ServedConnection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        DescribeAddress(address, ip, port);
}

}  // namespace kelvra::simrun
