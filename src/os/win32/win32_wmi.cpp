/*
 * Adapts WMI's COM interfaces to the portable os interfaces, so callers handle owned wrappers,
 * standard strings and result codes instead of raw pointers and VARIANTs. Work starts at Win32Wmi:
 * a locator connects to a namespace, and the resulting services object runs queries and methods
 * whose results come back as further wrappers. For events, the caller's sink is wrapped in a
 * forwarding COM object, turned into a stub by the unsecured apartment, and the stub's sink
 * interface is what the asynchronous query receives. Wrappers passed back in as arguments are
 * downcast without a check to reach the native pointer, so they must come from this same backend.
 */
#include "os/win32/win32_wmi.h"

#include <string>
#include <vector>

#include "os/win32/forwarding_com_object.h"
#include "os/win32/win32_api.h"
#include "os/win32/win32_com.h"
// WMI after the base headers it builds on.
#include <wbemidl.h>

namespace kelvra::win32 {

namespace {

// A property or method name as the calls take it: a terminated wide string.
std::wstring Terminated(std::wstring_view text) {
    // A view may be a slice of longer text with no terminator at its end, so its data cannot go to
    // the COM call directly.
    return std::wstring(text);
}

// Copies the value out, so the caller can clear the VARIANT afterwards. The text length comes from
// the BSTR itself, which keeps embedded nulls. WMI delivers unsigned 32-bit properties as VT_I4,
// so 0xFFFFFFFF reads as -1 here. Types outside these four, arrays included, come out as the empty
// value, just like a property that is null.
os::WmiValue FromVariant(const VARIANT& value) {
    switch (value.vt) {
        case VT_BSTR:
            return std::wstring(value.bstrVal, ::SysStringLen(value.bstrVal));
        case VT_UI1:
            return static_cast<std::uint8_t>(value.bVal);
        case VT_I4:
            return static_cast<std::int32_t>(value.lVal);
        case VT_BOOL:
            // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE.
            return value.boolVal != VARIANT_FALSE;
        default:
            return std::monostate{};
    }
}

class Win32WmiObject final : public os::IWmiObject {
  public:
    // Takes over the reference the caller holds, as the COM calls below return it; a pointer that
    // is only lent must go through Borrowing.
    explicit Win32WmiObject(IWbemClassObject* object) : object_(object) {}
    // An object that belongs to the caller: this wrapper takes a reference of its own.
    static Win32WmiObject Borrowing(IWbemClassObject* object) {
        // Balances the release done when the wrapper is destroyed; without it the caller's own
        // reference would be used up.
        object->AddRef();
        return Win32WmiObject(object);
    }

    IWbemClassObject* Native() const { return object_.get(); }

    os::HResult Get(std::wstring_view name, os::WmiValue& out) override {
        VARIANT value;
        ::VariantInit(&value);
        const HRESULT hr = object_->Get(Terminated(name).c_str(), 0, &value, nullptr, nullptr);
        // A failed read resets the result, so no value from an earlier call stays in it. The
        // conversion has to come before the clear, which frees the BSTR.
        out = SUCCEEDED(hr) ? FromVariant(value) : os::WmiValue{};
        ::VariantClear(&value);
        return hr;
    }

    os::HResult PutText(std::wstring_view name, const os::ISysString& text,
                        std::int32_t cimType) override {
        // The text stays owned by the caller, so the variant is not cleared.
        VARIANT value;
        ::VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = NativeText(text);
        return object_->Put(Terminated(name).c_str(), 0, &value, cimType);
    }

    // Returns a class, not a filled-in parameter object: spawn an instance from it, set its
    // properties with PutText and hand that to ExecMethod. A method without input parameters
    // succeeds in WMI with a null signature, which is reported here as kWbemNotFound.
    os::HrResult<std::unique_ptr<os::IWmiObject>> GetMethod(std::wstring_view method) override {
        IWbemClassObject* inSignature = nullptr;
        const HRESULT hr = object_->GetMethod(Terminated(method).c_str(), 0, &inSignature, nullptr);
        if (inSignature == nullptr)
            return {nullptr, FAILED(hr) ? hr : os::hresult::kWbemNotFound};
        return {std::make_unique<Win32WmiObject>(inSignature), hr};
    }

    os::HrResult<std::unique_ptr<os::IWmiObject>> SpawnInstance() override {
        IWbemClassObject* instance = nullptr;
        const HRESULT hr = object_->SpawnInstance(0, &instance);
        // The pointer decides, not the code: a success code with no instance becomes kWbemFailed,
        // so a null result never comes with success.
        if (instance == nullptr)
            return {nullptr, FAILED(hr) ? hr : os::hresult::kWbemFailed};
        return {std::make_unique<Win32WmiObject>(instance), hr};
    }

  private:
    ComRef<IWbemClassObject> object_;
};

class Win32WmiEnumerator final : public os::IWmiEnumerator {
  public:
    explicit Win32WmiEnumerator(IEnumWbemClassObject* enumerator) : enumerator_(enumerator) {}

    os::HrResult<std::unique_ptr<os::IWmiObject>> Next(std::uint32_t timeoutMs) override {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        // The unsigned time-out maps onto WMI's signed one: kWbemInfinite, 0xFFFFFFFF, becomes -1,
        // which is WBEM_INFINITE and waits without limit.
        const HRESULT hr = enumerator_->Next(static_cast<LONG>(timeoutMs), 1, &object, &returned);
        // A time-out is a success code in WMI, so callers must test the object and not only
        // whether the code failed. Plain success without an object is turned into kWbemFalse.
        if (returned == 0 || object == nullptr) {
            // No object came back: WBEM_S_FALSE, a time-out or an error.
            return {nullptr, hr == os::hresult::kWbemNoError ? os::hresult::kWbemFalse : hr};
        }
        return {std::make_unique<Win32WmiObject>(object), hr};
    }

  private:
    ComRef<IEnumWbemClassObject> enumerator_;
};

// The stub's IWbemObjectSink interface, which WMI calls.
class Win32StubSink final : public os::IWmiStubSink {
  public:
    explicit Win32StubSink(IWbemObjectSink* sink) : sink_(sink) {}
    IWbemObjectSink* Native() const { return sink_.get(); }

  private:
    ComRef<IWbemObjectSink> sink_;
};

class Win32ObjectStub final : public os::IWmiObjectStub {
  public:
    explicit Win32ObjectStub(IUnknown* stub) : stub_(stub) {}

    // QueryInterface adds a reference for the returned interface, so the sink wrapper owns its own
    // and may outlive this stub wrapper.
    os::HrResult<std::unique_ptr<os::IWmiStubSink>> QueryObjectSink() override {
        IWbemObjectSink* sink = nullptr;
        const HRESULT hr =
            stub_->QueryInterface(IID_IWbemObjectSink, reinterpret_cast<void**>(&sink));
        if (FAILED(hr) || sink == nullptr)
            return {nullptr, FAILED(hr) ? hr : E_NOINTERFACE};
        return {std::make_unique<Win32StubSink>(sink), hr};
    }

  private:
    ComRef<IUnknown> stub_;
};

// The real COM object given to the unsecured apartment: every call goes to the system's sink.
class ForwardingObjectSink final : public ForwardingComObject<IWbemObjectSink, os::IWmiEventSink> {
  public:
    using ForwardingComObject::ForwardingComObject;

    // Wraps the lent events for the length of the call; the wrappers are gone when it returns, so
    // the sink must not keep the pointers. A count of zero or below gives an empty batch.
    HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) override {
        std::vector<Win32WmiObject> wrapped;
        wrapped.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
        for (LONG i = 0; i < count; ++i)
            wrapped.push_back(Win32WmiObject::Borrowing(objects[i]));
        // Pointers are taken only once the wrapper vector is complete, since growing it could move
        // the elements and leave them dangling.
        std::vector<os::IWmiObject*> batch;
        batch.reserve(wrapped.size());
        for (Win32WmiObject& object : wrapped)
            batch.push_back(&object);
        return target().Indicate(batch);
    }

    HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR param,
                                        IWbemClassObject* object) override {
        // The view points into WMI's BSTR and is valid only during this call.
        const std::wstring_view text =
            param != nullptr ? std::wstring_view(param, ::SysStringLen(param)) : L"";
        // Borrowing dereferences its argument, so a status without an object takes its own path.
        if (object == nullptr)
            return target().SetStatus(flags, result, text, nullptr);
        Win32WmiObject wrapped = Win32WmiObject::Borrowing(object);
        return target().SetStatus(flags, result, text, &wrapped);
    }
};

class Win32UnsecuredApartment final : public os::IWmiUnsecuredApartment {
  public:
    explicit Win32UnsecuredApartment(IUnsecuredApartment* apartment) : apartment_(apartment) {}

    os::HrResult<std::unique_ptr<os::IWmiObjectStub>> CreateObjectStub(
        os::IWmiEventSink& sink) override {
        // The creating reference is given up before the result is looked at, so a failed call does
        // not leave the forwarding object behind.
        auto* forwarding = new ForwardingObjectSink(sink);
        IUnknown* stub = nullptr;
        const HRESULT hr = apartment_->CreateObjectStub(forwarding, &stub);
        // The stub holds the forwarding object as long as it needs it.
        forwarding->Release();
        if (FAILED(hr) || stub == nullptr)
            return {nullptr, FAILED(hr) ? hr : E_FAIL};
        return {std::make_unique<Win32ObjectStub>(stub), hr};
    }

  private:
    ComRef<IUnsecuredApartment> apartment_;
};

class Win32WmiServices final : public os::IWmiServices {
  public:
    explicit Win32WmiServices(IWbemServices* services) : services_(services) {}
    IWbemServices* Native() const { return services_.get(); }

    // With kWbemFlagReturnImmediately the call can return before the query has been evaluated, so
    // a query error may first show up in the enumerator's Next.
    os::HrResult<std::unique_ptr<os::IWmiEnumerator>> ExecQuery(const os::ISysString& language,
                                                                const os::ISysString& query,
                                                                std::int32_t flags) override {
        IEnumWbemClassObject* enumerator = nullptr;
        const HRESULT hr = services_->ExecQuery(NativeText(language), NativeText(query), flags,
                                                nullptr, &enumerator);
        if (enumerator == nullptr)
            return {nullptr, FAILED(hr) ? hr : os::hresult::kWbemFailed};
        return {std::make_unique<Win32WmiEnumerator>(enumerator), hr};
    }

    os::HrResult<std::unique_ptr<os::IWmiObject>> GetObject(const os::ISysString& path) override {
        IWbemClassObject* object = nullptr;
        const HRESULT hr = services_->GetObject(NativeText(path), 0, nullptr, &object, nullptr);
        if (object == nullptr)
            return {nullptr, FAILED(hr) ? hr : os::hresult::kWbemNotFound};
        return {std::make_unique<Win32WmiObject>(object), hr};
    }

    // The result tells whether WMI ran the method. The method's own return value travels in the
    // output parameters, which are not requested, so a success code here does not prove that the
    // method achieved its task.
    os::HResult ExecMethod(std::wstring_view objectPath, const os::ISysString& method,
                           os::IWmiObject& inParameters) override {
        // The path arrives as a plain view, for example one read from "__PATH", while COM expects
        // a BSTR; the explicit length means the view needs no terminator.
        BSTR path = ::SysAllocStringLen(objectPath.data(), static_cast<UINT>(objectPath.size()));
        if (path == nullptr)
            return E_OUTOFMEMORY;
        const HRESULT hr = services_->ExecMethod(
            path, NativeText(method), 0, nullptr,
            static_cast<Win32WmiObject&>(inParameters).Native(), nullptr, nullptr);
        ::SysFreeString(path);
        return hr;
    }

    // Success means only that the query was registered; events arrive later through the forwarding
    // sink's Indicate.
    os::HResult ExecNotificationQueryAsync(const os::ISysString& language,
                                           const os::ISysString& query, std::int32_t flags,
                                           os::IWmiStubSink& sink) override {
        return services_->ExecNotificationQueryAsync(NativeText(language), NativeText(query), flags,
                                                     nullptr,
                                                     static_cast<Win32StubSink&>(sink).Native());
    }

    // WMI identifies the call by its sink pointer, so pass the same sink that was given to
    // ExecNotificationQueryAsync.
    os::HResult CancelAsyncCall(os::IWmiStubSink& sink) override {
        return services_->CancelAsyncCall(static_cast<Win32StubSink&>(sink).Native());
    }

  private:
    ComRef<IWbemServices> services_;
};

class Win32WmiLocator final : public os::IWmiLocator {
  public:
    explicit Win32WmiLocator(IWbemLocator* locator) : locator_(locator) {}

    // Null user and password mean the connection is made under the caller's current security
    // context.
    os::HrResult<std::unique_ptr<os::IWmiServices>> ConnectServer(
        const os::ISysString& nameSpace) override {
        IWbemServices* services = nullptr;
        const HRESULT hr = locator_->ConnectServer(NativeText(nameSpace), nullptr, nullptr, nullptr,
                                                   0, nullptr, nullptr, &services);
        if (services == nullptr)
            return {nullptr, FAILED(hr) ? hr : os::hresult::kWbemFailed};
        return {std::make_unique<Win32WmiServices>(services), hr};
    }

  private:
    ComRef<IWbemLocator> locator_;
};

}  // namespace

// COM must already be initialised on the calling thread, otherwise CoCreateInstance fails and that
// code is returned with a null locator.
os::HrResult<std::unique_ptr<os::IWmiLocator>> Win32Wmi::CreateLocator() {
    IWbemLocator* locator = nullptr;
    const HRESULT hr = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWbemLocator, reinterpret_cast<void**>(&locator));
    if (FAILED(hr) || locator == nullptr)
        return {nullptr, FAILED(hr) ? hr : E_NOINTERFACE};
    return {std::make_unique<Win32WmiLocator>(locator), hr};
}

// The apartment lives in a separate process, so events reach the forwarding sink as COM calls from
// outside this one.
os::HrResult<std::unique_ptr<os::IWmiUnsecuredApartment>> Win32Wmi::CreateUnsecuredApartment() {
    IUnsecuredApartment* apartment = nullptr;
    const HRESULT hr =
        ::CoCreateInstance(CLSID_UnsecuredApartment, nullptr, CLSCTX_LOCAL_SERVER,
                           IID_IUnsecuredApartment, reinterpret_cast<void**>(&apartment));
    if (FAILED(hr) || apartment == nullptr)
        return {nullptr, FAILED(hr) ? hr : E_NOINTERFACE};
    return {std::make_unique<Win32UnsecuredApartment>(apartment), hr};
}

// Sets the security of this one services proxy, so call it after ConnectServer and before the
// queries and methods that depend on it. The impersonation level lets WMI act with the caller's
// identity.
os::HResult Win32Wmi::CoSetProxyBlanket(os::IWmiServices& services, std::uint32_t authnLevel) {
    return ::CoSetProxyBlanket(static_cast<Win32WmiServices&>(services).Native(), RPC_C_AUTHN_WINNT,
                               RPC_C_AUTHZ_NONE, nullptr, authnLevel, RPC_C_IMP_LEVEL_IMPERSONATE,
                               nullptr, EOAC_NONE);
}

}  // namespace kelvra::win32
