// Window messages registered by name: one id per name for every process of the desktop.
#include <string>

#include "contract/contract_cases.h"

namespace kelvra::contract {
namespace {

// Registered ids lie in the range Windows keeps for them.
constexpr std::uint32_t kFirstRegisteredId = 0xC000;
constexpr std::uint32_t kLastRegisteredId = 0xFFFF;

std::uint32_t RegisterAndCheck(CaseContext& context, const std::wstring& name) {
    const std::uint32_t id = context.os.runtime.RegisterWindowMessage(name);
    context.Check(
        id >= kFirstRegisteredId && id <= kLastRegisteredId,
        "the id " + std::to_string(id) + " of " + Describe(name) + " lies outside 0xC000..0xFFFF");
    return id;
}

// The names are kept as atoms, which Windows compares without regard to letter case.
void SameNameGivesTheSameId(CaseContext& context) {
    const std::wstring name = context.UniqueName(L"Osd\\Level");
    const std::uint32_t first = RegisterAndCheck(context, name);
    context.CheckEqual(RegisterAndCheck(context, name), first, "the same name registered again");
    std::wstring upper = name;
    for (wchar_t& c : upper) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    context.CheckEqual(RegisterAndCheck(context, upper), first, "the name in capital letters");
    const std::uint32_t other = RegisterAndCheck(context, context.UniqueName(L"Osd\\Level"));
    context.Check(other != first, "another name got the same id");
}

// Any difference other than letter case makes another name, a slash for a backslash too.
void NamesDifferingInASlashAreTwo(CaseContext& context) {
    const std::wstring name = context.UniqueName(L"Osd\\Level");
    const std::uint32_t first = RegisterAndCheck(context, name);
    std::wstring slashed = name;
    slashed[slashed.find(L'\\')] = L'/';
    context.Check(RegisterAndCheck(context, slashed) != first,
                  "a slash for the backslash gave the same id");
}

}  // namespace

std::vector<ContractCase> RegisteredMessageCases() {
    return {
        {"RegisteredMessageSameNameGivesTheSameId", SameNameGivesTheSameId, {}},
        {"RegisteredMessageNamesDifferingInASlashAreTwo",
         NamesDifferingInASlashAreTwo,
         {{Backend::kSimulation, "the virtual machine compares the names as file paths"}}},
    };
}

}  // namespace kelvra::contract
