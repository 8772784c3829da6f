/*
 * Serves the brightness classes of the virtual monitors to WMI clients and sends brightness and
 * button events to subscribed processes. A new level is stored in the monitor first and an event
 * follows: at once when the machine side sets it, after a delay when a client does so through
 * ExecMethod. All events go through Deliver, which picks subscriptions by class name and hands
 * each receiver's batch to that receiver's process. Subscribe, Cancel and the deliveries may wait
 * in virtual time, during which other threads can change the subscriptions, so a delivery checks
 * after its wait that its own still exists.
 */
#include "os/sim/machine/virtual_wmi_service.h"

#include <algorithm>
#include <cwctype>

#include "os/sim/boundary/sim_sync.h"
#include "os/sim/machine/virtual_wmi_steps.h"
#include "os/sim/machine/windows_names.h"

namespace kelvra::sim {

namespace {

constexpr wchar_t kNamespace[] = L"root\\WMI";
constexpr wchar_t kMachineName[] = L"PANEL";
constexpr wchar_t kBrightnessClass[] = L"WmiMonitorBrightness";
constexpr wchar_t kMethodsClass[] = L"WmiMonitorBrightnessMethods";
constexpr wchar_t kBrightnessEventClass[] = L"WmiMonitorBrightnessEvent";
constexpr wchar_t kSetMethod[] = L"WmiSetBrightness";
constexpr wchar_t kParametersClass[] = L"__PARAMETERS";
// The firmware's WMI-ACPI device that raises the button events.
constexpr wchar_t kButtonEventInstance[] = L"ACPI\\PNP0C14\\KRO_0";

// The classes that have instances. Subscribe uses this to tell a class of the wrong kind from an
// unknown one.
bool IsInstanceClass(std::wstring_view name) {
    return SameNameIgnoringCase(name, kBrightnessClass) ||
           SameNameIgnoringCase(name, kMethodsClass);
}

// The one form of query the service understands: "SELECT * FROM CLASS", keywords in any case.
std::optional<std::wstring> ClassOfQuery(std::wstring_view query) {
    // Words are split at white space alone, so "SELECT *FROM X" has three words and is refused, as
    // is a query with a WHERE clause, which has more than four. The class name is returned as
    // spelled, without a check that it exists.
    std::vector<std::wstring> words;
    std::size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && std::iswspace(static_cast<wint_t>(query[i])))
            ++i;
        const std::size_t start = i;
        while (i < query.size() && !std::iswspace(static_cast<wint_t>(query[i])))
            ++i;
        // White space at the end of the query leaves an empty word, which must not be counted.
        if (i > start)
            words.emplace_back(query.substr(start, i - start));
    }
    if (words.size() != 4 || !SameNameIgnoringCase(words[0], L"SELECT") || words[1] != L"*" ||
        !SameNameIgnoringCase(words[2], L"FROM")) {
        return std::nullopt;
    }
    return words[3];
}

// A decimal integer with an optional sign, and nothing else.
std::optional<std::int64_t> ParseDecimal(const os::WmiValue* value) {
    // A null pointer, an unset value and a value that is not text all give no result, so callers
    // can pass on whatever they found.
    const auto* text = value != nullptr ? std::get_if<std::wstring>(value) : nullptr;
    // At most 12 characters keep the sum below far inside 64 bits, so the loop needs no overflow
    // check; the largest value a caller accepts, 4294967295, has 10 digits.
    if (text == nullptr || text->empty() || text->size() > 12)
        return std::nullopt;
    std::size_t i = (*text)[0] == L'-' || (*text)[0] == L'+' ? 1 : 0;
    // A sign without digits is not a number.
    if (i == text->size())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (; i < text->size(); ++i) {
        const wchar_t c = (*text)[i];
        if (c < L'0' || c > L'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - L'0');
    }
    return (*text)[0] == L'-' ? -magnitude : magnitude;
}

// Backslashes and quotes in a key value are escaped in an object path.
std::wstring EscapeKey(std::wstring_view value) {
    std::wstring escaped;
    for (wchar_t c : value) {
        if (c == L'\\' || c == L'"')
            escaped += L'\\';
        escaped += c;
    }
    return escaped;
}

// MonitorOfMethodsPath compares paths with this text, so a change to its form or escaping changes
// which paths ExecMethod accepts. For the instance DISPLAY\A the key part reads
// InstanceName="DISPLAY\\A".
std::wstring RelativePath(std::wstring_view className, std::wstring_view instanceName) {
    return std::wstring(className) + L".InstanceName=\"" + EscapeKey(instanceName) + L"\"";
}

// Uses a prefix that MonitorOfMethodsPath accepts, so a __PATH read from a methods instance can be
// passed straight back to ExecMethod.
std::wstring FullPath(std::wstring_view className, std::wstring_view instanceName) {
    return std::wstring(L"\\\\") + kMachineName + L"\\root\\wmi:" +
           RelativePath(className, instanceName);
}

WmiProperty SystemClass(std::wstring_view className) {
    return {L"__CLASS", std::wstring(className), kCimString};
}

// The success code is 0, so callers test for a nonzero result and return it before they do
// anything else.
os::HResult Injected(FaultInjector& faults, std::string_view step) {
    const auto error = faults.Take(step);
    return error ? static_cast<os::HResult>(*error) : os::hresult::kWbemNoError;
}

}  // namespace

VirtualWmiService::VirtualWmiService(VirtualScheduler& scheduler, FaultInjector& faults,
                                     ProcessDelivery& delivery)
    : scheduler_(scheduler), faults_(faults), delivery_(delivery) {
    SetMonitorCount(1);
}

// Shrinks and grows at the end of the list, so the monitors that remain keep their index and
// level. No event is raised.
void VirtualWmiService::SetMonitorCount(std::size_t count) {
    while (monitors_.size() > count)
        monitors_.pop_back();
    while (monitors_.size() < count) {
        // The monitor driver names each internal panel after its hardware id and its port.
        const std::size_t number = monitors_.size();
        // The first monitor gets UID4352 and the second UID4353. A monitor that is removed and
        // added again has the same name as before, but the default level.
        monitors_.push_back(
            {L"DISPLAY\\KLV1560\\4&3a1b2c3d&0&UID" + std::to_wstring(4352 + number) + L"_0",
             kDefaultBrightness});
    }
}

// An index out of range throws std::out_of_range before any event is raised. The event is sent
// even if the level stays the same.
void VirtualWmiService::SetMonitorBrightness(std::size_t monitor, std::uint8_t level) {
    monitors_.at(monitor).level = level;
    RaiseBrightnessEvent(monitor);
}

// Raises one event per monitor, so with two monitors a subscriber gets two separate deliveries.
void VirtualWmiService::SetBrightnessFromWindows(std::uint8_t level) {
    for (std::size_t monitor = 0; monitor < monitors_.size(); ++monitor)
        SetMonitorBrightness(monitor, level);
}

// The copies travel as one batch: a count of 3 gives each receiver a single Indicate call with
// three objects.
void VirtualWmiService::RaiseEvent(std::wstring_view className, std::size_t count) {
    WmiObjectData event{std::wstring(className),
                        false,
                        {SystemClass(className),
                         {L"Active", true, kCimBoolean},
                         {L"InstanceName", std::wstring(kButtonEventInstance), kCimString}},
                        {}};
    Deliver(std::vector<WmiObjectData>(count, event), className);
}

void VirtualWmiService::RaiseBrightnessEvent(std::size_t monitor) {
    // ExecMethod raises its event after a delay, and the monitor may have been removed by then.
    if (monitor >= monitors_.size())
        return;
    // The level is read now, not when it was set. If 30 and then 70 are set through ExecMethod
    // before the first event is due, both events report 70.
    WmiObjectData event{kBrightnessEventClass,
                        false,
                        {SystemClass(kBrightnessEventClass),
                         {L"Active", true, kCimBoolean},
                         {L"Brightness", monitors_[monitor].level, os::kCimUint8},
                         {L"InstanceName", monitors_[monitor].instanceName, kCimString}},
                        {}};
    Deliver({event}, kBrightnessEventClass);
}

void VirtualWmiService::Deliver(std::vector<WmiObjectData> events, std::wstring_view className) {
    // The loop moves the iterator by hand because it may erase the entry it stands on.
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        const auto& [id, subscription] = *it;
        if (!SameNameIgnoringCase(subscription.className, className)) {
            ++it;
            continue;
        }
        // What the raiser did happens before the sink hears of it.
        tsan::Release(subscription.receiver.get());
        // The body takes its own copies of the events and the receiver, since the subscription may
        // be gone when it runs. The delay is copied too, so changing it later affects later events
        // and not this one.
        const bool delivered = delivery_.RunInProcess(
            subscription.processId, "wmi-delivery",
            [this, id = id, receiver = subscription.receiver, events, delayMs = deliveryDelayMs_] {
                if (delayMs != 0)
                    scheduler_.BlockUntil(nullptr, DeadlineAfter(scheduler_, delayMs));
                // A subscription cancelled since the event was raised gets nothing.
                if (!subscriptions_.contains(id))
                    return;
                // The batch holds bare pointers into these objects, so they have to live until
                // Indicate returns. Each subscriber gets objects of its own.
                std::vector<std::unique_ptr<SimWmiObject>> objects;
                std::vector<os::IWmiObject*> batch;
                for (const WmiObjectData& event : events) {
                    objects.push_back(std::make_unique<SimWmiObject>(event, faults_));
                    batch.push_back(objects.back().get());
                }
                // Pairs with the Release on the same receiver before the delivery and with the one
                // in Subscribe.
                tsan::Acquire(receiver.get());
                const tsan::UserCode user;
                receiver->sink().Indicate(batch);
            });
        // A process that has ended has lost its subscriptions with it.
        it = delivered ? std::next(it) : subscriptions_.erase(it);
    }
}

bool VirtualWmiService::IsEventClass(std::wstring_view name) const {
    if (SameNameIgnoringCase(name, kBrightnessEventClass))
        return true;
    return std::any_of(buttons_.begin(), buttons_.end(), [&](const FirmwareButton& button) {
        return SameNameIgnoringCase(name, button.eventClass);
    });
}

// Subscriptions of an ended process stay in the map until an event of their class is next
// delivered, so the size of the map could be too high.
std::size_t VirtualWmiService::ActiveSubscriptionCount() const {
    return static_cast<std::size_t>(std::count_if(
        subscriptions_.begin(), subscriptions_.end(),
        [this](const auto& entry) { return delivery_.IsRunning(entry.second.processId); }));
}

bool VirtualWmiService::IsServedNamespace(std::wstring_view nameSpace) const {
    return SameNameIgnoringCase(nameSpace, kNamespace);
}

// The index must be valid, as it is not checked here. The result is a copy, so an instance already
// handed out keeps its level when the monitor changes.
WmiObjectData VirtualWmiService::BrightnessInstance(std::size_t monitor) const {
    const Monitor& m = monitors_[monitor];
    return {kBrightnessClass,
            false,
            {SystemClass(kBrightnessClass),
             {L"__PATH", FullPath(kBrightnessClass, m.instanceName), kCimString},
             {L"Active", true, kCimBoolean},
             {L"CurrentBrightness", m.level, os::kCimUint8},
             {L"InstanceName", m.instanceName, kCimString}},
            {}};
}

WmiObjectData VirtualWmiService::MethodsInstance(std::size_t monitor) const {
    const Monitor& m = monitors_[monitor];
    return {kMethodsClass,
            false,
            {SystemClass(kMethodsClass),
             {L"__PATH", FullPath(kMethodsClass, m.instanceName), kCimString},
             {L"Active", true, kCimBoolean},
             {L"InstanceName", m.instanceName, kCimString}},
            {}};
}

WmiObjectData VirtualWmiService::ClassObject(std::wstring_view className) const {
    WmiObjectData object{std::wstring(className), true, {SystemClass(className)}, {}};
    if (SameNameIgnoringCase(className, kMethodsClass)) {
        object.className = kMethodsClass;
        // Describes the arguments of the method: they have a type but no value yet. ExecMethod
        // refuses them until both are filled in, because ParseDecimal finds no text in an unset
        // value.
        auto parameters = std::make_shared<WmiObjectData>(
            WmiObjectData{kParametersClass,
                          true,
                          {SystemClass(kParametersClass),
                           {L"Timeout", std::monostate{}, os::kCimUint32},
                           {L"Brightness", std::monostate{}, os::kCimUint8}},
                          {}});
        object.methods.emplace_back(kSetMethod, std::move(parameters));
    }
    return object;
}

os::HrResult<std::vector<WmiObjectData>> VirtualWmiService::ExecQuery(
    std::wstring_view language, std::wstring_view query) const {
    if (!SameNameIgnoringCase(language, L"WQL"))
        return {{}, os::hresult::kWbemInvalidQueryType};
    const auto className = ClassOfQuery(query);
    if (!className)
        return {{}, os::hresult::kWbemInvalidQuery};
    std::vector<WmiObjectData> instances;
    if (SameNameIgnoringCase(*className, kBrightnessClass)) {
        for (std::size_t monitor = 0; monitor < monitors_.size(); ++monitor)
            instances.push_back(BrightnessInstance(monitor));
    } else if (SameNameIgnoringCase(*className, kMethodsClass)) {
        for (std::size_t monitor = 0; monitor < monitors_.size(); ++monitor)
            instances.push_back(MethodsInstance(monitor));
    } else if (!IsEventClass(*className)) {
        // Event classes have no instances to enumerate.
        return {{}, os::hresult::kWbemInvalidClass};
    }
    return {std::move(instances), os::hresult::kWbemNoError};
}

// Finds classes by their bare name; a path to a single instance gives kWbemNotFound.
os::HrResult<WmiObjectData> VirtualWmiService::GetObject(std::wstring_view path) const {
    if (IsInstanceClass(path) || IsEventClass(path))
        return {ClassObject(path), os::hresult::kWbemNoError};
    return {{}, os::hresult::kWbemNotFound};
}

std::optional<std::size_t> VirtualWmiService::MonitorOfMethodsPath(std::wstring_view path) const {
    // A full path names the machine and the namespace before the colon.
    const std::size_t colon = path.find(L':');
    // A path without a colon is taken as relative to the namespace. With one, the part before it
    // must be \\PANEL\root\wmi or \\.\root\wmi, in any case.
    if (colon != std::wstring_view::npos) {
        const std::wstring_view prefix = path.substr(0, colon);
        if (!SameNameIgnoringCase(prefix, std::wstring(L"\\\\") + kMachineName + L"\\root\\wmi") &&
            !SameNameIgnoringCase(prefix, L"\\\\.\\root\\wmi")) {
            return std::nullopt;
        }
        path.remove_prefix(colon + 1);
    }
    // The path is not parsed but compared as a whole with the one built for each monitor, so other
    // spacing or other escaping does not match.
    for (std::size_t monitor = 0; monitor < monitors_.size(); ++monitor) {
        if (SameNameIgnoringCase(path,
                                 RelativePath(kMethodsClass, monitors_[monitor].instanceName)))
            return monitor;
    }
    return std::nullopt;
}

os::HResult VirtualWmiService::ExecMethod(std::wstring_view objectPath, std::wstring_view method,
                                          const WmiObjectData& inParameters) {
    if (const os::HResult injected = Injected(faults_, wmi_step::kExecMethod); injected != 0)
        return injected;
    const std::optional<std::size_t> monitor = MonitorOfMethodsPath(objectPath);
    if (!monitor)
        return os::hresult::kWbemNotFound;
    if (!SameNameIgnoringCase(method, kSetMethod))
        return os::hresult::kWbemInvalidMethod;
    // Both arguments have to be present and to be decimal text: "100" is accepted as a level,
    // "101" and the number 100 in an integer type are not. The timeout is checked for the 32-bit
    // range and not used further.
    const auto* levelParameter = inParameters.Find(L"Brightness");
    const auto* timeoutParameter = inParameters.Find(L"Timeout");
    const auto level = ParseDecimal(levelParameter ? &levelParameter->value : nullptr);
    const auto timeout = ParseDecimal(timeoutParameter ? &timeoutParameter->value : nullptr);
    // The driver takes levels 0 to 100 only.
    if (!level || *level < 0 || *level > 100 || !timeout || *timeout < 0 || *timeout > 0xFFFFFFFF)
        return os::hresult::kWbemInvalidParameter;
    // The level is in place when the call returns, so a query right after it sees the new value
    // while the event is still to come. The range check above makes the cast lossless.
    monitors_[*monitor].level = static_cast<std::uint8_t>(*level);
    delivery_.RunInSystem("monitor-driver", [this, monitor = *monitor] {
        scheduler_.BlockUntil(nullptr, DeadlineAfter(scheduler_, kBrightnessEventDelayMs));
        RaiseBrightnessEvent(monitor);
    });
    return os::hresult::kWbemNoError;
}

os::HResult VirtualWmiService::Subscribe(std::uint32_t processId, std::wstring_view language,
                                         std::wstring_view query, WmiStubRef receiver) {
    if (const os::HResult injected = Injected(faults_, wmi_step::kExecNotificationQuery);
        injected != 0) {
        return injected;
    }
    // The wait comes before the query is checked, so a bad query takes just as long to fail.
    if (subscriptionDelayMs_ > 0)
        scheduler_.BlockUntil(nullptr, DeadlineAfter(scheduler_, subscriptionDelayMs_));
    if (!SameNameIgnoringCase(language, L"WQL"))
        return os::hresult::kWbemInvalidQueryType;
    const auto className = ClassOfQuery(query);
    if (!className)
        return os::hresult::kWbemInvalidQuery;
    if (!IsEventClass(*className))
        return IsInstanceClass(*className) ? os::hresult::kWbemNotEventClass
                                           : os::hresult::kWbemInvalidClass;
    // Has to stand before the emplace, which moves the receiver away.
    tsan::Release(receiver.get());
    // Ids count up and are not reused, so a delivery still waiting for a cancelled subscription
    // cannot reach a later one.
    subscriptions_.emplace(nextSubscription_++,
                           Subscription{processId, *className, std::move(receiver)});
    return os::hresult::kWbemNoError;
}

// Finds subscriptions by the identity of the receiver and removes every one that uses it. A
// delivery that is still waiting then finds its id gone and stops, but one already past that check
// still reaches the sink.
os::HResult VirtualWmiService::Cancel(const WmiStubCore& receiver) {
    if (const os::HResult injected = Injected(faults_, wmi_step::kCancelAsyncCall); injected != 0)
        return injected;
    if (cancelDelayMs_ > 0)
        scheduler_.BlockUntil(nullptr, DeadlineAfter(scheduler_, cancelDelayMs_));
    const auto removed = std::erase_if(subscriptions_, [&](const auto& entry) {
        return entry.second.receiver.get() == &receiver;
    });
    return removed > 0 ? os::hresult::kWbemNoError : os::hresult::kWbemNotFound;
}

}  // namespace kelvra::sim
