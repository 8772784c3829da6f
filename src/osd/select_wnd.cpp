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
std::uint32_t Thread_ClearBtnPress(os::Os& os, os::WindowHandle window,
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

CSelectWnd::CSelectWnd(OsdContext& context)
    : m_picScreenOff(context.os.graphics, context.os.ui),
      m_picUp(context.os.graphics, context.os.ui),
      m_picDown(context.os.graphics, context.os.ui),
      context_(context) {}

CSelectWnd::~CSelectWnd() {
    if (m_hWnd != 0)
        context_.os.windows.DestroyWindow(m_hWnd);
}

Outcome<void> CSelectWnd::CreateSelectWnd() {
    LayoutSelectWnd(*this, false);
    const os::Result<os::WindowHandle> created = context_.os.windows.CreateWindow(OsdWindowSpec(
        kKind, m_layout,
        [this](os::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam) { return WindowProc(window, message, wParam, lParam); }));
    if (!created.ok() || created.value == 0)
        return Fail(L"Create SelectWnd ERR",
                    created.ok() ? std::nullopt : std::optional(created.error));
    m_hWnd = created.value;
    context_.os.windows.SetLayeredWindowAttributes(m_hWnd, kCreationAlpha);

    const std::pair<CGdipPicture*, const wchar_t*> pictures[] = {
        {&m_picScreenOff, L"screen_off.PNG"}, {&m_picUp, L"Up.PNG"}, {&m_picDown, L"Down.PNG"}};
    for (const auto& [picture, file] : pictures) {
        const std::wstring path = context_.g_strModuleDir + file;
        const Outcome<void> loaded = picture->LoadPictureFromFile(path);
        if (!loaded.ok())
            return Fail(Format(L"LoadPic(%s) ERR", path), loaded.code());
    }
    return {};
}

int CSelectWnd::SelectWnd_ShowUpDnIcons() {
    context_.os.graphics.InvalidateRect(m_hWnd, &m_layout.m_rcBtn1, true);
    context_.os.graphics.InvalidateRect(m_hWnd, &m_layout.m_rcBtn2, true);
    return 0;
}

void CSelectWnd::SelectWnd_PresentBtnPress(int button) {
    SetHighlight(button);
    context_.os.graphics.InvalidateRect(m_hWnd, nullptr, false);
    context_.os.graphics.RedrawWindow(m_hWnd, kRedrawNow);
    os::Os& os = context_.os;
    const os::WindowHandle window = m_hWnd;
    const std::uint32_t duration = context_.settings.g_PresentBtnPressDuration;
    // The thread runs on by itself; its handle is not kept.
    os.sync.StartThread([&os, window, highlight = highlight_, duration] {
        return Thread_ClearBtnPress(os, window, highlight, duration);
    });
}

void CSelectWnd::Paint(os::IDeviceContext& dc) {
    const SelectWndLayout& l = m_layout;
    const int w = l.m_nWidth;
    const int h = l.m_nHeight;
    dc.FillSolidRect({0, 0, w, h}, m_crBack);
    // The cell of button 3 is never highlighted.
    const int highlight = Highlight();
    if (highlight == 1)
        dc.FillSolidRect({0, 0, l.m_nCellWidth, l.m_ySep1 - 1}, m_crSep);
    else if (highlight == 2)
        dc.FillSolidRect({0, l.m_ySep1 + 1, l.m_nCellWidth, l.m_ySep2 - 1}, m_crSep);

    dc.SaveState();
    dc.SelectSolidPen(1, kBorderColor);
    dc.MoveTo(0, 0);
    dc.LineTo(w - 1, 0);
    dc.LineTo(w - 1, h - 1);
    dc.LineTo(0, h - 1);
    dc.LineTo(0, 0);

    m_picUp.Draw(dc, l.m_rcBtn1);
    m_picDown.Draw(dc, l.m_rcBtn2);
    m_picScreenOff.Draw(dc, l.m_rcBtn3);

    dc.SelectSolidPen(m_nSepWidth, m_crSep);
    dc.MoveTo(m_nSepInset, l.m_ySep1);
    dc.LineTo(w - m_nSepInset, l.m_ySep1);
    dc.MoveTo(m_nSepInset, l.m_ySep2);
    dc.LineTo(w - m_nSepInset, l.m_ySep2);
    dc.RestoreState();
}

void CSelectWnd::OnPaint(os::WindowHandle window) {
    os::Result<std::unique_ptr<os::IDeviceContext>> dc = context_.os.graphics.BeginPaint(window);
    if (dc.ok() && dc.value != nullptr)
        Paint(*dc.value);
}

std::intptr_t CSelectWnd::WindowProc(os::WindowHandle window, std::uint32_t message,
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

int LayoutSelectWnd(CSelectWnd& window, bool move) {
    OsdContext& context = window.context();
    ComputeSelectWndLayout(context.profile, context.os.debug, context.screen, window.m_layout);
    if (move && window.m_hWnd != 0 && context.os.windows.GetWindowRect(window.m_hWnd).ok()) {
        const SelectWndLayout& l = window.m_layout;
        context.os.windows.SetWindowPos(window.m_hWnd, os::ZOrder::kUnchanged, l.m_x, l.m_y,
                                        l.m_nWidth, l.m_nHeight, os::kSwpNoActivate);
    }
    return 0;
}

}  // namespace kelvra
