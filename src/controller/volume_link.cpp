#include "controller/volume_link.h"

namespace kelvra {

VolumeLink::VolumeLink(os::Os& os) : audio_(os), lock_(os.sync.CreateCriticalSection()) {}

bool VolumeLink::Open(os::WindowHandle window) {
    if (!audio_.Init())
        return false;
    audio_.RegisterChangeNotify(window);
    window_ = window;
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

void VolumeLink::SetVolumeScale(float scalar) {
    audio_.SetVolumeScale(scalar);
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

}  // namespace kelvra
