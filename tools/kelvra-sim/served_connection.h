#pragma once
// One client connection of the served panel, as the HTTP library reads requests from it and
// writes answers to it. The library would wait on a connection as long as its client sends a
// byte now and then and read a head of any length; here every wait is bounded and ends as the
// server stops:
//   - the first byte of a request comes within the keep-alive time, and the whole request
//     within kWholeRequestTime of it;
//   - each read or write waits at most the library's read or write timeout;
//   - the head is bounded (request_head_bound.h): past a bound the connection answers 414 or
//     431 itself and ends;
//   - a body takes at most kMostBodyBytesOnTheWire (its content is bounded by the handlers,
//     this bounds the chunk framing around it).
#include <httplib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "kelvra-sim/request_head_bound.h"

namespace kelvra::simrun {

inline constexpr std::chrono::seconds kWholeRequestTime{10};
inline constexpr std::chrono::seconds kLingerTime{1};
inline constexpr std::size_t kMostBodyBytesOnTheWire = 1024 * 1024;

struct ConnectionTimes {
    std::chrono::milliseconds keepAlive;
    std::chrono::milliseconds read;
    std::chrono::milliseconds write;
};

class ServedConnection final : public httplib::Stream {
  public:
    // `stopSignal` is a descriptor that becomes readable when the server stops; the connection
    // closes `socket` when it ends.
    ServedConnection(int socket, int stopSignal, ConnectionTimes times);
    ~ServedConnection() override;
    ServedConnection(const ServedConnection&) = delete;
    ServedConnection& operator=(const ServedConnection&) = delete;

    // Waits for the first byte of the next request; false when the connection is to end (the
    // client closed it or stayed silent, or the server stops).
    bool AwaitRequest();
    // The next request starts: its head and body are counted from here.
    void StartRequest();
    // The request's body takes `bytes`; a connection whose body was not read to its end (a
    // refusal before it) ends after the answer.
    void ExpectBody(std::size_t bytes) { expectedBody_ = bytes; }
    // The connection ends once the request being read has been answered.
    void EndAfterAnswer() { endAfterAnswer_ = true; }
    bool ending() const {
        return endAfterAnswer_ || readsEnded_ || writesEnded_ || broken_ ||
               bodyBytes_ < expectedBody_;
    }

    // httplib::Stream
    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return socket_; }

  private:
    using Clock = std::chrono::steady_clock;

    // Waits for `events` on the socket until `deadline`; false when the deadline passed or the
    // server stops.
    bool AwaitSocket(short events, Clock::time_point deadline) const;
    // Reads what the socket has into the buffer; false at the end of the input.
    bool Fill();
    // Answers the request with `status` and ends the connection.
    void Refuse(int status, std::string_view reason, std::string_view text);
    // Before the close, while the client may still be sending what was not read (after a
    // refusal), takes and drops its input for a while, so that the close does not reset the
    // connection before the client has read the answer.
    void Linger();

    const int socket_;
    const int stopSignal_;
    const ConnectionTimes times_;
    std::array<char, 4096> buffer_{};
    std::size_t buffered_ = 0;
    std::size_t taken_ = 0;
    RequestHeadBound head_;
    std::size_t bodyBytes_ = 0;
    std::size_t expectedBody_ = 0;
    Clock::time_point requestDeadline_ = Clock::time_point::max();
    // No more reading (a read timed out or the input passed a bound), no more writing (the
    // connection answered a refusal itself), a failed write, and the client's end of its input.
    bool readsEnded_ = false;
    bool writesEnded_ = false;
    bool broken_ = false;
    bool endAfterAnswer_ = false;
    bool inputRefused_ = false;
    bool inputEnded_ = false;
};

}  // namespace kelvra::simrun
