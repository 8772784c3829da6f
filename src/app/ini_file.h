#pragma once
// The settings file, Settings.ini next to the executable: where it is and how a value is read.
// Every read goes to the disk; nothing is cached, and the file is never written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.h"
#include "os/profile.h"

namespace kelvra {

class IniFile {
  public:
    // Computes the path from the running executable; reads nothing, so a missing file is fine.
    IniFile(os::IProcess& process, os::IProfile& profile);
    // A settings file at another path (the check of a panel's file before it is put in place).
    IniFile(std::wstring_view path, os::IProfile& profile);
    virtual ~IniFile() = default;

    // The key's value (at most 4095 characters), or `defaultText` when the key is missing, or
    // the empty string when there is nothing to copy.
    std::wstring ReadString(std::wstring_view section, std::wstring_view key,
                            const wchar_t* defaultText = nullptr) const;
    // The value converted like wcstoul with base 0; the default when the value is empty or the
    // key is missing.
    std::uint32_t ReadUInt(std::wstring_view section, std::wstring_view key,
                           std::uint32_t defaultValue) const;
    // The value converted like _wtof; the default when the value is empty or the key is missing.
    double ReadDouble(std::wstring_view section, std::wstring_view key, double defaultValue) const;
    // The platform's integer read: the default only when the key is missing or empty.
    std::uint32_t ReadInt(std::wstring_view section, std::wstring_view key,
                          std::int32_t defaultValue) const;

    // The names of the file's sections, in file order.
    std::vector<std::wstring> SectionNames() const;
    // The section's lines as written ("KEY=VALUE", or a line without "="), blanks around the
    // key and the value dropped; empty for a missing section.
    std::vector<std::wstring> SectionLines(std::wstring_view section) const;

    os::IProfile& profile() const { return iniProfile_; }

    const std::wstring iniPath;
    const std::wstring iniDirectory;
    const std::wstring iniFileName;

  private:
    IniFile(std::wstring directory, os::IProfile& profile);

    os::IProfile& iniProfile_;
};

}  // namespace kelvra
