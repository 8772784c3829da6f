#pragma once
// Terminal-services session changes on the virtual machine (a console connects, a user logs
// off, the workstation is locked, ...). Each raised change is kept with its virtual time and
// handed to the listener, the desktop, which delivers it as WM_WTSSESSION_CHANGE to the windows
// registered for session notifications.
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvra::sim {

struct SessionChange {
    std::uint32_t eventCode = 0;  // the wParam: WTS_CONSOLE_CONNECT (1) to WTS_SESSION_UNLOCK (8)
    std::uint32_t sessionId = 0;  // the lParam
    std::uint64_t timeMs = 0;
};

class VirtualSessions {
  public:
    explicit VirtualSessions(std::function<std::uint64_t()> now) : now_(std::move(now)) {}

    void Raise(std::uint32_t eventCode, std::uint32_t sessionId);
    void SetListener(std::function<void(const SessionChange&)> listener) {
        listener_ = std::move(listener);
    }
    // Every change raised so far, oldest first.
    const std::vector<SessionChange>& raised() const { return raised_; }

  private:
    std::function<std::uint64_t()> now_;
    std::function<void(const SessionChange&)> listener_;
    std::vector<SessionChange> raised_;
};

}  // namespace kelvra::sim
