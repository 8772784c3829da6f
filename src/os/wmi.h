#pragma once
// WMI as a COM client sees it: the locator and its connection to a namespace, queries and their
// enumerators, class objects and instances, method calls, and asynchronous event queries whose
// events reach a sink through a stub made by an unsecured apartment. Every interface handed out
// is an owned reference: destroying it releases it. Every call returns its own result code.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "os/com.h"

namespace kelvra::os {

namespace hresult {
inline constexpr HResult kWbemNoError = 0;  // WBEM_S_NO_ERROR
inline constexpr HResult kWbemFalse = 1;    // WBEM_S_FALSE: no further object
inline constexpr HResult kWbemFailed = static_cast<HResult>(0x80041001);
inline constexpr HResult kWbemNotFound = static_cast<HResult>(0x80041002);
inline constexpr HResult kWbemAccessDenied = static_cast<HResult>(0x80041003);
inline constexpr HResult kWbemTypeMismatch = static_cast<HResult>(0x80041005);
inline constexpr HResult kWbemInvalidParameter = static_cast<HResult>(0x80041008);
inline constexpr HResult kWbemInvalidNamespace = static_cast<HResult>(0x8004100E);
inline constexpr HResult kWbemInvalidClass = static_cast<HResult>(0x80041010);
inline constexpr HResult kWbemInvalidQuery = static_cast<HResult>(0x80041017);
inline constexpr HResult kWbemInvalidQueryType = static_cast<HResult>(0x80041018);
inline constexpr HResult kWbemInvalidMethod = static_cast<HResult>(0x8004102E);
inline constexpr HResult kWbemNotEventClass = static_cast<HResult>(0x80041059);
}  // namespace hresult

inline constexpr std::uint32_t kWbemInfinite = 0xFFFFFFFF;
inline constexpr std::int32_t kWbemFlagReturnImmediately = 0x10;
inline constexpr std::int32_t kWbemFlagSendStatus = 0x80;

// CIM types of properties and method parameters.
inline constexpr std::int32_t kCimUint8 = 17;
inline constexpr std::int32_t kCimUint32 = 19;

// Authentication levels for the proxy of a connection (RPC_C_AUTHN_LEVEL_*).
inline constexpr std::uint32_t kRpcAuthnLevelCall = 3;
inline constexpr std::uint32_t kRpcAuthnLevelPkt = 4;

// A property value as a VARIANT carries it: empty (VT_EMPTY / VT_NULL), text (VT_BSTR), an
// unsigned byte (VT_UI1), a 32-bit integer (VT_I4) or a flag (VT_BOOL).
using WmiValue = std::variant<std::monostate, std::wstring, std::uint8_t, std::int32_t, bool>;

// IWbemClassObject: a class, an instance or an event.
class IWmiObject {
  public:
    virtual ~IWmiObject() = default;
    // A property or a system property ("__PATH", "__CLASS").
    virtual HResult Get(std::wstring_view name, WmiValue& out) = 0;
    // Put of a VT_BSTR variant holding `text`; WMI converts it to the property's CIM type.
    virtual HResult PutText(std::wstring_view name, const ISysString& text,
                            std::int32_t cimType) = 0;
    // GetMethod: the input-parameter class of the method.
    virtual HrResult<std::unique_ptr<IWmiObject>> GetMethod(std::wstring_view method) = 0;
    virtual HrResult<std::unique_ptr<IWmiObject>> SpawnInstance() = 0;
};

// IEnumWbemClassObject.
class IWmiEnumerator {
  public:
    virtual ~IWmiEnumerator() = default;
    // Next(timeout, 1 object): kWbemNoError with the object, kWbemFalse when there is none.
    virtual HrResult<std::unique_ptr<IWmiObject>> Next(std::uint32_t timeoutMs) = 0;
};

// IWbemObjectSink as the system implements it: a portable object that the backend's stub
// calls. The reference count keeps the object alive while WMI holds it.
class IWmiEventSink {
  public:
    // QueryInterface: the object itself, with a reference added, for the interfaces it answers.
    virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
    // Both return the new count; the last Release destroys the object.
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    // A batch of events, in order. The objects belong to the caller for the call only.
    virtual HResult Indicate(std::span<IWmiObject* const> objects) = 0;
    virtual HResult SetStatus(std::int32_t flags, HResult result, std::wstring_view param,
                              IWmiObject* object) = 0;

  protected:
    ~IWmiEventSink() = default;
};

// The stub's own IWbemObjectSink interface, which WMI calls and which forwards to the sink.
class IWmiStubSink {
  public:
    virtual ~IWmiStubSink() = default;
};

// The stub an unsecured apartment makes for a sink (an IUnknown).
class IWmiObjectStub {
  public:
    virtual ~IWmiObjectStub() = default;
    // QueryInterface(IID_IWbemObjectSink).
    virtual HrResult<std::unique_ptr<IWmiStubSink>> QueryObjectSink() = 0;
};

// IUnsecuredApartment.
class IWmiUnsecuredApartment {
  public:
    virtual ~IWmiUnsecuredApartment() = default;
    // The stub holds a reference to the sink as long as it, or its sink interface, lives.
    virtual HrResult<std::unique_ptr<IWmiObjectStub>> CreateObjectStub(IWmiEventSink& sink) = 0;
};

// IWbemServices: a connection to one namespace.
class IWmiServices {
  public:
    virtual ~IWmiServices() = default;
    virtual HrResult<std::unique_ptr<IWmiEnumerator>> ExecQuery(const ISysString& language,
                                                                const ISysString& query,
                                                                std::int32_t flags) = 0;
    virtual HrResult<std::unique_ptr<IWmiObject>> GetObject(const ISysString& path) = 0;
    // ExecMethod with flags 0, no context and no output parameters requested.
    virtual HResult ExecMethod(std::wstring_view objectPath, const ISysString& method,
                               IWmiObject& inParameters) = 0;
    // Events matching the query go to `sink` until the call is cancelled.
    virtual HResult ExecNotificationQueryAsync(const ISysString& language, const ISysString& query,
                                               std::int32_t flags, IWmiStubSink& sink) = 0;
    virtual HResult CancelAsyncCall(IWmiStubSink& sink) = 0;
};

// IWbemLocator.
class IWmiLocator {
  public:
    virtual ~IWmiLocator() = default;
    // ConnectServer with no user, password, locale, flags, authority or context.
    virtual HrResult<std::unique_ptr<IWmiServices>> ConnectServer(const ISysString& nameSpace) = 0;
};

class IWmi {
  public:
    virtual ~IWmi() = default;
    // CoCreateInstance(CLSID_WbemLocator, in-process, IID_IWbemLocator).
    virtual HrResult<std::unique_ptr<IWmiLocator>> CreateLocator() = 0;
    // CoCreateInstance(CLSID_UnsecuredApartment, local server, IID_IUnsecuredApartment).
    virtual HrResult<std::unique_ptr<IWmiUnsecuredApartment>> CreateUnsecuredApartment() = 0;
    // CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, no principal name,
    // `authnLevel`, RPC_C_IMP_LEVEL_IMPERSONATE, no identity, EOAC_NONE).
    virtual HResult CoSetProxyBlanket(IWmiServices& services, std::uint32_t authnLevel) = 0;
};

}  // namespace kelvra::os
