/*
 * Hands text from the caller to a writer thread through a bounded buffer, so that a slow
 * destination does not hold up the caller. Write appends under the mutex, and WriteOut takes
 * everything that waits and passes it to the sink with the mutex released. The destructor asks the
 * thread to finish, waits a limited time, then joins or abandons it. Both sides share one state
 * block, which outlives the object if the thread is left behind.
 */
#include "kelvra-sim/output_echo.h"

#include <unistd.h>

#include <cerrno>

namespace kelvra::simrun {

namespace {
// How long the end of the run waits for what is still to be written.
constexpr std::chrono::milliseconds kLastWriteLimit{300};
}  // namespace

struct OutputEcho::Shared {
    explicit Shared(Sink sinkToWrite) : sink(std::move(sinkToWrite)) {}

    const Sink sink;
    std::mutex mutex;
    // Signals in both directions: new work or the end to the thread, and progress to the
    // destructor. Hence notify_all throughout.
    std::condition_variable changed;
    std::string waiting;
    std::size_t dropped = 0;
    // Set while a text has left the buffer but the sink has not returned. Without it the
    // destructor would take an empty buffer for finished output.
    bool writing = false;
    bool finishing = false;
    bool gone = false;
};

OutputEcho::OutputEcho(Sink sink)
    : shared_(std::make_shared<Shared>(std::move(sink))),
      writer_([shared = shared_] { WriteOut(shared); }) {}

OutputEcho::~OutputEcho() {
    std::unique_lock lock(shared_->mutex);
    shared_->finishing = true;
    shared_->changed.notify_all();
    const bool written = shared_->changed.wait_for(lock, kLastWriteLimit, [this] {
        return shared_->gone ||
               (shared_->waiting.empty() && shared_->dropped == 0 && !shared_->writing);
    });
    if (!written) {
        // The thread's write blocks: it ends with the process, and nothing more is written.
        shared_->gone = true;
        shared_->waiting.clear();
        shared_->dropped = 0;
    }
    // The thread needs the mutex to leave its wait and return, so joining with it held would
    // deadlock.
    lock.unlock();
    if (written)
        writer_.join();
    else
        writer_.detach();
}

void OutputEcho::Write(std::string_view text) {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->gone)
        return;
    // A text is dropped whole, not cut. Text already handed to the sink no longer counts towards
    // the bound.
    if (shared_->waiting.size() + text.size() > kMostWaitingEchoBytes) {
        shared_->dropped += text.size();
    } else {
        shared_->waiting += text;
    }
    shared_->changed.notify_all();
}

void OutputEcho::WriteOut(const std::shared_ptr<Shared>& shared) {
    bool atLineStart = true;
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->changed.wait(lock, [&] {
            return shared->finishing || shared->gone || !shared->waiting.empty() ||
                   shared->dropped > 0;
        });
        if (shared->gone || (shared->waiting.empty() && shared->dropped == 0))
            return;
        std::string text = std::move(shared->waiting);
        shared->waiting.clear();
        if (shared->dropped > 0) {
            // When only a notice is to be written, the previous text decides whether it needs a
            // line break first.
            const bool lineStart = text.empty() ? atLineStart : text.back() == '\n';
            text += std::string(lineStart ? "" : "\n") +
                    "kelvra-sim: " + std::to_string(shared->dropped) +
                    " bytes of output dropped here: standard output did not keep up\n";
            shared->dropped = 0;
        }
        shared->writing = true;
        lock.unlock();
        const bool written = shared->sink(text);
        lock.lock();
        shared->writing = false;
        // The text is not empty here: the wait ended with something waiting or something dropped,
        // and a drop adds its notice.
        atLineStart = text.back() == '\n';
        if (!written) {
            shared->gone = true;
            shared->waiting.clear();
            shared->dropped = 0;
        }
        shared->changed.notify_all();
    }
}

OutputEcho::Sink StreamSink(std::ostream& out) {
    // Keeps a reference, so the stream must outlive the sink.
    return [&out](std::string_view text) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        return static_cast<bool>(out);
    };
}

OutputEcho::Sink StandardOutputSink() {
    return [](std::string_view text) {
        while (!text.empty()) {
            // A write may take only part of the text, so the loop goes on with the rest.
            const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    };
}

}  // namespace kelvra::simrun
