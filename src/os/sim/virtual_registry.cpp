/*
 * Answers registry calls from two in-memory maps, one from key path to values and one from open
 * handle to key path. Paths and names go through UpperCase on the way in, so lookups ignore case.
 * A handle stores a path, not the key itself, so each query finds the key afresh and sees what the
 * machine side has changed or deleted since.
 */
#include "os/sim/virtual_registry.h"

#include "os/sim/virtual_machine.h"
#include "os/sim/windows_names.h"

namespace kelvra::sim {

namespace {

// Returned when a text and its zero do not fit: "abc" needs (3 + 1) * 2 = 8 bytes, so a 7-byte
// buffer gets this code.
constexpr os::SystemError kMoreData = 234;

}  // namespace

void VirtualRegistry::SetStringValue(std::wstring_view key, std::wstring_view name,
                                     std::wstring_view text) {
    // A missing key is created on the spot, but its parents are not: a value under A\B does not
    // make A openable.
    keys_[UpperCase(key)][UpperCase(name)] = std::wstring(text);
}

void VirtualRegistry::DeleteValue(std::wstring_view key, std::wstring_view name) {
    // Looked up with find, because operator[] would create the missing key. A key that loses its
    // last value stays openable.
    auto it = keys_.find(UpperCase(key));
    if (it != keys_.end())
        it->second.erase(UpperCase(name));
}

void VirtualRegistry::DeleteKey(std::wstring_view key) {
    keys_.erase(UpperCase(key));
}

os::Result<os::RegistryKey> VirtualRegistry::OpenKey(os::RegistryKey root, std::wstring_view subKey,
                                                     std::uint32_t) {
    if (auto error = machine_.faults().Take("RegOpenKeyExW"))
        return {0, *error};
    if (root != os::kHkeyLocalMachine)
        return {0, os::error::kInvalidHandle};
    const std::wstring path = UpperCase(subKey);
    if (!keys_.contains(path))
        return {0, os::error::kFileNotFound};
    // Handles rise in steps of 4 (0x2A0, 0x2A4), so opening one key twice gives two handles, each
    // closed separately.
    const os::RegistryKey key = nextKey_;
    nextKey_ += 4;
    openKeys_[key] = path;
    return {key, os::error::kSuccess};
}

os::Result<std::wstring> VirtualRegistry::QueryStringValue(os::RegistryKey key,
                                                           std::wstring_view name,
                                                           std::uint32_t bufferBytes) {
    if (auto error = machine_.faults().Take("RegQueryValueExW"))
        return {{}, *error};
    auto open = openKeys_.find(key);
    if (open == openKeys_.end())
        return {{}, os::error::kInvalidHandle};
    auto values = keys_.find(open->second);
    if (values == keys_.end())
        return {{}, os::error::kFileNotFound};  // deleted meanwhile
    auto value = values->second.find(UpperCase(name));
    if (value == values->second.end())
        return {{}, os::error::kFileNotFound};
    // The text and its terminating zero must fit the caller's buffer.
    if ((value->second.size() + 1) * sizeof(char16_t) > bufferBytes)
        return {{}, kMoreData};
    return {value->second, os::error::kSuccess};
}

void VirtualRegistry::CloseKey(os::RegistryKey key) {
    openKeys_.erase(key);
}

}  // namespace kelvra::sim
