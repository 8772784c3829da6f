#pragma once
// The bounds of a request's head (its request line and header lines, up to the blank line), as
// the served panel reads it byte by byte. The HTTP library reads a head whole however long it
// is, so the connection hands it over only through this count, and answers a head past a bound
// itself (414 for the request line, 431 for a header or the whole head).
#include <cstddef>

namespace kelvra::simrun {

// The longest line of a head, with its line end: the HTTP library's own limit for a header.
inline constexpr std::size_t kMostHeadLineBytes = 8192;
// The longest head: a browser's is under two kilobytes.
inline constexpr std::size_t kMostHeadBytes = 64 * 1024;

class RequestHeadBound {
  public:
    enum class Verdict {
        kInHead,       // the byte belongs to the head, which goes on
        kHeadEnded,    // the byte ended the head (the blank line's "\n")
        kLineTooLong,  // the byte would make the request line or a header line too long
        kHeadTooLong,  // the byte would make the head too long
    };

    // Counts the next byte of the head; once the head has ended, nothing more is counted.
    Verdict Take(char byte);
    bool ended() const { return ended_; }
    // Whether the line being read is the request line (the first).
    bool inRequestLine() const { return lines_ == 0; }

  private:
    std::size_t headBytes_ = 0;
    std::size_t lineBytes_ = 0;
    std::size_t lines_ = 0;
    bool lineEndsInCr_ = false;
    bool ended_ = false;
};

}  // namespace kelvra::simrun
