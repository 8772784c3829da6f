// The contract table on the real Windows calls: kelvra-contract.exe runs every case (or the
// cases named on its command line), each on a thread of its own so that it starts with an
// empty message queue, prints one line per case and exits with 1 when any case fails.
//   PASS NAME | DIFF NAME: differs on BACKEND (REASON): FINDINGS | FAIL NAME: FINDINGS
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contract/contract_cases.h"
#include "os/win32/test_support/win32_scratch_directory.h"
#include "os/win32/test_support/wine_detection.h"
#include "os/win32/win32_os.h"

namespace kelvra::contract {
namespace {

// Wall time a case may take before it counts as hanging.
constexpr std::uint32_t kCaseTimeLimitMs = 60'000;

// The case's own subdirectory of the program's scratch directory.
class CaseScratchFiles final : public IScratchFiles {
  public:
    CaseScratchFiles(win32::Win32ScratchDirectory& root, std::wstring subdirectory)
        : root_(root), subdirectory_(std::move(subdirectory) + L"\\") {}
    std::wstring Directory() const override { return root_.path() + subdirectory_; }
    os::SystemError WriteFile(std::wstring_view name,
                              std::span<const std::uint8_t> bytes) override {
        return root_.WriteFile(subdirectory_ + std::wstring(name), bytes);
    }

  private:
    win32::Win32ScratchDirectory& root_;
    const std::wstring subdirectory_;
};

bool Selected(const ContractCase& contractCase, int argc, char** argv) {
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i) {
        if (contractCase.name == argv[i])
            return true;
    }
    return false;
}

int Run(int argc, char** argv) {
    win32::Win32Os system;
    os::Os& os = system.os();
    const Backend backend = win32::RunsUnderWine() ? Backend::kWine : Backend::kWindows;
    const auto root = win32::Win32ScratchDirectory::Create(L"kelvra-contract");
    if (!root) {
        std::printf("FAIL kelvra-contract: no scratch directory could be made\n");
        return 1;
    }
    int passed = 0;
    int differing = 0;
    int failed = 0;
    bool hung = false;
    for (const ContractCase& contractCase : AllContractCases()) {
        if (!Selected(contractCase, argc, argv))
            continue;
        const std::wstring name(contractCase.name.begin(), contractCase.name.end());
        // Owned by the heap, not this loop: a case that hangs keeps using them.
        auto files = std::make_shared<CaseScratchFiles>(*root, name);
        auto findings = std::make_shared<std::vector<std::string>>();
        const os::SystemError made = root->MakeDirectory(name);
        if (made != os::error::kSuccess)
            findings->push_back("its scratch directory could not be made: " + std::to_string(made));
        auto thread = os.sync.StartThread([&os, backend, &contractCase, files, findings] {
            CaseContext context(os, backend, *files);
            contractCase.run(context);
            findings->insert(findings->end(), context.findings().begin(), context.findings().end());
            return 0u;
        });
        std::vector<std::string> result;
        if (!thread.ok()) {
            result.push_back("its thread could not be started: " + std::to_string(thread.error));
        } else if (thread.value->Wait(kCaseTimeLimitMs) != os::WaitResult::kSignaled) {
            result.push_back("did not finish within " + std::to_string(kCaseTimeLimitMs) + " ms");
            hung = true;
        } else {
            result = *findings;
        }
        const CaseOutcome outcome = Judge(contractCase, backend, result);
        std::printf("%s\n", outcome.line.c_str());
        std::fflush(stdout);
        if (outcome.verdict == CaseOutcome::Verdict::kPass)
            ++passed;
        else if (outcome.verdict == CaseOutcome::Verdict::kKnownDifference)
            ++differing;
        else
            ++failed;
    }
    std::printf("kelvra-contract on %s: %d passed, %d known differences, %d failed\n",
                std::string(BackendName(backend)).c_str(), passed, differing, failed);
    std::fflush(stdout);
    if (hung) {
        // A hanging case still runs on its thread: end the process without unwinding under it.
        std::_Exit(1);
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kelvra::contract

int main(int argc, char** argv) {
    return kelvra::contract::Run(argc, argv);
}
