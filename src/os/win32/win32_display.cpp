/*
 * Lists display devices and their modes and applies mode changes, copying between the Win32
 * records and the os types. EnumDisplaySettings keeps the whole DEVMODEW as bytes in
 * platformRecord beside the decoded fields. ChangeDisplaySettingsEx starts from those bytes and
 * lays size and orientation over them, so a caller can edit these and leave the rest as the query
 * returned it. Edits to the other decoded fields count only for a mode without such a record.
 */
#include "os/win32/win32_display.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "os/win32/win32_api.h"

namespace kelvra::win32 {

namespace {

template <std::size_t N>
std::wstring FixedText(const wchar_t (&text)[N]) {
    // A name that fills all N characters has no terminator; wcsnlen then stops at N instead of
    // reading past the array.
    return std::wstring(text, ::wcsnlen(text, N));
}

// The mode record to hand back: the one the query returned when the mode carries it, otherwise
// one built from the mode's own fields.
DEVMODEW RecordOf(const os::DisplayMode& mode) {
    DEVMODEW record{};
    // The size alone decides whether the bytes are taken as a DEVMODEW; an empty record falls
    // through to the separate fields.
    if (mode.platformRecord.size() == sizeof(record)) {
        std::memcpy(&record, mode.platformRecord.data(), sizeof(record));
    } else {
        record.dmFields = mode.fields;
        record.dmBitsPerPel = mode.bitsPerPel;
        record.dmDisplayFrequency = mode.displayFrequency;
        record.dmPosition.x = mode.positionX;
        record.dmPosition.y = mode.positionY;
    }
    // The record was read without driver data, and none follows it now either.
    record.dmSize = sizeof(record);
    record.dmDriverExtra = 0;
    return record;
}

}  // namespace

bool Win32DisplaySettings::EnumDisplayDevices(std::optional<std::wstring_view> device,
                                              std::uint32_t index, os::DisplayDevice& out) {
    const std::wstring terminatedDevice = device ? std::wstring(*device) : std::wstring();
    DISPLAY_DEVICEW record{};
    record.cb = sizeof(record);
    // No name lists the adapters, an adapter's name lists its monitors. Failure, also for an index
    // past the last device, leaves out unchanged.
    if (!::EnumDisplayDevicesW(device ? terminatedDevice.c_str() : nullptr, index, &record, 0)) {
        return false;
    }
    out.deviceName = FixedText(record.DeviceName);
    out.deviceString = FixedText(record.DeviceString);
    out.stateFlags = record.StateFlags;
    return true;
}

bool Win32DisplaySettings::EnumDisplaySettings(std::wstring_view device, std::uint32_t modeNumber,
                                               os::DisplayMode& out) {
    const std::wstring terminatedDevice(device);
    DEVMODEW record{};
    record.dmSize = sizeof(record);
    record.dmDriverExtra = 0;
    // No name: the display the calling thread runs on.
    if (!::EnumDisplaySettingsW(device.empty() ? nullptr : terminatedDevice.c_str(), modeNumber,
                                &record))
        return false;
    out.pelsWidth = record.dmPelsWidth;
    out.pelsHeight = record.dmPelsHeight;
    out.displayOrientation = record.dmDisplayOrientation;
    out.bitsPerPel = record.dmBitsPerPel;
    out.displayFrequency = record.dmDisplayFrequency;
    out.fields = record.dmFields;
    out.positionX = record.dmPosition.x;
    out.positionY = record.dmPosition.y;
    const auto* bytes = reinterpret_cast<const std::byte*>(&record);
    out.platformRecord.assign(bytes, bytes + sizeof(record));
    return true;
}

std::int32_t Win32DisplaySettings::ChangeDisplaySettingsEx(std::wstring_view device,
                                                           const os::DisplayMode& mode,
                                                           std::uint32_t flags) {
    const std::wstring terminatedDevice(device);
    DEVMODEW record = RecordOf(mode);
    // Set on both paths, so a change from 1920x1080 to 1080x1920 in the decoded fields replaces
    // the values in the stored record. dmFields stays as it was and tells Windows which members to
    // apply.
    record.dmDisplayOrientation = mode.displayOrientation;
    record.dmPelsWidth = mode.pelsWidth;
    record.dmPelsHeight = mode.pelsHeight;
    // The result is a DISP_CHANGE code, not a last-error value.
    return ::ChangeDisplaySettingsExW(terminatedDevice.c_str(), &record, nullptr, flags, nullptr);
}

}  // namespace kelvra::win32
