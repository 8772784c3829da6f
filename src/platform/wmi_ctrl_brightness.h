#pragma once
// The brightness of the built-in display, a level from 0 to 100, through the monitor classes
// that Windows publishes in root\wmi: read from `CurrentBrightness` of WmiMonitorBrightness and
// set with the method `WmiSetBrightness` of WmiMonitorBrightnessMethods. Every call connects
// anew and releases everything before it returns; nothing is cached. The caller's thread must
// have joined COM. The object has no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/os.h"

namespace kelvra {

class WmiCtrlBrightness {
  public:
    explicit WmiCtrlBrightness(os::Os& os) : os_(os) {}
    virtual ~WmiCtrlBrightness() = default;
    WmiCtrlBrightness(const WmiCtrlBrightness&) = delete;
    WmiCtrlBrightness& operator=(const WmiCtrlBrightness&) = delete;

    // The level of the last monitor enumerated; -1 when none could be read.
    std::int32_t GetBrightness();
    // true when every monitor accepted the level. A level outside 0..100 is passed on as it is;
    // whether it is accepted is WMI's decision.
    bool SetBrightness(std::int32_t level);
    std::wstring GetLastErrorText() const { return lastErrorText; }

    // Non-zero: every failure is also traced.
    std::int32_t traceSwitch = 0;
    // The text of the last failure; a success leaves it as it is.
    std::wstring lastErrorText;

  private:
    enum class Caller { kGet, kSet };
    struct Connection;

    // A text for the COM calls; on failure the allocation error is recorded.
    std::unique_ptr<os::ISysString> AllocText(Caller caller, std::wstring_view text);
    // Creates the locator, connects to root\wmi, sets the proxy security and runs `query`;
    // false, with the failure recorded, when a step fails.
    bool Connect(Caller caller, const os::ISysString& nameSpace, const os::ISysString& query,
                 Connection& connection);
    // Records a failure: the text goes into lastErrorText, and to the trace when the trace
    // switch is on (with the caller's prefix).
    void Fail(Caller caller, std::wstring text);

    os::Os& os_;
};

}  // namespace kelvra
