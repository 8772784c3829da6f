#pragma once
// The INI profile reads over the virtual file system, following Windows' own parsing rules. As
// Windows keeps a profile it has read, each version of a file is decoded and parsed once, however
// many keys are read from it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/profile.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/virtual_file_system.h"

namespace kelvra::sim {

class SimProfile final : public os::IProfile {
  public:
    SimProfile(const VirtualFileSystem& files, FaultInjector& faults)
        : files_(files), faults_(faults) {}
    std::uint32_t GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                          const wchar_t* defaultText, std::span<wchar_t> buffer,
                                          std::wstring_view path) override;
    std::uint32_t GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                       std::int32_t defaultValue, std::wstring_view path) override;
    std::uint32_t GetPrivateProfileSectionNames(std::span<wchar_t> buffer,
                                                std::wstring_view path) override;
    std::uint32_t GetPrivateProfileSection(std::wstring_view section, std::span<wchar_t> buffer,
                                           std::wstring_view path) override;

    struct Entry {
        std::wstring key;
        std::wstring value;
        bool hasEquals = false;
    };
    // A section as it stands in the file: its name between the brackets and its lines.
    struct Section {
        std::wstring name;
        std::vector<Entry> entries;
    };

  private:
    struct Parsed {
        std::uint64_t version = 0;
        std::vector<Section> sections;
    };
    // The file's sections as last parsed (parsed again when the file changed); null when the
    // file is missing.
    const std::vector<Section>* SectionsOf(std::wstring_view path);
    // The entries of the first section called `section`; null when the file or the section is
    // missing.
    const std::vector<Entry>* FindSection(std::wstring_view path, std::wstring_view section);

    const VirtualFileSystem& files_;
    FaultInjector& faults_;
    // By the file's normalised path.
    std::map<std::wstring, Parsed> parsed_;
};

}  // namespace kelvra::sim
