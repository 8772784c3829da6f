// EC transaction groups with [EC] SharedLock: the group holds "Global\Access_EC" besides the EC
// lock, a group that cannot take it in time fails all its operations, and under contention from
// the ACPI firmware's own EC transactions only the handshake together with the shared lock keeps
// every read right.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "driver_panel_fixture.h"
#include "hardware/ec_transaction_group.h"
#include "os/sim/machine/process_delivery.h"

namespace kelvra {
namespace {

constexpr wchar_t kSharedLockName[] = L"Global\\Access_EC";

class EcSharedLockTest : public DriverPanelFixture {
  protected:
    void SetUp() override {
        OpenDriver();
        settings_.ecSharedLock = 1;
        ecLock_ = os().sync.CreateCriticalSection();
        machine_.embeddedController().SetRegister(0x20, 0x9B);
        machine_.ioSpace().TakeLog();
        machine_.debugOutput().ClearCaptured();
    }

    // Another EC user on Windows: takes the shared mutex, keeps it for `holdMs` (none: until it
    // ends without releasing it).
    void OtherUserHolds(std::optional<std::uint32_t> holdMs) {
        sim::VirtualMachine& machine = machine_;
        machine_.scheduler().Spawn("other EC user", sim::kSystemProcessId, [&machine, holdMs] {
            const os::Handle lock = machine.mutexes().OpenOrCreate(0, kSharedLockName).handle;
            machine.mutexes().Wait(lock, os::kInfinite);
            if (!holdMs)
                return;
            machine.Sleep(*holdMs);
            machine.mutexes().Release(lock);
            machine.mutexes().Close(lock);
        });
        machine_.RunUntilIdle();
    }

    int ReadInGroup(std::uint8_t& value) {
        EcTransactionGroup group(ec_, *ecLock_);
        return ec_.ReadECByteViaIndex(0x20, value);
    }

    std::wstring Trace() { return machine_.debugOutput().captured(); }

    EcSettings settings_;
    EmbeddedController ec_{os(), io_, settings_};
    std::unique_ptr<os::ICriticalSection> ecLock_;
};

// Waiters woken by the one release all saw the mutex free: the first takes it, the others wait
// on, one after the other, and none is told the mutex was abandoned.
TEST_F(EcSharedLockTest, OfUsersWokenTogetherOneTakesTheMutexAndTheOthersWaitTheirTurn) {
    const std::uint64_t startMs = machine_.scheduler().NowMs();
    OtherUserHolds(100);
    std::vector<std::pair<std::uint64_t, os::MutexWait>> takes;
    for (int user = 0; user < 3; ++user) {
        machine_.scheduler().Spawn("waiting EC user", sim::kSystemProcessId, [this, &takes] {
            const os::Handle lock = machine_.mutexes().OpenOrCreate(0, kSharedLockName).handle;
            takes.emplace_back(machine_.scheduler().NowMs(),
                               machine_.mutexes().Wait(lock, os::kInfinite));
            machine_.Sleep(50);
            machine_.mutexes().Release(lock);
            machine_.mutexes().Close(lock);
        });
    }
    machine_.Sleep(1000);
    machine_.RunUntilIdle();
    ASSERT_EQ(takes.size(), 3u);
    for (std::size_t user = 0; user < takes.size(); ++user) {
        EXPECT_EQ(takes[user].first - startMs, 100u + 50u * user) << "user " << user;
        EXPECT_EQ(takes[user].second, os::MutexWait::kTaken) << "user " << user;
    }
}

TEST_F(EcSharedLockTest, AGroupWaitsForTheOtherUserThenHoldsTheMutexUntilItEnds) {
    OtherUserHolds(150);
    const std::uint64_t startMs = machine_.scheduler().NowMs();
    {
        EcTransactionGroup group(ec_, *ecLock_);
        EXPECT_EQ(machine_.scheduler().NowMs() - startMs, 150u);
        std::uint8_t value = 0;
        EXPECT_EQ(ec_.ReadECByteViaIndex(0x20, value), 1);
        EXPECT_EQ(value, 0x9B);
        // Held: another user cannot take it now.
        const os::Handle probe = machine_.mutexes().OpenOrCreate(0, kSharedLockName).handle;
        bool taken = true;
        machine_.scheduler().Spawn("probe", sim::kSystemProcessId, [&] {
            taken = machine_.mutexes().Wait(probe, 0) != os::MutexWait::kTimeout;
        });
        machine_.RunUntilIdle();
        EXPECT_FALSE(taken);
        machine_.mutexes().Close(probe);
    }
    OtherUserHolds(0);  // released: taken at once
    EXPECT_EQ(Trace(), L"");
}

TEST_F(EcSharedLockTest, ATimeoutFailsEveryOperationOfTheGroupWithoutTouchingThePorts) {
    OtherUserHolds(1000);
    settings_.ecSharedLockTimeoutMs = 70;
    const std::uint64_t startMs = machine_.scheduler().NowMs();
    {
        EcTransactionGroup group(ec_, *ecLock_);
        std::uint8_t value = 0xEE;
        EXPECT_EQ(ec_.ReadECByteViaIndex(0x20, value), 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(ec_.WriteECByteViaIndex(0x21, 0x80), 0);
        EXPECT_EQ(ec_.WriteECCommand(0x8C), 0);
    }
    EXPECT_EQ(machine_.scheduler().NowMs() - startMs, 70u);
    EXPECT_TRUE(machine_.ioSpace().TakeLog().empty());
    EXPECT_EQ(Trace(),
              L"Kelvra: EC shared lock Global\\Access_EC not taken within 70 ms, EC transaction "
              L"skipped\n");
    // The next group, once the other user is done, works again.
    machine_.Sleep(1000);
    std::uint8_t value = 0;
    EXPECT_EQ(ReadInGroup(value), 1);
    EXPECT_EQ(value, 0x9B);
}

// An infinite or longer timeout waits the bound only: the mutex is never waited for without end.
TEST_F(EcSharedLockTest, ATimeoutBeyondTheBoundWaitsTheBound) {
    OtherUserHolds(100'000);
    for (const std::uint32_t timeoutMs : {kEcWaitLimitMs + 1, os::kInfinite}) {
        SCOPED_TRACE(timeoutMs);
        settings_.ecSharedLockTimeoutMs = timeoutMs;
        const std::uint64_t startMs = machine_.scheduler().NowMs();
        std::uint8_t value = 0;
        EXPECT_EQ(ReadInGroup(value), 0);
        EXPECT_EQ(machine_.scheduler().NowMs() - startMs, kEcWaitLimitMs);
        EXPECT_EQ(Trace(),
                  L"Kelvra: EC shared lock Global\\Access_EC not taken within 10000 ms, EC "
                  L"transaction skipped\n");
        machine_.debugOutput().ClearCaptured();
    }
}

TEST_F(EcSharedLockTest, AnAbandonedMutexIsTaken) {
    OtherUserHolds(std::nullopt);
    std::uint8_t value = 0;
    EXPECT_EQ(ReadInGroup(value), 1);
    EXPECT_EQ(value, 0x9B);
    EXPECT_EQ(Trace(),
              L"Kelvra: EC shared lock Global\\Access_EC was abandoned by its owner, taken\n");
}

TEST_F(EcSharedLockTest, WithTheKeyOffTheMutexIsNeverOpened) {
    settings_.ecSharedLock = 0;
    OtherUserHolds(std::nullopt);
    std::uint8_t value = 0;
    EXPECT_EQ(ReadInGroup(value), 1);
    EXPECT_EQ(Trace(), L"");
}

// Many Btn3-like reads while the ACPI firmware reads registers of its own at random moments.
class EcContentionSoak : public EcSharedLockTest {
  protected:
    static constexpr int kReads = 200;

    int WrongReads() {
        machine_.embeddedController().SetBusyMicroseconds(1500);
        machine_.acpiEcUser().Start(7);
        int wrong = 0;
        for (int i = 0; i < kReads; ++i) {
            const auto expected = static_cast<std::uint8_t>(55 + i % 100);
            machine_.embeddedController().SetRegister(0x20, expected);
            std::uint8_t value = 0;
            const int read = ReadInGroup(value);
            if (read != 1 || value != expected)
                ++wrong;
            machine_.Sleep(3 + i % 11);
        }
        machine_.acpiEcUser().Stop();
        // The other user was at work throughout.
        EXPECT_GT(machine_.acpiEcUser().transactions(), static_cast<std::uint64_t>(kReads / 2));
        return wrong;
    }
};

TEST_F(EcContentionSoak, HandshakeAndSharedLockReadNoWrongByte) {
    settings_.ecHandshake = 1;
    EXPECT_EQ(WrongReads(), 0);
    EXPECT_EQ(Trace(), L"");
}

TEST_F(EcContentionSoak, FixedPausesWithoutTheSharedLockCanReadAWrongByte) {
    settings_.ecSharedLock = 0;
    EXPECT_GT(WrongReads(), 0);
}

}  // namespace
}  // namespace kelvra
