#pragma once
// The controller's settings, read from Settings.ini each time they are asked for.
#include "app/ini_file.h"
#include "app/settings_readers.h"
#include "controller/settings_source.h"

namespace kelvra {

class SettingsFileSource final : public ISettingsSource {
  public:
    // `file` must outlive this object.
    explicit SettingsFileSource(const IniFile& file) : file_(file) {}
    OsdUiSettings ReadOsdUi() const override { return ReadOsdUiSettings(file_); }
    OsdLayoutSettings ReadOsdLayout() const override { return ReadOsdLayoutSettings(file_); }
    bool SectionHasEntries(std::wstring_view section) const override;
    std::wstring ReadText(std::wstring_view section, std::wstring_view key) const override {
        return file_.ReadString(section, key);
    }
    GpioSettings ReadGpio() const override { return ReadGpioSettings(file_); }
    EcSettings ReadEc() const override { return ReadEcSettings(file_); }

  private:
    const IniFile& file_;
};

}  // namespace kelvra
