#pragma once
// The state of the WMI double, in its service process: root\WMI with the firmware's button
// events, one internal monitor with its brightness classes and event, the subscriptions of
// every program, and the failures a test plans. It answers the requests of the pipe
// (double-pipe/double_pipe.h): those of kelvra-wmi-double.dll in the programs, and the control
// requests of the tests (README.md names them).
#include <windows.h>
// WMI after the base headers it builds on.
#include <wbemidl.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "double-pipe/double_pipe.h"
#include "wmi-double/wmi_object.h"

namespace kelvra::wmidouble {

class WmiService {
  public:
    static constexpr std::uint8_t kDefaultBrightness = 50;
    // How long after a successful WmiSetBrightness the monitor driver raises its event.
    static constexpr DWORD kBrightnessEventDelayMs = 10;

    WmiService();
    WmiService(const WmiService&) = delete;
    WmiService& operator=(const WmiService&) = delete;

    Message Answer(const Message& request);
    // The planned failure of the step's next call, used up (S_OK when none).
    HRESULT TakePlannedFailure(std::wstring_view step);

  private:
    struct Plan {
        HRESULT failure = S_OK;
        std::uint32_t passFirst = 0;
    };
    struct Subscription {
        std::wstring className;
        IWbemObjectSink* sink = nullptr;  // a reference of the service's own
    };

    Message Connect(const Record& request);
    Message Query(const Record& request);
    Message GetObjectOf(const Record& request);
    Message CallMethod(const Message& request);
    Message Subscribe(const Record& request);
    Message Cancel(const Record& request);
    Message RaiseFromControl(const Record& request);
    Message Brightness(const Record& request);
    Message PlanFailure(const Record& request);
    Message SubscriptionCount();

    bool IsEventClass(std::wstring_view name) const;
    std::wstring MethodsPath() const;
    ObjectData BrightnessInstance() const;
    ObjectData MethodsInstance() const;
    // Each subscription of the class gets the events as one call of its sink, on a thread of its
    // own; one whose program has gone is dropped.
    void Deliver(std::vector<ObjectData> events, std::wstring_view className);
    void RaiseBrightnessEvent();
    void RaiseBrightnessEventLater();

    const DWORD started_;
    std::mutex mutex_;
    std::wstring machineName_;
    std::uint8_t level_ = kDefaultBrightness;
    std::map<std::wstring, Plan> plans_;
    std::map<std::uint64_t, Subscription> subscriptions_;
    std::uint64_t nextSubscription_ = 1;
};

}  // namespace kelvra::wmidouble
