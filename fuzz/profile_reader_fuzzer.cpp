// The profile reads of the virtual panel over any bytes of a Settings.ini: every read keeps the
// buffer rules of Windows (terminated, never beyond the buffer), and a file that is valid UTF-8
// reads the same when saved as UTF-8 with a mark or as UTF-16 with a mark.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fuzz_input.h"
#include "os/sim/sim_profile.h"

namespace {

using kelvra::fuzz::Require;

constexpr wchar_t kPath[] = L"C:\\Tools\\Settings.ini";

// A few names of each kind (every read decodes the whole file again, so each one costs).
constexpr std::array<const wchar_t*, 4> kSections = {L"OSDUI", L" ec ", L"Resolution_1920x1080",
                                                     L""};
constexpr std::array<const wchar_t*, 5> kKeys = {L"OpacityDuration", L"yBtn1", L"ECPortBase",
                                                 L" horzpixelspermm", L""};
constexpr std::array<std::size_t, 4> kBufferChars = {0, 1, 3, 4096};

// Everything a reader can ask for, as one text, so that two files can be compared.
std::wstring ReadEverything(kelvra::sim::SimProfile& profile) {
    std::wstring answers;
    for (const wchar_t* section : kSections) {
        for (std::size_t chars : kBufferChars) {
            std::vector<wchar_t> buffer(chars + 1, L'#');
            const std::span<wchar_t> given(buffer.data(), chars);
            const std::uint32_t count = profile.GetPrivateProfileSection(section, given, kPath);
            Require(buffer[chars] == L'#', "section read wrote beyond its buffer");
            if (chars == 0) {
                Require(count == 0, "section read into no buffer counted characters");
                continue;
            }
            Require(count < chars, "section count reaches the buffer size");
            Require(buffer[count] == L'\0', "section list not terminated");
            answers.append(buffer.data(), count);
            answers += L'|';
        }
        for (const wchar_t* key : kKeys) {
            for (std::size_t chars : kBufferChars) {
                std::vector<wchar_t> buffer(chars + 1, L'#');
                const std::span<wchar_t> given(buffer.data(), chars);
                const std::uint32_t count =
                    profile.GetPrivateProfileString(section, key, L"default  ", given, kPath);
                Require(buffer[chars] == L'#', "string read wrote beyond its buffer");
                if (chars == 0) {
                    Require(count == 0, "string read into no buffer counted characters");
                    continue;
                }
                Require(count < chars, "string count reaches the buffer size");
                Require(buffer[count] == L'\0', "string not terminated");
                answers.append(buffer.data(), count);
                answers += L'|';
            }
            answers += std::to_wstring(profile.GetPrivateProfileInt(section, key, -7, kPath));
            answers += L'|';
        }
    }
    return answers;
}

std::vector<std::uint8_t> WithUtf8Mark(std::span<const std::uint8_t> text) {
    std::vector<std::uint8_t> bytes = {0xEF, 0xBB, 0xBF};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<std::uint8_t> AsUtf16WithMark(const std::wstring& text) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
    for (wchar_t c : text) {
        auto code = static_cast<std::uint32_t>(c);
        if (code > 0xFFFF) {
            code -= 0x10000;
            const std::uint32_t units[2] = {0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)};
            for (std::uint32_t unit : units) {
                bytes.push_back(static_cast<std::uint8_t>(unit));
                bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(code));
        bytes.push_back(static_cast<std::uint8_t>(code >> 8));
    }
    return bytes;
}

// Valid UTF-8 that a file without a mark would read the same way as with one: no mark of its
// own at the start, and the two-byte UTF-16 mark ruled out by validity already.
bool IsPlainUtf8(std::span<const std::uint8_t> bytes, std::wstring& decoded) {
    const std::string narrow(bytes.begin(), bytes.end());
    decoded = kelvra::FromUtf8(narrow);
    if (kelvra::ToUtf8(decoded) != narrow)
        return false;
    return decoded.empty() || decoded.front() != 0xFEFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    kelvra::sim::VirtualFileSystem files;
    kelvra::sim::FaultInjector faults;
    kelvra::sim::SimProfile profile(files, faults);
    files.WriteFile(kPath, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const std::wstring asGiven = ReadEverything(profile);

    std::wstring decoded;
    if (!IsPlainUtf8(bytes, decoded))
        return 0;
    files.WriteFile(kPath, WithUtf8Mark(bytes));
    Require(ReadEverything(profile) == asGiven, "UTF-8 with a mark reads differently");
    files.WriteFile(kPath, AsUtf16WithMark(decoded));
    Require(ReadEverything(profile) == asGiven, "UTF-16 with a mark reads differently");
    return 0;
}
