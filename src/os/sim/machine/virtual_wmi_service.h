#pragma once
// The WMI service of the virtual panel, with the one namespace the system uses, root\WMI:
// - the firmware's button events, one class per row of its button table (the shipped one unless
//   a test installs another);
// - the monitor driver's classes, one instance each per internal monitor: WmiMonitorBrightness
//   (CurrentBrightness) and WmiMonitorBrightnessMethods (WmiSetBrightness with Timeout and
//   Brightness), and its event WmiMonitorBrightnessEvent.
// An event goes to every subscription whose query ("SELECT * FROM CLASS") names its class, as
// one call of the subscriber's sink on a new thread of the subscriber's process. A successful
// WmiSetBrightness raises the brightness event a little later, as the driver does; a level
// outside 0..100 is refused.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/firmware_buttons.h"
#include "os/sim/boundary/sim_wmi_object.h"
#include "os/sim/machine/fault_injector.h"
#include "os/sim/machine/process_delivery.h"
#include "os/sim/machine/tsan_edges.h"
#include "os/sim/machine/virtual_scheduler.h"
#include "os/wmi.h"

namespace kelvra::sim {

// What the stub of an unsecured apartment keeps of the sink it wraps: a reference, released
// when the stub, its sink interface and every subscription made with it are gone. What the
// program did before it made the stub or subscribed with it happens before the sink is called
// (the edges are on this object); the sink's methods are the program's code.
class WmiStubCore {
  public:
    explicit WmiStubCore(os::IWmiEventSink& sink) : sink_(sink) {
        {
            const tsan::UserCode user;
            sink.AddRef();
        }
        tsan::Release(this);
    }
    ~WmiStubCore() {
        // Whichever thread drops the last reference releases the sink: what every holder of a
        // reference did before its drop (the stub's maker, a delivery's call of the sink)
        // happens before.
        tsan::Acquire(&dropped_);
        os::IWmiEventSink& sink = sink_;
        const tsan::UserCode user;
        sink.Release();
    }
    WmiStubCore(const WmiStubCore&) = delete;
    WmiStubCore& operator=(const WmiStubCore&) = delete;
    os::IWmiEventSink& sink() const { return sink_; }
    // Where each dropped reference releases (WmiStubRef): only the release of the sink acquires
    // it, so that a drop orders nothing before a later call of the sink.
    const void* dropped() const { return &dropped_; }

  private:
    os::IWmiEventSink& sink_;
    const char dropped_ = 0;
};

// A counted reference to a stub, held by the stub's interfaces, the subscriptions and the
// deliveries under way. The stub's count is interlocked on Windows, so what a thread did before
// it dropped its reference happens before the stub, on whatever thread drops the last one,
// releases the sink. The count kept here is kernel code, out of ThreadSanitizer's sight, so each
// drop is an edge of its own.
class WmiStubRef {
  public:
    explicit WmiStubRef(std::shared_ptr<WmiStubCore> core) : core_(std::move(core)) {}
    WmiStubRef(const WmiStubRef&) = default;
    WmiStubRef(WmiStubRef&&) noexcept = default;
    WmiStubRef& operator=(const WmiStubRef&) = delete;
    ~WmiStubRef() {
        if (core_)
            tsan::Release(core_->dropped());
    }
    WmiStubCore* get() const { return core_.get(); }
    WmiStubCore* operator->() const { return core_.get(); }
    WmiStubCore& operator*() const { return *core_; }

  private:
    std::shared_ptr<WmiStubCore> core_;
};

class VirtualWmiService {
  public:
    static constexpr std::uint8_t kDefaultBrightness = 50;
    // How long after a successful WmiSetBrightness the driver raises its event.
    static constexpr std::uint32_t kBrightnessEventDelayMs = 10;

    VirtualWmiService(VirtualScheduler& scheduler, FaultInjector& faults,
                      ProcessDelivery& delivery);
    VirtualWmiService(const VirtualWmiService&) = delete;
    VirtualWmiService& operator=(const VirtualWmiService&) = delete;

    // The machine's side.
    // The firmware's buttons, whose event classes the service serves; `buttons` must outlive it.
    void InstallButtons(FirmwareButtons buttons) { buttons_ = buttons; }
    FirmwareButtons buttons() const { return buttons_; }
    // Internal monitors; new ones start at kDefaultBrightness. One at the start.
    void SetMonitorCount(std::size_t count);
    std::size_t monitorCount() const { return monitors_.size(); }
    std::uint8_t BrightnessOf(std::size_t monitor) const { return monitors_.at(monitor).level; }
    // A change of one monitor made in Windows; it raises the monitor's event.
    void SetMonitorBrightness(std::size_t monitor, std::uint8_t level);
    // A change made in Windows: every monitor takes the level and raises its event.
    void SetBrightnessFromWindows(std::uint8_t level);
    // Raises `count` events of the class, delivered to each subscriber as one batch.
    void RaiseEvent(std::wstring_view className, std::size_t count = 1);
    // How long the service takes to answer a subscription.
    void SetSubscriptionDelay(std::uint32_t milliseconds) { subscriptionDelayMs_ = milliseconds; }
    // How long the service takes to answer the cancellation of a subscription.
    void SetCancelDelay(std::uint32_t milliseconds) { cancelDelayMs_ = milliseconds; }
    // How long an event takes from its raise to the subscriber's sink (a busy service); the
    // events of a class still arrive in the order they were raised.
    void SetDeliveryDelay(std::uint32_t milliseconds) { deliveryDelayMs_ = milliseconds; }
    // Subscriptions not cancelled, of processes still running.
    std::size_t ActiveSubscriptionCount() const;

    // What the objects handed to a process call.
    bool IsServedNamespace(std::wstring_view nameSpace) const;
    os::HrResult<std::vector<WmiObjectData>> ExecQuery(std::wstring_view language,
                                                       std::wstring_view query) const;
    os::HrResult<WmiObjectData> GetObject(std::wstring_view path) const;
    os::HResult ExecMethod(std::wstring_view objectPath, std::wstring_view method,
                           const WmiObjectData& inParameters);
    // Each blocks for its delay before it answers.
    os::HResult Subscribe(std::uint32_t processId, std::wstring_view language,
                          std::wstring_view query, WmiStubRef receiver);
    os::HResult Cancel(const WmiStubCore& receiver);

  private:
    struct Monitor {
        std::wstring instanceName;
        std::uint8_t level = kDefaultBrightness;
    };
    struct Subscription {
        std::uint32_t processId = 0;
        std::wstring className;
        WmiStubRef receiver;
    };

    bool IsEventClass(std::wstring_view name) const;
    WmiObjectData BrightnessInstance(std::size_t monitor) const;
    WmiObjectData MethodsInstance(std::size_t monitor) const;
    WmiObjectData ClassObject(std::wstring_view className) const;
    std::optional<std::size_t> MonitorOfMethodsPath(std::wstring_view path) const;
    void Deliver(std::vector<WmiObjectData> events, std::wstring_view className);
    void RaiseBrightnessEvent(std::size_t monitor);

    VirtualScheduler& scheduler_;
    FaultInjector& faults_;
    ProcessDelivery& delivery_;
    FirmwareButtons buttons_ = kFirmwareButtons;
    std::vector<Monitor> monitors_;
    std::uint32_t subscriptionDelayMs_ = 0;
    std::uint32_t cancelDelayMs_ = 0;
    std::uint32_t deliveryDelayMs_ = 0;
    std::map<std::uint64_t, Subscription> subscriptions_;
    std::uint64_t nextSubscription_ = 1;
};

}  // namespace kelvra::sim
