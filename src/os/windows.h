#pragma once
// Windows of the desktop: each belongs to the thread that created it and has a window
// procedure, which that thread's message retrieval calls for posted messages (through
// DispatchMessage) and for messages sent from other threads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/message_queue.h"
#include "os/result.h"

namespace kelvra::os {

// The window procedure of one window. For a dialog, it is the dialog procedure: it returns
// non-zero when it handled the message and 0 for the dialog's default handling.
using WindowProcedure = std::function<std::intptr_t(WindowHandle window, std::uint32_t message,
                                                    std::uintptr_t wParam, std::intptr_t lParam)>;

// Window messages the system sends, handles or broadcasts.
inline constexpr std::uint32_t kWmNull = 0x0000;
inline constexpr std::uint32_t kWmCreate = 0x0001;
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmSetIcon = 0x0080;
// An icon the window manager keeps; WM_SETICON's lParam.
using IconHandle = std::uintptr_t;
// WM_SETICON's wParam.
inline constexpr std::uintptr_t kIconSmall = 0;
inline constexpr std::uintptr_t kIconBig = 1;
inline constexpr std::uint32_t kWmInitDialog = 0x0110;
inline constexpr std::uint32_t kWmCommand = 0x0111;
inline constexpr std::uint32_t kWmSysCommand = 0x0112;
inline constexpr std::uint32_t kBmClick = 0x00F5;
inline constexpr std::uint32_t kWmPowerBroadcast = 0x0218;
inline constexpr std::uint32_t kWmWtsSessionChange = 0x02B1;

// WM_COMMAND: the low word of wParam is the control id, the high word the notification code;
// lParam is the control's window.
inline constexpr std::uint32_t kBnClicked = 0;
inline constexpr std::uintptr_t CommandWParam(std::uint32_t controlId, std::uint32_t code) {
    return (controlId & 0xFFFF) | ((code & 0xFFFF) << 16);
}
inline constexpr std::uint32_t CommandControlId(std::uintptr_t wParam) {
    return static_cast<std::uint32_t>(wParam & 0xFFFF);
}

// WM_SYSCOMMAND: the monitor power request; lParam -1 on, 1 low power, 2 off.
inline constexpr std::uintptr_t kScMonitorPower = 0xF170;

// Window styles.
inline constexpr std::uint32_t kWsPopup = 0x80000000;
inline constexpr std::uint32_t kWsChild = 0x40000000;
inline constexpr std::uint32_t kWsVisible = 0x10000000;
inline constexpr std::uint32_t kWsDisabled = 0x08000000;
// Extended window styles.
inline constexpr std::uint32_t kWsExTopmost = 0x00000008;
inline constexpr std::uint32_t kWsExToolWindow = 0x00000080;
inline constexpr std::uint32_t kWsExAppWindow = 0x00040000;
inline constexpr std::uint32_t kWsExLayered = 0x00080000;

// Dialog results.
inline constexpr std::intptr_t kIdOk = 1;
inline constexpr std::intptr_t kIdCancel = 2;

// The window classes the system provides.
inline constexpr const wchar_t* kDialogKind = L"#32770";
inline constexpr const wchar_t* kButtonKind = L"Button";

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// A top-level window (parent 0) or a child control of `parent` with its control id. The
// procedure gets WM_CREATE while the window is created; returning -1 there fails the creation.
struct WindowSpec {
    std::wstring kind;  // the window class
    std::wstring title;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    WindowHandle parent = 0;
    std::uint32_t controlId = 0;
    WindowProcedure procedure;  // a button without one reports clicks to its parent
};

// A push button of a dialog template; position and size in dialog units.
struct DialogControl {
    std::uint32_t id = 0;
    std::wstring text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool disabled = false;
};

// A dialog template as the program's resources hold it: the Windows backend loads the resource
// `resourceId`, the virtual desktop builds the dialog from this description.
struct DialogTemplate {
    std::uint32_t resourceId = 0;
    std::wstring caption;
    std::uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::wstring fontName;
    int fontSize = 0;
    std::vector<DialogControl> controls;
};

// Where SetWindowPos puts the window in the z-order: kUnchanged keeps its place, kTop puts it
// on top of its band, kTopMost into the top-most band on top, kNoTopMost on top of the others.
enum class ZOrder { kUnchanged, kTop, kTopMost, kNoTopMost };

inline constexpr std::uint32_t kSwpNoSize = 0x0001;
inline constexpr std::uint32_t kSwpNoMove = 0x0002;
inline constexpr std::uint32_t kSwpNoActivate = 0x0010;
inline constexpr std::uint32_t kSwpShowWindow = 0x0040;
inline constexpr std::uint32_t kSwpHideWindow = 0x0080;

class IWindows {
  public:
    virtual ~IWindows() = default;

    // Creates a window owned by the calling thread. A thread's windows go when it ends.
    virtual Result<WindowHandle> CreateWindow(const WindowSpec& spec) = 0;
    // Destroys the window (its procedure gets WM_DESTROY) and its child controls. Only the
    // owner thread may destroy a window (kAccessDenied otherwise).
    virtual SystemError DestroyWindow(WindowHandle window) = 0;
    virtual bool IsWindow(WindowHandle window) = 0;
    // The default handling of a message the window procedure does not handle itself
    // (WM_CLOSE destroys the window).
    virtual std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // Puts the message into the queue of the window's owner thread.
    virtual SystemError PostMessage(WindowHandle window, const Message& message) = 0;
    // Calls the window's procedure: directly on the owner thread; from another thread the
    // caller blocks until the owner handles it inside its GetMessage, PeekMessage or
    // MsgWaitForEvents (before any posted message), and meanwhile handles the messages sent to
    // itself. An owner that waits otherwise keeps the sender waiting. Fails at once when the
    // window or its thread is gone, and when the thread ends before it handled the message.
    virtual Result<std::intptr_t> SendMessage(WindowHandle window, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Posts the message to every top-level window of the desktop (HWND_BROADCAST): a registered
    // message or WM_SYSCOMMAND.
    virtual SystemError BroadcastMessage(std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) = 0;

    virtual SystemError ShowWindow(WindowHandle window, bool show) = 0;
    // Whether the window and every window it sits in are visible.
    virtual bool IsWindowVisible(WindowHandle window) = 0;
    virtual SystemError SetWindowPos(WindowHandle window, ZOrder zOrder, int x, int y, int width,
                                     int height, std::uint32_t flags) = 0;
    // In screen coordinates.
    virtual Result<WindowRect> GetWindowRect(WindowHandle window) = 0;
    // Removes, then adds extended styles. The top-most style changes only through SetWindowPos.
    virtual SystemError ModifyStyleEx(WindowHandle window, std::uint32_t remove,
                                      std::uint32_t add) = 0;
    virtual Result<std::uint32_t> GetExStyle(WindowHandle window) = 0;
    // The opacity of a layered window, 0 (clear) to 255 (opaque); fails on a window without the
    // layered style.
    virtual SystemError SetLayeredWindowAttributes(WindowHandle window, std::uint8_t alpha) = 0;

    // An icon resource of the program, shared (never destroyed).
    virtual Result<IconHandle> LoadIcon(std::uint32_t resourceId) = 0;

    // A child control of a dialog by its id.
    virtual Result<WindowHandle> GetDlgItem(WindowHandle dialog, std::uint32_t controlId) = 0;
    virtual SystemError EnableWindow(WindowHandle window, bool enable) = 0;
    virtual bool IsWindowEnabled(WindowHandle window) = 0;

    // Creates the dialog, sends it WM_INITDIALOG, and runs the calling thread's message loop
    // until EndDialog; the button controls report clicks as WM_COMMAND with their id
    // (BN_CLICKED). The dialog is shown when the loop first finds no message waiting, whatever
    // its style and whatever the initialisation did, unless it has ended by then. Returns the
    // value given to EndDialog, or the exit code of a quit message that ends the loop first;
    // the quit message then stays posted, for the loop around. The dialog is destroyed before
    // the call returns.
    virtual Result<std::intptr_t> DialogBox(const DialogTemplate& dialog,
                                            WindowProcedure dialogProcedure) = 0;
    // Ends the dialog's loop with `result` once the current message is handled; the dialog is
    // hidden at once.
    virtual SystemError EndDialog(WindowHandle dialog, std::intptr_t result) = 0;
};

}  // namespace kelvra::os
