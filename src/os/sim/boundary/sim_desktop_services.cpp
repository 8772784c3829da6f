/*
 * Provides the services a program needs around its own work: diagnostics, COM and GDI+ start-up,
 * message ids and file lookup. Debug texts and message boxes are recorded first and then passed on
 * if a listener is set. COM joins are counted per thread, and CheckApartment answers from that
 * count.
 */
#include "os/sim/boundary/sim_desktop_services.h"

namespace kelvra::sim {

void SimDebugOutput::OutputDebugString(std::wstring_view text) {
    captured_.append(text);
    if (listener_)
        listener_(text);
}

void SimUserInterface::MessageBox(os::WindowHandle owner, std::wstring_view text,
                                  std::wstring_view caption, std::uint32_t style) {
    shown_.push_back(ShownMessageBox{owner, std::wstring(caption), std::wstring(text), style});
    // The listener gets a reference into the vector, which the next message box may move, so it
    // has to copy what it keeps.
    if (listener_)
        listener_(shown_.back());
}

os::HResult SimRuntime::CoInitializeEx() {
    if (auto error = faults_.Take("CoInitializeEx")) {
        const auto hr = static_cast<os::HResult>(*error);
        // S_FALSE tells a thread that has joined already: it is in the apartment, and its
        // CoUninitialize undoes this join.
        if (hr == os::hresult::kFalse)
            ++apartments_[scheduler_.CurrentThreadId()];
        return hr;
    }
    // The first join on a thread counts 1 and gives kOk, the second counts 2 and gives kFalse;
    // each needs its own CoUninitialize.
    return ++apartments_[scheduler_.CurrentThreadId()] == 1 ? os::hresult::kOk
                                                            : os::hresult::kFalse;
}

void SimRuntime::CoUninitialize() {
    LeaveApartment(scheduler_.CurrentThreadId());
}

void SimRuntime::LeaveApartment(std::uint32_t threadId) {
    auto it = apartments_.find(threadId);
    // The entry has to go at zero, because InApartment only looks whether the thread has one. A
    // leave without a join changes nothing.
    if (it != apartments_.end() && --it->second == 0)
        apartments_.erase(it);
}

os::HResult SimRuntime::CheckApartment() const {
    return InApartment(scheduler_.CurrentThreadId()) ? os::hresult::kOk
                                                     : os::hresult::kNotInitialized;
}

int SimRuntime::GdiplusStartup(std::uintptr_t& token) {
    if (auto error = faults_.Take("GdiplusStartup"))
        return static_cast<int>(*error);
    token = nextGdiplusToken_++;
    return 0;
}

std::uint32_t SimRuntime::RegisterWindowMessage(std::wstring_view name) {
    if (faults_.Take("RegisterWindowMessageW"))
        return 0;
    const std::wstring key = VirtualFileSystem::Normalize(name);
    auto it = registered_.find(key);
    if (it != registered_.end())
        return it->second;
    // Registered messages take ids from 0xC000 on, the same for every process.
    const auto id = static_cast<std::uint32_t>(0xC000 + registered_.size());
    // The id came from the size before this insert, so the first name gets 0xC000 and the second
    // 0xC001.
    registered_.emplace(key, id);
    return id;
}

os::Result<std::uint32_t> SimFileSearch::FindFirstFileAttributes(std::wstring_view path) {
    if (auto error = faults_.Take("FindFirstFileW"))
        return {0, *error};
    if (files_.IsDirectory(path))
        return {os::kFileAttributeDirectory, os::error::kSuccess};
    if (files_.IsFile(path))
        return {0x20 /* archive */, os::error::kSuccess};
    return {0, os::error::kFileNotFound};
}

}  // namespace kelvra::sim
