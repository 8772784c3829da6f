/*
 * Collects what a running case finds and turns it into a single verdict line. The checks add a
 * text to the context's findings only when something does not hold, so an empty list means that
 * the backend behaved as the case states. Judge weighs that list against the differences the case
 * declares for the backend, and Describe renders wide text as printable ASCII for the findings.
 */
#include "contract/contract_case.h"

#include <algorithm>
#include <cstdio>

namespace kelvra::contract {

std::string_view BackendName(Backend backend) {
    switch (backend) {
        case Backend::kSimulation:
            return "simulation";
        case Backend::kWine:
            return "wine";
        case Backend::kWindows:
            return "windows";
    }
    return "unknown";
}

std::wstring CaseContext::PathOf(std::wstring_view name) const {
    return files_.Directory() + std::wstring(name);
}

void CaseContext::WriteFile(std::wstring_view name, std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const os::SystemError error = files_.WriteFile(name, {data, bytes.size()});
    // A failed write does not stop the case, so later checks that read the file may add findings
    // of their own.
    if (error != os::error::kSuccess)
        findings_.push_back("writing " + Describe(name) + " failed with " + std::to_string(error));
}

std::wstring CaseContext::UniqueName(std::wstring_view stem) {
    // The process id separates processes running at once, the counter separates calls on one
    // context: in process 12 the first call with stem "a" gives KelvraContract-12-0-a.
    return L"KelvraContract-" + std::to_wstring(os.process.GetCurrentProcessId()) + L"-" +
           std::to_wstring(nextName_++) + L"-" + std::wstring(stem);
}

void CaseContext::Check(bool holds, std::string_view what) {
    if (!holds)
        findings_.emplace_back(what);
}

void CaseContext::CheckEqual(std::uint64_t actual, std::uint64_t expected, std::string_view what) {
    if (actual == expected)
        return;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ": got %llu (0x%llx), Windows gives %llu (0x%llx)",
                  static_cast<unsigned long long>(actual), static_cast<unsigned long long>(actual),
                  static_cast<unsigned long long>(expected),
                  static_cast<unsigned long long>(expected));
    findings_.push_back(std::string(what) + numbers);
}

void CaseContext::CheckEqual(std::wstring_view actual, std::wstring_view expected,
                             std::string_view what) {
    if (actual == expected)
        return;
    findings_.push_back(std::string(what) + ": got " + Describe(actual) + ", Windows gives " +
                        Describe(expected));
}

CaseOutcome Judge(const ContractCase& contractCase, Backend backend,
                  const std::vector<std::string>& findings) {
    using Verdict = CaseOutcome::Verdict;
    // The first entry for the backend decides; a further entry for the same backend would not be
    // looked at.
    const auto known = std::find_if(
        contractCase.knownDifferences.begin(), contractCase.knownDifferences.end(),
        [backend](const KnownDifference& difference) { return difference.backend == backend; });
    std::string details;
    for (const std::string& finding : findings)
        details += (details.empty() ? "" : "; ") + finding;
    const std::string name(contractCase.name);
    if (known == contractCase.knownDifferences.end()) {
        if (findings.empty())
            return {Verdict::kPass, "PASS " + name};
        return {Verdict::kFail, "FAIL " + name + ": " + details};
    }
    const std::string marker =
        "differs on " + std::string(BackendName(backend)) + " (" + std::string(known->reason) + ")";
    // A declared difference that does not show is not accepted either, so an outdated entry in the
    // table makes the run fail instead of going unnoticed.
    if (findings.empty()) {
        return {Verdict::kUnexpectedPass,
                "FAIL " + name + ": behaves as Windows does although marked: " + marker};
    }
    return {Verdict::kKnownDifference, "DIFF " + name + ": " + marker + ": " + details};
}

std::string Describe(std::wstring_view text) {
    // Long texts are shown by their ends and their length.
    constexpr std::size_t kShown = 40;
    std::string shown = "\"";
    auto append = [&shown](wchar_t c) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x20 && code < 0x7F && c != L'"' && c != L'\\') {
            shown.push_back(static_cast<char>(c));
            return;
        }
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
        shown += escaped;
    };
    // The limit counts characters before escaping: 80 are shown whole, while 81 give the first 40,
    // three dots, the last 40 and the note "(81 characters)".
    if (text.size() <= 2 * kShown) {
        for (wchar_t c : text)
            append(c);
    } else {
        for (wchar_t c : text.substr(0, kShown))
            append(c);
        shown += "...";
        for (wchar_t c : text.substr(text.size() - kShown))
            append(c);
    }
    shown += "\"";
    if (text.size() > 2 * kShown)
        shown += " (" + std::to_string(text.size()) + " characters)";
    return shown;
}

}  // namespace kelvra::contract
