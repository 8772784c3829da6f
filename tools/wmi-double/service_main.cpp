// kelvra-wmi-double.exe: the WMI double's service process, and its control tool.
//   kelvra-wmi-double serve        serves the pipe and the unsecured apartment until "quit"
//                                  (also when COM starts it as the apartment's local server)
//   kelvra-wmi-double REQUEST...   sends one control request (README.md) and prints the answer
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <thread>

#include "wmi-double/service_pipe.h"
#include "wmi-double/unsecured_apartment.h"
#include "wmi-double/wmi_service.h"

namespace kelvra::wmidouble {

namespace {

std::string Utf8(std::wstring_view text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                          size, nullptr, nullptr);
    return converted;
}

// One line per request on standard output, with the milliseconds since the service started:
// what a test looks at when a run goes wrong.
void LogRequest(DWORD started, const Message& request, const Message& reply) {
    std::wstring line = std::to_wstring(::GetTickCount() - started) + L" ms";
    for (const std::wstring& field : request[0])
        line += L" " + (field.size() > 40 ? field.substr(0, 40) + L"..." : field);
    line += L" -> " + (reply[0].empty() ? std::wstring() : reply[0][0]);
    std::printf("%s\n", Utf8(line).c_str());
    std::fflush(stdout);
}

// One request on one connection of the pipe; true when it was "quit".
bool AnswerConnection(HANDLE pipe, WmiService& service, DWORD started) {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::wstring request;
    std::vector<wchar_t> buffer(kMessageLimitBytes / sizeof(wchar_t));
    for (;;) {
        DWORD read = 0;
        const BOOL done =
            ::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(wchar_t)),
                       &read, nullptr);
        request.append(buffer.data(), read / sizeof(wchar_t));
        if (done || ::GetLastError() != ERROR_MORE_DATA)
            break;
    }
    const Message message = Decode(request);
    const bool quit = message.size() == 1 && message[0].size() == 1 && message[0][0] == L"quit";
    const Message answer = quit ? Message{{HexResult(S_OK)}} : service.Answer(message);
    LogRequest(started, message, answer);
    const std::wstring reply = Encode(answer);
    DWORD written = 0;
    ::WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size() * sizeof(wchar_t)), &written,
                nullptr);
    ::FlushFileBuffers(pipe);
    ::DisconnectNamedPipe(pipe);
    ::CloseHandle(pipe);
    ::CoUninitialize();
    return quit;
}

int Serve() {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const DWORD started = ::GetTickCount();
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
    bool announced = false;
    for (;;) {
        const HANDLE pipe = ::CreateNamedPipeW(
            kServicePipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
            PIPE_UNLIMITED_INSTANCES, kMessageLimitBytes, kMessageLimitBytes, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "kelvra-wmi-double: CreateNamedPipe failed, error %lu\n",
                         ::GetLastError());
            return 1;
        }
        if (!announced) {
            std::printf("kelvra-wmi-double: serving\n");
            std::fflush(stdout);
            announced = true;
        }
        if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
            ::CloseHandle(pipe);
            continue;
        }
        // A request may wait on another (a subscription's unmarshalling calls back into
        // COM), so each connection has a thread of its own.
        std::thread([pipe, &service, started] {
            if (AnswerConnection(pipe, service, started)) {
                std::printf("kelvra-wmi-double: quit\n");
                std::fflush(stdout);
                ::ExitProcess(0);
            }
        }).detach();
    }
}

int Control(int count, wchar_t** words) {
    Record request;
    for (int i = 1; i < count; ++i)
        request.emplace_back(words[i]);
    const Message reply = CallService({request});
    std::uint32_t hr = 0;
    const bool understood = !reply[0].empty() && ParseNumber(reply[0][0], hr);
    for (std::size_t i = 1; i < reply.size(); ++i) {
        if (!reply[i].empty())
            std::printf("%s\n", Utf8(reply[i][0]).c_str());
    }
    if (!understood || static_cast<HRESULT>(hr) < 0) {
        std::fprintf(stderr, "kelvra-wmi-double: %s\n",
                     reply[0].size() > 1 ? Utf8(reply[0][1]).c_str()
                                         : Utf8(L"failed with " + reply[0][0]).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

}  // namespace kelvra::wmidouble

int wmain(int argc, wchar_t** argv) {
    using namespace kelvra::wmidouble;
    // Lines end in "\n" alone, as the scripts that read them expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvra-wmi-double serve | kelvra-wmi-double REQUEST...\n");
        return 2;
    }
    const std::wstring first = argv[1];
    if (first == L"serve" || first == L"-Embedding" || first == L"/Embedding")
        return Serve();
    return Control(argc, argv);
}
