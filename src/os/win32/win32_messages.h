#pragma once
#include "os/message_queue.h"

namespace kelvra::win32 {

// The calling thread's own Windows message queue. Every event handed to MsgWaitForEvents must
// come from Win32Sync.
class Win32MessageQueue final : public os::IMessageQueue {
  public:
    os::SystemError PostThreadMessage(std::uint32_t threadId, const os::Message& message) override;
    bool PeekMessage(os::Message& out) override;
    bool GetMessage(os::Message& out) override;
    void TranslateMessage(const os::Message& message) override;
    std::intptr_t DispatchMessage(const os::Message& message) override;
    void PostQuitMessage(int exitCode) override;
    os::MsgWaitResult MsgWaitForEvents(std::span<os::IEvent* const> events,
                                       std::uint32_t timeoutMs) override;
};

}  // namespace kelvra::win32
