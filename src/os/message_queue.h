#pragma once
#include <cstdint>
#include <span>

#include "os/result.h"
#include "os/sync.h"

namespace kelvra::os {

using WindowHandle = std::uintptr_t;

struct Message {
    WindowHandle window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

inline constexpr std::uint32_t kWmQuit = 0x0012;
inline constexpr std::uint32_t kWmApp = 0x8000;

struct MsgWaitResult {
    enum class Kind { kEvent, kMessage, kTimeout, kFailed };
    Kind kind = Kind::kFailed;
    std::size_t eventIndex = 0;  // with kEvent: which of the events was signalled
};

// The calling thread's message queue, as every Windows thread has one.
class IMessageQueue {
  public:
    virtual ~IMessageQueue() = default;
    virtual SystemError PostThreadMessage(std::uint32_t threadId, const Message& message) = 0;
    // Removes the next message of the calling thread without waiting; false when there is none.
    virtual bool PeekMessage(Message& out) = 0;
    // Waits for the next message; false when it is the quit message.
    virtual bool GetMessage(Message& out) = 0;
    virtual void TranslateMessage(const Message& message) = 0;
    virtual std::intptr_t DispatchMessage(const Message& message) = 0;
    virtual void PostQuitMessage(int exitCode) = 0;
    // Returns when one of the events is signalled, a message is waiting or the time is up.
    virtual MsgWaitResult MsgWaitForEvents(std::span<IEvent* const> events,
                                           std::uint32_t timeoutMs) = 0;
};

}  // namespace kelvra::os
