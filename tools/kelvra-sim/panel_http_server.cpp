#include "kelvra-sim/panel_http_server.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "kelvra-sim/serve_guard.h"
#include "kelvra-sim/served_connection.h"

#if defined(__SANITIZE_THREAD__)
#define KELVRA_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVRA_THREAD_SANITIZER
#endif
#endif

#if defined(KELVRA_THREAD_SANITIZER)
// The HTTP library is not built with ThreadSanitizer: its statics (the request methods it knows)
// are made on first use behind guards ThreadSanitizer cannot see, so every later read of them by
// another thread of the pool would be reported. What the pool's threads share of the panel goes
// through the panel's own code, which is checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
// Quietly: the tests compare standard error.
extern "C" const char* __tsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace kelvra::simrun {

namespace {
std::chrono::milliseconds Duration(time_t seconds, time_t microseconds = 0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds));
}

// Whether the handlers read the request's body to its end, so that the next request on the
// connection starts where it ends: a GET or HEAD without a body, or a POST whose length is
// given and within the bound. Any other connection ends after its answer.
bool LeavesConnectionReadable(const httplib::Request& request) {
    if (request.has_header("Transfer-Encoding"))
        return false;
    const std::uint64_t length = request.get_header_value<std::uint64_t>("Content-Length");
    if (request.method == "GET" || request.method == "HEAD")
        return length == 0;
    return request.method == "POST" && request.has_header("Content-Length") &&
           length <= kMaxRequestBody;
}
}  // namespace

PanelHttpServer::PanelHttpServer() : stopSignal_(::eventfd(0, EFD_CLOEXEC)) {
    new_task_queue = [] { return new httplib::ThreadPool(kMostConnections); };
    // The library's default also sets SO_REUSEPORT, with which a second server on the port
    // listens beside this one and takes some of its connections.
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

PanelHttpServer::~PanelHttpServer() {
    ::close(stopSignal_);
}

int PanelHttpServer::Listen(const std::string& address, std::uint16_t port) {
    const int bound = port == 0 ? bind_to_any_port(address)
                                : (bind_to_port(address, port) ? static_cast<int>(port) : -1);
    if (bound <= 0)
        return -1;
    // The library listens with a queue of 5 connections, which a burst of clients overflows:
    // the one after them waits a second for the handshake to be repeated.
    ::listen(svr_sock_, static_cast<int>(kMostConnections));
    return bound;
}

void PanelHttpServer::EndServing() {
    const std::uint64_t signal = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopSignal_, &signal, sizeof signal);
    stop();
}

bool PanelHttpServer::process_and_close_socket(socket_t sock) {
    ServedConnection connection(
        sock, stopSignal_,
        {Duration(keep_alive_timeout_sec_), Duration(read_timeout_sec_, read_timeout_usec_),
         Duration(write_timeout_sec_, write_timeout_usec_)});
    for (std::size_t left = keep_alive_max_count_; left > 0 && connection.AwaitRequest(); --left) {
        connection.StartRequest();
        bool headRead = false;
        bool clientCloses = false;
        const bool answered =
            process_request(connection, left == 1, clientCloses, [&](httplib::Request& request) {
                headRead = true;
                if (LeavesConnectionReadable(request)) {
                    connection.ExpectBody(
                        request.get_header_value<std::uint64_t>("Content-Length"));
                } else {
                    connection.EndAfterAnswer();
                    // Read by the library as it writes the answer's own Connection header.
                    request.headers.erase("Connection");
                    request.headers.emplace("Connection", "close");
                }
            });
        // Without its head read, the library refused the request line, and what follows it is
        // no request.
        if (!answered || !headRead || clientCloses || connection.ending())
            break;
    }
    return true;
}

}  // namespace kelvra::simrun
