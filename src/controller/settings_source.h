#pragma once
// Where the main dialog's initialisation reads its copies of the settings from. The application
// reads them from Settings.ini, whenever asked, so a value is the one on disk at that moment.
#include "hardware/ec_settings.h"
#include "hardware/gpio_settings.h"
#include "osd/osd_profile.h"
#include "osd/osd_settings.h"

namespace kelvra {

// The OSD windows read their layout profile through the same source.
class ISettingsSource : public IOsdProfile {
  public:
    virtual OsdUiSettings ReadOsdUi() const = 0;
    virtual GpioSettings ReadGpio() const = 0;
    virtual EcSettings ReadEc() const = 0;
};

}  // namespace kelvra
