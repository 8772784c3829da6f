#pragma once
// Keeping the Settings.ini an integrator edited across an upgrade or a repair. Windows Installer
// would put the package's default in its place (wixl drops NeverOverwrite, and Wine's installer
// replaces any unversioned file whose size or hash differs), so the package records the checksum
// of the default it installs (HKLM\SOFTWARE\Kelvra, SettingsChecksum) and, inside its
// transaction:
//   before the installed files go   KeepEditedSettings copies an edited file to SETTINGS.kept,
//                                   attributes and all (an integrator may have made it
//                                   read-only);
//   after the new files are in      RestoreEditedSettings moves that copy over the default;
//   on a rollback                   DiscardKeptSettings deletes the copy (the installer itself
//                                   puts the installed files back).
#include <string>

#include "base/outcome.h"

namespace kelvra::setup {

// FNV-1a, 32 bits, over the file's bytes, as eight lower-case hexadecimal digits;
// cmake/build_msi.cmake records the same for the default it packs.
std::wstring SettingsChecksum(const std::string& bytes);

// A file whose checksum is not the recorded one was edited; with no recorded checksum (no
// package installed it), any file counts as edited.
Outcome<void> KeepEditedSettings(const std::wstring& settings, const std::wstring& recorded);
Outcome<void> RestoreEditedSettings(const std::wstring& settings);
Outcome<void> DiscardKeptSettings(const std::wstring& settings);

}  // namespace kelvra::setup
