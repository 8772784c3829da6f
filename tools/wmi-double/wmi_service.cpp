#include "wmi-double/wmi_service.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <thread>

#include "base/firmware_buttons.h"

namespace kelvra::wmidouble {

namespace {

constexpr wchar_t kBrightnessClass[] = L"WmiMonitorBrightness";
constexpr wchar_t kMethodsClass[] = L"WmiMonitorBrightnessMethods";
constexpr wchar_t kBrightnessEventClass[] = L"WmiMonitorBrightnessEvent";
constexpr wchar_t kSetMethod[] = L"WmiSetBrightness";
// The monitor driver's name of the internal panel, and the firmware's WMI-ACPI device.
constexpr wchar_t kMonitorInstance[] = L"DISPLAY\\KLV1560\\4&3a1b2c3d&0&UID4352_0";
constexpr wchar_t kButtonEventInstance[] = L"ACPI\\PNP0C14\\KRO_0";

// The steps a test can plan to fail, as kelvra-sim names them. CoInitializeEx and
// SysAllocString are COM's own calls, which no double stands in for.
constexpr const wchar_t* kPlannableSteps[] = {L"locator",   L"connect", L"security",  L"apartment",
                                              L"stub",      L"sink",    L"subscribe", L"cancel",
                                              L"query",     L"next",    L"get",       L"getobject",
                                              L"getmethod", L"spawn",   L"put",       L"method"};

// WMI names compare without regard to case. The length check comes first so that b[i] stays in
// range.
bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

// The shortest reply: one record with the HRESULT as its one field. Handlers with data append
// further records after it.
Message Result(HRESULT hr) {
    return {{doubles::HexResult(hr)}};
}

// Control requests that make no sense get a second field in the first record, with text a person
// can read.
Message Refused(const std::wstring& reason) {
    return {{doubles::HexResult(wbem::kInvalidParameter), reason}};
}

// The one form of query the service understands: "SELECT * FROM CLASS", keywords in any case.
bool ClassOfQuery(std::wstring_view query, std::wstring& className) {
    // The query is cut at white space into words, so runs of blanks and blanks at either end do
    // not matter. "select *  from Foo" gives four words and the class Foo; "SELECT *FROM Foo"
    // gives three and is refused, as is anything with a WHERE clause.
    std::vector<std::wstring> words;
    std::size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && std::iswspace(static_cast<wint_t>(query[i])))
            ++i;
        const std::size_t start = i;
        while (i < query.size() && !std::iswspace(static_cast<wint_t>(query[i])))
            ++i;
        if (i > start)
            words.emplace_back(query.substr(start, i - start));
    }
    if (words.size() != 4 || !SameName(words[0], L"SELECT") || words[1] != L"*" ||
        !SameName(words[2], L"FROM")) {
        return false;
    }
    className = words[3];
    return true;
}

// A decimal integer with an optional sign, given as text.
bool ParseDecimal(const Property* property, std::int64_t& value) {
    // A missing property, or one that holds something other than text, counts as a parse failure.
    // The limit of 12 characters keeps the magnitude far inside 64 bits, so the loop below needs
    // no overflow check.
    const auto* text = property != nullptr ? std::get_if<std::wstring>(&property->value) : nullptr;
    if (text == nullptr || text->empty() || text->size() > 12)
        return false;
    // Skips the sign, so "-5" starts at index 1 and ends as -5. A sign with no digits after it is
    // refused by the next test.
    std::size_t i = (*text)[0] == L'-' || (*text)[0] == L'+' ? 1 : 0;
    if (i == text->size())
        return false;
    std::int64_t magnitude = 0;
    for (; i < text->size(); ++i) {
        const wchar_t c = (*text)[i];
        if (c < L'0' || c > L'9')
            return false;
        magnitude = magnitude * 10 + (c - L'0');
    }
    value = (*text)[0] == L'-' ? -magnitude : magnitude;
    return true;
}

Property SystemClass(std::wstring_view className) {
    return {L"__CLASS", std::wstring(className), CIM_STRING};
}

// The results a COM proxy gives once the process behind it has ended or cut the connection. Other
// failures come from a sink that is still there, and its subscription stays.
bool IsGone(HRESULT hr) {
    return hr == RPC_E_DISCONNECTED || hr == RPC_E_SERVER_DIED || hr == RPC_E_SERVER_DIED_DNE ||
           hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == CO_E_OBJNOTCONNECTED;
}

// The sink's interface from its marshalled form (the DLL's subscribe request).
HRESULT Unmarshal(const std::wstring& hex, IWbemObjectSink** sink) {
    *sink = nullptr;
    if (hex.empty() || hex.size() % 2 != 0)
        return E_INVALIDARG;
    std::vector<unsigned char> bytes(hex.size() / 2);
    // Two hex digits make one byte: "0aff" becomes 0x0A and 0xFF. The odd length was refused
    // above, so substr finds a full pair each time.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint32_t value = 0;
        if (!doubles::ParseNumber(L"0x" + hex.substr(2 * i, 2), value))
            return E_INVALIDARG;
        bytes[i] = static_cast<unsigned char>(value);
    }
    // CreateStreamOnHGlobal needs a movable block, which is why the bytes are copied in through
    // GlobalLock.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (memory == nullptr)
        return E_OUTOFMEMORY;
    std::copy(bytes.begin(), bytes.end(), static_cast<unsigned char*>(::GlobalLock(memory)));
    ::GlobalUnlock(memory);
    IStream* stream = nullptr;
    // TRUE makes the stream the owner of the memory, freed with its last reference. Only when no
    // stream was made does the block still belong to this function.
    HRESULT hr = ::CreateStreamOnHGlobal(memory, TRUE, &stream);
    if (FAILED(hr)) {
        ::GlobalFree(memory);
        return hr;
    }
    // On success the caller owns one reference to the sink and must release it or store it.
    hr = ::CoUnmarshalInterface(stream, IID_IWbemObjectSink, reinterpret_cast<void**>(sink));
    stream->Release();
    return hr;
}

}  // namespace

WmiService::WmiService() : started_(::GetTickCount()) {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the size of the buffer and comes back as the length without the terminating null,
    // so the string is built from exactly the name.
    DWORD length = static_cast<DWORD>(std::size(name));
    machineName_ = ::GetComputerNameW(name, &length) ? std::wstring(name, length) : L"PANEL";
}

// A plan lets passFirst calls through, fails the next one and is then gone. With passFirst 2,
// calls one and two return S_OK, the third returns the failure and the fourth is S_OK again.
// Callers compare with S_OK instead of using FAILED, since a plan for "next" may hold S_FALSE,
// which is a success code.
HRESULT WmiService::TakePlannedFailure(std::wstring_view step) {
    const std::lock_guard lock(mutex_);
    const auto it = plans_.find(std::wstring(step));
    if (it == plans_.end())
        return S_OK;
    // In the service's log: which call of a planned step went through and which failed.
    if (it->second.passFirst > 0) {
        --it->second.passFirst;
        std::printf("plan %s: this call goes through\n", doubles::Utf8(step).c_str());
        std::fflush(stdout);
        return S_OK;
    }
    // Copied out before erase, which destroys the plan that the iterator points to.
    const HRESULT failure = it->second.failure;
    plans_.erase(it);
    std::printf("plan %s: this call fails\n", doubles::Utf8(step).c_str());
    std::fflush(stdout);
    return failure;
}

Message WmiService::Answer(const Message& request) {
    if (request.empty() || request[0].empty())
        return Refused(L"empty request");
    const Record& command = request[0];
    // Verbs are matched exactly, case included, unlike the WMI names inside the requests.
    const std::wstring& verb = command[0];
    if (verb == L"step")
        return Result(command.size() == 2 ? TakePlannedFailure(command[1]) : E_INVALIDARG);
    if (verb == L"connect")
        return Connect(command);
    if (verb == L"query")
        return Query(command);
    if (verb == L"getobject")
        return GetObjectOf(command);
    if (verb == L"method")
        return CallMethod(request);
    if (verb == L"subscribe")
        return Subscribe(command);
    if (verb == L"cancel")
        return Cancel(command);
    if (verb == L"event")
        return RaiseFromControl(command);
    if (verb == L"brightness")
        return Brightness(command);
    if (verb == L"fail")
        return PlanFailure(command);
    if (verb == L"subscriptions")
        return SubscriptionCount();
    return Refused(L"unknown request " + verb);
}

Message WmiService::Connect(const Record& request) {
    // The plan is looked at before the arguments, so a planned failure is used up even by a
    // request that would be refused anyway.
    if (const HRESULT planned = TakePlannedFailure(L"connect"); planned != S_OK)
        return Result(planned);
    if (request.size() != 2 || !SameName(request[1], L"root\\WMI"))
        return Result(wbem::kInvalidNamespace);
    return Result(WBEM_S_NO_ERROR);
}

bool WmiService::IsEventClass(std::wstring_view name) const {
    if (SameName(name, kBrightnessEventClass))
        return true;
    for (const FirmwareButton& button : kFirmwareButtons) {
        if (SameName(name, button.eventClass))
            return true;
    }
    return false;
}

std::wstring WmiService::MethodsPath() const {
    std::wstring escaped;
    for (const wchar_t c : std::wstring_view(kMonitorInstance)) {
        // In a WMI object path, backslashes and quotes inside a quoted key value are escaped:
        // DISPLAY\KLV1560 is written DISPLAY\\KLV1560. CallMethod compares against this escaped
        // form.
        if (c == L'\\' || c == L'"')
            escaped += L'\\';
        escaped += c;
    }
    return std::wstring(kMethodsClass) + L".InstanceName=\"" + escaped + L"\"";
}

// Reads level_ without locking, so the caller must hold mutex_, as Query does.
ObjectData WmiService::BrightnessInstance() const {
    std::wstring path = MethodsPath();
    // Both classes share the key, so only the class name at the front is swapped. std::size counts
    // the terminating null, hence the minus one.
    path.replace(0, std::size(kMethodsClass) - 1, kBrightnessClass);
    return {kBrightnessClass,
            false,
            {SystemClass(kBrightnessClass),
             {L"__PATH", L"\\\\" + machineName_ + L"\\root\\wmi:" + path, CIM_STRING},
             {L"Active", true, CIM_BOOLEAN},
             {L"CurrentBrightness", level_, CIM_UINT8},
             {L"InstanceName", std::wstring(kMonitorInstance), CIM_STRING}},
            {}};
}

ObjectData WmiService::MethodsInstance() const {
    return {kMethodsClass,
            false,
            {SystemClass(kMethodsClass),
             {L"__PATH", L"\\\\" + machineName_ + L"\\root\\wmi:" + MethodsPath(), CIM_STRING},
             {L"Active", true, CIM_BOOLEAN},
             {L"InstanceName", std::wstring(kMonitorInstance), CIM_STRING}},
            {}};
}

Message WmiService::Query(const Record& request) {
    if (const HRESULT planned = TakePlannedFailure(L"query"); planned != S_OK)
        return Result(planned);
    if (request.size() != 3)
        return Result(wbem::kInvalidParameter);
    if (!SameName(request[1], L"WQL"))
        return Result(wbem::kInvalidQueryType);
    std::wstring className;
    if (!ClassOfQuery(request[2], className))
        return Result(wbem::kInvalidQuery);
    // Taken only after TakePlannedFailure has returned, because that locks the same mutex. It
    // covers the read of level_ in BrightnessInstance.
    const std::lock_guard lock(mutex_);
    Message reply = Result(WBEM_S_NO_ERROR);
    if (SameName(className, kBrightnessClass))
        reply.push_back(ToRecord(BrightnessInstance()));
    else if (SameName(className, kMethodsClass))
        reply.push_back(ToRecord(MethodsInstance()));
    else if (!IsEventClass(className))
        return Result(wbem::kInvalidClass);
    // An event class is known but has no instances, so its reply is success with no object record
    // after it.
    return reply;
}

Message WmiService::GetObjectOf(const Record& request) {
    if (const HRESULT planned = TakePlannedFailure(L"getobject"); planned != S_OK)
        return Result(planned);
    if (request.size() != 2)
        return Result(wbem::kInvalidParameter);
    // Only class names are found here; the path of an instance matches none of them and gives
    // kNotFound.
    const std::wstring& path = request[1];
    ObjectData object{path, true, {SystemClass(path)}, {}};
    if (SameName(path, kMethodsClass)) {
        object.className = kMethodsClass;
        object.properties = {SystemClass(kMethodsClass)};
        // The parameters carry a type but no value, so they describe the signature of the method
        // and the caller has to fill both in.
        object.methods.push_back({kSetMethod,
                                  {{L"Timeout", std::monostate{}, CIM_UINT32},
                                   {L"Brightness", std::monostate{}, CIM_UINT8}}});
    } else if (!SameName(path, kBrightnessClass) && !IsEventClass(path)) {
        return Result(wbem::kNotFound);
    }
    Message reply = Result(WBEM_S_NO_ERROR);
    reply.push_back(ToRecord(object));
    return reply;
}

Message WmiService::CallMethod(const Message& request) {
    if (const HRESULT planned = TakePlannedFailure(L"method"); planned != S_OK)
        return Result(planned);
    ObjectData parameters;
    if (request.size() != 2 || request[0].size() != 3 || !FromRecord(request[1], parameters))
        return Result(wbem::kInvalidParameter);
    // Three spellings of the path are taken: relative, with this machine's name, or with "." for
    // the local machine. The part up to the colon is checked and cut off, and the rest must equal
    // MethodsPath apart from case.
    std::wstring_view path = request[0][1];
    // A full path names the machine and the namespace before the colon.
    if (const std::size_t colon = path.find(L':'); colon != std::wstring_view::npos) {
        const std::wstring_view prefix = path.substr(0, colon);
        if (!SameName(prefix, L"\\\\" + machineName_ + L"\\root\\wmi") &&
            !SameName(prefix, L"\\\\.\\root\\wmi")) {
            return Result(wbem::kNotFound);
        }
        path.remove_prefix(colon + 1);
    }
    if (!SameName(path, MethodsPath()))
        return Result(wbem::kNotFound);
    if (!SameName(request[0][2], kSetMethod))
        return Result(wbem::kInvalidMethod);
    // Held in 64 bits so that the range checks see the true number: a timeout of 4294967295 is
    // accepted, 4294967296 is refused, and a level of -1 is parsed and then refused. The timeout
    // is checked but does not delay the change.
    std::int64_t level = 0;
    std::int64_t timeout = 0;
    // The driver takes levels 0 to 100 only.
    if (!ParseDecimal(parameters.Find(L"Brightness"), level) || level < 0 || level > 100 ||
        !ParseDecimal(parameters.Find(L"Timeout"), timeout) || timeout < 0 ||
        timeout > 0xFFFFFFFF) {
        return Result(wbem::kInvalidParameter);
    }
    {
        const std::lock_guard lock(mutex_);
        level_ = static_cast<std::uint8_t>(level);
    }
    // Returns at once, so the caller has its result without waiting out the delay before the
    // event.
    RaiseBrightnessEventLater();
    return Result(WBEM_S_NO_ERROR);
}

Message WmiService::Subscribe(const Record& request) {
    if (request.size() != 4)
        return Result(wbem::kInvalidParameter);
    // The sink is taken first, so that a refused subscription releases it.
    IWbemObjectSink* sink = nullptr;
    if (const HRESULT hr = Unmarshal(request[3], &sink); FAILED(hr))
        return {{doubles::HexResult(hr), L"the sink could not be unmarshalled"}};
    // Asked after the sink is unmarshalled, so a request that fails there leaves the plan for the
    // next call. A planned failure skips the checks below and goes straight to the release.
    HRESULT hr = TakePlannedFailure(L"subscribe");
    std::wstring className;
    if (hr != S_OK) {
    } else if (!SameName(request[1], L"WQL")) {
        hr = wbem::kInvalidQueryType;
    } else if (!ClassOfQuery(request[2], className)) {
        hr = wbem::kInvalidQuery;
    } else if (!IsEventClass(className)) {
        // Two different errors: the class exists but raises no events, or there is no such class
        // at all.
        hr = SameName(className, kBrightnessClass) || SameName(className, kMethodsClass)
                 ? wbem::kNotEventClass
                 : wbem::kInvalidClass;
    }
    if (hr != S_OK) {
        sink->Release();
        return Result(hr);
    }
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = nextSubscription_++;
    // The reference from Unmarshal passes to the map here; Cancel or a delivery that finds the
    // program gone releases it. Ids count up and are not reused, so an old id cannot reach a newer
    // subscription.
    subscriptions_[id] = {className, sink};
    return {{doubles::HexResult(WBEM_S_NO_ERROR), std::to_wstring(id)}};
}

Message WmiService::Cancel(const Record& request) {
    if (const HRESULT planned = TakePlannedFailure(L"cancel"); planned != S_OK)
        return Result(planned);
    IWbemObjectSink* sink = nullptr;
    {
        const std::lock_guard lock(mutex_);
        // A missing or empty id is treated like an unknown one. An id may also be unknown because
        // a delivery has already dropped the subscription.
        const auto it = request.size() == 2 && !request[1].empty()
                            ? subscriptions_.find(std::wcstoull(request[1].c_str(), nullptr, 10))
                            : subscriptions_.end();
        if (it == subscriptions_.end())
            return Result(wbem::kNotFound);
        sink = it->second.sink;
        subscriptions_.erase(it);
    }
    // Outside the lock, because releasing a proxy can call into another process and would hold up
    // other requests meanwhile. A delivery already under way has its own reference and still
    // reaches the sink after the cancel.
    sink->Release();
    return Result(WBEM_S_NO_ERROR);
}

void WmiService::Deliver(std::vector<ObjectData> events, std::wstring_view className) {
    const std::lock_guard lock(mutex_);
    for (const auto& [id, subscription] : subscriptions_) {
        if (!SameName(subscription.className, className))
            continue;
        IWbemObjectSink* sink = subscription.sink;
        // Taken under the lock, for the thread: a Cancel that runs before the thread does would
        // otherwise leave it with a released sink.
        sink->AddRef();
        // The thread gets copies of the id and the events, since the loop moves on and Deliver
        // returns before the call is made. A slow sink holds up neither the other sinks nor the
        // request.
        std::thread([this, id = id, sink, events] {
            ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            std::vector<IWbemClassObject*> batch;
            for (const ObjectData& event : events)
                batch.push_back(new ValueObject(event));
            const HRESULT hr = sink->Indicate(static_cast<LONG>(batch.size()), batch.data());
            std::printf("%lu ms delivered to subscription %llu -> 0x%08lX\n",
                        ::GetTickCount() - started_, static_cast<unsigned long long>(id),
                        static_cast<unsigned long>(hr));
            std::fflush(stdout);
            // Gives up the service's references once Indicate has returned. By COM's rules a sink
            // that keeps an object longer adds its own.
            for (IWbemClassObject* object : batch)
                object->Release();
            sink->Release();
            if (IsGone(hr)) {
                // The program has ended: its subscription went with it.
                IWbemObjectSink* gone = nullptr;
                {
                    const std::lock_guard lock(mutex_);
                    // Looked up again by id, because Cancel or another delivery may have removed
                    // the entry during the call. Whoever erases it also releases the map's
                    // reference, so that happens once.
                    if (const auto it = subscriptions_.find(id); it != subscriptions_.end()) {
                        gone = it->second.sink;
                        subscriptions_.erase(it);
                    }
                }
                if (gone != nullptr)
                    gone->Release();
            }
            ::CoUninitialize();
        }).detach();
    }
}

Message WmiService::RaiseFromControl(const Record& request) {
    std::uint32_t count = 1;
    if (request.size() < 2 || request.size() > 3 || !IsEventClass(request[1]) ||
        (request.size() == 3 &&
         (!doubles::ParseNumber(request[2], count) || count == 0 || count > 100))) {
        return Refused(L"event CLASS [COUNT]: a firmware event class or " +
                       std::wstring(kBrightnessEventClass) + L", 1 to 100 events");
    }
    if (SameName(request[1], kBrightnessEventClass)) {
        // A count of 3 means three separate deliveries of one event here, whereas a button event
        // is sent as one Indicate call with three objects. As each delivery has its own thread,
        // their order of arrival is not fixed.
        for (std::uint32_t i = 0; i < count; ++i)
            RaiseBrightnessEvent();
        return Result(S_OK);
    }
    const std::wstring& className = request[1];
    const ObjectData event{className,
                           false,
                           {SystemClass(className),
                            {L"Active", true, CIM_BOOLEAN},
                            {L"InstanceName", std::wstring(kButtonEventInstance), CIM_STRING}},
                           {}};
    Deliver(std::vector<ObjectData>(count, event), className);
    return Result(S_OK);
}

void WmiService::RaiseBrightnessEvent() {
    ObjectData event;
    {
        // The level is read when the event is raised. The block ends before Deliver, which locks
        // the same mutex and would otherwise deadlock.
        const std::lock_guard lock(mutex_);
        event = {kBrightnessEventClass,
                 false,
                 {SystemClass(kBrightnessEventClass),
                  {L"Active", true, CIM_BOOLEAN},
                  {L"Brightness", level_, CIM_UINT8},
                  {L"InstanceName", std::wstring(kMonitorInstance), CIM_STRING}},
                 {}};
    }
    Deliver({event}, kBrightnessEventClass);
}

// The event reports the level at the end of the delay, not the one that was set: if 30 and then 40
// are set within 10 ms, both events can say 40.
void WmiService::RaiseBrightnessEventLater() {
    std::thread([this] {
        ::Sleep(kBrightnessEventDelayMs);
        RaiseBrightnessEvent();
    }).detach();
}

Message WmiService::Brightness(const Record& request) {
    if (request.size() == 1) {
        const std::lock_guard lock(mutex_);
        return {{doubles::HexResult(S_OK)}, {L"= monitor 1 brightness " + std::to_wstring(level_)}};
    }
    // Unsigned, so only the upper bound needs a check. Without a level the request above is a
    // plain query and raises no event.
    std::uint32_t level = 0;
    if (request.size() != 2 || !doubles::ParseNumber(request[1], level) || level > 100)
        return Refused(L"brightness [LEVEL]: a level of 0 to 100");
    {
        // Closed before RaiseBrightnessEvent, which takes the lock itself.
        const std::lock_guard lock(mutex_);
        level_ = static_cast<std::uint8_t>(level);
    }
    // A change made in Windows: the monitor driver reports it at once.
    RaiseBrightnessEvent();
    return Result(S_OK);
}

Message WmiService::PlanFailure(const Record& request) {
    std::uint32_t failure = 0;
    std::uint32_t passFirst = 0;
    if (request.size() < 3 || request.size() > 4 || !doubles::ParseNumber(request[2], failure) ||
        (request.size() == 4 && !doubles::ParseNumber(request[3], passFirst))) {
        return Refused(L"fail STEP HRESULT [PASS]");
    }
    const std::wstring& step = request[1];
    // Step names must match exactly, case included, since the plans are later looked up by the
    // same text.
    if (std::find(std::begin(kPlannableSteps), std::end(kPlannableSteps), step) ==
        std::end(kPlannableSteps)) {
        return Refused(L"fail " + step + L": not a step of the double");
    }
    // A success code would promise an object that is not there; S_FALSE means no object left.
    if (failure < 0x80000000u && !(failure == 1 && step == L"next"))
        return Refused(L"fail " + step +
                       L": a failure code (0x80000000 and above), or 0x1 for next");
    const std::lock_guard lock(mutex_);
    // One plan per step: a new one replaces the old, along with what was left of its pass count.
    plans_[step] = {static_cast<HRESULT>(failure), passFirst};
    return Result(S_OK);
}

Message WmiService::SubscriptionCount() {
    const std::lock_guard lock(mutex_);
    return {{doubles::HexResult(S_OK)},
            {L"= subscriptions " + std::to_wstring(subscriptions_.size())}};
}

}  // namespace kelvra::wmidouble
