/* Forced before the proxies widl writes: the installed MinGW-w64 unknwn.h declares the IUnknown
 * proxies that rpcrt4 exports for C++ only, and the proxy file needs them in C too. */
#include <unknwn.h>

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid,
                                                        void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);
