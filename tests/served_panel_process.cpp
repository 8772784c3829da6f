/*
 * Runs the program under test as a child process and talks to it over plain loopback sockets. The
 * ServedPanel constructor spawns it, writes the opening script to its standard input and reads its
 * standard error until the announced address yields a port, which tests then hand to Client or
 * Exchange. Waits for output, for the exit and for a socket to become ready go through
 * AwaitEvents, which takes a deadline. The exit status is collected in AwaitExit and remembered
 * there. Client buffers what it receives, so bytes after one answer are kept for the next.
 */
#include "served_panel_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <regex>
#include <stdexcept>
#include <utility>

#ifndef KELVRA_SIM_BINARY
#error "KELVRA_SIM_BINARY names the kelvra-sim program under test"
#endif

extern char** environ;

namespace kelvra::served {

namespace {
// How long the program may take to serve after its start.
constexpr std::chrono::seconds kStartLimit{20};

// Rounds up, so that 0.4 ms left becomes 1 and poll does not give up before the deadline. A
// deadline already passed gives 0, a single check, because a negative timeout would make poll wait
// without end.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

// Waits for `events` on `descriptor` until `deadline`; the events that came (0: none).
short AwaitEvents(int descriptor, short events, Clock::time_point deadline) {
    while (true) {
        pollfd watched{descriptor, events, 0};
        const int ready = ::poll(&watched, 1, MillisecondsUntil(deadline));
        // A signal cut the wait short; the next round computes the time left anew, so
        // interruptions do not extend the deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        // May hold POLLHUP or POLLERR, which poll reports without being asked, so a nonzero result
        // does not promise that the requested event came.
        return ready > 0 ? watched.revents : 0;
    }
}

// Appends what the pipe has now to `text`; false at its end.
bool ReadAvailable(int pipe, std::string& text) {
    char buffer[65536];
    const ssize_t count = ::read(pipe, buffer, sizeof buffer);
    if (count > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    // A count of 0 is the end of the pipe; EAGAIN and EINTR only mean that nothing was read this
    // time.
    return count > 0 || (count < 0 && (errno == EAGAIN || errno == EINTR));
}

std::optional<int> StatusOf(const std::string& head) {
    static const std::regex kStatusLine(R"(^HTTP/1\.[01] (\d{3}) )");
    std::smatch match;
    if (!std::regex_search(head, match, kStatusLine))
        return std::nullopt;
    return std::stoi(match[1]);
}

// The line end before the name keeps a longer name that merely ends in Content-Length from
// matching. Without the header the result is 0, and Receive takes the body as empty.
std::size_t ContentLengthOf(const std::string& head) {
    static const std::regex kLength(R"(\r\nContent-Length: *(\d+)\r\n)", std::regex::icase);
    std::smatch match;
    return std::regex_search(head, match, kLength) ? std::stoull(match[1]) : 0;
}
}  // namespace

ServedPanel::ServedPanel(const Launch& launch) {
    int input[2];
    int error[2];
    int output[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends themselves out of the program; only the dup2 copies on its
    // standard streams survive. Otherwise it would hold the write end of its own input and never
    // see the script end.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0 ||
        (launch.keepStandardOutput && ::pipe2(output, O_CLOEXEC) != 0)) {
        throw std::runtime_error("no pipes");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    if (launch.keepStandardOutput) {
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::string program = KELVRA_SIM_BINARY;
    std::string serveOption = "--serve";
    std::string serve = launch.serve;
    std::string fromInput = "-";
    char* arguments[] = {program.data(), serveOption.data(), serve.data(), fromInput.data(),
                         nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(error[1]);
    // The parent gives up its copies of the write ends, or reading would not reach the end of a
    // pipe after the program has gone.
    if (launch.keepStandardOutput)
        ::close(output[1]);
    standardOutputPipe_ = output[0];
    standardErrorPipe_ = error[0];
    if (spawned != 0) {
        ::close(input[1]);
        throw std::runtime_error("cannot start " + program);
    }
    // This descriptor becomes readable when the process ends, so the exit can be awaited with poll
    // and a time limit, which waitpid does not offer.
    processHandle_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    [[maybe_unused]] const ssize_t written =
        ::write(input[1], launch.opening.data(), launch.opening.size());
    ::close(input[1]);

    static const std::regex kServing(R"(serving the panel on http://[0-9.]+:(\d+)/)");
    const Clock::time_point deadline = Clock::now() + kStartLimit;
    std::smatch match;
    while (!std::regex_search(standardError_, match, kServing)) {
        if (AwaitEvents(standardErrorPipe_, POLLIN, deadline) == 0 ||
            !ReadAvailable(standardErrorPipe_, standardError_)) {
            // port_ stays 0, so serving() is false, and standardError() holds what was printed
            // until then.
            return;
        }
    }
    port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
}

ServedPanel::~ServedPanel() {
    if (pid_ > 0 && !exitCode_ && !AwaitExit(std::chrono::seconds(0))) {
        ::kill(pid_, SIGKILL);
        AwaitExit(std::chrono::seconds(10));
    }
    for (const int descriptor : {processHandle_, standardErrorPipe_, standardOutputPipe_}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

std::optional<int> ServedPanel::EndWith(int signal, Clock::duration limit) {
    ::kill(pid_, signal);
    return AwaitExit(limit);
}

std::optional<int> ServedPanel::AwaitExit(Clock::duration limit) {
    if (exitCode_)
        return exitCode_;
    // Polling first means that waitpid below finds an ended process and does not block past the
    // limit.
    if (AwaitEvents(processHandle_, POLLIN, Clock::now() + limit) == 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
        return std::nullopt;
    // Once collected, the process id may be given to another process, so it is not kept.
    pid_ = -1;
    // The rest of standard error, for the failure messages.
    while (AwaitEvents(standardErrorPipe_, POLLIN, Clock::now()) != 0 &&
           ReadAvailable(standardErrorPipe_, standardError_)) {
    }
    if (WIFEXITED(status))
        exitCode_ = WEXITSTATUS(status);
    else
        exitCode_ = 128 + WTERMSIG(status);
    // An end by a signal returns nothing here, while exitCode_ records 128 plus the signal, such
    // as 137 for SIGKILL (9).
    return WIFEXITED(status) ? exitCode_ : std::nullopt;
}

// Searches everything read since the start, so text that came earlier is found at once. Without
// keepStandardOutput the descriptor is -1, which poll ignores, and the call returns false when the
// limit has passed.
bool ServedPanel::ReadOutputUntil(std::string_view text, Clock::duration limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (standardOutput_.find(text) == std::string::npos) {
        if (AwaitEvents(standardOutputPipe_, POLLIN, deadline) == 0 ||
            !ReadAvailable(standardOutputPipe_, standardOutput_)) {
            return false;
        }
    }
    return true;
}

Client::Client(std::uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connects while the socket still blocks, so the outcome is known here; it is made
    // non-blocking only afterwards, for the waits with a deadline.
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
}

Client::~Client() {
    if (socket_ >= 0)
        ::close(socket_);
}

// The source is left with -1, so only one of the two destructors closes the socket.
Client::Client(Client&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), received_(std::move(other.received_)) {}

bool Client::Send(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        const ssize_t count = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (AwaitEvents(socket_, POLLOUT, deadline) == 0)
            return false;
    }
    return true;
}

void Client::EndSending() {
    ::shutdown(socket_, SHUT_WR);
}

// Looks in the buffer before waiting, so an answer that came along with the previous one is
// returned without touching the socket. With headEnd at 96 and a length of 20, 96 + 4 + 20 = 120
// bytes are taken and the rest stays.
std::optional<Answer> Client::Receive(Clock::time_point deadline) {
    while (true) {
        const std::size_t headEnd = received_.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            Answer answer;
            answer.head = received_.substr(0, headEnd + 4);
            const std::size_t length = ContentLengthOf(answer.head);
            if (received_.size() >= headEnd + 4 + length) {
                answer.status = StatusOf(answer.head).value_or(0);
                answer.body = received_.substr(headEnd + 4, length);
                received_.erase(0, headEnd + 4 + length);
                return answer;
            }
        }
        if (AwaitEvents(socket_, POLLIN, deadline) == 0)
            return std::nullopt;
        char buffer[65536];
        const ssize_t count = ::recv(socket_, buffer, sizeof buffer, 0);
        if (count > 0)
            received_.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || (errno != EAGAIN && errno != EINTR))
            return std::nullopt;
    }
}

Client::Streamed Client::StreamUntilAnswered(
    std::string_view head, std::size_t bodyBytes,
    const std::function<std::string(std::size_t offset)>& block, std::size_t mostBytes,
    Clock::time_point deadline) {
    Streamed streamed;
    std::string pending(head);
    std::size_t made = 0;
    // Checked before each send, so the total, which includes the head, can pass mostBytes by part
    // of the last block.
    while (streamed.sent < mostBytes) {
        if (pending.empty() && made < bodyBytes) {
            pending = block(made);
            made += pending.size();
        }
        // POLLOUT is left out when nothing is pending; a writable socket would otherwise end the
        // wait at once, again and again.
        const short events = AwaitEvents(
            socket_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), deadline);
        if (events == 0)
            return streamed;
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // The answer, or the end of the connection (an answer sent before it is still read).
            streamed.answer = Receive(deadline);
            return streamed;
        }
        const ssize_t count = ::send(socket_, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            // The panel may have answered before it closed the connection, so what already arrived
            // is still read.
            streamed.answer = Receive(deadline);
            return streamed;
        }
        if (count > 0) {
            streamed.sent += static_cast<std::size_t>(count);
            pending.erase(0, static_cast<std::size_t>(count));
        }
    }
    return streamed;
}

std::string PageRequest(std::uint16_t port, std::string_view method, std::string_view path,
                        std::string_view body) {
    std::string request = std::string(method) + " " + std::string(path) +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nX-Kelvra-Page: 1\r\n";
    // Only a POST states the length of its body; for another method the body should stay empty.
    if (method == "POST") {
        request +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    }
    return request + "\r\n" + std::string(body);
}

std::optional<Answer> Exchange(std::uint16_t port, std::string_view request,
                               Clock::duration limit) {
    // One deadline covers both the sending and the answer, so a slow send leaves less time to
    // receive.
    const Clock::time_point deadline = Clock::now() + limit;
    Client client(port);
    if (!client.connected() || !client.Send(request, deadline))
        return std::nullopt;
    return client.Receive(deadline);
}

}  // namespace kelvra::served
