// Two simulated threads write one plain int. Unordered, the writes are a data race, which
// ThreadSanitizer must report although the scheduler runs one thread at a time (the tsan preset
// runs SimulatedThreadRace on its own and expects the report). Ordered by a platform call, the
// same writes must pass cleanly: each hand-over below orders them as it does on Windows, and
// nothing else does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "os/sim/machine/virtual_machine.h"
#include "schedule_seed.h"

namespace kelvra::sim {
namespace {

constexpr int kWritesEach = 20;
constexpr std::uint32_t kWmWrite = os::kWmApp + 1;
constexpr std::uint32_t kWmStop = os::kWmApp + 2;

const ProcessSpec kProcess{L"C:\\race.exe", L"", 1, false};

os::IThread& Started(os::Result<std::unique_ptr<os::IThread>>& thread) {
    EXPECT_NE(thread.value, nullptr);
    return *thread.value;
}

TEST(SimulatedThreadRace, UnlockedWritesOfTwoThreadsRace) {
    VirtualMachine machine{test::SeededMachineOptions()};
    int shared = 0;
    machine.StartProcess(kProcess, [&](os::Os& os) -> std::uint32_t {
        auto writer = [&]() -> std::uint32_t {
            for (int i = 0; i < kWritesEach; ++i) {
                ++shared;
                os.clock.Sleep(1);
            }
            return 0;
        };
        auto first = os.sync.StartThread(writer);
        auto second = os.sync.StartThread(writer);
        Started(first).Wait(os::kInfinite);
        Started(second).Wait(os::kInfinite);
        return 0;
    });
    machine.RunUntilIdle();
    machine.Sleep(1000);
    // One thread runs at a time, so no increment is lost here; on Windows some could be.
    EXPECT_EQ(shared, 2 * kWritesEach);
}

// How the first thread's write reaches the second thread.
enum class HandOver { kCriticalSection, kEvent, kPostedMessage, kSentMessage, kThreadEnd };

std::string NameOf(const testing::TestParamInfo<HandOver>& info) {
    switch (info.param) {
        case HandOver::kCriticalSection:
            return "CriticalSection";
        case HandOver::kEvent:
            return "Event";
        case HandOver::kPostedMessage:
            return "PostedMessage";
        case HandOver::kSentMessage:
            return "SentMessage";
        case HandOver::kThreadEnd:
            return "ThreadEnd";
    }
    return "";
}

class SimulatedThreadEdges : public testing::TestWithParam<HandOver> {};

// The main thread writes before it starts the threads and after it waited for both (thread
// start and end order those writes); the first thread writes and hands over, the second takes
// over and writes.
TEST_P(SimulatedThreadEdges, HandOverOrdersTheWrites) {
    VirtualMachine machine{test::SeededMachineOptions()};
    int shared = 0;
    std::uint32_t exitCode = 1;
    machine.StartProcess(kProcess, [&](os::Os& os) -> std::uint32_t {
        shared = 1;
        auto section = os.sync.CreateCriticalSection();
        auto handed = os.sync.CreateEvent(false, false);
        auto windowReady = os.sync.CreateEvent(true, false);
        os::WindowHandle window = 0;
        std::uint32_t secondId = 0;
        std::unique_ptr<os::IThread> firstThread;
        auto second = os.sync.StartThread([&]() -> std::uint32_t {
            switch (GetParam()) {
                case HandOver::kCriticalSection: {
                    os::CriticalSectionLock lock(*section);
                    shared += 10;
                    break;
                }
                case HandOver::kEvent:
                    handed->Wait(os::kInfinite);
                    shared += 10;
                    break;
                case HandOver::kPostedMessage: {
                    os::Message message;
                    while (os.messages.GetMessage(message) && message.message != kWmWrite) {
                    }
                    shared += 10;
                    break;
                }
                case HandOver::kSentMessage: {
                    os::WindowSpec spec;
                    spec.kind = L"RaceWindow";
                    spec.procedure = [&](os::WindowHandle, std::uint32_t message, std::uintptr_t,
                                         std::intptr_t) -> std::intptr_t {
                        if (message == kWmWrite)
                            shared += 10;
                        return 0;
                    };
                    window = os.windows.CreateWindow(spec).value;
                    windowReady->Set();
                    os::Message message;
                    while (os.messages.GetMessage(message) && message.message != kWmStop)
                        os.messages.DispatchMessage(message);
                    break;
                }
                case HandOver::kThreadEnd:
                    handed->Wait(os::kInfinite);  // the first thread's handle is there
                    firstThread->Wait(os::kInfinite);
                    shared += 10;
                    break;
            }
            return 0;
        });
        secondId = Started(second).Id();
        auto first = os.sync.StartThread([&]() -> std::uint32_t {
            switch (GetParam()) {
                case HandOver::kCriticalSection: {
                    os::CriticalSectionLock lock(*section);
                    shared += 100;
                    break;
                }
                case HandOver::kEvent:
                    shared += 100;
                    handed->Set();
                    break;
                case HandOver::kPostedMessage:
                    shared += 100;
                    os.messages.PostThreadMessage(secondId, {0, kWmWrite, 0, 0});
                    break;
                case HandOver::kSentMessage:
                    windowReady->Wait(os::kInfinite);
                    shared += 100;
                    os.windows.SendMessage(window, kWmWrite, 0, 0);
                    os.messages.PostThreadMessage(secondId, {0, kWmStop, 0, 0});
                    break;
                case HandOver::kThreadEnd:
                    shared += 100;
                    break;
            }
            return 0;
        });
        firstThread = std::move(first.value);
        if (GetParam() == HandOver::kThreadEnd)
            handed->Set();
        EXPECT_EQ(second.value->Wait(os::kInfinite), os::WaitResult::kSignaled);
        EXPECT_EQ(firstThread->Wait(os::kInfinite), os::WaitResult::kSignaled);
        exitCode = static_cast<std::uint32_t>(shared);
        return 0;
    });
    machine.RunUntilIdle();
    EXPECT_EQ(exitCode, 111u);
}

INSTANTIATE_TEST_SUITE_P(PlatformCalls, SimulatedThreadEdges,
                         testing::Values(HandOver::kCriticalSection, HandOver::kEvent,
                                         HandOver::kPostedMessage, HandOver::kSentMessage,
                                         HandOver::kThreadEnd),
                         NameOf);

}  // namespace
}  // namespace kelvra::sim
