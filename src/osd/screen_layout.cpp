#include "osd/screen_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <string>

#include "base/format_text.h"
#include "base/text_to_number.h"
#include "base/trace.h"

namespace kelvra {
namespace {

constexpr wchar_t kOsdUi[] = L"OSDUI";

// The selection window and the level window were tuned on panels with different densities,
// so each has its own built-in ones.
struct DensityDefaults {
    double horzPixelsPerMm;
    double vertPixelsPerMm;
};
constexpr DensityDefaults kSelectWndDensities{2.306273063, 3.082614057};
constexpr DensityDefaults kUpDnWndDensities{3.610108303, 3.610108303};

enum class TraceStyle { kSelectWnd, kUpDnWnd };

struct LayoutProfile {
    double yBtn1 = 0;
    double yBtn2 = 0;
    double yBtn3 = 0;
    double pitchMm = 0;        // d: distance of buttons 1 and 2
    double horzPerMm = 0;      // H
    double vertPerMm = 0;      // V
    double iconSizeRatio = 0;  // k
    bool rightEdge = false;
};

// A numeric key: the built-in default when the key is missing or empty, else the text's number.
double ReadNumber(const IOsdProfile& profile, std::wstring_view section, std::wstring_view key,
                  double defaultValue) {
    const std::wstring text = profile.ReadText(section, key);
    return text.empty() ? defaultValue : TextToDouble(text);
}

bool IsRightEdge(std::wstring side) {
    for (wchar_t& c : side)
        c = static_cast<wchar_t>(std::towupper(c));
    return side == L"RIGHT";
}

LayoutProfile ReadLayoutProfile(const IOsdProfile& profile, os::IDebugOutput& trace,
                                const OsdScreen& screen, DensityDefaults densities,
                                TraceStyle style) {
    const std::wstring section =
        Format(L"Resolution_%dx%d", screen.resolutionWidth, screen.resolutionHeight);
    if (!profile.SectionHasEntries(section)) {
        if (style == TraceStyle::kSelectWnd) {
            Trace(trace, L"Current screen %s is not a pre-defined resolution!\n", section);
        } else {
            Trace(trace, L"Kelvra: Current screen %s is not a pre-defined resolution!\n", section);
        }
    }
    const OsdLayoutSettings osdUi = profile.ReadOsdLayout();
    LayoutProfile result;
    result.yBtn1 = osdUi.yBtn1;
    result.yBtn2 = osdUi.yBtn2;
    result.yBtn3 = osdUi.yBtn3;
    result.pitchMm = std::fabs(result.yBtn2 - result.yBtn1);
    result.horzPerMm = ReadNumber(profile, section, L"HorzPixelsPerMm", densities.horzPixelsPerMm);
    result.vertPerMm = ReadNumber(profile, section, L"VertPixelsPerMm", densities.vertPixelsPerMm);
    result.iconSizeRatio = ReadNumber(profile, section, L"IconSizeRatio", osdUi.IconSizeRatio);
    result.rightEdge = IsRightEdge(osdUi.BtnSide);
    return result;
}

// The layout is computed in 64 bits, so that no sum or product of its numbers overflows.
using Wide = std::int64_t;

// Every conversion to pixels truncates toward zero. A product beyond what an int holds (a key
// read as infinity, a density of millions) takes the nearer end instead of wrapping around, and
// one that is no number gives 0.
Wide Pixels(double value) {
    if (std::isnan(value))
        return 0;
    return static_cast<Wide>(
        std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// What the screen can show bounds every window: no window is larger than the screen, whose
// sides count up to the largest a window surface can have, and every position, row and
// rectangle edge lies within two such sides of its origin, so that whoever adds them up stays
// within an int. Profiles made for the screen lie well inside these bounds.
constexpr Wide kLargestScreenSide = 32767;
constexpr Wide kFarthest = 2 * kLargestScreenSide;

int Place(Wide value) {
    return static_cast<int>(std::clamp(value, -kFarthest, kFarthest));
}

int Size(Wide value, int screenSide) {
    return static_cast<int>(
        std::clamp<Wide>(value, 0, std::clamp<Wide>(screenSide, 0, kLargestScreenSide)));
}

os::WindowRect PlaceRect(Wide left, Wide top, Wide right, Wide bottom) {
    return {Place(left), Place(top), Place(right), Place(bottom)};
}

}  // namespace

void ComputeSelectionWindowLayout(const IOsdProfile& profile, os::IDebugOutput& trace,
                                  OsdScreen& screen, SelectionWindowLayout& layout) {
    const LayoutProfile p =
        ReadLayoutProfile(profile, trace, screen, kSelectWndDensities, TraceStyle::kSelectWnd);
    const double H = p.horzPerMm;
    const double V = p.vertPerMm;
    const double d = p.pitchMm;
    const double k = p.iconSizeRatio;

    const Wide yBtn1 = Pixels(p.yBtn1 * V);
    const Wide yBtn2 = Pixels(p.yBtn2 * V);
    const Wide yBtn3 = Pixels(p.yBtn3 * V);
    const Wide cellWidth = Pixels(H * d);
    const Wide iconSizeX = Pixels(H * d * k);
    const Wide iconSizeY = Pixels(k * V * d);

    const Wide half = iconSizeY / 2;
    const Wide gap12 = (yBtn2 - yBtn1 - iconSizeY) / 2;
    const Wide gap23 = (yBtn3 - yBtn2 - iconSizeY) / 2;
    const Wide y = yBtn1 - half - gap12;

    const Wide iconLeft = cellWidth / 2 - iconSizeX / 2;
    const Wide iconRight = iconLeft + iconSizeX;
    const Wide top2 = yBtn2 - y - half;
    const Wide top3 = yBtn3 - y - half;

    layout.btn1CentreY = Place(yBtn1);
    layout.btn2CentreY = Place(yBtn2);
    layout.btn3CentreY = Place(yBtn3);
    layout.cellWidthPixels = layout.windowWidth = Size(cellWidth, screen.resolutionWidth);
    layout.iconWidth = Place(iconSizeX);
    layout.iconHeight = Place(iconSizeY);
    layout.screenY = Place(y);
    layout.btn1IconRect = PlaceRect(iconLeft, gap12, iconRight, gap12 + iconSizeY);
    layout.btn2IconRect = PlaceRect(iconLeft, top2, iconRight, top2 + iconSizeY);
    layout.btn3IconRect = PlaceRect(iconLeft, top3, iconRight, top3 + iconSizeY);
    layout.separator1Y = Place(iconSizeY + 2 * gap12);
    layout.separator2Y = Place(top2 + iconSizeY + gap23);
    layout.windowHeight = Size(top3 + iconSizeY + gap23, screen.resolutionHeight);
    layout.screenX = p.rightEdge ? Place(Wide{screen.resolutionWidth} - layout.windowWidth - 1) : 0;
    screen.selectionWindowBottom = Place(Wide{layout.screenY} + layout.windowHeight - 1);
}

void ComputeLevelWindowLayout(const IOsdProfile& profile, os::IDebugOutput& trace,
                              const OsdScreen& screen, LevelWindowLayout& layout) {
    const LayoutProfile p =
        ReadLayoutProfile(profile, trace, screen, kUpDnWndDensities, TraceStyle::kUpDnWnd);
    const double H = p.horzPerMm;
    const double V = p.vertPerMm;
    const double d = p.pitchMm;
    const double k = p.iconSizeRatio;

    const Wide cw = Pixels(H * d);
    const Wide ch = Pixels(V * d);
    layout.cellWidthPixels = Place(cw);
    layout.cellHeightPixels = Place(ch);
    layout.windowWidth = Size(3 * cw, screen.resolutionWidth);
    layout.windowHeight = Size(7 * ch, screen.resolutionHeight);
    layout.clientRect = {0, 0, layout.windowWidth - 1, layout.windowHeight - 1};
    // About one cell of gap to the selection window on the button side.
    layout.screenX = Place(p.rightEdge ? Wide{screen.resolutionWidth} - 5 * cw - 1 : 2 * cw);
    // Seven cell widths: with equal densities the window ends level with the selection window.
    layout.screenY = Place(Wide{screen.selectionWindowBottom} - 7 * cw);

    const Wide iconSizeX = Pixels(k * H * d);
    const Wide iconSizeY = Pixels(k * V * d);
    layout.iconWidth = Place(iconSizeX);
    layout.iconHeight = Place(iconSizeY);
    const Wide iconLeft = (3 * cw) / 2 - iconSizeX / 2;
    const Wide iconTop = ch / 2 - iconSizeY / 2;
    layout.iconRect =
        PlaceRect(iconLeft, iconTop, iconLeft + iconSizeX - 1, iconTop + iconSizeY - 1);
    layout.levelBarRect =
        PlaceRect((5 * cw) / 4, (3 * ch) / 2, (7 * cw) / 4 - 1, (3 * ch) / 2 + 5 * ch - 1);
    layout.levelTextRect = PlaceRect((7 * cw) / 4 - 1, 3 * ch, 3 * cw, 5 * ch);
}

}  // namespace kelvra
