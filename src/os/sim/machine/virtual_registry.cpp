/*
 * Keeps registry keys as a map from full path to values, and answers the handle-based calls from
 * it. Paths and names are upper-cased on every way in, so look-ups ignore case. An open handle
 * stores only a path and its access rights, and ValuesOf resolves that path again on each use. The
 * calls of the IRegistry side, except CloseKey, first ask the fault injector, so an injected error
 * comes before any other check and changes nothing.
 */
#include "os/sim/machine/virtual_registry.h"

#include "os/sim/machine/virtual_machine.h"
#include "os/sim/machine/windows_names.h"

namespace kelvra::sim {

namespace {

// Given when the text with its terminating zero, at two bytes a character, exceeds the buffer:
// "AB" needs (2 + 1) * 2 = 6 bytes, so 6 is enough and 5 is not.
constexpr os::SystemError kMoreData = 234;

}  // namespace

void VirtualRegistry::SetStringValue(std::wstring_view key, std::wstring_view name,
                                     std::wstring_view text) {
    // Creates the key if needed and replaces the whole value, so a DWORD of that name becomes a
    // string.
    keys_[UpperCase(key)][UpperCase(name)] = Value{false, std::wstring(text), 0};
}

void VirtualRegistry::CreateKey(std::wstring_view key) {
    // The subscript alone inserts an empty key; one that exists keeps its values.
    keys_[UpperCase(key)];
}

bool VirtualRegistry::HasKey(std::wstring_view key) const {
    return keys_.contains(UpperCase(key));
}

std::optional<std::uint32_t> VirtualRegistry::DwordValue(std::wstring_view key,
                                                         std::wstring_view name) const {
    auto values = keys_.find(UpperCase(key));
    if (values == keys_.end())
        return std::nullopt;
    auto value = values->second.find(UpperCase(name));
    if (value == values->second.end() || !value->second.isDword)
        return std::nullopt;
    return value->second.dword;
}

void VirtualRegistry::DeleteValue(std::wstring_view key, std::wstring_view name) {
    auto it = keys_.find(UpperCase(key));
    // The key itself stays, even without values, and can still be opened.
    if (it != keys_.end())
        it->second.erase(UpperCase(name));
}

void VirtualRegistry::DeleteKey(std::wstring_view key) {
    // Removes this exact path only: keys below it are entries of their own and remain. Handles
    // open on it stay in openKeys_ until closed.
    keys_.erase(UpperCase(key));
}

os::Result<os::RegistryKey> VirtualRegistry::OpenKey(os::RegistryKey root, std::wstring_view subKey,
                                                     std::uint32_t access) {
    if (auto error = machine_.faults().Take("RegOpenKeyExW"))
        return {0, *error};
    if (root != os::kHkeyLocalMachine)
        return {0, os::error::kInvalidHandle};
    const std::wstring path = UpperCase(subKey);
    // Only a path stored itself counts; a stored "A\B" does not make "A" openable.
    if (!keys_.contains(path))
        return {0, os::error::kFileNotFound};
    const os::RegistryKey key = nextKey_;
    nextKey_ += 4;
    // Any access is granted here; the rights matter only later, when SetDwordValue checks them.
    openKeys_[key] = OpenKeyEntry{path, access};
    return {key, os::error::kSuccess};
}

std::map<std::wstring, VirtualRegistry::Value>* VirtualRegistry::ValuesOf(os::RegistryKey key,
                                                                          os::SystemError& error) {
    auto open = openKeys_.find(key);
    if (open == openKeys_.end()) {
        error = os::error::kInvalidHandle;
        return nullptr;
    }
    // Because the handle holds a path, a key deleted and created again is reached through the old
    // handle too.
    auto values = keys_.find(open->second.path);
    if (values == keys_.end()) {
        error = os::error::kFileNotFound;  // deleted meanwhile
        return nullptr;
    }
    return &values->second;
}

os::Result<std::wstring> VirtualRegistry::QueryStringValue(os::RegistryKey key,
                                                           std::wstring_view name,
                                                           std::uint32_t bufferBytes) {
    if (auto error = machine_.faults().Take("RegQueryValueExW"))
        return {{}, *error};
    os::SystemError error = os::error::kSuccess;
    auto* values = ValuesOf(key, error);
    if (values == nullptr)
        return {{}, error};
    auto value = values->find(UpperCase(name));
    if (value == values->end())
        return {{}, os::error::kFileNotFound};
    // A value of the other type is an error of its own, distinct from a missing one.
    if (value->second.isDword)
        return {{}, os::error::kInvalidParameter};
    // The text and its terminating zero must fit the caller's buffer.
    if ((value->second.text.size() + 1) * sizeof(char16_t) > bufferBytes)
        return {{}, kMoreData};
    return {value->second.text, os::error::kSuccess};
}

os::Result<std::uint32_t> VirtualRegistry::QueryDwordValue(os::RegistryKey key,
                                                           std::wstring_view name) {
    // The same fault name as in QueryStringValue, so the injector cannot tell the two queries
    // apart.
    if (auto error = machine_.faults().Take("RegQueryValueExW"))
        return {0, *error};
    os::SystemError error = os::error::kSuccess;
    auto* values = ValuesOf(key, error);
    if (values == nullptr)
        return {0, error};
    auto value = values->find(UpperCase(name));
    if (value == values->end())
        return {0, os::error::kFileNotFound};
    if (!value->second.isDword)
        return {0, os::error::kInvalidParameter};
    return {value->second.dword, os::error::kSuccess};
}

os::SystemError VirtualRegistry::SetDwordValue(os::RegistryKey key, std::wstring_view name,
                                               std::uint32_t dword) {
    if (auto error = machine_.faults().Take("RegSetValueExW"))
        return *error;
    auto open = openKeys_.find(key);
    // An unknown handle passes this test and gets kInvalidHandle from ValuesOf. The rights come
    // before the key's existence, so a handle without the set right reports kAccessDenied even if
    // its key was deleted.
    if (open != openKeys_.end() && (open->second.access & os::kKeySetValue) == 0)
        return os::error::kAccessDenied;
    os::SystemError error = os::error::kSuccess;
    auto* values = ValuesOf(key, error);
    if (values == nullptr)
        return error;
    (*values)[UpperCase(name)] = Value{true, {}, dword};
    return os::error::kSuccess;
}

void VirtualRegistry::CloseKey(os::RegistryKey key) {
    // An unknown or already closed handle is ignored; the key and its values are untouched.
    openKeys_.erase(key);
}

}  // namespace kelvra::sim
