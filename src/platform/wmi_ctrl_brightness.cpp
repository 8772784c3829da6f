/*
 * Reads and sets the monitor brightness through WMI. Both operations allocate their texts, fill a
 * local Connection through Connect and then walk its enumerator, one object per monitor. Reading
 * keeps the last value it gets; setting builds a parameter object for each monitor and calls the
 * brightness method on that instance. The local Connection releases the COM objects on every way
 * out. Failures go through Fail, except those inside the reading loop, which leave the recorded
 * text alone.
 */
#include "platform/wmi_ctrl_brightness.h"

#include <variant>

#include "base/trace.h"

namespace kelvra {

namespace {
constexpr wchar_t kNamespace[] = L"root\\wmi";
constexpr wchar_t kBrightnessQuery[] = L"Select * from WmiMonitorBrightness";
constexpr wchar_t kMethodsQuery[] = L"Select * from WmiMonitorBrightnessMethods";
constexpr wchar_t kMethodsClass[] = L"WmiMonitorBrightnessMethods";
constexpr wchar_t kSetMethod[] = L"WmiSetBrightness";
constexpr wchar_t kTimeoutParameter[] = L"Timeout";
constexpr wchar_t kBrightnessParameter[] = L"Brightness";
constexpr wchar_t kQueryLanguage[] = L"WQL";
}  // namespace

// What one call obtains from WMI; released when the call returns.
struct WmiCtrlBrightness::Connection {
    // Connect stores each of these as soon as it has it, and each after the first comes from the
    // one before. When a step fails, the later ones are still null.
    std::unique_ptr<os::IWmiLocator> locator;
    std::unique_ptr<os::IWmiServices> services;
    std::unique_ptr<os::IWmiEnumerator> enumerator;

    // Releases in the reverse order of creation, so that no object outlives the one it came from.
    // Resetting a null pointer does nothing, so a half-filled connection can end here too.
    ~Connection() {
        enumerator.reset();
        services.reset();
        locator.reset();
    }
};

void WmiCtrlBrightness::Fail(Caller caller, std::wstring text) {
    lastErrorText = std::move(text);
    if (caller == Caller::kGet) {
        TraceIfOn(*this, os_.debug, L"%s", lastErrorText);
    } else {
        TraceIfOn(*this, os_.debug, L"Kelvra: SetBrightness(): %s", lastErrorText);
    }
}

std::unique_ptr<os::ISysString> WmiCtrlBrightness::AllocText(Caller caller,
                                                             std::wstring_view text) {
    auto allocated = os_.com.SysAllocString(text);
    // A null result is already recorded when the caller sees it, so callers just return; a second
    // Fail would replace the text.
    if (!allocated)
        Fail(caller, Format(L"Alloc String error.[0x%X]", os_.com.GetLastError()));
    return allocated;
}

bool WmiCtrlBrightness::Connect(Caller caller, const os::ISysString& nameSpace,
                                const os::ISysString& query, Connection& connection) {
    const auto language = AllocText(caller, kQueryLanguage);
    if (!language)
        return false;
    auto locator = os_.wmi.CreateLocator();
    // Only negative results are failures at this step; a positive success code passes.
    if (locator.hr < 0) {
        Fail(caller, Format(L"CoCreateInstance returned 0x%x:", locator.hr));
        return false;
    }
    connection.locator = std::move(locator.value);
    // Here and below, any result but WBEM_S_NO_ERROR is a failure.
    auto services = connection.locator->ConnectServer(nameSpace);
    if (services.hr != os::hresult::kWbemNoError) {
        Fail(caller, Format(L"ConnectServer error.[0x%X]", os_.com.GetLastError()));
        return false;
    }
    connection.services = std::move(services.value);
    // The security set here applies to calls made through this services proxy, so it has to be in
    // place before ExecQuery.
    if (os_.wmi.CoSetProxyBlanket(*connection.services, os::kRpcAuthnLevelPkt) !=
        os::hresult::kOk) {
        Fail(caller, Format(L"Call CoSetProxyBlanket error.[0x%X]", os_.com.GetLastError()));
        return false;
    }
    // With this flag the call does not wait for the query's results, so an error in running the
    // query may first show up in the caller's Next.
    auto enumerator =
        connection.services->ExecQuery(*language, query, os::kWbemFlagReturnImmediately);
    if (enumerator.hr != os::hresult::kWbemNoError) {
        Fail(caller, Format(L"Call ExecQuery error.[0x%X]", os_.com.GetLastError()));
        return false;
    }
    connection.enumerator = std::move(enumerator.value);
    return true;
}

std::int32_t WmiCtrlBrightness::GetBrightness() {
    std::int32_t level = -1;
    const auto nameSpace = AllocText(Caller::kGet, kNamespace);
    if (!nameSpace)
        return level;
    const auto query = AllocText(Caller::kGet, kBrightnessQuery);
    if (!query)
        return level;
    Connection connection;
    if (!Connect(Caller::kGet, *nameSpace, *query, connection))
        return level;
    // No further object, an enumeration error or a failed read ends the loop quietly; with
    // several monitors the last one read counts.
    for (;;) {
        // Neither way out of the loop touches `level`: if the first monitor gave 40 and reading
        // the second fails, 40 is returned.
        auto object = connection.enumerator->Next(os::kWbemInfinite);
        if (object.hr != os::hresult::kWbemNoError)
            break;
        os::WmiValue value;
        if (object.value->Get(L"CurrentBrightness", value) != os::hresult::kWbemNoError)
            break;
        // The property is an unsigned byte; its 8 bits are the level.
        if (const auto* byte = std::get_if<std::uint8_t>(&value)) {
            level = *byte;
        } else if (const auto* integer = std::get_if<std::int32_t>(&value)) {
            // Only the low 8 bits are kept: 100 stays 100, and 0x164 would also give 100. A value
            // of another type changes nothing and the loop goes on.
            level = static_cast<std::uint8_t>(*integer);
        }
    }
    return level;
}

bool WmiCtrlBrightness::SetBrightness(std::int32_t level) {
    const Caller caller = Caller::kSet;
    std::unique_ptr<os::ISysString> texts[6];
    // The positions matter: the references below pick texts by index, so a new order here must be
    // carried over there. The texts are allocated before connecting, so a failure here reaches no
    // monitor.
    const wchar_t* const textValues[6] = {kNamespace,        kMethodsClass,        kSetMethod,
                                          kTimeoutParameter, kBrightnessParameter, kMethodsQuery};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        texts[i] = AllocText(caller, textValues[i]);
        if (!texts[i])
            return false;
    }
    const os::ISysString& nameSpace = *texts[0];
    const os::ISysString& className = *texts[1];
    const os::ISysString& methodName = *texts[2];
    const os::ISysString& query = *texts[5];
    const std::wstring levelText = Format(L"%d", level);

    Connection connection;
    if (!Connect(caller, nameSpace, query, connection))
        return false;

    // Every failure ends the call at once, so reaching the end of the enumeration means every
    // monitor took the level (none at all included).
    for (;;) {
        auto object = connection.enumerator->Next(os::kWbemInfinite);
        // The end has to be told apart first, since the next test takes every result but success
        // as an error. Monitors set before a later failure are not set back.
        if (object.hr == os::hresult::kWbemFalse)
            return true;
        if (object.hr != os::hresult::kWbemNoError) {
            Fail(caller, Format(L"pEnum->Next() Err.[hr=0x%X]", object.hr));
            return false;
        }
        // The class definition describes the method's input; GetMethod yields that description and
        // SpawnInstance makes an object to fill from it. This is repeated for each monitor, so no
        // values carry over between calls.
        auto methodsClass = connection.services->GetObject(className);
        if (methodsClass.hr != os::hresult::kWbemNoError) {
            Fail(caller, Format(L"pNamespace->GetObject() Err.[hr=0x%X]", methodsClass.hr));
            return false;
        }
        auto inClass = methodsClass.value->GetMethod(methodName.Text());
        if (inClass.hr != os::hresult::kWbemNoError) {
            Fail(caller, Format(L"pClass->GetMethod() Err.[hr=0x%X]", inClass.hr));
            return false;
        }
        auto inParameters = inClass.value->SpawnInstance();
        if (inParameters.hr != os::hresult::kWbemNoError) {
            Fail(caller, Format(L"pInClass->SpawnInstance() Err.[hr=0x%X]", inParameters.hr));
            return false;
        }
        // Both parameters go as text; WMI converts them to the parameters' CIM types.
        const auto timeoutText = AllocText(caller, L"0");
        if (!timeoutText)
            return false;
        const os::HResult timeoutPut =
            inParameters.value->PutText(kTimeoutParameter, *timeoutText, os::kCimUint32);
        if (timeoutPut != os::hresult::kWbemNoError) {
            Fail(caller, Format(L"pInInst->Put(Timeout) Err.[hr=0x%X]", timeoutPut));
            return false;
        }
        // Each instance gets its own copy of the level text; one that cannot be allocated is
        // an ordinary failure.
        const auto levelCopy = AllocText(caller, levelText);
        if (!levelCopy)
            return false;
        const os::HResult levelPut =
            inParameters.value->PutText(kBrightnessParameter, *levelCopy, os::kCimUint8);
        if (levelPut != os::hresult::kWbemNoError) {
            Fail(caller, Format(L"pInInst->Put(Brightness) Err.[hr=0x%X]", levelPut));
            return false;
        }
        // The method is called on the enumerated instance, named by its path. Without the
        // path the monitor is not set, which is a failure like any other.
        os::WmiValue path;
        const os::HResult pathRead = object.value->Get(L"__PATH", path);
        // `pathText` points into `path`, so `path` must live until ExecMethod has returned. It is
        // null when the value is not text; then even a successful read ends in failure, with
        // hr=0x0 in the message.
        const auto* pathText = std::get_if<std::wstring>(&path);
        if (pathRead != os::hresult::kWbemNoError || pathText == nullptr) {
            Fail(caller, Format(L"Get(__PATH) Err.[hr=0x%X]", pathRead));
            return false;
        }
        const os::HResult called =
            connection.services->ExecMethod(*pathText, methodName, *inParameters.value);
        if (called != os::hresult::kWbemNoError) {
            Fail(caller, Format(L"pNamespace->ExecMethod() Err.[hr=0x%X]", called));
            return false;
        }
    }
}

}  // namespace kelvra
