/*
 * Serialises several kinds of output onto one stream and flushes each piece. The public methods
 * take the mutex, which is not recursive, so StartOwnLine and Write rely on the caller holding it.
 */
#include "kelvra-sim/output_writer.h"

#include "base/utf8.h"

namespace kelvra::simrun {

void OutputWriter::Trace(std::wstring_view text) {
    if (quiet_)
        return;
    const std::lock_guard lock(mutex_);
    Write(ToUtf8(text));
}

void OutputWriter::MessageBox(std::wstring_view caption, std::wstring_view text) {
    const std::lock_guard lock(mutex_);
    StartOwnLine();
    Write("[msgbox] " + ToUtf8(caption) + ": " + ToUtf8(text) + "\n");
}

void OutputWriter::Answer(std::string_view text) {
    const std::lock_guard lock(mutex_);
    StartOwnLine();
    Write("= " + std::string(text) + "\n");
}

void OutputWriter::Line(std::string_view text) {
    const std::lock_guard lock(mutex_);
    StartOwnLine();
    Write(std::string(text) + "\n");
}

// A trace text without its own line end must not run into the next line of ours.
void OutputWriter::StartOwnLine() {
    if (!atLineStart_)
        Write("\n");
}

void OutputWriter::Write(std::string_view utf8) {
    // An empty text leaves the line state as it was, and back() below needs at least one
    // character.
    if (utf8.empty())
        return;
    out_ << utf8;
    out_.flush();
    atLineStart_ = utf8.back() == '\n';
}

}  // namespace kelvra::simrun
