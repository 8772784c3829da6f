// Named mutexes in the session's namespace: what the single-instance guard relies on, and the
// ownership the shared EC lock relies on.
#include <memory>
#include <string>

#include "contract/contract_cases.h"

namespace kelvra::contract {
namespace {

// Creates the mutex and checks the outcome: a handle always, and whether the name was taken.
os::Handle CreateAndCheck(CaseContext& context, const std::wstring& name,
                          os::SystemError expectedError, std::string_view what) {
    const os::MutexResult result = context.os.process.CreateMutex(name, true);
    context.Check(result.handle != 0, std::string(what) + ": no handle came back");
    context.CheckEqual(result.lastError, expectedError, std::string(what) + ": last error");
    return result.handle;
}

void SecondCreateOfALocalNameFindsTheFirst(CaseContext& context) {
    using namespace os::error;
    const std::wstring name = L"Local\\" + context.UniqueName(L"Instance");
    const os::Handle first = CreateAndCheck(context, name, kSuccess, "first create");
    const os::Handle second = CreateAndCheck(context, name, kAlreadyExists, "second create");
    context.Check(first != second, "the second create gave the first handle again");
    context.os.process.CloseHandle(second);
    const os::Handle third =
        CreateAndCheck(context, name, kAlreadyExists, "create while the first handle is open");
    context.os.process.CloseHandle(first);
    context.os.process.CloseHandle(third);
    const os::Handle fresh =
        CreateAndCheck(context, name, kSuccess, "create after every handle was closed");
    context.os.process.CloseHandle(fresh);
}

void MutexNamesAreCaseSensitive(CaseContext& context) {
    const std::wstring stem = context.UniqueName(L"");
    const os::Handle lower =
        CreateAndCheck(context, L"Local\\" + stem + L"osdsrv1", os::error::kSuccess, "osdsrv1");
    const os::Handle upper =
        CreateAndCheck(context, L"Local\\" + stem + L"OSDSRV1", os::error::kSuccess, "OSDSRV1");
    context.os.process.CloseHandle(lower);
    context.os.process.CloseHandle(upper);
}

// Outside session 0, "Local\" names live in the session's own namespace and "Global\" names in
// the one of session 0: the same name under both prefixes gives two mutexes.
void LocalAndGlobalNamesAreSeparate(CaseContext& context) {
    const auto session =
        context.os.process.ProcessIdToSessionId(context.os.process.GetCurrentProcessId());
    context.CheckEqual(session.error, os::error::kSuccess, "session id query");
    if (!session.ok() || session.value == 0)
        return;  // in session 0 both prefixes name one namespace
    const std::wstring stem = context.UniqueName(L"Shared");
    const os::Handle global =
        CreateAndCheck(context, L"Global\\" + stem, os::error::kSuccess, "Global name");
    const os::Handle local =
        CreateAndCheck(context, L"Local\\" + stem, os::error::kSuccess, "Local name");
    context.os.process.CloseHandle(global);
    context.os.process.CloseHandle(local);
}

// The mutex is owned by one thread at a time, recursively; a thread that ends while owning it
// leaves it abandoned, and the next wait takes it and says so.
void NamedMutexIsOwnedByOneThreadAndAbandonedByAnEndedOwner(CaseContext& context) {
    using os::MutexWait;
    auto opened = context.os.sync.OpenNamedMutex(L"Local\\" + context.UniqueName(L"Ec"));
    context.CheckEqual(opened.error, os::error::kSuccess, "open");
    if (!opened.ok())
        return;
    os::INamedMutex& mutex = *opened.value;
    // What a wait without time on another thread gives.
    const auto waitOnAnotherThread = [&](bool release) {
        MutexWait result = MutexWait::kFailed;
        auto thread = context.os.sync.StartThread([&]() -> std::uint32_t {
            result = mutex.Wait(0);
            if (release && (result == MutexWait::kTaken || result == MutexWait::kAbandoned))
                mutex.Release();
            return 0;
        });
        context.CheckEqual(thread.error, os::error::kSuccess, "thread start");
        if (thread.ok())
            thread.value->Wait(os::kInfinite);
        return result;
    };
    context.CheckEqual(static_cast<std::uint64_t>(mutex.Wait(0)),
                       static_cast<std::uint64_t>(MutexWait::kTaken), "first wait");
    context.CheckEqual(static_cast<std::uint64_t>(mutex.Wait(0)),
                       static_cast<std::uint64_t>(MutexWait::kTaken), "second wait, same thread");
    mutex.Release();
    context.CheckEqual(static_cast<std::uint64_t>(waitOnAnotherThread(true)),
                       static_cast<std::uint64_t>(MutexWait::kTimeout),
                       "wait on another thread while owned once more");
    mutex.Release();
    context.CheckEqual(static_cast<std::uint64_t>(waitOnAnotherThread(false)),
                       static_cast<std::uint64_t>(MutexWait::kTaken),
                       "wait on another thread once released, kept as it ends");
    context.CheckEqual(static_cast<std::uint64_t>(mutex.Wait(0)),
                       static_cast<std::uint64_t>(MutexWait::kAbandoned),
                       "wait after the owner ended");
    mutex.Release();
}

}  // namespace

std::vector<ContractCase> MutexCases() {
    return {
        {"MutexSecondCreateOfALocalNameFindsTheFirst", SecondCreateOfALocalNameFindsTheFirst, {}},
        {"MutexNamesAreCaseSensitive",
         MutexNamesAreCaseSensitive,
         {{Backend::kSimulation, "the virtual machine compares mutex names without letter case"}}},
        {"MutexLocalAndGlobalNamesAreSeparate", LocalAndGlobalNamesAreSeparate, {}},
        {"NamedMutexIsOwnedByOneThreadAndAbandonedByAnEndedOwner",
         NamedMutexIsOwnedByOneThreadAndAbandonedByAnEndedOwner,
         {}},
    };
}

}  // namespace kelvra::contract
