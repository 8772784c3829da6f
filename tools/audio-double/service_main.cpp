// kelvra-audio-double.exe: the Core Audio double's service process, and its control tool.
//   kelvra-audio-double serve        serves the pipe and the shell's volume keys until "quit"
//   kelvra-audio-double REQUEST...   sends one control request (README.md), prints the answer
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <thread>

#include "audio-double/audio_service.h"

namespace kelvra::audiodouble {

namespace {

constexpr UINT kVolumeKeyTaken = WM_APP + 1;

// Only notes the key: the shell acts on it once the hook has returned, as the input goes on.
LRESULT CALLBACK VolumeKeyHook(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && message == WM_KEYDOWN) {
        const DWORD key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)->vkCode;
        if (key == VK_VOLUME_UP || key == VK_VOLUME_DOWN)
            ::PostThreadMessageW(::GetCurrentThreadId(), kVolumeKeyTaken, key == VK_VOLUME_UP, 0);
    }
    return ::CallNextHookEx(nullptr, code, message, data);
}

// The shell's thread: it watches the keyboard's input for the volume keys.
void RunShell(AudioService& service, HANDLE hooked) {
    const HHOOK hook =
        ::SetWindowsHookExW(WH_KEYBOARD_LL, VolumeKeyHook, ::GetModuleHandleW(nullptr), 0);
    ::SetEvent(hooked);
    if (hook == nullptr)
        return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == kVolumeKeyTaken)
            service.PressVolumeKey(message.wParam != 0);
    }
}

int Serve() {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    AudioService service;
    std::thread([&service] { service.RunNotifications(); }).detach();
    const HANDLE hooked = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([&service, hooked] { RunShell(service, hooked); }).detach();
    ::WaitForSingleObject(hooked, doubles::kServiceWaitMs);
    const bool served = doubles::ServePipe(
        kAudioServicePipe, doubles::PipeRole::kService,
        [] {
            std::printf("kelvra-audio-double: serving\n");
            std::fflush(stdout);
        },
        [&service](const Message& request) { return service.Answer(request); });
    return served ? 0 : 1;
}

}  // namespace

}  // namespace kelvra::audiodouble

int wmain(int argc, wchar_t** argv) {
    using namespace kelvra;
    // Lines end in "\n" alone, as the scripts that read them expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvra-audio-double serve | kelvra-audio-double REQUEST...\n");
        return 2;
    }
    if (std::wstring(argv[1]) == L"serve")
        return audiodouble::Serve();
    doubles::Record request(argv + 1, argv + argc);
    return doubles::PrintReply("kelvra-audio-double", audiodouble::CallAudioService({request}));
}
