#include "app/settings_readers.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdio>
#include <limits>
#include <tuple>
#include <type_traits>
#include <variant>

namespace kelvra {
namespace {

constexpr wchar_t kOsdUi[] = L"OSDUI";
constexpr wchar_t kGpio[] = L"GPIO";
constexpr wchar_t kEc[] = L"EC";

// How a key's text becomes a value (in the order of SettingKeyFacts::Form, which the checks
// of a file's text are given).
enum class Form {
    kInteger,   // the platform's integer profile read
    kUnsigned,  // converted like wcstoul with base 0
    kReal,      // converted like _wtof
    kText,      // as read
};
static_assert(static_cast<int>(Form::kText) == static_cast<int>(SettingKeyFacts::Form::kText));

// What happens to an integer outside [min, max] (compared as unsigned) before it is kept.
struct Rule {
    enum class Outside { kTakenAsRead, kDefault, kNearerBound };
    // The default bounds span the whole 32-bit range, so a row without a rule passes the first
    // test in Apply and keeps its value.
    Outside outside = Outside::kTakenAsRead;
    std::uint32_t min = 0;
    std::uint32_t max = std::numeric_limits<std::uint32_t>::max();

    // A negative number stored in 32 bits compares as a very large one: -1 is 4294967295, so
    // AtMost(1000) turns it into 1000 and DefaultOutside(1000, 100000) replaces it with the
    // default.
    std::uint32_t Apply(std::uint32_t value, std::uint32_t defaultValue) const {
        if (value >= min && value <= max)
            return value;
        switch (outside) {
            case Outside::kDefault:
                return defaultValue;
            case Outside::kNearerBound:
                return value < min ? min : max;
            case Outside::kTakenAsRead:
                break;
        }
        return value;
    }
};

// Both bounds are accepted values: with (1000, 100000), 999 gives the default while 1000 and
// 100000 are kept.
constexpr Rule DefaultOutside(std::uint32_t min, std::uint32_t max) {
    return {Rule::Outside::kDefault, min, max};
}

// No unsigned value is below 0, so only the upper bound can act: 1500 under AtMost(1000) becomes
// 1000.
constexpr Rule AtMost(std::uint32_t max) {
    return {Rule::Outside::kNearerBound, 0, max};
}

// The record member a key's value is kept in. Its initial value in the record is the key's
// default; a byte member keeps the low 8 bits of the value read.
using Field = std::variant<std::uint32_t OsdUiSettings::*, std::uint32_t OsdLayoutSettings::*,
                           double OsdLayoutSettings::*, std::wstring OsdLayoutSettings::*,
                           std::uint32_t GpioSettings::*, std::uint8_t GpioSettings::*,
                           std::uint32_t EcSettings::*, std::uint8_t EcSettings::*>;

// Left undefined, so that using it with anything but a pointer to member stops the build.
template <typename>
struct MemberOf;
// Splits a member pointer's type: std::uint8_t EcSettings::* gives EcSettings as RecordType and
// std::uint8_t as ValueType.
template <typename Value, typename Record>
struct MemberOf<Value Record::*> {
    using RecordType = Record;
    using ValueType = Value;
};

// One row of the table. A new row also needs the array's element count raised; a count larger than
// the number of rows would leave a zeroed row with null pointers, which FormsFitTheirMembers
// accepts.
struct SettingKey {
    const wchar_t* section;
    const wchar_t* key;
    Form form;
    Field field;
    Rule rule = {};
};

// Every key of the fixed sections, in the order of the file's documentation.
constexpr std::array<SettingKey, 28> kSettingKeys{{
    {kOsdUi, L"Debug.ShowSessIdOnUI", Form::kInteger, &OsdUiSettings::showSessionIdOnOsd},
    {kOsdUi, L"OpacityDuration", Form::kInteger, &OsdUiSettings::opacityDurationMs,
     DefaultOutside(1000, 100000)},
    {kOsdUi, L"OSD_Opacity", Form::kInteger, &OsdUiSettings::osdOpacity},
    {kOsdUi, L"PresentBtnPressDuration", Form::kInteger, &OsdUiSettings::presentBtnPressDurationMs,
     AtMost(1000)},
    // The key's spelling is the one the panels' files use.
    {kOsdUi, L"MsecToWaitForNextMonitroPwrChange", Form::kInteger,
     &OsdUiSettings::monitorPowerChangeWaitMs},
    {kOsdUi, L"XPBrightnessValue", Form::kInteger, &OsdLayoutSettings::XPBrightnessValue},
    {kOsdUi, L"yBtn1", Form::kReal, &OsdLayoutSettings::yBtn1},
    {kOsdUi, L"yBtn2", Form::kReal, &OsdLayoutSettings::yBtn2},
    {kOsdUi, L"yBtn3", Form::kReal, &OsdLayoutSettings::yBtn3},
    {kOsdUi, L"IconSizeRatio", Form::kReal, &OsdLayoutSettings::IconSizeRatio},
    {kOsdUi, L"BtnSide", Form::kText, &OsdLayoutSettings::BtnSide},
    {kGpio, L"Btn1GpioAddr", Form::kUnsigned, &GpioSettings::btn1GpioAddr},
    {kGpio, L"Btn1AndMask", Form::kUnsigned, &GpioSettings::btn1AndMask},
    {kGpio, L"Btn1DownValue", Form::kUnsigned, &GpioSettings::btn1DownValue},
    {kGpio, L"Btn2GpioAddr", Form::kUnsigned, &GpioSettings::btn2GpioAddr},
    {kGpio, L"Btn2AndMask", Form::kUnsigned, &GpioSettings::btn2AndMask},
    {kGpio, L"Btn2DownValue", Form::kUnsigned, &GpioSettings::btn2DownValue},
    {kEc, L"ECPortBase", Form::kUnsigned, &EcSettings::ecPortBase},
    {kEc, L"ECOpMenuIndex", Form::kUnsigned, &EcSettings::ecOpMenuIndex},
    {kEc, L"ECActionIndex", Form::kUnsigned, &EcSettings::ecActionIndex},
    {kEc, L"ReadCmd", Form::kInteger, &EcSettings::ecReadCmd},
    {kEc, L"WriteCmd", Form::kInteger, &EcSettings::ecWriteCmd},
    {kEc, L"UpdateBriCmd", Form::kInteger, &EcSettings::ecUpdateBriCmd},
    {kEc, L"UpdateVolCmd", Form::kInteger, &EcSettings::ecUpdateVolCmd},
    {kEc, L"Handshake", Form::kInteger, &EcSettings::ecHandshake},
    // No EC wait may last longer than its bound: a longer timeout, a negative one included
    // (compared as unsigned), is taken as the bound.
    {kEc, L"HandshakeTimeoutMs", Form::kInteger, &EcSettings::ecHandshakeTimeoutMs,
     AtMost(kEcWaitLimitMs)},
    {kEc, L"SharedLock", Form::kInteger, &EcSettings::ecSharedLock},
    {kEc, L"SharedLockTimeoutMs", Form::kInteger, &EcSettings::ecSharedLockTimeoutMs,
     AtMost(kEcWaitLimitMs)},
}};

// Each key's form reads into its member's type, and range rules only go with 32-bit integers.
constexpr bool FormsFitTheirMembers() {
    // Runs at compile time. It is needed because ReadKey is chosen by the member's type alone, so
    // a form that disagreed with that type would otherwise be ignored without notice.
    for (const SettingKey& key : kSettingKeys) {
        const bool fits = std::visit(
            [&key](auto member) {
                using Value = typename MemberOf<decltype(member)>::ValueType;
                // The ReadKey overloads for text and reals do not look at the rule, and a byte
                // member is barred from having one too.
                const bool ruled = key.rule.outside != Rule::Outside::kTakenAsRead;
                if constexpr (std::is_same_v<Value, double>)
                    return key.form == Form::kReal && !ruled;
                else if constexpr (std::is_same_v<Value, std::wstring>)
                    return key.form == Form::kText && !ruled;
                else
                    return (key.form == Form::kInteger || key.form == Form::kUnsigned) &&
                           (!ruled || std::is_same_v<Value, std::uint32_t>);
            },
            key.field);
        if (!fits)
            return false;
    }
    return true;
}
static_assert(FormsFitTheirMembers());

std::wstring ReadKey(const IniFile& ini, const SettingKey& key, const std::wstring& defaultText) {
    return ini.ReadString(key.section, key.key, defaultText.c_str());
}

double ReadKey(const IniFile& ini, const SettingKey& key, double defaultValue) {
    return ini.ReadDouble(key.section, key.key, defaultValue);
}

// Serves both the 32-bit and the byte members. The default is handed to the reader and again to
// Apply, which returns it for a kDefault rule.
template <std::unsigned_integral Value>
Value ReadKey(const IniFile& ini, const SettingKey& key, Value defaultValue) {
    // The form matters only here, where two readers can produce the same member type. The result
    // stays 32 bits wide until the rule has been applied; 0x1FF read for a byte member is then
    // kept as 0xFF.
    const std::uint32_t read =
        key.form == Form::kInteger
            ? ini.ReadInt(key.section, key.key, static_cast<std::int32_t>(defaultValue))
            : ini.ReadUInt(key.section, key.key, defaultValue);
    // A byte keeps the low 8 bits.
    return static_cast<Value>(key.rule.Apply(read, defaultValue));
}

// Reads the keys kept in `Record`, in table order.
template <typename Record>
Record ReadRecord(const IniFile& ini) {
    // The member initialisers run here and supply the defaults that the loop passes on.
    Record record;
    for (const SettingKey& key : kSettingKeys) {
        std::visit(
            [&](auto member) {
                // The branch must be resolved at compile time, since record.*member does not
                // compile for a member of another record.
                if constexpr (std::is_same_v<typename MemberOf<decltype(member)>::RecordType,
                                             Record>) {
                    // The member still holds its initial value at this point because the table
                    // names it once; a second row for it would take the first row's result as its
                    // default.
                    record.*member = ReadKey(ini, key, record.*member);
                }
            },
            key.field);
    }
    return record;
}

std::wstring Shown(const std::wstring& text) {
    return text;
}

std::wstring Shown(double value) {
    // Nine significant digits with sign, point and exponent fit easily in 64 characters. The
    // output is plain ASCII, so it can be widened one character at a time.
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// A byte is promoted to an integer and prints as a number, not as a character: 0x80 gives "128".
std::wstring Shown(std::unsigned_integral auto value) {
    return std::to_wstring(value);
}

}  // namespace

OsdUiSettings ReadOsdUiSettings(const IniFile& ini) {
    return ReadRecord<OsdUiSettings>(ini);
}

// The OSDUI section is shared by two records; this call and ReadOsdUiSettings each pick out their
// own rows.
OsdLayoutSettings ReadOsdLayoutSettings(const IniFile& ini) {
    return ReadRecord<OsdLayoutSettings>(ini);
}

GpioSettings ReadGpioSettings(const IniFile& ini) {
    return ReadRecord<GpioSettings>(ini);
}

EcSettings ReadEcSettings(const IniFile& ini) {
    return ReadRecord<EcSettings>(ini);
}

namespace {
bool SameName(std::wstring_view a, std::wstring_view b) {
    const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&fold](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}
}  // namespace

bool IsFixedSection(std::wstring_view section) {
    return SameName(section, kOsdUi) || SameName(section, kGpio) || SameName(section, kEc);
}

std::optional<SettingKeyFacts> FindSettingKey(std::wstring_view section, std::wstring_view key) {
    for (const SettingKey& entry : kSettingKeys) {
        if (!SameName(entry.section, section) || !SameName(entry.key, key))
            continue;
        SettingKeyFacts facts;
        facts.form = static_cast<SettingKeyFacts::Form>(entry.form);
        facts.keptAsByte = std::visit(
            [](auto member) {
                return std::is_same_v<typename MemberOf<decltype(member)>::ValueType, std::uint8_t>;
            },
            entry.field);
        facts.ruled = entry.rule.outside != Rule::Outside::kTakenAsRead;
        facts.min = entry.rule.min;
        facts.max = entry.rule.max;
        return facts;
    }
    return std::nullopt;
}

std::vector<SettingLine> DescribeSettings(const IniFile& ini) {
    // The lookup by type below needs each record type to appear exactly once in this tuple.
    const std::tuple records{ReadOsdUiSettings(ini), ReadOsdLayoutSettings(ini),
                             ReadGpioSettings(ini), ReadEcSettings(ini)};
    std::vector<SettingLine> lines;
    for (const SettingKey& key : kSettingKeys) {
        std::visit(
            [&](auto member) {
                using Record = typename MemberOf<decltype(member)>::RecordType;
                lines.push_back({key.section, key.key, Shown(std::get<Record>(records).*member)});
            },
            key.field);
    }
    return lines;
}

}  // namespace kelvra
