// kelvra-wmi-double.dll: WMI as a program of the panel sees it in its own process. It is
// registered as the WMI locator (CLSID_WbemLocator), so a program's connection to root\WMI, its
// queries, objects and method calls and its event subscriptions come here; each asks the
// double's service process, which holds the panel's state. It also serves the unmarshalling
// class of the WMI objects (wmi_object.h) and the proxies and stubs of IWbemObjectSink and
// IUnsecuredApartment that widl writes from wmi_double_marshalling.idl.
#include <map>
#include <mutex>

#include "double-pipe/double_pipe.h"
#include "wmi-double/wmi_object.h"

extern "C" HRESULT STDAPICALLTYPE PrxDllGetClassObject(REFCLSID clsid, REFIID iid, void** out);

namespace kelvra::wmidouble {

namespace {

HRESULT ResultOf(const Message& reply) {
    return doubles::ResultOf(reply, wbem::kFailed);
}

std::wstring TextOf(BSTR text) {
    return text != nullptr ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

// One object per class: counted, deleted at the last release.
template <typename Derived>
class Counted {
  public:
    ULONG AddRefCount() { return static_cast<ULONG>(++references_); }
    ULONG ReleaseCount() {
        const LONG count = --references_;
        if (count == 0)
            delete static_cast<Derived*>(this);
        return static_cast<ULONG>(count);
    }

  private:
    std::atomic<LONG> references_{1};
};

class Enumerator final : public IEnumWbemClassObject, Counted<Enumerator> {
  public:
    explicit Enumerator(std::vector<ObjectData> objects) : objects_(std::move(objects)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IEnumWbemClassObject) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IEnumWbemClassObject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }

    HRESULT STDMETHODCALLTYPE Reset() override {
        const std::lock_guard lock(mutex_);
        next_ = 0;
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects,
                                   ULONG* returned) override {
        if (objects == nullptr || returned == nullptr)
            return wbem::kInvalidParameter;
        *returned = 0;
        if (const HRESULT planned = PlannedFailure(L"next"); planned != S_OK)
            return planned;
        const std::lock_guard lock(mutex_);
        while (*returned < count && next_ < objects_.size())
            objects[(*returned)++] = new ValueObject(objects_[next_++]);
        return *returned == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return wbem::kNotSupported; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return wbem::kNotSupported; }

  private:
    friend Counted<Enumerator>;
    ~Enumerator() = default;

    std::mutex mutex_;
    const std::vector<ObjectData> objects_;
    std::size_t next_ = 0;
};

// A connection to the service's namespace. It is its own client security, as the system's
// proxy of a connection is, so that CoSetProxyBlanket reaches it.
class Services final : public IWbemServices, public IClientSecurity, Counted<Services> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IWbemServices) {
            *out = static_cast<IWbemServices*>(this);
        } else if (iid == IID_IClientSecurity) {
            *out = static_cast<IClientSecurity*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }

    // IClientSecurity
    HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD*, DWORD*,
                                           void**, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*,
                                         DWORD) override {
        return PlannedFailure(L"security");
    }
    HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

    // IWbemServices
    HRESULT STDMETHODCALLTYPE ExecQuery(BSTR language, BSTR query, LONG, IWbemContext*,
                                        IEnumWbemClassObject** enumerator) override {
        if (enumerator == nullptr)
            return wbem::kInvalidParameter;
        *enumerator = nullptr;
        const Message reply = CallWmiService({{L"query", TextOf(language), TextOf(query)}});
        const HRESULT hr = ResultOf(reply);
        if (FAILED(hr))
            return hr;
        std::vector<ObjectData> objects(reply.size() - 1);
        for (std::size_t i = 1; i < reply.size(); ++i) {
            if (!FromRecord(reply[i], objects[i - 1]))
                return wbem::kFailed;
        }
        *enumerator = new Enumerator(std::move(objects));
        return hr;
    }

    HRESULT STDMETHODCALLTYPE GetObject(BSTR path, LONG, IWbemContext*, IWbemClassObject** object,
                                        IWbemCallResult** callResult) override {
        if (callResult != nullptr)
            *callResult = nullptr;
        if (object == nullptr)
            return wbem::kInvalidParameter;
        *object = nullptr;
        const Message reply = CallWmiService({{L"getobject", TextOf(path)}});
        const HRESULT hr = ResultOf(reply);
        if (FAILED(hr))
            return hr;
        ObjectData data;
        if (reply.size() != 2 || !FromRecord(reply[1], data))
            return wbem::kFailed;
        *object = new ValueObject(std::move(data));
        return hr;
    }

    HRESULT STDMETHODCALLTYPE ExecMethod(BSTR path, BSTR method, LONG, IWbemContext*,
                                         IWbemClassObject* inParameters,
                                         IWbemClassObject** outParameters,
                                         IWbemCallResult** callResult) override {
        if (outParameters != nullptr)
            *outParameters = nullptr;
        if (callResult != nullptr)
            *callResult = nullptr;
        // Every object a program has from WMI comes from this double.
        ObjectData parameters;
        if (inParameters != nullptr)
            parameters = static_cast<ValueObject*>(inParameters)->data();
        return ResultOf(
            CallWmiService({{L"method", TextOf(path), TextOf(method)}, ToRecord(parameters)}));
    }

    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(BSTR language, BSTR query, LONG,
                                                         IWbemContext*,
                                                         IWbemObjectSink* sink) override {
        if (sink == nullptr)
            return wbem::kInvalidParameter;
        // The service calls the sink itself: it gets it marshalled, as the system's service
        // does over its own connection.
        std::wstring marshalled;
        if (const HRESULT hr = Marshal(sink, marshalled); FAILED(hr))
            return hr;
        const Message reply =
            CallWmiService({{L"subscribe", TextOf(language), TextOf(query), marshalled}});
        const HRESULT hr = ResultOf(reply);
        if (SUCCEEDED(hr) && reply[0].size() > 1) {
            const std::lock_guard lock(mutex_);
            subscriptions_[sink] = reply[0][1];
        }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* sink) override {
        std::wstring id;
        {
            const std::lock_guard lock(mutex_);
            const auto it = subscriptions_.find(sink);
            if (it != subscriptions_.end()) {
                id = it->second;
                subscriptions_.erase(it);
            }
        }
        return ResultOf(CallWmiService({{L"cancel", id}}));
    }

    // Refused: nothing of the panel's uses them.
    HRESULT STDMETHODCALLTYPE OpenNamespace(BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                       IWbemCallResult**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                            IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(BSTR, LONG, IWbemContext*,
                                               IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(BSTR, LONG, IWbemContext*,
                                              IEnumWbemClassObject**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(BSTR, LONG, IWbemContext*,
                                                   IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemCallResult**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                               IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(BSTR, LONG, IWbemContext*,
                                             IWbemCallResult**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(BSTR, LONG, IWbemContext*,
                                                  IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(BSTR, LONG, IWbemContext*,
                                                 IEnumWbemClassObject**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(BSTR, LONG, IWbemContext*,
                                                      IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(BSTR, BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(BSTR, BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override {
        return wbem::kNotSupported;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(BSTR, BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                              IWbemObjectSink*) override {
        return wbem::kNotSupported;
    }

  private:
    friend Counted<Services>;
    ~Services() = default;

    // The sink's marshalled interface in hexadecimal, for the service to unmarshal.
    static HRESULT Marshal(IWbemObjectSink* sink, std::wstring& hex) {
        IStream* stream = nullptr;
        HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        if (FAILED(hr))
            return hr;
        hr = ::CoMarshalInterface(stream, IID_IWbemObjectSink, sink, MSHCTX_LOCAL, nullptr,
                                  MSHLFLAGS_NORMAL);
        HGLOBAL memory = nullptr;
        if (SUCCEEDED(hr))
            hr = ::GetHGlobalFromStream(stream, &memory);
        if (SUCCEEDED(hr)) {
            STATSTG status{};
            stream->Stat(&status, STATFLAG_NONAME);
            const auto* bytes = static_cast<const unsigned char*>(::GlobalLock(memory));
            constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
            for (ULONGLONG i = 0; i < status.cbSize.QuadPart; ++i) {
                hex += kDigits[bytes[i] >> 4];
                hex += kDigits[bytes[i] & 0xF];
            }
            ::GlobalUnlock(memory);
        }
        stream->Release();
        return hr;
    }

    std::mutex mutex_;
    // The service's number of each subscription made here, by its sink.
    std::map<IWbemObjectSink*, std::wstring> subscriptions_;
};

class Locator final : public IWbemLocator, Counted<Locator> {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IWbemLocator) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IWbemLocator*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCount(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCount(); }

    HRESULT STDMETHODCALLTYPE ConnectServer(BSTR nameSpace, BSTR, BSTR, BSTR, LONG, BSTR,
                                            IWbemContext*, IWbemServices** services) override {
        if (services == nullptr)
            return wbem::kInvalidParameter;
        *services = nullptr;
        const HRESULT hr = ResultOf(CallWmiService({{L"connect", TextOf(nameSpace)}}));
        if (FAILED(hr))
            return hr;
        *services = new Services;
        return hr;
    }

  private:
    friend Counted<Locator>;
    ~Locator() = default;
};

class LocatorFactory final : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        if (const HRESULT planned = PlannedFailure(L"locator"); planned != S_OK)
            return planned;
        auto* locator = new Locator;
        const HRESULT hr = locator->QueryInterface(iid, out);
        locator->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The factories hold no state: one each for the life of the DLL.
LocatorFactory locatorFactory;
ValueObjectFactory valueObjectFactory;

}  // namespace

}  // namespace kelvra::wmidouble

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    using namespace kelvra::wmidouble;
    if (clsid == CLSID_WbemLocator)
        return locatorFactory.QueryInterface(iid, out);
    if (clsid == kWmiObjectByValueClsid)
        return valueObjectFactory.QueryInterface(iid, out);
    return PrxDllGetClassObject(clsid, iid, out);
}

// Loaded once for the life of the process: the proxies and the objects it made may be anywhere.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}
