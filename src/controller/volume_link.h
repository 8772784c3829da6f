#pragma once
// The link between the master volume and the main dialog: the audio endpoint with its change
// notification to the dialog, and the flag with which the Btn4 action has the echo of its own
// volume change dropped once, under the link's lock. The Btn4 action runs on a WMI delivery
// thread, the notifications come to the dialog's thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/outcome.h"
#include "os/os.h"
#include "platform/audio_volume_notify.h"

namespace kelvra {

class VolumeLink {
  public:
    explicit VolumeLink(os::Os& os);
    VolumeLink(const VolumeLink&) = delete;
    VolumeLink& operator=(const VolumeLink&) = delete;

    // Opens the audio endpoint and sends its volume changes to `window`; false, with nothing
    // registered, when the endpoint cannot be opened.
    bool Open(os::WindowHandle window);
    // The teardown's part: no notification goes to the dialog any more.
    void Close();

    // Stops and starts the notifications again, to the dialog if the link was opened.
    void PauseNotify();
    void ResumeNotify();
    Outcome<void> SetVolumeScale(float scalar);
    Outcome<float> GetVolumeScale();

    // The next notification is the echo of an own change: it is dropped once.
    void DiscardNextNotify();
    bool DiscardPending() const { return discard_.load(); }
    // Handles one notification under the link's lock: `handle` learns whether this is the one
    // to drop, which clears the flag. The lock order is this lock, then the EC lock.
    void HandleNotify(const std::function<void(bool discard)>& handle);
    // One notification that is not handled (another session's instance acts on it): the echo
    // the flag waits for, if it is this one, goes with it, so that the flag never drops a later
    // change of the user's.
    void SkipNotify();

  private:
    AudioVolumeNotify audio_;
    // Taken by every use of the flag.
    const std::unique_ptr<os::ICriticalSection> lock_;
    std::atomic<bool> discard_ = false;
    // The window the notifications go to; set once the audio endpoint is open.
    std::atomic<os::WindowHandle> window_ = 0;
};

}  // namespace kelvra
