#include "osd/screen_layout.h"

#include <cmath>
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
        Format(L"Resolution_%dx%d", screen.g_ScreenWidth, screen.g_ScreenHeight);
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

// Every conversion to pixels truncates toward zero.
int Pixels(double value) {
    return static_cast<int>(value);
}

}  // namespace

void ComputeSelectWndLayout(const IOsdProfile& profile, os::IDebugOutput& trace, OsdScreen& screen,
                            SelectWndLayout& layout) {
    const LayoutProfile p =
        ReadLayoutProfile(profile, trace, screen, kSelectWndDensities, TraceStyle::kSelectWnd);
    const double H = p.horzPerMm;
    const double V = p.vertPerMm;
    const double d = p.pitchMm;
    const double k = p.iconSizeRatio;

    layout.m_yBtn1 = Pixels(p.yBtn1 * V);
    layout.m_yBtn2 = Pixels(p.yBtn2 * V);
    layout.m_yBtn3 = Pixels(p.yBtn3 * V);
    layout.m_nCellWidth = layout.m_nWidth = Pixels(H * d);
    layout.m_cxIcon = Pixels(H * d * k);
    layout.m_cyIcon = Pixels(k * V * d);

    const int half = layout.m_cyIcon / 2;
    const int gap12 = (layout.m_yBtn2 - layout.m_yBtn1 - layout.m_cyIcon) / 2;
    const int gap23 = (layout.m_yBtn3 - layout.m_yBtn2 - layout.m_cyIcon) / 2;
    layout.m_y = layout.m_yBtn1 - half - gap12;

    const int iconLeft = layout.m_nCellWidth / 2 - layout.m_cxIcon / 2;
    const int iconRight = iconLeft + layout.m_cxIcon;
    layout.m_rcBtn1 = {iconLeft, gap12, iconRight, gap12 + layout.m_cyIcon};
    const int top2 = layout.m_yBtn2 - layout.m_y - half;
    layout.m_rcBtn2 = {iconLeft, top2, iconRight, top2 + layout.m_cyIcon};
    const int top3 = layout.m_yBtn3 - layout.m_y - half;
    layout.m_rcBtn3 = {iconLeft, top3, iconRight, top3 + layout.m_cyIcon};

    layout.m_ySep1 = layout.m_cyIcon + 2 * gap12;
    layout.m_ySep2 = layout.m_rcBtn2.bottom + gap23;
    layout.m_nHeight = layout.m_rcBtn3.bottom + gap23;
    layout.m_x = p.rightEdge ? screen.g_ScreenWidth - layout.m_nWidth - 1 : 0;
    screen.g_nSelectWndBottom = layout.m_y + layout.m_nHeight - 1;
}

void ComputeUpDnWndLayout(const IOsdProfile& profile, os::IDebugOutput& trace,
                          const OsdScreen& screen, UpDnWndLayout& layout) {
    const LayoutProfile p =
        ReadLayoutProfile(profile, trace, screen, kUpDnWndDensities, TraceStyle::kUpDnWnd);
    const double H = p.horzPerMm;
    const double V = p.vertPerMm;
    const double d = p.pitchMm;
    const double k = p.iconSizeRatio;

    const int cw = layout.m_nCellWidth = Pixels(H * d);
    const int ch = layout.m_nCellHeight = Pixels(V * d);
    layout.m_nWidth = 3 * cw;
    layout.m_nHeight = 7 * ch;
    layout.m_rcClient = {0, 0, 3 * cw - 1, 7 * ch - 1};
    // About one cell of gap to the selection window on the button side.
    layout.m_x = p.rightEdge ? screen.g_ScreenWidth - 5 * cw - 1 : 2 * cw;
    // Seven cell widths: with equal densities the window ends level with the selection window.
    layout.m_y = screen.g_nSelectWndBottom - 7 * cw;

    layout.m_cxIcon = Pixels(k * H * d);
    layout.m_cyIcon = Pixels(k * V * d);
    const int iconLeft = (3 * cw) / 2 - layout.m_cxIcon / 2;
    const int iconTop = ch / 2 - layout.m_cyIcon / 2;
    layout.m_rcIcon = {iconLeft, iconTop, iconLeft + layout.m_cxIcon - 1,
                       iconTop + layout.m_cyIcon - 1};
    layout.m_rcLevelBar = {(5 * cw) / 4, (3 * ch) / 2, (7 * cw) / 4 - 1, (3 * ch) / 2 + 5 * ch - 1};
    layout.m_rcLevelText = {(7 * cw) / 4 - 1, 3 * ch, 3 * cw, 5 * ch};
}

}  // namespace kelvra
