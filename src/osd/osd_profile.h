#pragma once
// Where the OSD windows read their screen layout profile: the [OSDUI] layout keys and the
// per-resolution sections ("Resolution_1920x1080") of the settings file. Every read goes to the
// file, so an edited profile takes effect at the next layout.
#include <string>
#include <string_view>

#include "osd/osd_settings.h"

namespace kelvra {

class IOsdProfile {
  public:
    virtual ~IOsdProfile() = default;
    // The [OSDUI] layout record, with the defaults of its keys.
    virtual OsdLayoutSettings ReadOsdLayout() const = 0;
    // Whether the section exists and holds at least one entry.
    virtual bool SectionHasEntries(std::wstring_view section) const = 0;
    // The key's text as written; empty when the key is missing or has no value.
    virtual std::wstring ReadText(std::wstring_view section, std::wstring_view key) const = 0;
};

}  // namespace kelvra
