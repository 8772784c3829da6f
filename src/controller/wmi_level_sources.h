#pragma once
// The level window's brightness and listener, on the monitor brightness and the WMI event
// listener of the platform services.
#include <memory>

#include "os/os.h"
#include "osd/level_sources.h"

namespace kelvra {

class WmiLevelSources final : public ILevelSources {
  public:
    explicit WmiLevelSources(os::Os& os) : os_(os) {}
    std::unique_ptr<IBrightnessControl> MakeBrightness() override;
    std::unique_ptr<IBrightnessListener> MakeListener() override;

  private:
    os::Os& os_;
};

}  // namespace kelvra
