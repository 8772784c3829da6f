/*
 * Creates the level window, paints the brightness bar with its number and icon, and steps the
 * monitor's brightness. CreateLevelWindow must run first, since the font and the listener are made
 * for its window handle. A step or a brightness event marks areas for repainting, and DrawLevel
 * then reads the level from the monitor again. StepBrightness counts from shownBrightness, which a
 * paint in brightness mode replaces with the level read.
 */
#include "osd/updn_wnd.h"

#include <algorithm>
#include <cstdlib>

#include "base/format_text.h"
#include "base/trace.h"

namespace kelvra {
namespace {

constexpr std::uint8_t kCreationAlpha = 255;
constexpr os::ColorRef kBlack = 0x000000;
constexpr os::ColorRef kBorderColor = 0x444444;
constexpr os::ColorRef kAboveLevelColor = 0xAAAAAA;
constexpr os::ColorRef kLevelColor = 0xB98500;  // red 0x00, green 0x85, blue 0xB9
constexpr os::ColorRef kWhite = 0xFFFFFF;
constexpr std::uint32_t kCentredLine = os::kDtCenter | os::kDtVCenter | os::kDtSingleLine;
constexpr std::uint32_t kRedrawNow = os::kRdwInvalidate | os::kRdwErase | os::kRdwUpdateNow;
constexpr int kLevelFontPoints = 16;
constexpr int kPointsPerInch = 72;
constexpr const wchar_t* kBrightnessQuery = L"SELECT * FROM WmiMonitorBrightnessEvent";
// Whatever part of the window could not be made, the OSD's start reports it under this text.
constexpr const wchar_t* kCreateError = L"Create UpDn ERR";

// a * b / c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    // Adding half the divisor makes the truncating division round: 16 points at 120 dpi give 1920
    // / 72, and (1920 + 36) / 72 is 27 where plain division gives 26.
    const long long magnitude = (std::llabs(product) + std::llabs(c) / 2) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

std::int64_t RoundToTen(std::int64_t level) {
    const std::int64_t remainder = level % 10;
    level -= remainder;
    if (remainder >= 5)
        level += 10;
    return level;
}

OsdLevelWindow::OsdLevelWindow(OsdContext& context)
    : brightnessPicture(context.os.graphics, context.os.ui),
      shownBrightness(static_cast<int>(context.profile.ReadOsdLayout().XPBrightnessValue)),
      context_(context) {}

OsdLevelWindow::~OsdLevelWindow() {
    if (windowHandle == 0)
        return;
    if (brightnessListener != nullptr) {
        brightnessListener->Stop();
        brightnessListener.reset();
    }
    // Called from the body, while the members still live: kWmDestroy comes back through
    // WindowProc, which uses levelFont and context_.
    context_.os.windows.DestroyWindow(windowHandle);
}

Outcome<void> OsdLevelWindow::CreateLevelWindow() {
    LayoutLevelWindow(*this, false);
    const os::Result<os::WindowHandle> created = context_.os.windows.CreateWindow(OsdWindowSpec(
        kKind, windowLayout,
        [this](os::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
               std::intptr_t lParam) { return WindowProc(window, message, wParam, lParam); }));
    if (!created.ok() || created.value == 0)
        return Fail(kCreateError, created.ok() ? std::nullopt : std::optional(created.error));
    // Stored before the later steps that can fail, so that the destructor still destroys the
    // window after a picture that did not load.
    windowHandle = created.value;
    context_.os.windows.SetLayeredWindowAttributes(windowHandle, kCreationAlpha);
    const Outcome<void> loaded =
        brightnessPicture.LoadPictureFromFile(context_.moduleDirectoryPath + L"Brightness.PNG");
    if (!loaded.ok())
        return Fail(kCreateError, loaded.code());
    MakeFont();
    StartListener();
    return {};
}

void OsdLevelWindow::MakeFont() {
    os::Result<std::unique_ptr<os::IDeviceContext>> dc = context_.os.graphics.GetDC(windowHandle);
    if (!dc.ok() || dc.value == nullptr)
        return;
    os::FontSpec spec;
    // Negative, as Windows reads a negative font height as the character height without internal
    // leading: 16 points at 96 dpi give -21.
    spec.height =
        -MulDiv(kLevelFontPoints, dc.value->GetDeviceCaps(os::kLogPixelsY), kPointsPerInch);
    spec.weight = 400;
    spec.pitchAndFamily = 0x20;  // default pitch, Swiss family
    spec.faceName = L"Arial";
    os::Result<std::unique_ptr<os::IFont>> font = context_.os.graphics.CreateFont(spec);
    if (font.ok())
        levelFont = std::move(font.value);
}

void OsdLevelWindow::StartListener() {
    brightnessListener = context_.levelSources.MakeListener();
    if (brightnessListener == nullptr) {
        Trace(context_.os.debug, L"Fail to new a CEventSink for WmiMonitorBrightnessEvent\n");
        return;
    }
    brightnessListener->SetId(L"UnDnWndListenBrightnessEvent");
    const Outcome<void> started = brightnessListener->Start(kBrightnessQuery, windowHandle);
    if (!started.ok())
        Trace(context_.os.debug, L"Fail to ListenToWmiEvent_Start(): %s\n", started.error());
}

int OsdLevelWindow::SetLevelMode(int mode) {
    levelMode = mode;
    // The whole window, because in a mode other than kLevelModeBrightness DrawLevel shows 0 and
    // leaves the icon out.
    context_.os.graphics.InvalidateRect(windowHandle, nullptr, true);
    return 0;
}

int OsdLevelWindow::StepBrightness(int step) {
    std::unique_ptr<IBrightnessControl> brightness = context_.levelSources.MakeBrightness();
    const int current = brightness->GetBrightness();
    if (current < 0)
        return shownBrightness;
    // At an end already reached nothing is written to the monitor or repainted; only the held
    // level is brought to that end. A step of 0 passes both tests, so at 100 or 0 it returns here
    // too.
    if (step >= 0 && current >= 100) {
        shownBrightness = 100;
        return 100;
    }
    if (step <= 0 && current <= 0) {
        shownBrightness = 0;
        return 0;
    }
    // The step goes from the level the window holds, not from the one just read. That level can
    // differ from the read one and step past either end; the monitor is only ever given a level
    // it can show.
    const int level = static_cast<int>(
        std::clamp<std::int64_t>(RoundToTen(std::int64_t{shownBrightness} + step), 0, 100));
    // Held 43 and a step of 10 give 53, rounded to 50; held 97 gives 107, rounded to 110 and
    // clamped to 100. The level is held before the monitor takes it, so a failed set still returns
    // the new level.
    shownBrightness = level;
    if (!brightness->SetBrightness(level)) {
        Trace(context_.os.debug, L"Kelvra: SetBrightness(%d) ERR: %s\n", level,
              brightness->GetLastErrorText());
    }
    InvalidateLevel();
    return shownBrightness;
}

// Only marks the areas. Drawing waits for the next kWmPaint, which the brightness event forces
// with RedrawWindow and StepBrightness leaves to the message loop.
void OsdLevelWindow::InvalidateLevel() {
    context_.os.graphics.InvalidateRect(windowHandle, &windowLayout.levelBarRect, true);
    context_.os.graphics.InvalidateRect(windowHandle, &windowLayout.levelTextRect, true);
    context_.os.graphics.InvalidateRect(windowHandle, &windowLayout.iconRect, false);
}

void OsdLevelWindow::Paint(os::IDeviceContext& paintDc) {
    // Off screen first, so that the bar and the number do not flicker.
    os::Result<std::unique_ptr<os::IDeviceContext>> memory =
        paintDc.CreateMemoryContext(windowLayout.windowWidth, windowLayout.windowHeight);
    if (!memory.ok() || memory.value == nullptr)
        return;
    DrawLevel(*memory.value);
    paintDc.CopyFrom(*memory.value, 0, 0, windowLayout.windowWidth, windowLayout.windowHeight);
}

void OsdLevelWindow::DrawLevel(os::IDeviceContext& dc) {
    const LevelWindowLayout& l = windowLayout;
    dc.FillSolidRect(l.clientRect, kBlack);
    dc.SaveState();
    dc.SelectSolidPen(1, kBorderColor);
    // LineTo leaves out its end point, which the next line then draws, so the four lines close the
    // frame. Width - 1 and height - 1 are the last column and row of the bitmap.
    dc.MoveTo(0, 0);
    dc.LineTo(l.windowWidth - 1, 0);
    dc.LineTo(l.windowWidth - 1, l.windowHeight - 1);
    dc.LineTo(0, l.windowHeight - 1);
    dc.LineTo(0, 0);

    int level = 0;
    if (levelMode == kLevelModeBrightness) {
        // Held even when the read failed (-1).
        level = context_.levelSources.MakeBrightness()->GetBrightness();
        shownBrightness = level;
    }
    const os::WindowRect& bar = l.levelBarRect;
    // The bar fills from the bottom. With a bar from 20 to 220 and level 70, split is 20 + 200 *
    // 30 / 100 = 80: 60 pixels above the level, 140 below. Multiplying before dividing keeps the
    // precision of the integer arithmetic.
    const int split = bar.top + (bar.bottom - bar.top) * (100 - level) / 100;
    dc.FillSolidRect({bar.left, bar.top, bar.right, split}, kAboveLevelColor);
    dc.FillSolidRect({bar.left, split, bar.right, bar.bottom}, kLevelColor);

    if (levelFont != nullptr)
        dc.SelectFont(*levelFont);
    dc.SetBkMode(os::BkMode::kTransparent);
    dc.SetTextColor(kWhite);
    dc.DrawText(Format(L"%d", level), l.levelTextRect, kCentredLine);
    // Undoes the pen, font, text colour and background mode chosen above, so the session lines
    // below are written in the context's own font and colours.
    dc.RestoreState();

    if (levelMode == kLevelModeBrightness)
        brightnessPicture.Draw(dc, l.iconRect);
    if (context_.settings.showSessionIdOnOsd != 0)
        DrawSessionInfo(dc);
}

// Writes up to three lines at the left edge, on cell rows 2 to 4; cells of 40 pixels put them at
// 80, 120 and 160. A failed session lookup shows N/A, while a name that cannot be read leaves its
// row empty.
void OsdLevelWindow::DrawSessionInfo(os::IDeviceContext& dc) {
    const int cellHeight = windowLayout.cellHeightPixels;
    os::IProcess& process = context_.os.process;
    const os::Result<std::uint32_t> session =
        process.ProcessIdToSessionId(process.GetCurrentProcessId());
    dc.TextOut(2, 2 * cellHeight, session.ok() ? Format(L"%lu", session.value) : L"N/A");
    const os::Result<std::wstring> station =
        context_.os.windowStation.GetProcessWindowStationName();
    if (station.ok())
        dc.TextOut(2, 3 * cellHeight, station.value);
    const os::Result<std::wstring> desktop = context_.os.windowStation.GetThreadDesktopName();
    if (desktop.ok())
        dc.TextOut(2, 4 * cellHeight, desktop.value);
}

std::intptr_t OsdLevelWindow::WindowProc(os::WindowHandle window, std::uint32_t message,
                                         std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case os::kWmPaint: {
            os::Result<std::unique_ptr<os::IDeviceContext>> dc =
                context_.os.graphics.BeginPaint(window);
            if (dc.ok() && dc.value != nullptr)
                Paint(*dc.value);
            return 0;
        }
        case os::kWmDestroy: {
            const std::intptr_t result =
                context_.os.windows.DefWindowProc(window, message, wParam, lParam);
            levelFont.reset();
            return result;
        }
        case kWmBrightnessEvent:
            // The event object is only a token here; it is not touched.
            if (levelMode == kLevelModeBrightness && context_.os.windows.IsWindowVisible(window)) {
                // Drawn at once rather than at the next idle moment. A hidden window skips this
                // without losing the change, as DrawLevel reads the level anew at its next paint.
                InvalidateLevel();
                context_.os.graphics.RedrawWindow(window, kRedrawNow);
            }
            break;
        default:
            break;
    }
    return context_.os.windows.DefWindowProc(window, message, wParam, lParam);
}

int LayoutLevelWindow(OsdLevelWindow& window, bool move) {
    OsdContext& context = window.context();
    ComputeLevelWindowLayout(context.profile, context.os.debug, context.screen,
                             window.windowLayout);
    // The layout above is computed even without a window, because CreateLevelWindow needs it to
    // create one. The GetWindowRect call serves only as a test that the handle still names a
    // window.
    if (move && window.windowHandle != 0 &&
        context.os.windows.GetWindowRect(window.windowHandle).ok()) {
        const LevelWindowLayout& l = window.windowLayout;
        context.os.windows.SetWindowPos(window.windowHandle, os::ZOrder::kUnchanged, l.screenX,
                                        l.screenY, l.windowWidth - 1, l.windowHeight,
                                        os::kSwpNoActivate);
    }
    return 0;
}

}  // namespace kelvra
