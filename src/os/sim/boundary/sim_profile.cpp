/*
 * Answers the private profile (INI) calls from files of the virtual file system. A call resolves
 * the path, and SectionsOf decodes and parses the file into sections, which stay cached until the
 * file's version changes. Lookups then walk those sections in file order, and the result is copied
 * into the caller's buffer by the truncation rules of the call. An injected fault is not reported
 * as an error: the caller gets what a missing file would give, the default or an empty list.
 */
#include "os/sim/boundary/sim_profile.h"
#include "os/sim/machine/windows_names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::sim {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Windows looks for a profile given without a directory in the Windows directory.
std::wstring ResolveProfilePath(std::wstring_view path) {
    // Either kind of slash counts as a directory, so "a.ini" becomes C:\Windows\a.ini while
    // ".\a.ini" stays as it is.
    if (path.find_first_of(L"\\/") != std::wstring_view::npos)
        return std::wstring(path);
    return L"C:\\Windows\\" + std::wstring(path);
}

// Code points above the basic plane become a surrogate pair where wchar_t has 16 bits.
void AppendCodePoint(std::wstring& text, char32_t codePoint) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (codePoint > 0xFFFF) {
            // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
            // 0x200, give 0xDE00.
            codePoint -= 0x10000;
            text.push_back(static_cast<wchar_t>(0xD800 + (codePoint >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF)));
            return;
        }
    }
    text.push_back(static_cast<wchar_t>(codePoint));
}

// Surrogate pairs are joined into one code point first, so the result is also right where wchar_t
// has 32 bits. A single byte left over at the end is dropped.
std::wstring DecodeUtf16Le(const std::vector<std::uint8_t>& bytes, std::size_t start) {
    std::wstring text;
    auto unitAt = [&](std::size_t offset) -> char32_t {
        return static_cast<char32_t>(bytes[offset] | (bytes[offset + 1] << 8));
    };
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF;
        const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
        if (isHigh && i + 3 < bytes.size()) {
            const char32_t next = unitAt(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                AppendCodePoint(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                // Skips the low surrogate; the loop's own step skips the high one.
                i += 2;
                continue;
            }
        }
        // Reached by a surrogate without its partner. Only that unit is replaced; the one after it
        // is decoded on its own.
        AppendCodePoint(text, (isHigh || isLow) ? kReplacementCharacter : unit);
    }
    return text;
}

// A byte that does not start a well-formed sequence is taken as a Latin-1 character, so that
// files saved in a single-byte code page still read sensibly.
std::wstring DecodeUtf8(const std::vector<std::uint8_t>& bytes, std::size_t start) {
    std::wstring text;
    std::size_t i = start;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        // Stays 0 for a byte that cannot start a sequence: 0x80 to 0xBF, or 0xF8 and above.
        std::size_t length = 0;
        char32_t codePoint = 0;
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form.
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        }
        // A sequence cut off by the end of the file fails here, before its missing bytes are read.
        // For E2 82 AC the loop takes the code point from 0x2 to 0x82 to 0x20AC, the euro sign.
        bool wellFormed = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const std::uint8_t next = bytes[i + k];
            wellFormed = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // C0 AF, for example, decodes to 0x2F, which is below 0x80 and so refused. Surrogates are
        // not valid in UTF-8 either.
        wellFormed = wellFormed && codePoint >= minimum && codePoint <= 0x10FFFF &&
                     !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        if (!wellFormed) {
            AppendCodePoint(text, lead);
            // Moves on by one byte, not by the expected length, because the following bytes may
            // start sequences of their own: E9 before an "l" gives "é" and then "l".
            ++i;
            continue;
        }
        AppendCodePoint(text, codePoint);
        i += length;
    }
    return text;
}

// The byte order mark decides the encoding and is not part of the text. Without one the bytes are
// read as UTF-8, with the Latin-1 fallback for each byte that does not fit.
std::wstring DecodeProfileText(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return DecodeUtf16Le(bytes, 2);
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return DecodeUtf8(bytes, 3);
    }
    return DecodeUtf8(bytes, 0);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

std::wstring_view TrimBlanks(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Blanks are trimmed on both sides because section names are stored as written between the
// brackets: "[ Main ]" is found as "Main".
bool SameName(std::wstring_view a, std::wstring_view b) {
    a = TrimBlanks(a);
    b = TrimBlanks(b);
    return SameNameIgnoringCase(a, b);
}

// Every section of the text in the order of the file; lines before the first one belong to none.
std::vector<SimProfile::Section> ParseSections(const std::wstring& text) {
    std::vector<SimProfile::Section> sections;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find(L'\n', lineStart);
        // The last line may lack its line feed.
        if (lineEnd == std::wstring::npos)
            lineEnd = text.size();
        std::wstring_view line(text.data() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        line = TrimBlanks(line);
        if (line.empty() || line.front() == L';')
            continue;
        if (line.front() == L'[') {
            // Text after the bracket is ignored. Without a closing bracket the count is larger
            // than the line and substr stops at its end, so "[Main" also names Main. A repeated
            // name starts a section of its own.
            sections.push_back({std::wstring(line.substr(1, line.find(L']') - 1)), {}});
            continue;
        }
        if (sections.empty())
            continue;
        // The first equals sign splits the line: "a=b=c" has the key "a" and the value "b=c". A
        // line without one is all key, and hasEquals lets the section listing tell "a" from "a=".
        const std::size_t equals = line.find(L'=');
        SimProfile::Entry entry;
        entry.key = TrimBlanks(line.substr(0, equals));
        if (equals != std::wstring_view::npos) {
            entry.value = TrimBlanks(line.substr(equals + 1));
            entry.hasEquals = true;
        }
        sections.back().entries.push_back(std::move(entry));
    }
    return sections;
}

// Both ends must carry the same quote character, and only the outer pair goes; a lone quote stays.
std::wstring_view StripOneQuotePair(std::wstring_view value) {
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Returns the characters copied without the closing NUL: "hello" in a buffer of 4 becomes "hel"
// and returns 3.
std::uint32_t CopyTruncated(std::wstring_view text, std::span<wchar_t> buffer) {
    if (buffer.empty())
        return 0;
    const std::size_t count = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), count, buffer.begin());
    buffer[count] = L'\0';
    return static_cast<std::uint32_t>(count);
}

// Leading blanks (left inside quotes, "  140  "), an optional sign, then hexadecimal digits
// after a lower-case "0x" or else decimal digits; the first other character ends the number, and
// the value wraps to 32 bits.
std::uint32_t ParseProfileInteger(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    std::uint32_t base = 10;
    // With an upper-case "0X" the base stays 10, so the X ends the number and the result is 0.
    if (text.size() >= 2 && text[0] == L'0' && text[1] == L'x') {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    for (wchar_t c : text) {
        std::uint32_t digit = 0;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<std::uint32_t>(c - L'0');
        } else if (base == 16 && c >= L'a' && c <= L'f') {
            digit = static_cast<std::uint32_t>(c - L'a' + 10);
        } else if (base == 16 && c >= L'A' && c <= L'F') {
            digit = static_cast<std::uint32_t>(c - L'A' + 10);
        } else {
            break;
        }
        value = value * base + digit;
    }
    // The negation is unsigned: "-5" gives 0xFFFFFFFB, which the caller can read back as a signed
    // -5.
    return negative ? 0u - value : value;
}

// The value of the first matching key, quotes removed.
std::optional<std::wstring> LookUpValue(const std::vector<SimProfile::Entry>* entries,
                                        std::wstring_view key) {
    if (entries == nullptr)
        return std::nullopt;
    // The first match wins even when its value is empty; a later line with the same key is not
    // reached. Quotes are removed here and not while parsing, because the section listing shows
    // them.
    for (const SimProfile::Entry& entry : *entries) {
        if (SameName(entry.key, key))
            return std::wstring(StripOneQuotePair(entry.value));
    }
    return std::nullopt;
}

// A list of NUL-ended entries and its closing NUL; a list that does not fit is cut and still
// closed by two NULs, and the count is then the buffer size minus two.
std::uint32_t CopyNulList(const std::wstring& list, std::span<wchar_t> buffer) {
    // The list already holds a NUL after each entry, so it needs one more place for the closing
    // NUL, which the count leaves out.
    if (list.size() + 1 <= buffer.size()) {
        std::copy(list.begin(), list.end(), buffer.begin());
        buffer[list.size()] = L'\0';
        return static_cast<std::uint32_t>(list.size());
    }
    if (buffer.size() < 2) {
        if (!buffer.empty())
            buffer[0] = L'\0';
        return 0;
    }
    // "one" and "two" make a list of 8 characters. A buffer of 8 keeps 6 of them, "one", NUL and
    // "tw", then two NULs, and 6 is returned.
    const std::size_t kept = buffer.size() - 2;
    std::copy_n(list.begin(), kept, buffer.begin());
    buffer[kept] = L'\0';
    buffer[kept + 1] = L'\0';
    return static_cast<std::uint32_t>(kept);
}

}  // namespace

// The result points into the cache, so use it before the next call, which may parse the file again
// or drop it. Null means that the file does not exist.
const std::vector<SimProfile::Section>* SimProfile::SectionsOf(std::wstring_view path) {
    const std::wstring resolved = ResolveProfilePath(path);
    // The cache is keyed by the normalized path, so that spellings which normalize alike share one
    // entry.
    const std::wstring normal = VirtualFileSystem::Normalize(resolved);
    const std::optional<std::uint64_t> version = files_.VersionOf(resolved);
    if (!version) {
        parsed_.erase(normal);
        return nullptr;
    }
    Parsed& parsed = parsed_[normal];
    if (parsed.version != *version) {
        parsed.version = *version;
        parsed.sections = ParseSections(DecodeProfileText(*files_.ReadFile(resolved)));
    }
    return &parsed.sections;
}

// Null when the file or the section is missing; a section without entries gives an empty list
// instead.
const std::vector<SimProfile::Entry>* SimProfile::FindSection(std::wstring_view path,
                                                              std::wstring_view section) {
    const std::vector<Section>* sections = SectionsOf(path);
    if (sections == nullptr)
        return nullptr;
    // A later section of the same name is never searched.
    for (const Section& candidate : *sections) {
        if (SameName(candidate.name, section))
            return &candidate.entries;
    }
    return nullptr;
}

std::uint32_t SimProfile::GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                                  const wchar_t* defaultText,
                                                  std::span<wchar_t> buffer,
                                                  std::wstring_view path) {
    std::optional<std::wstring> value;
    if (!faults_.Take("GetPrivateProfileStringW"))
        value = LookUpValue(FindSection(path, section), key);
    // A key that is present with an empty value returns the empty string, not the default.
    if (value)
        return CopyTruncated(*value, buffer);
    // Windows drops the trailing blanks of the default text.
    std::wstring_view fallback = defaultText ? defaultText : L"";
    while (!fallback.empty() && IsBlank(fallback.back()))
        fallback.remove_suffix(1);
    return CopyTruncated(fallback, buffer);
}

std::uint32_t SimProfile::GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                               std::int32_t defaultValue, std::wstring_view path) {
    std::optional<std::wstring> value;
    if (!faults_.Take("GetPrivateProfileIntW"))
        value = LookUpValue(FindSection(path, section), key);
    // Unlike the string call, an empty value gives the default here. A value that is not a number,
    // such as "abc", gives 0.
    if (!value || value->empty())
        return static_cast<std::uint32_t>(defaultValue);
    return ParseProfileInteger(*value);
}

std::uint32_t SimProfile::GetPrivateProfileSection(std::wstring_view section,
                                                   std::span<wchar_t> buffer,
                                                   std::wstring_view path) {
    const std::vector<Entry>* entries = nullptr;
    if (!faults_.Take("GetPrivateProfileSectionW"))
        entries = FindSection(path, section);
    std::wstring list;
    if (entries != nullptr) {
        // Entries are listed in file order with repeated keys, and values keep their quotes.
        for (const Entry& entry : *entries) {
            list += entry.key;
            if (entry.hasEquals)
                list += L'=' + entry.value;
            list += L'\0';
        }
    }
    return CopyNulList(list, buffer);
}

std::uint32_t SimProfile::GetPrivateProfileSectionNames(std::span<wchar_t> buffer,
                                                        std::wstring_view path) {
    std::wstring list;
    if (!faults_.Take("GetPrivateProfileSectionNamesW")) {
        if (const std::vector<Section>* sections = SectionsOf(path)) {
            // A name that occurs twice in the file is listed twice, although lookups reach only
            // its first section.
            for (const Section& section : *sections)
                list += section.name + L'\0';
        }
    }
    return CopyNulList(list, buffer);
}

}  // namespace kelvra::sim
