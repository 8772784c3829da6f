// The profile reads of the virtual panel over any bytes of a Settings.ini (UTF-16 with a mark,
// text with or without a UTF-8 mark, or anything else): every read keeps the buffer rules of
// Windows (terminated, never beyond the buffer), and text in the ANSI code page reads the same
// as the same characters saved as UTF-16 with a mark. (The virtual panel's deliberate
// differences, a UTF-8 mark skipped and well-formed UTF-8 decoded, are left out of that
// comparison; the contract table lists them.)
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "os/sim/boundary/sim_profile.h"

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

std::vector<std::uint8_t> AsUtf16WithMark(std::span<const std::uint8_t> singleBytes) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
    for (std::uint8_t byte : singleBytes) {
        bytes.push_back(byte);
        bytes.push_back(0);
    }
    return bytes;
}

// Bytes that Windows and the virtual panel alike read as one character each: no mark, and no
// byte of 0x80 to 0xBF, so no well-formed UTF-8 sequence (which the virtual panel decodes) and
// none of the characters where code page 1252 differs from Latin-1.
bool ReadsAsSingleBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return false;
    return std::none_of(bytes.begin(), bytes.end(),
                        [](std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    kelvra::sim::VirtualFileSystem files;
    kelvra::sim::FaultInjector faults;
    kelvra::sim::SimProfile profile(files, faults);
    files.WriteFile(kPath, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const std::wstring asGiven = ReadEverything(profile);

    if (!ReadsAsSingleBytes(bytes))
        return 0;
    files.WriteFile(kPath, AsUtf16WithMark(bytes));
    Require(ReadEverything(profile) == asGiven, "the same text in UTF-16 reads differently");
    return 0;
}
