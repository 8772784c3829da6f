#pragma once
// One table of behaviours of the operating-system boundary, written once against os::Os and run
// on every backend: the virtual panel (under CTest) and the real Windows calls (the Windows test
// program, under Wine in CI). A case states what Windows does; a backend known to behave
// otherwise is named in the case with the reason, so its fidelity is measured, not assumed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

namespace kelvra::contract {

enum class Backend { kSimulation, kWine, kWindows };

std::string_view BackendName(Backend backend);

// The files a case reads: a scratch directory of its own on the backend's disks.
class IScratchFiles {
  public:
    virtual ~IScratchFiles() = default;
    // A Windows path ending with a backslash.
    virtual std::wstring Directory() const = 0;
    // Creates or replaces the file `name` of the directory with exactly these bytes.
    virtual os::SystemError WriteFile(std::wstring_view name,
                                      std::span<const std::uint8_t> bytes) = 0;
};

// What a running case sees: the boundary, its scratch files and the record of its findings.
class CaseContext {
  public:
    CaseContext(os::Os& os, Backend backend, IScratchFiles& files)
        : os(os), backend_(backend), files_(files) {}

    os::Os& os;

    Backend backend() const { return backend_; }
    // The full path of a file of the scratch directory.
    std::wstring PathOf(std::wstring_view name) const;
    // Writes the file; a failed write is recorded as a finding.
    void WriteFile(std::wstring_view name, std::string_view bytes);
    // A name for a kernel object that no other process running the table uses.
    std::wstring UniqueName(std::wstring_view stem);

    // Records `what` as a finding unless `holds`.
    void Check(bool holds, std::string_view what);
    void CheckEqual(std::uint64_t actual, std::uint64_t expected, std::string_view what);
    void CheckEqual(std::wstring_view actual, std::wstring_view expected, std::string_view what);

    const std::vector<std::string>& findings() const { return findings_; }

  private:
    Backend backend_;
    IScratchFiles& files_;
    std::vector<std::string> findings_;
    unsigned nextName_ = 0;
};

// A backend that is known to behave otherwise than Windows in this case, and why.
struct KnownDifference {
    Backend backend;
    std::string_view reason;
};

struct ContractCase {
    std::string_view name;
    void (*run)(CaseContext& context);
    std::vector<KnownDifference> knownDifferences;
};

// The verdict on one case run on one backend.
struct CaseOutcome {
    enum class Verdict {
        kPass,             // behaves as Windows does
        kKnownDifference,  // differs, as the case says this backend does
        kFail,             // differs where it should not
        kUnexpectedPass,   // behaves as Windows although the case says it differs
    };
    Verdict verdict = Verdict::kFail;
    std::string line;  // one line of text: the verdict, the case name and the details
};

CaseOutcome Judge(const ContractCase& contractCase, Backend backend,
                  const std::vector<std::string>& findings);

inline bool Accepted(const CaseOutcome& outcome) {
    return outcome.verdict == CaseOutcome::Verdict::kPass ||
           outcome.verdict == CaseOutcome::Verdict::kKnownDifference;
}

// A text as it appears in a finding: quoted, with quotes, backslashes, control and non-ASCII
// characters escaped.
std::string Describe(std::wstring_view text);

}  // namespace kelvra::contract
