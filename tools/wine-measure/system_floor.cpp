// The floor under Kelvra.exe's idle memory: a program that loads and initialises the system
// components Kelvra must use, holds what Kelvra's design must hold, and does nothing else. COM in
// the multithreaded apartment, the WMI locator with one connection, the default audio endpoint's
// volume interface, GDI+ started with the four OSD pictures loaded from the program's directory
// as Kelvra loads them (a GDI+ image each, its size asked), the common controls (version 6
// through the same manifest), one layered window with its message loop, and as many threads as
// Kelvra's design has: besides the main thread, three that wait (Kelvra's two GPIO detectors and
// the OSD's fade thread, each waiting for an event while idle). tools/wine-measure.sh sets
// Kelvra's private memory and threads against it.
#include <windows.h>

#include <commctrl.h>
#include <endpointvolume.h>
#include <gdiplus.h>
#include <mmdeviceapi.h>
#include <wbemidl.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kPictures[] = {L"Up.PNG", L"Down.PNG", L"screen_off.PNG",
                                        L"Brightness.PNG"};
constexpr int kWaitingThreads = 3;

DWORD WINAPI WaitForTheEnd(void* end) {
    ::WaitForSingleObject(static_cast<HANDLE>(end), INFINITE);
    return 0;
}

// The directory of the program, with its trailing backslash.
std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L'\\') + 1);
}

LRESULT CALLBACK FloorWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// The WMI connection Kelvra's listeners and brightness object open.
IWbemServices* ConnectToWmi(IWbemLocator** locator) {
    if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWbemLocator, reinterpret_cast<void**>(locator))))
        return nullptr;
    IWbemServices* services = nullptr;
    BSTR nameSpace = ::SysAllocString(L"ROOT\\WMI");
    (*locator)->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    ::SysFreeString(nameSpace);
    return services;
}

// The volume interface of the default render endpoint, as Kelvra's volume notification uses it.
IAudioEndpointVolume* OpenEndpointVolume(IMMDeviceEnumerator** enumerator, IMMDevice** device) {
    if (FAILED(::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(enumerator))))
        return nullptr;
    if (FAILED((*enumerator)->GetDefaultAudioEndpoint(eRender, eConsole, device)))
        return nullptr;
    IAudioEndpointVolume* volume = nullptr;
    (*device)->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                        reinterpret_cast<void**>(&volume));
    return volume;
}

}  // namespace

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    IWbemLocator* locator = nullptr;
    IWbemServices* wmi = ConnectToWmi(&locator);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioEndpointVolume* volume = OpenEndpointVolume(&enumerator, &device);
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
    std::vector<std::unique_ptr<Gdiplus::Image>> pictures;
    for (const wchar_t* name : kPictures) {
        pictures.push_back(std::make_unique<Gdiplus::Image>((ProgramDirectory() + name).c_str()));
        pictures.back()->GetWidth();
        pictures.back()->GetHeight();
    }
    HANDLE end = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (int i = 0; i < kWaitingThreads; ++i)
        threads.push_back(::CreateThread(nullptr, 0, WaitForTheEnd, end, 0, nullptr));
    INITCOMMONCONTROLSEX classes{};
    classes.dwSize = sizeof(classes);
    classes.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&classes);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FloorWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"KelvraSystemFloor";
    if (::RegisterClassW(&windowClass) == 0)
        return 1;
    if (::CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                          windowClass.lpszClassName, L"System floor", WS_POPUP, 0, 0, 0, 0, nullptr,
                          nullptr, instance, nullptr) == nullptr)
        return 1;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::SetEvent(end);
    for (HANDLE thread : threads) {
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
    ::CloseHandle(end);
    pictures.clear();
    Gdiplus::GdiplusShutdown(gdiplusToken);
    for (IUnknown* object : {static_cast<IUnknown*>(volume), static_cast<IUnknown*>(device),
                             static_cast<IUnknown*>(enumerator), static_cast<IUnknown*>(wmi),
                             static_cast<IUnknown*>(locator)}) {
        if (object != nullptr)
            object->Release();
    }
    ::CoUninitialize();
    return 0;
}
