#include "app/settings_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string_view>

#include "base/format_text.h"
#include "base/text_to_number.h"

namespace kelvra {

namespace {

using Form = SettingKeyFacts::Form;

constexpr std::array<std::wstring_view, 3> kFixedSections{L"OSDUI", L"GPIO", L"EC"};
// The keys of a [Resolution_WxH] section, all real numbers.
constexpr std::array<std::wstring_view, 3> kResolutionKeys{L"HorzPixelsPerMm", L"VertPixelsPerMm",
                                                           L"IconSizeRatio"};
// Keys of the fixed sections that Kelvra does not read: nothing would use their values.
constexpr std::array<std::wstring_view, 5> kUnreadKeys{
    L"GPIO/Btn3GpioAddr", L"GPIO/Btn3AndMask", L"GPIO/Btn3DownValue", L"EC/UpdatePanelOnOffCmd",
    L"OSDUI/MinDurationOfLevel1OSD"};

wchar_t Folded(wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return Folded(x) == Folded(y); });
}

// Letters to change, add or drop to make one name the other, without regard to letter case.
std::size_t EditDistance(std::wstring_view a, std::wstring_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// " (did you mean NAME?)" for the nearest known name within two letters (in brackets for a
// section), or nothing.
template <typename Names>
std::wstring NearestOf(std::wstring_view name, const Names& known, bool section = false) {
    std::wstring_view best;
    std::size_t bestDistance = 3;
    for (std::wstring_view candidate : known) {
        const std::size_t distance = EditDistance(name, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (best.empty())
        return L"";
    const std::wstring named = section ? L"[" + std::wstring(best) + L"]" : std::wstring(best);
    return L" (did you mean " + named + L"?)";
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ResolutionOf(std::wstring_view section) {
    constexpr std::wstring_view kPrefix = L"Resolution_";
    if (section.size() <= kPrefix.size() || !SameName(section.substr(0, kPrefix.size()), kPrefix))
        return std::nullopt;
    const std::wstring_view size = section.substr(kPrefix.size());
    const std::size_t x = size.find_first_of(L"xX");
    if (x == 0 || x == std::wstring_view::npos || x + 1 == size.size())
        return std::nullopt;
    const auto digits = [](std::wstring_view text) {
        return std::all_of(text.begin(), text.end(),
                           [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    if (!digits(size.substr(0, x)) || !digits(size.substr(x + 1)))
        return std::nullopt;
    return std::pair{TextToUInt32(std::wstring(size.substr(0, x))),
                     TextToUInt32(std::wstring(size.substr(x + 1)))};
}

// How much of the text the reader of the form takes as the number.
std::size_t NumberLength(std::wstring_view text, Form form) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+'))
        ++at;
    const auto run = [&](auto isDigit) {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        return at > start;
    };
    const auto decimal = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    const auto hex = [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    };
    const bool hexPrefix =
        at + 1 < text.size() && text[at] == L'0' &&
        (text[at + 1] == L'x' || (form == Form::kUnsigned && text[at + 1] == L'X'));
    if (form != Form::kReal && hexPrefix) {
        at += 2;
        return run(hex) ? at : 1;
    }
    if (form == Form::kUnsigned && at < text.size() && text[at] == L'0') {
        run([](wchar_t c) { return c >= L'0' && c <= L'7'; });
        return at;
    }
    const bool whole = run(decimal);
    if (form != Form::kReal)
        return whole ? at : 0;
    bool fraction = false;
    if (at < text.size() && text[at] == L'.') {
        ++at;
        fraction = run(decimal);
    }
    if (!whole && !fraction)
        return 0;
    if (at < text.size() && (text[at] == L'e' || text[at] == L'E')) {
        const std::size_t mark = at++;
        if (at < text.size() && (text[at] == L'-' || text[at] == L'+'))
            ++at;
        if (!run(decimal))
            at = mark;
    }
    return at;
}

class Checker {
  public:
    explicit Checker(const IniFile& ini) : ini_(ini) {}

    SettingsCheck Run() {
        check_.lines = DescribeSettings(ini_);
        std::vector<std::wstring> seen;
        for (const std::wstring& section : ini_.SectionNames()) {
            const bool repeated = std::any_of(
                seen.begin(), seen.end(),
                [&](const std::wstring& earlier) { return SameName(earlier, section); });
            seen.push_back(section);
            if (repeated) {
                Warn(L"[" + section + L"] is given twice: only the first is read");
                continue;
            }
            if (const auto resolution = ResolutionOf(section)) {
                CheckLines(section, true);
                continue;
            }
            if (std::any_of(kFixedSections.begin(), kFixedSections.end(),
                            [&](std::wstring_view fixed) { return SameName(fixed, section); })) {
                CheckLines(section, false);
                continue;
            }
            std::array<std::wstring_view, 4> known{kFixedSections[0], kFixedSections[1],
                                                   kFixedSections[2], L"Resolution_1920x1080"};
            Warn(L"[" + section + L"] is no section Kelvra reads" +
                 NearestOf(section, known, true) + L": its keys have no effect");
        }
        return std::move(check_);
    }

  private:
    void Warn(std::wstring text) { check_.warnings.push_back(std::move(text)); }

    // The value the readers keep for a key of a fixed section, as the lines show it.
    std::wstring KeptValue(const std::wstring& section, const std::wstring& key) const {
        for (const SettingLine& line : check_.lines) {
            if (SameName(line.section, section) && SameName(line.key, key))
                return line.value;
        }
        return L"?";
    }

    void CheckLines(const std::wstring& section, bool resolution) {
        std::vector<std::wstring> keys;
        for (const std::wstring& line : ini_.SectionLines(section)) {
            const std::size_t equals = line.find(L'=');
            if (equals == std::wstring::npos) {
                Warn(L"[" + section + L"] '" + line + L"' is no KEY=VALUE line: it is not read");
                continue;
            }
            const std::wstring key = line.substr(0, equals);
            const std::wstring value = line.substr(equals + 1);
            const std::wstring where = L"[" + section + L"] " + line;
            if (std::any_of(keys.begin(), keys.end(),
                            [&](const std::wstring& earlier) { return SameName(earlier, key); })) {
                Warn(where + L": " + key + L" is given twice in the section: the first is read");
                continue;
            }
            keys.push_back(key);
            if (resolution) {
                CheckResolutionKey(section, key, value, where);
                continue;
            }
            CheckFixedKey(section, key, value, where);
        }
        if (resolution) {
            for (const std::wstring& key : keys) {
                if (std::any_of(kResolutionKeys.begin(), kResolutionKeys.end(),
                                [&](std::wstring_view known) { return SameName(known, key); })) {
                    char shown[64];
                    std::snprintf(shown, sizeof shown, "%.9g", ini_.ReadDouble(section, key, 0.0));
                    check_.lines.push_back(
                        SettingLine{section, key, std::wstring(shown, shown + std::strlen(shown))});
                }
            }
        }
    }

    void CheckResolutionKey(const std::wstring& section, const std::wstring& key,
                            const std::wstring& value, const std::wstring& where) {
        (void)section;
        if (!std::any_of(kResolutionKeys.begin(), kResolutionKeys.end(),
                         [&](std::wstring_view known) { return SameName(known, key); })) {
            Warn(where + L": " + key + L" is no key of a resolution section" +
                 NearestOf(key, kResolutionKeys) + L": it has no effect");
            return;
        }
        CheckNumberText(value, Form::kReal, where);
    }

    void CheckFixedKey(const std::wstring& section, const std::wstring& key,
                       const std::wstring& value, const std::wstring& where) {
        const std::optional<SettingKeyFacts> facts = FindSettingKey(section, key);
        if (!facts) {
            const std::wstring path = section + L"/" + key;
            if (std::any_of(kUnreadKeys.begin(), kUnreadKeys.end(),
                            [&](std::wstring_view unread) { return SameName(unread, path); })) {
                Warn(where + L": Kelvra does not read " + key + L": its value has no effect");
                return;
            }
            std::vector<std::wstring> known;
            for (const SettingLine& line : check_.lines) {
                if (SameName(line.section, section))
                    known.push_back(line.key);
            }
            Warn(where + L": " + key + L" is no key of [" + section + L"]" + NearestOf(key, known) +
                 L": it has no effect");
            return;
        }
        if (facts->form == Form::kText) {
            // The only text key: the OSD's edge.
            if (!SameName(value, L"RIGHT") && !SameName(value, L"LEFT")) {
                Warn(where +
                     L": the whole text after '=' is the value, and it is neither LEFT nor "
                     L"RIGHT: the OSD goes on the left edge");
            }
            return;
        }
        if (value.empty())
            return;
        if (!CheckNumberText(value, facts->form, where))
            return;
        const std::uint32_t read =
            facts->form == Form::kUnsigned ? TextToUInt32(value) : ini_.ReadInt(section, key, 0);
        if (facts->ruled && (read < facts->min || read > facts->max)) {
            Warn(where + L": " + Format(L"%lu", read) + L" is outside " +
                 Format(L"%lu", facts->min) + L".." + Format(L"%lu", facts->max) +
                 L": Kelvra takes " + KeptValue(section, key));
        }
        if (facts->keptAsByte && read > 0xFF)
            Warn(where + L": " + Format(L"%lu", read) +
                 L" does not fit in a byte: only the low 8 bits count, " +
                 Format(L"%lu", read & 0xFF));
    }

    // Warns of an octal number and of text after the number; false when the text is no number.
    bool CheckNumberText(const std::wstring& value, Form form, const std::wstring& where) {
        const std::size_t length = NumberLength(value, form);
        if (length == 0) {
            Warn(where + L": '" + value + L"' is no number: it is read as 0");
            return false;
        }
        std::wstring_view rest = std::wstring_view(value).substr(length);
        const std::wstring_view number = std::wstring_view(value).substr(0, length);
        const std::size_t sign =
            !number.empty() && (number[0] == L'-' || number[0] == L'+') ? 1 : 0;
        if (form == Form::kUnsigned && number.size() > sign + 1 && number[sign] == L'0' &&
            number[sign + 1] != L'x' && number[sign + 1] != L'X') {
            const std::uint32_t octal = TextToUInt32(std::wstring(number));
            Warn(where + L": a leading 0 makes the number octal: it is read as " +
                 Format(L"%lu", octal) + L" (0x" + Format(L"%X", octal) +
                 L"); write decimal without the 0, or hexadecimal after 0x");
        }
        if (!rest.empty()) {
            Warn(where + L": only '" + std::wstring(number) + L"' is the value; '" +
                 std::wstring(rest) +
                 L"' after it is not read (a comment needs a line of its own)");
        }
        return true;
    }

    const IniFile& ini_;
    SettingsCheck check_;
};

}  // namespace

SettingsCheck CheckSettings(const IniFile& ini) {
    return Checker(ini).Run();
}

}  // namespace kelvra
