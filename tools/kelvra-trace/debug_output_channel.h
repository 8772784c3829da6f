#pragma once
// The debugger output channel of this session as a program that writes to it sees it: a shared
// buffer of 4096 bytes ("DBWIN_BUFFER": the writer's process id, then its text) and two events.
// A writer waits for "DBWIN_BUFFER_READY", fills the buffer and sets "DBWIN_DATA_READY"; the
// capture takes the text and sets the buffer ready again. Only one capture can hold the channel.
// Windows only.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvra::tracetool {

struct ChannelText {
    std::uint32_t processId = 0;
    // In the writer's ANSI code page, as the channel carries it.
    std::string text;
};

class DebugOutputChannel {
  public:
    // Why the channel could not be taken, or an empty text when it was.
    std::wstring Open();
    ~DebugOutputChannel();

    // The next text written, or nothing when `stop` was set or `timeoutMs` passed first.
    std::optional<ChannelText> Next(HANDLE stop, DWORD timeoutMs);

  private:
    HANDLE bufferReady_ = nullptr;
    HANDLE dataReady_ = nullptr;
    HANDLE mapping_ = nullptr;
    const char* view_ = nullptr;
};

}  // namespace kelvra::tracetool
