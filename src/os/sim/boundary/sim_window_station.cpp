/*
 * Answers with two fixed names, unless a fault is injected into one of the two steps behind each
 * query. The step that gets the object is tried before the one that reads its name, so its error
 * wins.
 */
#include "os/sim/boundary/sim_window_station.h"

namespace kelvra::sim {

os::Result<std::wstring> SimWindowStation::NameOf(const char* objectStep, const wchar_t* name) {
    if (auto error = faults_.Take(objectStep))
        return {L"", *error};
    if (auto error = faults_.Take("GetUserObjectInformationW"))
        return {L"", *error};
    return {name, os::error::kSuccess};
}

os::Result<std::wstring> SimWindowStation::GetProcessWindowStationName() {
    return NameOf("GetProcessWindowStation", L"WinSta0");
}

os::Result<std::wstring> SimWindowStation::GetThreadDesktopName() {
    return NameOf("GetThreadDesktop", L"Default");
}

}  // namespace kelvra::sim
