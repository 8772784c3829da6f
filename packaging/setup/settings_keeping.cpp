#include "setup/settings_keeping.h"

#include <windows.h>

#include <cstdint>

#include "setup/setup_trace.h"
#include "setup/unique_handle.h"

namespace kelvra::setup {

namespace {

// A Settings.ini is a few kilobytes; anything past this is no settings file to keep.
constexpr LONGLONG kLargestSettings = 1 << 20;

std::wstring KeptCopyOf(const std::wstring& settings) {
    return settings + L".kept";
}

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Outcome<std::string> ReadBytes(const std::wstring& path) {
    const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return SystemFailure(L"CreateFile(" + path + L")", ::GetLastError());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size))
        return SystemFailure(L"GetFileSizeEx(" + path + L")", ::GetLastError());
    if (size.QuadPart > kLargestSettings)
        return Fail(Format(L"%s is %lld bytes, no settings file", path, size.QuadPart));
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size()))
        return SystemFailure(L"ReadFile(" + path + L")", ::GetLastError());
    return bytes;
}

// Deletes a file, read-only or not; a file that is not there is no failure.
Outcome<void> DeleteAnyFile(const std::wstring& path) {
    if (!Exists(path))
        return {};
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(path.c_str()))
        return SystemFailure(L"DeleteFile(" + path + L")", ::GetLastError());
    return {};
}

}  // namespace

std::wstring SettingsChecksum(const std::string& bytes) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return Format(L"%08x", hash);
}

Outcome<void> KeepEditedSettings(const std::wstring& settings, const std::wstring& recorded) {
    if (!Exists(settings)) {
        TraceStep(L"no %s to keep", settings);
        return {};
    }
    const Outcome<std::string> bytes = ReadBytes(settings);
    if (!bytes.ok())
        return bytes.failure();
    const std::wstring checksum = SettingsChecksum(bytes.value());
    if (!recorded.empty() && checksum == recorded) {
        TraceStep(L"%s is the installed default (%s): the new default replaces it", settings,
                  checksum);
        return {};
    }
    const std::wstring kept = KeptCopyOf(settings);
    // A copy left by an installation that ended without its rollback is stale.
    if (const Outcome<void> stale = DeleteAnyFile(kept); !stale.ok())
        return stale;
    // CopyFile takes the attributes along, the read-only one too.
    if (!::CopyFileW(settings.c_str(), kept.c_str(), FALSE))
        return SystemFailure(L"CopyFile(" + settings + L", " + kept + L")", ::GetLastError());
    TraceStep(L"%s was edited (%s, the installed default %s): kept as %s", settings, checksum,
              recorded.empty() ? std::wstring(L"none") : recorded, kept);
    return {};
}

Outcome<void> RestoreEditedSettings(const std::wstring& settings) {
    const std::wstring kept = KeptCopyOf(settings);
    if (!Exists(kept))
        return {};
    // The new default may carry attributes of its own; a read-only one could not be replaced.
    ::SetFileAttributesW(settings.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A move keeps the edited file's contents and attributes as they were.
    if (!::MoveFileExW(kept.c_str(), settings.c_str(), MOVEFILE_REPLACE_EXISTING))
        return SystemFailure(L"MoveFileEx(" + kept + L", " + settings + L")", ::GetLastError());
    TraceStep(L"the edited %s is back", settings);
    return {};
}

Outcome<void> DiscardKeptSettings(const std::wstring& settings) {
    const std::wstring kept = KeptCopyOf(settings);
    const bool wasThere = Exists(kept);
    if (const Outcome<void> deleted = DeleteAnyFile(kept); !deleted.ok())
        return deleted;
    if (wasThere)
        TraceStep(L"%s deleted", kept);
    return {};
}

}  // namespace kelvra::setup
