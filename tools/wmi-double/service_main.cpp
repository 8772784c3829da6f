// kelvra-wmi-double.exe: the WMI double's service process, and its control tool.
//   kelvra-wmi-double serve        serves the pipe and the unsecured apartment until "quit"
//                                  (also when COM starts it as the apartment's local server)
//   kelvra-wmi-double REQUEST...   sends one control request (README.md) and prints the answer
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "double-pipe/double_pipe.h"
#include "wmi-double/unsecured_apartment.h"
#include "wmi-double/wmi_service.h"

namespace kelvra::wmidouble {

namespace {

int Serve() {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WmiService service;
    UnsecuredApartmentFactory factory(service);
    DWORD cookie = 0;
    const HRESULT registered = ::CoRegisterClassObject(
        CLSID_UnsecuredApartment, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    if (FAILED(registered)) {
        std::fprintf(stderr, "kelvra-wmi-double: CoRegisterClassObject failed, hr=0x%08lX\n",
                     static_cast<unsigned long>(registered));
        return 1;
    }
    const bool served = doubles::ServePipe(
        kWmiServicePipe, doubles::PipeRole::kService,
        [] {
            std::printf("kelvra-wmi-double: serving\n");
            std::fflush(stdout);
        },
        [&service](const doubles::Message& request) { return service.Answer(request); });
    return served ? 0 : 1;
}

}  // namespace

}  // namespace kelvra::wmidouble

int wmain(int argc, wchar_t** argv) {
    using namespace kelvra;
    // Lines end in "\n" alone, as the scripts that read them expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvra-wmi-double serve | kelvra-wmi-double REQUEST...\n");
        return 2;
    }
    const std::wstring first = argv[1];
    if (first == L"serve" || first == L"-Embedding" || first == L"/Embedding")
        return wmidouble::Serve();
    doubles::Record request(argv + 1, argv + argc);
    return doubles::PrintReply(
        "kelvra-wmi-double",
        doubles::CallService(wmidouble::kWmiServicePipe, {request}, wmidouble::wbem::kFailed));
}
