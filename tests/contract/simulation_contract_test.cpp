// The contract table on the virtual panel: one test per case, named after it. Each case runs on
// the main thread of a fresh process of a fresh virtual machine, with its files in a directory of
// the virtual disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "contract/contract_cases.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::contract {

// Test listings name the case, not its address.
void PrintTo(const ContractCase* contractCase, std::ostream* out) {
    *out << contractCase->name;
}

namespace {

// Virtual time a case may take before it counts as hanging.
constexpr std::uint32_t kCaseTimeLimitMs = 120'000;
// A case is looked at after each 100 ms of virtual time, so at most 120'000 / 100 = 1200 sleeps
// pass before it is given up.
constexpr std::uint32_t kStepMs = 100;

// Keeps only a reference to the machine's file system, so an object of this class must not outlive
// the machine. The constructor makes the directory, which is why a case can write files without
// preparing anything.
class VirtualScratchFiles final : public IScratchFiles {
  public:
    explicit VirtualScratchFiles(sim::VirtualFileSystem& files) : files_(files) {
        files_.MakeDirectory(Directory());
    }
    std::wstring Directory() const override {
        // The trailing backslash is needed: WriteFile appends the bare name, so "Settings.ini"
        // becomes "...\kelvra-contract\Settings.ini".
        return L"C:\\Users\\Panel\\AppData\\Local\\Temp\\kelvra-contract\\";
    }
    os::SystemError WriteFile(std::wstring_view name,
                              std::span<const std::uint8_t> bytes) override {
        files_.WriteFile(Directory() + std::wstring(name), {bytes.begin(), bytes.end()});
        return os::error::kSuccess;
    }

  private:
    sim::VirtualFileSystem& files_;
};

class Contract : public ::testing::TestWithParam<const ContractCase*> {};

TEST_P(Contract, HoldsOnTheSimulation) {
    const ContractCase& contractCase = *GetParam();
    // The machine is declared before the scratch files that refer into its disk, so it is
    // destroyed after them.
    sim::VirtualMachine machine;
    VirtualScratchFiles files(machine.files());
    std::vector<std::string> findings;
    sim::SimProcess& process =
        machine.StartProcess({L"C:\\Tools\\kelvra-contract.exe", L"", 1, true}, [&](os::Os& os) {
            CaseContext context(os, Backend::kSimulation, files);
            contractCase.run(context);
            // Findings are copied out only once the case has returned. A case that hangs inside
            // run leaves nothing here, and the time limit's own finding is then the only one.
            findings = context.findings();
            return 0u;
        });
    // The state is tested before each sleep, so a process that has already ended costs no more
    // virtual time.
    for (std::uint32_t waited = 0; process.running() && waited < kCaseTimeLimitMs;
         waited += kStepMs) {
        machine.Sleep(kStepMs);
    }
    // The loop ends for either of two reasons, so the state is asked again: a case that ends
    // during the very last step is still judged by its own findings.
    if (process.running()) {
        machine.TerminateProcess(process, 1);
        findings.push_back("did not finish within " + std::to_string(kCaseTimeLimitMs) +
                           " ms of virtual time");
    }
    const CaseOutcome outcome = Judge(contractCase, Backend::kSimulation, findings);
    if (Accepted(outcome)) {
        // A known difference is reported, so that the list of them stays in sight.
        if (outcome.verdict == CaseOutcome::Verdict::kKnownDifference)
            std::printf("%s\n", outcome.line.c_str());
    } else {
        ADD_FAILURE() << outcome.line;
    }
}

// The pointers lead into the table that AllContractCases gives, so that table has to stay in place
// until the last parameterized test has run.
std::vector<const ContractCase*> CasePointers() {
    std::vector<const ContractCase*> pointers;
    for (const ContractCase& contractCase : AllContractCases())
        pointers.push_back(&contractCase);
    return pointers;
}

INSTANTIATE_TEST_SUITE_P(Table, Contract, ::testing::ValuesIn(CasePointers()),
                         [](const ::testing::TestParamInfo<const ContractCase*>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and no name twice in a suite. Case names must keep
                             // to that; one then shows as
                             // Table/Contract.HoldsOnTheSimulation/ProfileIntegerForms.
                             return std::string(info.param->name);
                         });

TEST(ContractTable, CaseNamesAreUniqueAndMarkersNameOneBackendOnce) {
    std::set<std::string_view> names;
    for (const ContractCase& contractCase : AllContractCases()) {
        // The second member of insert's result is false when the name was there already, so the
        // repeated name itself is reported.
        EXPECT_TRUE(names.insert(contractCase.name).second) << contractCase.name;
        std::set<Backend> marked;
        for (const KnownDifference& difference : contractCase.knownDifferences) {
            EXPECT_TRUE(marked.insert(difference.backend).second) << contractCase.name;
            EXPECT_FALSE(difference.reason.empty()) << contractCase.name;
        }
    }
}

TEST(ContractJudge, AMarkerAcceptsOnlyADifferenceOnTheBackendItNames) {
    using Verdict = CaseOutcome::Verdict;
    // The cases have no function to run, because Judge is handed the findings directly.
    const ContractCase unmarked{"Unmarked", nullptr, {}};
    const ContractCase marked{"Marked", nullptr, {{Backend::kWine, "reason"}}};
    const std::vector<std::string> none;
    const std::vector<std::string> some{"first finding", "second finding"};
    struct Row {
        const ContractCase* contractCase;
        Backend backend;
        const std::vector<std::string>* findings;
        Verdict verdict;
        std::string line;
    };
    // The rows cross marker, backend and findings. A marker for Wine excuses findings on Wine but
    // not on the simulation, and a marked case without findings on Wine is refused, so a marker
    // that no longer applies comes to light.
    const Row rows[] = {
        {&unmarked, Backend::kWine, &none, Verdict::kPass, "PASS Unmarked"},
        {&unmarked, Backend::kWine, &some, Verdict::kFail,
         "FAIL Unmarked: first finding; second finding"},
        {&marked, Backend::kWine, &some, Verdict::kKnownDifference,
         "DIFF Marked: differs on wine (reason): first finding; second finding"},
        {&marked, Backend::kWine, &none, Verdict::kUnexpectedPass,
         "FAIL Marked: behaves as Windows does although marked: differs on wine (reason)"},
        {&marked, Backend::kSimulation, &some, Verdict::kFail,
         "FAIL Marked: first finding; second finding"},
        {&marked, Backend::kWindows, &none, Verdict::kPass, "PASS Marked"},
    };
    for (const Row& row : rows) {
        const CaseOutcome outcome = Judge(*row.contractCase, row.backend, *row.findings);
        EXPECT_EQ(outcome.verdict, row.verdict) << row.line;
        // The verdict alone does not fix the text: both kFail and kUnexpectedPass begin with
        // "FAIL", and the rest of the line tells them apart.
        EXPECT_EQ(outcome.line, row.line);
    }
}

}  // namespace
}  // namespace kelvra::contract
