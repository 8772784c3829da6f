#pragma once
// The change callback of the audio endpoint volume. The audio service calls OnNotify on its own
// notification thread for every volume or mute change; the callback only posts
// kWmAppEpVolumeNotify to the registered window, so that the window's thread handles it.
// Changes made with the callback's own event context are not posted.
#include <atomic>
#include <cstdint>
#include <memory>

#include "os/os.h"
#include "os/sync.h"
#include "os/windows.h"

namespace kelvra {

class AudioVolumeNotify;

// wParam: bits 0..15 the master volume in percent (truncated), bit 16 set when muted.
// lParam: the registered AudioVolumeNotify.
inline constexpr std::uint32_t kWmAppEpVolumeNotify = os::kWmApp + 0x10;
inline constexpr std::uintptr_t kEpVolumeMutedBit = 0x10000;

class AudioEndpointVolumeCallback final : public os::IAudioVolumeCallback {
  public:
    AudioEndpointVolumeCallback(os::IWindows& windows, os::ISync& sync)
        : windows_(windows), contextLock_(sync.CreateCriticalSection()) {}
    AudioEndpointVolumeCallback(const AudioEndpointVolumeCallback&) = delete;
    AudioEndpointVolumeCallback& operator=(const AudioEndpointVolumeCallback&) = delete;
    ~AudioEndpointVolumeCallback() = default;

    // IUnknown and IAudioEndpointVolumeCallback answer with the object itself.
    os::HResult QueryInterface(const os::Guid& iid, void** out) override;
    std::uint32_t AddRef() override;
    // Destroys the object at 0; an object that is a member of another keeps its first
    // reference, so it never gets there.
    std::uint32_t Release() override;
    os::HResult OnNotify(const os::AudioVolumeNotification* data) override;

    // Reference count, 1 at construction.
    std::atomic<std::int32_t> callbackRefCount{1};
    // The event context of the current registration, made anew for each. A notification of the
    // registration before may still be under way on the audio service's thread while the next
    // registration sets its context, so the context is read and written under its own lock.
    os::Guid Context() const;
    void SetContext(const os::Guid& context);
    // Where changes are posted; none while not registered. Cleared before the registration is
    // removed, so a notification still being delivered then posts nothing.
    std::atomic<os::WindowHandle> targetWindow{0};
    // The registered owner, sent as lParam; none while not registered.
    std::atomic<AudioVolumeNotify*> ownerNotify{nullptr};

  private:
    os::IWindows& windows_;
    const std::unique_ptr<os::ICriticalSection> contextLock_;
    os::Guid ownEventContext_;
};

}  // namespace kelvra
