#include "app/kelvra_app.h"

#include "app/run_mode.h"
#include "app/win_ver.h"
#include "base/module_directory.h"
#include "base/trace.h"
#include "controller/instance_facts.h"
#include "controller/kelvra_dlg.h"

namespace kelvra {

namespace {
constexpr std::uint32_t kUnknownSessionId = 0xFFFFFFFF;
constexpr const wchar_t* kOsdUiMessageName = L"KELVRA_OSDUI";
constexpr const wchar_t* kAppCaption = L"Kelvra";
}  // namespace

KelvraApplication::KelvraApplication(os::Os& os, const ISettingsSource& settings, IoDriver& io,
                                     DialogObserver observer)
    : os_(os), settings_(settings), io_(io), observer_(std::move(observer)) {}

bool KelvraApplication::InitInstance() {
    os_.runtime.InitCommonControls();
    InstanceFacts facts;
    facts.sessionId = ReadSessionId();

    const RunMode mode = ChooseRunMode(os_.process.GetCommandLine(), facts.sessionId);
    facts.runMode = mode.CmdMode;
    if (!TakeSingleInstanceMutex(mode.mutexName))
        return false;

    facts.windowsVersion = GetWinVer(os_.process);
    Trace(os_.debug, L"Kelvra: WinVer=%u\n", facts.windowsVersion);

    if (!JoinComApartment())
        return false;
    std::uintptr_t gdiplusToken = 0;
    if (!StartGdiplus(gdiplusToken))
        return false;
    facts.osdUiMessage = os_.runtime.RegisterWindowMessage(kOsdUiMessageName);
    facts.moduleDirectory = ModuleDirectoryOf(os_.process.GetModuleFileName());

    // The dialog object is destroyed only after GDI+ and COM have been shut down.
    MainDialog dialog(os_, facts, settings_, io_);
    // The observer learns of the dialog's end also when the process is ended meanwhile.
    struct Observed {
        const DialogObserver& observer;
        ~Observed() {
            if (observer)
                observer(nullptr);
        }
    } observed{observer_};
    if (observer_)
        observer_(&dialog);
    const int result = dialog.DoModal();
    // The Exit button ends the process cleanly (exit code 0); a quit request that ended the
    // modal run gives its own code, which the dialog box returns.
    processExitCode_ = dialog.EndedByExit() ? 0 : static_cast<std::uint32_t>(result);

    os_.runtime.GdiplusShutdown(gdiplusToken);
    os_.runtime.CoUninitialize();
    return false;
}

std::uint32_t KelvraApplication::ReadSessionId() {
    // The platform leaves 0xFFFFFFFF in the id when it fails; the instance goes on with it.
    const os::Result<std::uint32_t> session =
        os_.process.ProcessIdToSessionId(os_.process.GetCurrentProcessId());
    if (!session.ok()) {
        os_.ui.MessageBox(0, Format(L"ProcessIdToSessionId ERR %lu", session.error), kAppCaption,
                          os::kMbOk);
    }
    return session.ok() ? session.value : kUnknownSessionId;
}

bool KelvraApplication::TakeSingleInstanceMutex(const std::wstring& mutexName) {
    // The handle of the instance that runs is never closed: the name stays taken until the
    // process ends.
    const os::MutexResult mutex = os_.process.CreateMutex(mutexName, true);
    if (mutex.handle != 0 && mutex.lastError != os::error::kAlreadyExists)
        return true;
    Trace(os_.debug, L"Kelvra: InitInstance(), Another instance (%s) is running\n", mutexName);
    if (mutex.handle != 0)
        os_.process.CloseHandle(mutex.handle);
    return false;
}

bool KelvraApplication::JoinComApartment() {
    const os::HResult hr = os_.runtime.CoInitializeEx();
    if (hr >= 0)
        return true;
    os_.ui.MessageBox(0, Format(L"Fail to CoInitializeEx(), hr=0x%08x", hr), kAppCaption,
                      os::kMbIconError);
    return false;
}

bool KelvraApplication::StartGdiplus(std::uintptr_t& token) {
    if (os_.runtime.GdiplusStartup(token) == 0)
        return true;
    os_.ui.MessageBox(0, L"Fail to Init GDI+", kAppCaption, os::kMbIconError);
    return false;
}

}  // namespace kelvra
