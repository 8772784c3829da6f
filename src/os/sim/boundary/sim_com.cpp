/*
 * Serves COM strings, GUIDs and the last error of each thread, and lets the fault injector fail
 * the first two. A failed string allocation stores its code under the calling thread's id, and
 * GetLastError reads it back for that same thread.
 */
#include "os/sim/boundary/sim_com.h"

namespace kelvra::sim {

namespace {

class SimSysString final : public os::ISysString {
  public:
    explicit SimSysString(std::wstring_view text) : text_(text) {}
    std::wstring_view Text() const override { return text_; }

  private:
    std::wstring text_;
};

}  // namespace

std::unique_ptr<os::ISysString> SimCom::SysAllocString(std::wstring_view text) {
    if (faults_.Take(kSysAllocStringStep)) {
        lastErrors_[scheduler_.CurrentThreadId()] = os::error::kNotEnoughMemory;
        return nullptr;
    }
    return std::make_unique<SimSysString>(text);
}

os::HrResult<os::Guid> SimCom::CoCreateGuid() {
    if (auto error = faults_.Take(kCoCreateGuidStep))
        return {{}, static_cast<os::HResult>(*error)};
    return {NewGuid(), os::hresult::kOk};
}

os::Guid SimCom::NewGuid() {
    // Raised before use, so the first GUID carries 1 in its first field and the second 2.
    ++guidCounter_;
    // A version-4 layout with the counter in the first field.
    return os::Guid{guidCounter_, 0x5A17, 0x4E11, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
}

os::SystemError SimCom::GetLastError() {
    const auto it = lastErrors_.find(scheduler_.CurrentThreadId());
    return it == lastErrors_.end() ? os::error::kSuccess : it->second;
}

}  // namespace kelvra::sim
