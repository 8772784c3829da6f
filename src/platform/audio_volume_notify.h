#pragma once
// The master volume of the default audio output device, as a scalar from 0.0 to 1.0, with a
// change callback that posts kWmAppEpVolumeNotify to one window. Every failure is recorded as
// the last-error text, read with GetLastErrorText (a read also returns its own); nothing here
// traces. The caller's thread must have
// joined COM. Each call holds the object's own lock: the dialog thread sets the object up while
// a button's WMI callback may already use it on another thread. Its users serialise the volume
// set (unregister, set, register again) themselves.
#include <memory>
#include <string>

#include "base/outcome.h"
#include "os/os.h"
#include "platform/audio_endpoint_volume_callback.h"

namespace kelvra {

class AudioVolumeNotify {
  public:
    // `os` must outlive the object.
    explicit AudioVolumeNotify(os::Os& os);
    // Removes the registration, then releases the endpoint volume.
    ~AudioVolumeNotify();
    AudioVolumeNotify(const AudioVolumeNotify&) = delete;
    AudioVolumeNotify& operator=(const AudioVolumeNotify&) = delete;

    // Obtains the volume interface of the default render endpoint.
    bool Init();
    // Registers the callback with a new event context, so that changes are posted to `window`;
    // a registration still in place is removed first.
    bool RegisterChangeNotify(os::WindowHandle window);
    // Removes the registration, if there is one.
    void UnregisterChangeNotify();
    // Sets the master volume; a failure's text is also recorded as the last error.
    Outcome<void> SetVolumeScale(float scalar);
    // The master volume, or the failure's text (also recorded as the last error).
    Outcome<float> GetVolumeScale();
    std::wstring GetLastErrorText() const;

    std::wstring lastErrorText;
    std::unique_ptr<os::IAudioEndpointVolume> endpointVolume;
    AudioEndpointVolumeCallback volumeCallback;

  private:
    void UnregisterLocked();

    os::Os& os_;
    // Each firmware volume event runs its action on a thread of its own, and the actions of a
    // quick series of events overlap: one's unregister can come before another's register, so
    // both registered the one callback and only one registration was ever removed. Every
    // further volume change was then posted twice and more, and the endpoint kept registrations
    // of the callback after its owner was gone. The lock and the removal before a register (in
    // RegisterChangeNotify) keep the callback registered at most once.
    const std::unique_ptr<os::ICriticalSection> lock_;
};

}  // namespace kelvra
