#include "osd/select_wnd.h"

#include "base/format_text.h"

namespace kelvra {
namespace {

constexpr std::uint8_t kCreationAlpha = 10;
constexpr os::ColorRef kBorderColor = 0x444444;
constexpr std::uint32_t kRedrawNow = os::kRdwInvalidate | os::kRdwErase | os::kRdwUpdateNow;
constexpr std::uint32_t kClearPollMs = 50;

// Keeps the pressed look for `durationMs`, moving this thread's messages meanwhile, then
// clears it. It holds only what it needs, so a window object deleted meanwhile is no harm: the
// window is gone then, and the repaint fails quietly.
std::uint32_t ClearButtonPressThread(os::Os& os, os::WindowHandle window,
                                     std::shared_ptr<std::atomic<int>> highlight,
                                     std::uint32_t durationMs) {
    const std::uint32_t start = os.clock.GetTickCount();
    while (static_cast<std::uint32_t>(os.clock.GetTickCount() - start) < durationMs) {
        os::Message message;
        if (os.messages.PeekMessage(message)) {
            os.messages.TranslateMessage(message);
            os.messages.DispatchMessage(message);
        }
        os.clock.Sleep(kClearPollMs);
    }
    highlight->store(0);
    os.graphics.InvalidateRect(window, nullptr, false);
    os.graphics.RedrawWindow(window, kRedrawNow);
    return 0;
}

}  // namespace

OsdSelectionWindow::OsdSelectionWindow(OsdContext& context)
    : screenOffPicture(context.os.graphics, context.os.ui),
      upPicture(context.os.graphics, context.os.ui),
      downPicture(context.os.graphics, context.os.ui),
      context_(context) {}

OsdSelectionWindow::~OsdSelectionWindow() {
    if (windowHandle != 0)
        context_.os.windows.DestroyWindow(windowHandle);
}

Outcome<void> OsdSelectionWindow::CreateSelectionWindow() {
    LayoutSelectionWindow(*this, false);
    const os::Result<os::WindowHandle> created = context_.os.windows.CreateWindow(OsdWindowSpec(
        kKind, windowLayout,
        [this](os::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam) { return WindowProc(window, message, wParam, lParam); }));
    if (!created.ok() || created.value == 0)
        return Fail(L"Create SelectWnd ERR",
                    created.ok() ? std::nullopt : std::optional(created.error));
    windowHandle = created.value;
    context_.os.windows.SetLayeredWindowAttributes(windowHandle, kCreationAlpha);

    const std::pair<GdipPicture*, const wchar_t*> pictures[] = {
        {&screenOffPicture, L"screen_off.PNG"},
        {&upPicture, L"Up.PNG"},
        {&downPicture, L"Down.PNG"}};
    for (const auto& [picture, file] : pictures) {
        const std::wstring path = context_.moduleDirectoryPath + file;
        const Outcome<void> loaded = picture->LoadPictureFromFile(path);
        if (!loaded.ok())
            return Fail(Format(L"LoadPic(%s) ERR", path), loaded.code());
    }
    return {};
}

int OsdSelectionWindow::ShowUpDownIcons() {
    context_.os.graphics.InvalidateRect(windowHandle, &windowLayout.btn1IconRect, true);
    context_.os.graphics.InvalidateRect(windowHandle, &windowLayout.btn2IconRect, true);
    return 0;
}

void OsdSelectionWindow::PresentButtonPress(int button) {
    SetHighlight(button);
    context_.os.graphics.InvalidateRect(windowHandle, nullptr, false);
    context_.os.graphics.RedrawWindow(windowHandle, kRedrawNow);
    os::Os& os = context_.os;
    const os::WindowHandle window = windowHandle;
    const std::uint32_t duration = context_.settings.presentBtnPressDurationMs;
    // The thread runs on by itself; its handle is not kept.
    os.sync.StartThread([&os, window, highlight = highlight_, duration] {
        return ClearButtonPressThread(os, window, highlight, duration);
    });
}

void OsdSelectionWindow::Paint(os::IDeviceContext& dc) {
    const SelectionWindowLayout& l = windowLayout;
    const int w = l.windowWidth;
    const int h = l.windowHeight;
    dc.FillSolidRect({0, 0, w, h}, backgroundColor);
    // The cell of button 3 is never highlighted.
    const int highlight = Highlight();
    if (highlight == 1)
        dc.FillSolidRect({0, 0, l.cellWidthPixels, l.separator1Y - 1}, separatorColor);
    else if (highlight == 2)
        dc.FillSolidRect({0, l.separator1Y + 1, l.cellWidthPixels, l.separator2Y - 1},
                         separatorColor);

    dc.SaveState();
    dc.SelectSolidPen(1, kBorderColor);
    dc.MoveTo(0, 0);
    dc.LineTo(w - 1, 0);
    dc.LineTo(w - 1, h - 1);
    dc.LineTo(0, h - 1);
    dc.LineTo(0, 0);

    upPicture.Draw(dc, l.btn1IconRect);
    downPicture.Draw(dc, l.btn2IconRect);
    screenOffPicture.Draw(dc, l.btn3IconRect);

    dc.SelectSolidPen(separatorWidth, separatorColor);
    dc.MoveTo(separatorInset, l.separator1Y);
    dc.LineTo(w - separatorInset, l.separator1Y);
    dc.MoveTo(separatorInset, l.separator2Y);
    dc.LineTo(w - separatorInset, l.separator2Y);
    dc.RestoreState();
}

void OsdSelectionWindow::OnPaint(os::WindowHandle window) {
    os::Result<std::unique_ptr<os::IDeviceContext>> dc = context_.os.graphics.BeginPaint(window);
    if (dc.ok() && dc.value != nullptr)
        Paint(*dc.value);
}

std::intptr_t OsdSelectionWindow::WindowProc(os::WindowHandle window, std::uint32_t message,
                                             std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == os::kWmPaint) {
        OnPaint(window);
        return 0;
    }
    if (hook_) {
        if (std::optional<std::intptr_t> result = hook_(message, wParam, lParam))
            return *result;
    }
    return context_.os.windows.DefWindowProc(window, message, wParam, lParam);
}

int LayoutSelectionWindow(OsdSelectionWindow& window, bool move) {
    OsdContext& context = window.context();
    ComputeSelectionWindowLayout(context.profile, context.os.debug, context.screen,
                                 window.windowLayout);
    if (move && window.windowHandle != 0 &&
        context.os.windows.GetWindowRect(window.windowHandle).ok()) {
        const SelectionWindowLayout& l = window.windowLayout;
        context.os.windows.SetWindowPos(window.windowHandle, os::ZOrder::kUnchanged, l.screenX,
                                        l.screenY, l.windowWidth, l.windowHeight,
                                        os::kSwpNoActivate);
    }
    return 0;
}

}  // namespace kelvra
