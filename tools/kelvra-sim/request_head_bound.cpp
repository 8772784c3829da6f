#include "kelvra-sim/request_head_bound.h"

namespace kelvra::simrun {

RequestHeadBound::Verdict RequestHeadBound::Take(char byte) {
    if (ended_)
        return Verdict::kHeadEnded;
    if (lineBytes_ + 1 > kMostHeadLineBytes)
        return Verdict::kLineTooLong;
    if (headBytes_ + 1 > kMostHeadBytes)
        return Verdict::kHeadTooLong;
    ++headBytes_;
    ++lineBytes_;
    if (byte != '\n') {
        lineEndsInCr_ = byte == '\r';
        return Verdict::kInHead;
    }
    // As the HTTP library reads it: the head ends at the first line after the request line
    // that is only "\r\n".
    const bool blankLine = lineBytes_ == 2 && lineEndsInCr_;
    ended_ = blankLine && lines_ > 0;
    ++lines_;
    lineBytes_ = 0;
    lineEndsInCr_ = false;
    return ended_ ? Verdict::kHeadEnded : Verdict::kInHead;
}

}  // namespace kelvra::simrun
