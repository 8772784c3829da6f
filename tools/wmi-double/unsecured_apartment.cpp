/*
 * Gives a program the apartment object it asks COM for and wraps the program's sink in a
 * forwarding stub. The factory creates an UnsecuredApartment, whose CreateObjectStub creates an
 * ObjectStub around the sink. All three hold the WmiService by reference, so it must outlive them,
 * and ask it for a planned failure at the steps apartment, stub and sink. The apartment and the
 * stub are counted and start with one reference, which belongs to their creator.
 */
#include "wmi-double/unsecured_apartment.h"

#include <atomic>

namespace kelvra::wmidouble {

namespace {

// The stub of one sink: its IWbemObjectSink forwards to the program's sink.
class ObjectStub final : public IWbemObjectSink {
  public:
    // Takes over the caller's reference to target without adding one; the destructor gives it
    // back.
    ObjectStub(WmiService& service, IWbemObjectSink* target) : service_(service), target_(target) {}

    // The exchange on sinkAsked_ lets exactly one request for IWbemObjectSink reach the plan, even
    // when calls overlap. Requests for IUnknown leave the flag alone.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IWbemObjectSink) {
            // The program asks once; COM asks again for the stub it makes of the interface,
            // and the service's unmarshalling of a subscription's sink asks too.
            if (const HRESULT planned =
                    sinkAsked_.exchange(true) ? S_OK : service_.TakePlannedFailure(L"sink");
                planned != S_OK)
                return planned;
        } else if (iid != IID_IUnknown) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IWbemObjectSink*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because no member may be read after the object deletes itself.
        const LONG count = --references_;
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE Indicate(LONG count, IWbemClassObject** objects) override {
        return target_->Indicate(count, objects);
    }
    HRESULT STDMETHODCALLTYPE SetStatus(LONG flags, HRESULT result, BSTR param,
                                        IWbemClassObject* object) override {
        return target_->SetStatus(flags, result, param, object);
    }

  private:
    ~ObjectStub() { target_->Release(); }

    WmiService& service_;
    IWbemObjectSink* const target_;
    std::atomic<LONG> references_{1};
    std::atomic<bool> sinkAsked_{false};
};

class UnsecuredApartment final : public IUnsecuredApartment {
  public:
    explicit UnsecuredApartment(WmiService& service) : service_(service) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IUnsecuredApartment) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IUnsecuredApartment*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = --references_;
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE CreateObjectStub(IUnknown* object, IUnknown** stub) override {
        if (stub == nullptr)
            return E_POINTER;
        *stub = nullptr;
        if (object == nullptr)
            return E_INVALIDARG;
        // The argument checks come first, so a call they reject does not use up the plan.
        if (const HRESULT planned = service_.TakePlannedFailure(L"stub"); planned != S_OK)
            return planned;
        IWbemObjectSink* target = nullptr;
        // A successful query adds the reference that the stub then owns. The stub's own first
        // reference goes to the caller, so no AddRef follows its creation.
        const HRESULT hr =
            object->QueryInterface(IID_IWbemObjectSink, reinterpret_cast<void**>(&target));
        if (FAILED(hr))
            return hr;
        *stub = new ObjectStub(service_, target);
        return S_OK;
    }

  private:
    ~UnsecuredApartment() = default;

    WmiService& service_;
    std::atomic<LONG> references_{1};
};

}  // namespace

// No reference is counted here: AddRef and Release return constants, and the factory lives as a
// local of Serve.
HRESULT UnsecuredApartmentFactory::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
}

HRESULT UnsecuredApartmentFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if (const HRESULT planned = service_.TakePlannedFailure(L"apartment"); planned != S_OK)
        return planned;
    auto* apartment = new UnsecuredApartment(service_);
    const HRESULT hr = apartment->QueryInterface(iid, out);
    // Drops the creator's reference. After a successful query the caller's reference is left;
    // after a failed one the count reaches zero and the apartment deletes itself.
    apartment->Release();
    return hr;
}

}  // namespace kelvra::wmidouble
