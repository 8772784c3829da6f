#include "controller/volume_link.h"

namespace kelvra {

VolumeLink::VolumeLink(os::Os& os) : audio_(os), lock_(os.sync.CreateCriticalSection()) {}

bool VolumeLink::Open(os::WindowHandle window) {
    if (!audio_.Init())
        return false;
    // The listeners already run: a Btn4 action may register again as soon as the registration
    // below exists, and must aim at this window, not at none.
    window_ = window;
    audio_.RegisterChangeNotify(window);
    return true;
}

void VolumeLink::Close() {
    window_ = 0;
    audio_.UnregisterChangeNotify();
}

void VolumeLink::PauseNotify() {
    audio_.UnregisterChangeNotify();
}

void VolumeLink::ResumeNotify() {
    audio_.RegisterChangeNotify(window_.load());
}

Outcome<void> VolumeLink::SetVolumeScale(float scalar) {
    return audio_.SetVolumeScale(scalar);
}

Outcome<float> VolumeLink::GetVolumeScale() {
    return audio_.GetVolumeScale();
}

void VolumeLink::DiscardNextNotify() {
    const os::CriticalSectionLock lock(*lock_);
    discard_ = true;
}

void VolumeLink::HandleNotify(const std::function<void(bool discard)>& handle) {
    const os::CriticalSectionLock lock(*lock_);
    const bool discard = discard_.exchange(false);
    handle(discard);
}

void VolumeLink::SkipNotify() {
    const os::CriticalSectionLock lock(*lock_);
    discard_ = false;
}

}  // namespace kelvra
