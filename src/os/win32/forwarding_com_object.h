#pragma once
// A real COM object handed to Windows in place of one of the system's portable objects: it
// keeps that object alive with a reference of its own and answers for exactly the interfaces
// the object answers for.

#include "os/win32/win32_api.h"
#include "os/win32/win32_com.h"

namespace kelvra::win32 {

template <typename Interface, typename Portable>
class ForwardingComObject : public Interface {
  public:
    explicit ForwardingComObject(Portable& target) : target_(target) { target_.AddRef(); }
    ForwardingComObject(const ForwardingComObject&) = delete;
    ForwardingComObject& operator=(const ForwardingComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        void* answered = nullptr;
        const os::HResult hr = target_.QueryInterface(FromNative(iid), &answered);
        if (FAILED(hr)) {
            *out = nullptr;
            return hr;
        }
        // The reference the portable object gave stays with this object, which stands for it.
        target_.Release();
        AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = ::InterlockedDecrement(&references_);
        if (count == 0)
            delete this;
        return count;
    }

    Portable& target() const { return target_; }

  protected:
    // Only Release ends the object.
    virtual ~ForwardingComObject() { target_.Release(); }

  private:
    Portable& target_;
    LONG references_ = 1;
};

}  // namespace kelvra::win32
