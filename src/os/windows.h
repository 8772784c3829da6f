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
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmSetIcon = 0x0080;
inline constexpr std::uint32_t kWmInitDialog = 0x0110;
inline constexpr std::uint32_t kWmCommand = 0x0111;
inline constexpr std::uint32_t kWmSysCommand = 0x0112;
inline constexpr std::uint32_t kWmPowerBroadcast = 0x0218;
inline constexpr std::uint32_t kWmWtsSessionChange = 0x02B1;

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

struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A top-level window (parent 0) or a child control of `parent` with its control id.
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
    WindowProcedure procedure;  // a control without one reports clicks to its parent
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

// Where SetWindowPos puts the window in the z-order.
enum class ZOrder { kUnchanged, kTop, kTopMost, kNoTopMost };

inline constexpr std::uint32_t kSwpNoSize = 0x0001;
inline constexpr std::uint32_t kSwpNoMove = 0x0002;
inline constexpr std::uint32_t kSwpNoActivate = 0x0010;
inline constexpr std::uint32_t kSwpShowWindow = 0x0040;
inline constexpr std::uint32_t kSwpHideWindow = 0x0080;

class IWindows {
  public:
    virtual ~IWindows() = default;

    // Creates a window owned by the calling thread.
    virtual Result<WindowHandle> CreateWindow(const WindowSpec& spec) = 0;
    // Destroys the window (its procedure gets WM_DESTROY) and its child controls.
    virtual SystemError DestroyWindow(WindowHandle window) = 0;
    // The default handling of a message the window procedure does not handle itself.
    virtual std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // Puts the message into the queue of the window's owner thread.
    virtual SystemError PostMessage(WindowHandle window, const Message& message) = 0;
    // Calls the window's procedure: directly on the owner thread; from another thread the
    // caller blocks until the owner handles it inside its message retrieval or message wait.
    // Fails at once when the window or its thread is gone.
    virtual Result<std::intptr_t> SendMessage(WindowHandle window, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Posts the message to every top-level window of the desktop (HWND_BROADCAST): a registered
    // message or WM_SYSCOMMAND.
    virtual SystemError BroadcastMessage(std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) = 0;

    virtual SystemError ShowWindow(WindowHandle window, bool show) = 0;
    virtual bool IsWindowVisible(WindowHandle window) = 0;
    virtual SystemError SetWindowPos(WindowHandle window, ZOrder zOrder, int x, int y, int width,
                                     int height, std::uint32_t flags) = 0;
    virtual Result<WindowRect> GetWindowRect(WindowHandle window) = 0;
    // Removes, then adds extended styles.
    virtual SystemError ModifyStyleEx(WindowHandle window, std::uint32_t remove,
                                      std::uint32_t add) = 0;
    virtual Result<std::uint32_t> GetExStyle(WindowHandle window) = 0;
    // The opacity of a layered window, 0 (clear) to 255 (opaque).
    virtual SystemError SetLayeredWindowAttributes(WindowHandle window, std::uint8_t alpha) = 0;

    // A child control of a dialog by its id.
    virtual Result<WindowHandle> GetDlgItem(WindowHandle dialog, std::uint32_t controlId) = 0;
    virtual SystemError EnableWindow(WindowHandle window, bool enable) = 0;
    virtual bool IsWindowEnabled(WindowHandle window) = 0;

    // Creates the dialog, sends it WM_INITDIALOG, and runs the calling thread's message loop
    // until EndDialog; the button controls report clicks as WM_COMMAND with their id. Returns
    // the value given to EndDialog, or the exit code of a quit message that ends the loop first.
    virtual Result<std::intptr_t> DialogBox(const DialogTemplate& dialog,
                                            WindowProcedure dialogProcedure) = 0;
    virtual SystemError EndDialog(WindowHandle dialog, std::intptr_t result) = 0;
};

}  // namespace kelvra::os
