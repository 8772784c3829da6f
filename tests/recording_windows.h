/*
 * Backs code under test that posts to windows, without creating any window or running a message
 * loop. An accepted post is appended to a public vector in call order, beside the thread id that a
 * callback from the test supplies at that moment. Nothing is dispatched, so a test reads the
 * vector itself to see what was sent. The rest of the interface answers with an error, zero or
 * false, so code that strays beyond posting does not get a pretended success.
 */
#pragma once
// A window manager for tests of code that only posts to windows: every posted message is kept
// with the thread that posted it; nothing else is offered.
#include <cstdint>
#include <functional>
#include <vector>

#include "os/windows.h"

namespace kelvra::test {

// The target handle passed to the post is not kept separately; only what the message itself
// carries survives.
struct PostedMessage {
    os::Message message;
    std::uint32_t threadId = 0;
};

class RecordingWindows final : public os::IWindows {
  public:
    // `currentThread` names the posting thread.
    explicit RecordingWindows(std::function<std::uint32_t()> currentThread)
        : currentThread_(std::move(currentThread)) {}

    std::vector<PostedMessage> posted;

    // A zero handle is refused before anything is stored, so a failed post leaves no entry and
    // does not call the thread callback.
    os::SystemError PostMessage(os::WindowHandle window, const os::Message& message) override {
        if (window == 0)
            return os::error::kInvalidHandle;
        posted.push_back({message, currentThread_()});
        return os::error::kSuccess;
    }

    os::Result<os::WindowHandle> CreateWindow(const os::WindowSpec&) override {
        return {0, os::error::kCallNotImplemented};
    }
    os::SystemError DestroyWindow(os::WindowHandle) override {
        return os::error::kCallNotImplemented;
    }
    // The return type has no room for an error code, so zero stands for no action here.
    std::intptr_t DefWindowProc(os::WindowHandle, std::uint32_t, std::uintptr_t,
                                std::intptr_t) override {
        return 0;
    }
    os::Result<std::intptr_t> SendMessage(os::WindowHandle, std::uint32_t, std::uintptr_t,
                                          std::intptr_t) override {
        return {0, os::error::kCallNotImplemented};
    }
    os::SystemError BroadcastMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {
        return os::error::kCallNotImplemented;
    }
    os::SystemError ShowWindow(os::WindowHandle, bool) override {
        return os::error::kCallNotImplemented;
    }
    bool IsWindowVisible(os::WindowHandle) override { return false; }
    os::SystemError SetWindowPos(os::WindowHandle, os::ZOrder, int, int, int, int,
                                 std::uint32_t) override {
        return os::error::kCallNotImplemented;
    }
    os::Result<os::WindowRect> GetWindowRect(os::WindowHandle) override {
        return {{}, os::error::kCallNotImplemented};
    }
    os::SystemError ModifyStyleEx(os::WindowHandle, std::uint32_t, std::uint32_t) override {
        return os::error::kCallNotImplemented;
    }
    os::Result<std::uint32_t> GetExStyle(os::WindowHandle) override {
        return {0, os::error::kCallNotImplemented};
    }
    os::SystemError SetLayeredWindowAttributes(os::WindowHandle, std::uint8_t) override {
        return os::error::kCallNotImplemented;
    }
    os::Result<os::WindowHandle> GetDlgItem(os::WindowHandle, std::uint32_t) override {
        return {0, os::error::kCallNotImplemented};
    }
    os::SystemError EnableWindow(os::WindowHandle, bool) override {
        return os::error::kCallNotImplemented;
    }
    bool IsWindowEnabled(os::WindowHandle) override { return false; }
    os::Result<std::intptr_t> DialogBox(const os::DialogTemplate&, os::WindowProcedure) override {
        return {0, os::error::kCallNotImplemented};
    }
    os::SystemError EndDialog(os::WindowHandle, std::intptr_t) override {
        return os::error::kCallNotImplemented;
    }

  private:
    // Called once per accepted post. It must hold a callable by then, since an empty std::function
    // throws std::bad_function_call.
    std::function<std::uint32_t()> currentThread_;
};

}  // namespace kelvra::test
