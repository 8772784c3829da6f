#pragma once
// kelvra-sim --serve as a process of its own, and raw HTTP clients of it on 127.0.0.1, for the
// tests of what the served panel does with hostile or careless clients. Every wait is bounded by
// a deadline; nothing sleeps.
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::served {

using Clock = std::chrono::steady_clock;

struct Launch {
    // What --serve is given.
    std::string serve = "127.0.0.1:0";
    // The opening script, read from standard input.
    std::string opening = "start /RUN\n";
    // Standard output to a pipe that is read only when the test asks (else /dev/null).
    bool keepStandardOutput = false;
};

class ServedPanel {
  public:
    // Starts the program and waits until it serves, or has ended.
    explicit ServedPanel(const Launch& launch);
    // Kills the program if it still runs.
    ~ServedPanel();
    ServedPanel(const ServedPanel&) = delete;
    ServedPanel& operator=(const ServedPanel&) = delete;

    // Whether it printed the address it serves on.
    bool serving() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    const std::string& standardError() const { return standardError_; }

    // Sends the signal and waits for the end until `limit`: the exit code, or nothing when it
    // still runs (or ended by a signal).
    std::optional<int> EndWith(int signal, Clock::duration limit);
    std::optional<int> AwaitExit(Clock::duration limit);
    // Reads standard output (Launch::keepStandardOutput) until `text` has come or `limit` has
    // passed; whether it came.
    bool ReadOutputUntil(std::string_view text, Clock::duration limit);

  private:
    pid_t pid_ = -1;
    int processHandle_ = -1;
    int standardErrorPipe_ = -1;
    int standardOutputPipe_ = -1;
    std::string standardError_;
    std::string standardOutput_;
    std::uint16_t port_ = 0;
    std::optional<int> exitCode_;
};

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// One TCP connection to the panel.
class Client {
  public:
    explicit Client(std::uint16_t port);
    ~Client();
    Client(Client&& other) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return socket_ >= 0; }
    // Sends all of `bytes` until `deadline`; false when the panel closed the connection.
    bool Send(std::string_view bytes, Clock::time_point deadline);
    // Reads one answer until `deadline`; nothing when none came whole.
    std::optional<Answer> Receive(Clock::time_point deadline);
    // Ends the sending side, as a client does after a body without a length.
    void EndSending();

    // Sends `head`, then `bodyBytes` made block by block by `block`, while looking for an
    // answer; stops at the answer, when the panel closes the connection, after `mostBytes`, or
    // at `deadline`. How many bytes went out, and the answer.
    struct Streamed {
        std::size_t sent = 0;
        std::optional<Answer> answer;
    };
    Streamed StreamUntilAnswered(std::string_view head, std::size_t bodyBytes,
                                 const std::function<std::string(std::size_t offset)>& block,
                                 std::size_t mostBytes, Clock::time_point deadline);

  private:
    int socket_ = -1;
    std::string received_;
};

// A request of the page: Host as the browser sends it, and the page's header.
std::string PageRequest(std::uint16_t port, std::string_view method, std::string_view path,
                        std::string_view body = {});

// One request on a connection of its own, answered until `limit`.
std::optional<Answer> Exchange(std::uint16_t port, std::string_view request, Clock::duration limit);

}  // namespace kelvra::served
