#pragma once
// A WMI class or instance held by value: its class name, its properties and, for a class, its
// methods with their input parameters. ValueObject is its IWbemClassObject; like the system's
// class objects it marshals by value (IMarshal): the receiving process makes a copy through the
// class kWmiObjectByValueClsid of kelvra-wmi-double.dll.
#include <windows.h>
// WMI after the base headers it builds on.
#include <wbemidl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "double-pipe/double_pipe.h"

namespace kelvra::wmidouble {

using doubles::Message;
using doubles::Record;

// The pipe of the WMI double's service.
inline constexpr wchar_t kWmiServicePipe[] = L"\\\\.\\pipe\\kelvra-wmi-double";

// {e94c6da6-3bcb-47e5-a1ca-b4f7695e8e0c}: the unmarshalling class of ValueObject.
inline constexpr CLSID kWmiObjectByValueClsid = {
    0xe94c6da6, 0x3bcb, 0x47e5, {0xa1, 0xca, 0xb4, 0xf7, 0x69, 0x5e, 0x8e, 0x0c}};

// The WBEM failure codes as result codes (the header gives them as an enumeration).
namespace wbem {
inline constexpr HRESULT kFailed = static_cast<HRESULT>(WBEM_E_FAILED);
inline constexpr HRESULT kNotFound = static_cast<HRESULT>(WBEM_E_NOT_FOUND);
inline constexpr HRESULT kInvalidParameter = static_cast<HRESULT>(WBEM_E_INVALID_PARAMETER);
inline constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(WBEM_E_TYPE_MISMATCH);
inline constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(WBEM_E_INVALID_OPERATION);
inline constexpr HRESULT kNotSupported = static_cast<HRESULT>(WBEM_E_NOT_SUPPORTED);
inline constexpr HRESULT kInvalidNamespace = static_cast<HRESULT>(WBEM_E_INVALID_NAMESPACE);
inline constexpr HRESULT kInvalidQueryType = static_cast<HRESULT>(WBEM_E_INVALID_QUERY_TYPE);
inline constexpr HRESULT kInvalidQuery = static_cast<HRESULT>(WBEM_E_INVALID_QUERY);
inline constexpr HRESULT kInvalidClass = static_cast<HRESULT>(WBEM_E_INVALID_CLASS);
inline constexpr HRESULT kInvalidMethod = static_cast<HRESULT>(WBEM_E_INVALID_METHOD);
inline constexpr HRESULT kNotEventClass = static_cast<HRESULT>(WBEM_E_NOT_EVENT_CLASS);
}  // namespace wbem

// A property as a VARIANT carries it: null, text, an unsigned byte, a 32-bit integer, a flag.
using PropertyValue = std::variant<std::monostate, std::wstring, std::uint8_t, std::int32_t, bool>;

struct Property {
    std::wstring name;
    PropertyValue value;
    CIMTYPE type = CIM_STRING;
};

struct Method {
    std::wstring name;
    // The properties of its input-parameter class (__PARAMETERS).
    std::vector<Property> parameters;
};

struct ObjectData {
    std::wstring className;
    bool isClass = false;
    std::vector<Property> properties;
    std::vector<Method> methods;

    const Property* Find(std::wstring_view name) const;
};

// The failure planned for the next call of `step` (S_OK when none), used up: the service keeps
// the plans of every part of the double.
HRESULT PlannedFailure(std::wstring_view step);
// A request to the service; WBEM_E_FAILED when it cannot be reached.
Message CallWmiService(const Message& request);

// One record of a message of the service's pipe, and back; false for a malformed record.
Record ToRecord(const ObjectData& object);
bool FromRecord(const Record& record, ObjectData& object);

class ValueObject final : public IWbemClassObject, public IMarshal {
  public:
    explicit ValueObject(ObjectData data) : data_(std::move(data)) {}
    const ObjectData& data() const { return data_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IWbemClassObject: what a WMI client of the panel's classes calls; the rest is refused.
    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override;
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                  LONG* flavor) override;
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) override;
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override;
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override;
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override;
    HRESULT STDMETHODCALLTYPE EndEnumeration() override;
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override;
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** copy) override;
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override;
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override;
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG flags, IWbemClassObject** instance) override;
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override;
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override;
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG flags, IWbemClassObject** inSignature,
                                        IWbemClassObject** outSignature) override;
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                        IWbemClassObject*) override;
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override;
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                         IWbemClassObject**) override;
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override;
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override;
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override;

    // IMarshal: by value.
    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD,
                                                CLSID* unmarshalClass) override;
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD,
                                                DWORD* size) override;
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID, void*, DWORD, void*,
                                               DWORD) override;
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override;
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) override;

  private:
    ~ValueObject() = default;
    std::wstring MarshalText() const;

    ObjectData data_;
    std::atomic<LONG> references_{1};
};

// The class factory of kWmiObjectByValueClsid: an empty object, filled by UnmarshalInterface.
class ValueObjectFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace kelvra::wmidouble
