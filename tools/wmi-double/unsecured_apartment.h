#pragma once
// The unsecured apartment, served by the double's service process as the local server that
// programs ask for (CLSID_UnsecuredApartment, CLSCTX_LOCAL_SERVER). CreateObjectStub wraps the
// program's sink, which reaches this process through the widl proxies, in a stub whose
// IWbemObjectSink forwards every call to it; the WMI service calls that stub.
#include <windows.h>
// WMI after the base headers it builds on.
#include <wbemidl.h>

#include "wmi-double/wmi_service.h"

namespace kelvra::wmidouble {

// The class factory registered with CoRegisterClassObject for the life of the service.
class UnsecuredApartmentFactory final : public IClassFactory {
  public:
    explicit UnsecuredApartmentFactory(WmiService& service) : service_(service) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    WmiService& service_;
};

}  // namespace kelvra::wmidouble
