/*
 * Plays both sides of the simulated audio endpoint: a program using the volume interface, and the
 * other programs and volume keys that change the same volume behind its back. The fixture gets the
 * interface by way of enumerator and device; a test registers the recording callback, makes
 * changes and calls RunUntilIdle before it looks at what was recorded. That order matters, because
 * a change just queues its notification and threads of the machine deliver it later. Failures are
 * injected step by step, and the volume, the reference count and the notifications show what they
 * left behind.
 */
#include "os/sim/machine/virtual_audio_endpoint.h"
#include "os/sim/machine/outside_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform_panel_fixture.h"

namespace kelvra::sim {
namespace {

// A callback that keeps every notification with the thread it came on.
class RecordingCallback final : public os::IAudioVolumeCallback {
  public:
    explicit RecordingCallback(VirtualScheduler& scheduler) : scheduler_(scheduler) {}
    std::vector<os::AudioVolumeNotification> notifications;
    std::vector<std::uint32_t> threads;
    // Starts at one for the fixture, which holds the callback as a plain member. Release just
    // counts and deletes nothing, so a registration reads as 2 and its removal as 1.
    int references = 1;

    os::HResult QueryInterface(const os::Guid&, void** out) override {
        *out = nullptr;
        return os::hresult::kNoInterface;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--references); }
    os::HResult OnNotify(const os::AudioVolumeNotification* data) override {
        const OutsideView outside;
        notifications.push_back(*data);
        threads.push_back(scheduler_.CurrentThreadId());
        return os::hresult::kOk;
    }

  private:
    VirtualScheduler& scheduler_;
};

class VirtualAudioEndpointTest : public test::PlatformPanelTest {
  protected:
    // Takes the process as a parameter so that a test can register from a process other than the
    // fixture's own. No step's result is checked here, so call it with no failure pending.
    std::unique_ptr<os::IAudioEndpointVolume> Activate(os::Os& on) {
        auto enumerator = on.audio.CreateDeviceEnumerator();
        auto device = enumerator.value->GetDefaultAudioEndpoint(os::kERender, os::kEConsole);
        return std::move(device.value->ActivateEndpointVolume().value);
    }
    VirtualAudioEndpoint& endpoint() { return machine_.audioEndpoint(); }

    // Declared before volume_ and therefore destroyed after it, so the interface does not outlive
    // the callback registered with it.
    RecordingCallback callback_{machine_.scheduler()};
    std::unique_ptr<os::IAudioEndpointVolume> volume_ = Activate(os());
};

TEST_F(VirtualAudioEndpointTest, ChangesCarryTheContextOfWhoeverMadeThem) {
    ASSERT_EQ(volume_->RegisterControlChangeNotify(callback_), os::hresult::kOk);
    EXPECT_EQ(callback_.references, 2);
    const os::Guid mine{0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(volume_->SetMasterVolumeLevelScalar(0.25f, &mine), os::hresult::kOk);
    EXPECT_EQ(volume_->SetMasterVolumeLevelScalar(0.75f, nullptr), os::hresult::kOk);
    endpoint().SetVolumeByOtherProgram(0.5f);
    endpoint().SetMuteByOtherProgram(true);
    EXPECT_TRUE(callback_.notifications.empty()) << "notifications come on threads of their own";
    machine_.RunUntilIdle();

    ASSERT_EQ(callback_.notifications.size(), 4u);
    EXPECT_EQ(callback_.notifications[0].eventContext, mine);
    EXPECT_EQ(callback_.notifications[0].masterVolume, 0.25f);
    // A caller that passes no context is reported with the null GUID.
    EXPECT_EQ(callback_.notifications[1].eventContext, os::kGuidNull);
    EXPECT_EQ(callback_.notifications[2].eventContext, endpoint().otherProgramContext());
    // A notification carries the state at the time of its change, not at delivery: the mute was
    // already set when this one arrived, yet it still says unmuted.
    EXPECT_FALSE(callback_.notifications[2].muted);
    EXPECT_TRUE(callback_.notifications[3].muted);
    EXPECT_EQ(callback_.notifications[3].masterVolume, 0.5f);
    EXPECT_NE(callback_.threads[0], CurrentThread());

    // What changes nothing is not reported.
    volume_->SetMasterVolumeLevelScalar(0.5f, nullptr);
    endpoint().SetMuteByOtherProgram(true);
    machine_.RunUntilIdle();
    EXPECT_EQ(callback_.notifications.size(), 4u);

    EXPECT_EQ(volume_->UnregisterControlChangeNotify(callback_), os::hresult::kOk);
    EXPECT_EQ(callback_.references, 1);
    endpoint().SetVolumeByOtherProgram(0.1f);
    machine_.RunUntilIdle();
    EXPECT_EQ(callback_.notifications.size(), 4u);
}

TEST_F(VirtualAudioEndpointTest, VolumeKeysStepTwoPercentAndUnmute) {
    ASSERT_EQ(volume_->RegisterControlChangeNotify(callback_), os::hresult::kOk);
    endpoint().SetVolumeByOtherProgram(0.97f);
    endpoint().SetMuteByOtherProgram(true);
    endpoint().PressVolumeKey(true);
    // 0.97 + 0.02 is rounded in float, hence the tolerant comparison; the ends of the range below
    // are clamped and compared exactly.
    EXPECT_FLOAT_EQ(endpoint().volume(), 0.99f);
    EXPECT_FALSE(endpoint().muted());
    endpoint().PressVolumeKey(true);
    endpoint().PressVolumeKey(true);
    // The first of the two presses takes 0.99 to 1.01, cut to 1.0; the second finds nothing left
    // to change.
    EXPECT_EQ(endpoint().volume(), 1.0f);
    endpoint().SetVolumeByOtherProgram(0.01f);
    endpoint().PressVolumeKey(false);
    // 0.01 - 0.02 would be negative, so the step stops at 0.
    EXPECT_EQ(endpoint().volume(), 0.0f);
    machine_.RunUntilIdle();
    // 0.97, mute, 0.99 unmuted, 1.0, (1.0 again: nothing), 0.01, 0.0.
    ASSERT_EQ(callback_.notifications.size(), 6u);
    EXPECT_NE(callback_.notifications[2].eventContext, endpoint().otherProgramContext());
    EXPECT_NE(callback_.notifications[2].eventContext, os::kGuidNull);
}

// keybd_event only puts the key presses into the input; the shell takes them afterwards, in
// the order they were sent, with its own event context, as on Windows. So a callback
// registered as soon as keybd_event has returned hears of both steps.
TEST_F(VirtualAudioEndpointTest, TheShellTakesTheVolumeKeysAfterKeybdEventReturns) {
    os().keyboard.keybd_event(os::kVkVolumeUp, 0);
    os().keyboard.keybd_event(os::kVkVolumeUp, os::kKeyEventFKeyUp);
    os().keyboard.keybd_event(os::kVkVolumeDown, 0);
    os().keyboard.keybd_event(os::kVkVolumeDown, os::kKeyEventFKeyUp);
    EXPECT_EQ(endpoint().volume(), VirtualAudioEndpoint::kDefaultVolume);
    ASSERT_EQ(volume_->RegisterControlChangeNotify(callback_), os::hresult::kOk);
    machine_.RunUntilIdle();
    EXPECT_EQ(endpoint().volume(), VirtualAudioEndpoint::kDefaultVolume);
    // Four key events make two steps: a press and its release count once, 0.5 to 0.52 and back to
    // 0.5. The final volume alone would not show that anything happened.
    ASSERT_EQ(callback_.notifications.size(), 2u);
    EXPECT_FLOAT_EQ(callback_.notifications[0].masterVolume, 0.52f);
    EXPECT_FLOAT_EQ(callback_.notifications[1].masterVolume, 0.5f);
    EXPECT_EQ(callback_.notifications[0].eventContext, callback_.notifications[1].eventContext);
    EXPECT_NE(callback_.notifications[0].eventContext, endpoint().otherProgramContext());
    EXPECT_NE(callback_.notifications[0].eventContext, os::kGuidNull);
}

TEST_F(VirtualAudioEndpointTest, OutOfRangeLevelsAreRefused) {
    for (const float level : {-0.1f, 1.01f}) {
        EXPECT_EQ(volume_->SetMasterVolumeLevelScalar(level, nullptr), os::hresult::kInvalidArg);
    }
    EXPECT_EQ(endpoint().volume(), VirtualAudioEndpoint::kDefaultVolume);
}

TEST_F(VirtualAudioEndpointTest, EachStepCanBeMadeToFail) {
    constexpr os::HResult kHr = static_cast<os::HResult>(0x88890008);
    // An injected failure hits one call and is then used up, so the repeated call below succeeds.
    FailNext(audio_step::kCreateEnumerator, kHr);
    EXPECT_EQ(os().audio.CreateDeviceEnumerator().hr, kHr);
    auto enumerator = os().audio.CreateDeviceEnumerator();
    FailNext(audio_step::kGetDefaultEndpoint, kHr);
    EXPECT_EQ(enumerator.value->GetDefaultAudioEndpoint(os::kERender, os::kEConsole).hr, kHr);
    EXPECT_NE(enumerator.value->GetDefaultAudioEndpoint(1, os::kEConsole).hr, 0)
        << "the panel has no capture endpoint";
    auto device = enumerator.value->GetDefaultAudioEndpoint(os::kERender, os::kEConsole);
    FailNext(audio_step::kActivate, kHr);
    EXPECT_EQ(device.value->ActivateEndpointVolume().hr, kHr);
    FailNext(audio_step::kRegister, kHr);
    EXPECT_EQ(volume_->RegisterControlChangeNotify(callback_), kHr);
    // A refused registration must not keep a reference, or the count would stay at 2.
    EXPECT_EQ(callback_.references, 1);
    FailNext(audio_step::kSetVolume, kHr);
    EXPECT_EQ(volume_->SetMasterVolumeLevelScalar(0.3f, nullptr), kHr);
    EXPECT_EQ(endpoint().volume(), VirtualAudioEndpoint::kDefaultVolume);
    FailNext(audio_step::kGetVolume, kHr);
    EXPECT_EQ(volume_->GetMasterVolumeLevelScalar().hr, kHr);
    EXPECT_EQ(volume_->GetMasterVolumeLevelScalar().value, VirtualAudioEndpoint::kDefaultVolume);
}

TEST_F(VirtualAudioEndpointTest, NothingReachesAProcessThatHasEnded) {
    SimProcess& other = machine_.StartProcess({L"C:\\Other.exe", L"", 1, false}, [](os::Os& on) {
        // Nobody sets this event, so the process stays alive until it is terminated.
        on.sync.CreateEvent(true, false)->Wait(os::kInfinite);
        return 0u;
    });
    machine_.RunUntilIdle();
    auto volume = Activate(other.os());
    ASSERT_EQ(volume->RegisterControlChangeNotify(callback_), os::hresult::kOk);
    endpoint().SetVolumeByOtherProgram(0.2f);
    // The change to 0.2 is still undelivered here, as the machine has not run since. One change is
    // thus pending when the process ends, and one, 0.3, comes after it.
    machine_.TerminateProcess(other, 0);
    endpoint().SetVolumeByOtherProgram(0.3f);
    machine_.RunUntilIdle();
    EXPECT_TRUE(callback_.notifications.empty());
    // The registration goes with its process, though nobody unregistered it.
    EXPECT_EQ(endpoint().registrationCount(), 0u);
}

}  // namespace
}  // namespace kelvra::sim
