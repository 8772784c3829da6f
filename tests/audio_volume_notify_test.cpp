/*
 * Runs AudioVolumeNotify against a simulated audio endpoint and checks the window messages it
 * posts, the error texts it records and its callback's reference count. A test arms a fault with
 * FailNext or changes the volume on the endpoint, then looks at the object and at `received_`.
 * Notifications arrive on another thread, so Settle has to come before each look at `received_`.
 * Most tests call Init first; the others check the state before it or drive the callback directly.
 */
#include "platform/audio_volume_notify.h"

#include <gtest/gtest.h>

#include <functional>

#include "os/sim/boundary/sim_com.h"
#include "platform_panel_fixture.h"

namespace kelvra {
namespace {

namespace step = sim::audio_step;

// Each test gets a new `notify_`. As a member of the derived class it is destroyed before the
// fixture's own members, so the system it was given is still there at that time.
class AudioVolumeNotifyTest : public test::PlatformPanelTest {
  protected:
    sim::VirtualAudioEndpoint& endpoint() { return machine_.audioEndpoint(); }

    AudioVolumeNotify notify_{os()};
};

// One step of Init to fail, the result it is given and the whole text expected for it.
struct InitFailure {
    const char* step;
    os::HResult hr;
    const wchar_t* text;
};

TEST_F(AudioVolumeNotifyTest, InitRecordsTheFailingStep) {
    // Texts are compared exactly, including the line break that ends the Activate text and is
    // absent from the other two.
    const InitFailure failures[] = {
        {step::kCreateEnumerator, static_cast<os::HResult>(0x80040154),
         L"CoCreateInstance(IMMDeviceEnumerator) ERROR, hr=0x80040154"},
        {step::kGetDefaultEndpoint, static_cast<os::HResult>(0x80070490),
         L"IMMDeviceEnumerator.GetDefaultAudioEndpoint() ERROR, hr=0x80070490"},
        {step::kActivate, static_cast<os::HResult>(0x88890004),
         L"IMMDevice.Activate() ERROR, hr=0x88890004\n"},
    };
    for (const InitFailure& failure : failures) {
        SCOPED_TRACE(failure.step);
        // All cases use the same object, so this also checks that Init can be repeated after a
        // failure. Each fault is used up by one call, which is why the Init after the loop
        // succeeds.
        FailNext(failure.step, failure.hr);
        EXPECT_FALSE(notify_.Init());
        EXPECT_EQ(notify_.GetLastErrorText(), failure.text);
        EXPECT_FALSE(notify_.endpointVolume);
    }
    EXPECT_EQ(TakeTrace(), L"") << "nothing is traced";
    EXPECT_TRUE(notify_.Init());
    EXPECT_TRUE(notify_.endpointVolume);
}

// No fault is armed here: the thread has left COM, so the first step of Init fails by itself.
TEST_F(AudioVolumeNotifyTest, AThreadOutsideComCannotOpenTheEndpoint) {
    os().runtime.CoUninitialize();
    EXPECT_FALSE(notify_.Init());
    EXPECT_EQ(notify_.GetLastErrorText(),
              L"CoCreateInstance(IMMDeviceEnumerator) ERROR, hr=0x800401F0");
}

TEST_F(AudioVolumeNotifyTest, EveryOperationBeforeInitRecordsNotBeenInitialized) {
    const std::function<void()> operations[] = {
        [&] { EXPECT_FALSE(notify_.RegisterChangeNotify(window_)); },
        [&] { notify_.UnregisterChangeNotify(); },
        [&] { EXPECT_FALSE(notify_.SetVolumeScale(0.25f).ok()); },
        [&] {
            const Outcome<float> read = notify_.GetVolumeScale();
            EXPECT_FALSE(read.ok());
            EXPECT_EQ(read.error(), L"Not been initialized");
        },
    };
    for (const auto& operation : operations) {
        // A different text is put in before each operation; otherwise the text left by the
        // previous one would let an operation pass that records nothing.
        notify_.lastErrorText = L"earlier";
        operation();
        EXPECT_EQ(notify_.GetLastErrorText(), L"Not been initialized");
        // The length rules out a trailing line break or terminator inside the string.
        EXPECT_EQ(notify_.GetLastErrorText().size(), 20u);
    }
    // The volume is still the default although 0.25 was asked for, and both counters are zero: no
    // operation got as far as the endpoint.
    EXPECT_EQ(endpoint().volume(), sim::VirtualAudioEndpoint::kDefaultVolume);
    EXPECT_EQ(endpoint().registerCalls(), 0u);
    EXPECT_EQ(endpoint().unregisterCalls(), 0u);
}

TEST_F(AudioVolumeNotifyTest, ChangesAreReportedOnTheNotificationThreadExceptOwnContext) {
    ASSERT_TRUE(notify_.Init());
    ASSERT_TRUE(notify_.RegisterChangeNotify(window_));
    EXPECT_EQ(notify_.volumeCallback.ownerNotify.load(), &notify_);

    endpoint().SetVolumeByOtherProgram(0.75f);
    Settle();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].message, 0x8010u);
    EXPECT_EQ(received_[0].wParam, 75u);
    EXPECT_EQ(received_[0].lParam, reinterpret_cast<std::intptr_t>(&notify_));

    // The system's own change, made with the empty context, is reported like any other.
    ASSERT_TRUE(notify_.SetVolumeScale(0.5f).ok());
    Settle();
    EXPECT_EQ(received_.size(), 2u);
    EXPECT_EQ(endpoint().volume(), 0.5f);

    // A change made with the registration's own context is not.
    const os::Guid own = notify_.volumeCallback.Context();
    endpoint().SetVolume(0.25f, &own);
    Settle();
    EXPECT_EQ(received_.size(), 2u);

    // A new registration has a new context; the old one no longer matches.
    notify_.UnregisterChangeNotify();
    ASSERT_TRUE(notify_.RegisterChangeNotify(window_));
    EXPECT_NE(notify_.volumeCallback.Context(), own);
    // If the new registration had kept the old context, this change would be filtered out and the
    // count would stay at 2.
    endpoint().SetVolume(0.3f, &own);
    Settle();
    EXPECT_EQ(received_.size(), 3u);
}

TEST_F(AudioVolumeNotifyTest, RegistrationCanBeRenewedAndUnregisteringTwiceCallsThePlatformOnce) {
    ASSERT_TRUE(notify_.Init());
    std::vector<os::Guid> contexts;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(notify_.RegisterChangeNotify(window_));
        contexts.push_back(notify_.volumeCallback.Context());
        notify_.UnregisterChangeNotify();
        // The repeated call must not reach the endpoint: three rounds make six calls here, but the
        // endpoint counts three.
        notify_.UnregisterChangeNotify();
        EXPECT_EQ(notify_.volumeCallback.targetWindow.load(), 0u);
        EXPECT_EQ(notify_.volumeCallback.ownerNotify.load(), nullptr);
    }
    EXPECT_EQ(endpoint().registerCalls(), 3u);
    EXPECT_EQ(endpoint().unregisterCalls(), 3u);
    EXPECT_EQ(endpoint().registrationCount(), 0u);
    EXPECT_NE(contexts[0], contexts[1]);
    EXPECT_NE(contexts[1], contexts[2]);
    // The endpoint's references are all given back; the first one is never.
    EXPECT_EQ(notify_.volumeCallback.callbackRefCount.load(), 1);

    endpoint().SetVolumeByOtherProgram(0.9f);
    Settle();
    EXPECT_TRUE(received_.empty());
}

TEST_F(AudioVolumeNotifyTest, ANotificationAlreadyOnItsWayAfterUnregisteringPostsNothing) {
    ASSERT_TRUE(notify_.Init());
    ASSERT_TRUE(notify_.RegisterChangeNotify(window_));
    endpoint().SetVolumeByOtherProgram(0.9f);
    // There is deliberately no Settle between the change and this call, so the notification may
    // still be under way. Settling first would test ordinary delivery instead.
    notify_.UnregisterChangeNotify();
    Settle();
    EXPECT_TRUE(received_.empty());
}

struct NotificationCase {
    float volume;
    bool muted;
    std::uintptr_t wParam;
};

TEST_F(AudioVolumeNotifyTest, PercentIsTruncatedAndMuteIsBitSixteen) {
    notify_.volumeCallback.targetWindow = window_;
    // The context must not be empty, because the notifications below carry the empty one and would
    // then count as the object's own changes.
    notify_.volumeCallback.SetContext(os::Guid{0xC0FFEE, 1, 2, {}});
    const NotificationCase cases[] = {
        {0.999f, true, 99 | 0x10000}, {1.0f, false, 100},
        {0.0f, true, 0x10000},        {0.0f, false, 0},
        {0.505f, false, 50},          {0.019f, true, 1 | 0x10000},
    };
    for (const NotificationCase& c : cases) {
        // Emptied for each case, so that the single message checked below belongs to this case.
        received_.clear();
        const os::AudioVolumeNotification data{os::kGuidNull, c.muted, c.volume, {}};
        EXPECT_EQ(notify_.volumeCallback.OnNotify(&data), os::hresult::kOk);
        Settle();
        ASSERT_EQ(received_.size(), 1u) << c.volume;
        EXPECT_EQ(received_[0].wParam, c.wParam) << c.volume << " " << c.muted;
    }
    received_.clear();
    // Missing data is an error to the caller, while a missing window is not: the second call
    // returns success and just posts nothing.
    EXPECT_EQ(notify_.volumeCallback.OnNotify(nullptr), os::hresult::kInvalidArg);
    notify_.volumeCallback.targetWindow = 0;
    const os::AudioVolumeNotification data{os::kGuidNull, false, 0.5f, {}};
    EXPECT_EQ(notify_.volumeCallback.OnNotify(&data), os::hresult::kOk);
    Settle();
    EXPECT_TRUE(received_.empty()) << "no window, no post";
}

// The count starts at 1 and each successful QueryInterface adds one, so two successes give 3; the
// refused interface adds none. The releases stop at 1, because the callback is a member of
// `notify_` and the first reference is not given back.
TEST_F(AudioVolumeNotifyTest, CallbackInterfacesAndReferences) {
    AudioEndpointVolumeCallback& callback = notify_.volumeCallback;
    EXPECT_EQ(callback.callbackRefCount.load(), 1);
    void* out = nullptr;
    EXPECT_EQ(callback.QueryInterface(os::kIidIAudioEndpointVolumeCallback, &out),
              os::hresult::kOk);
    // The pointer comes back as void*, so it must be exactly the address of the interface part of
    // the object.
    EXPECT_EQ(out, static_cast<os::IAudioVolumeCallback*>(&callback));
    EXPECT_EQ(callback.QueryInterface(os::kIidIUnknown, &out), os::hresult::kOk);
    // `out` still holds the pointer from the call before, so the null below shows that a refusal
    // clears it.
    EXPECT_EQ(callback.QueryInterface(os::kIidIWbemObjectSink, &out), os::hresult::kNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(callback.callbackRefCount.load(), 3);
    EXPECT_EQ(callback.Release(), 2u);
    EXPECT_EQ(callback.AddRef(), 3u);
    EXPECT_EQ(callback.Release(), 2u);
    EXPECT_EQ(callback.Release(), 1u);
}

// One step to fail, the text expected for it and the operation that reaches the step.
struct StepFailure {
    const char* step;
    const wchar_t* text;
    std::function<bool(AudioVolumeNotify&)> operation;  // false when it reports a failure
};

TEST_F(AudioVolumeNotifyTest, FailuresOfTheInitialisedObjectAreRecorded) {
    ASSERT_TRUE(notify_.Init());
    constexpr os::HResult kHr = static_cast<os::HResult>(0x88890004);
    // Used by two cases, since registering runs both steps: creating the context and registering
    // with the endpoint.
    auto registers = [this](AudioVolumeNotify& n) { return n.RegisterChangeNotify(window_); };
    const StepFailure failures[] = {
        {sim::kCoCreateGuidStep, L"CoCreateGuid ERROR, hr=0x88890004", registers},
        {step::kRegister, L"RegisterControlChangeNotify ERROR, hr=0x88890004", registers},
        {step::kSetVolume, L"SetMasterVolumeLevelScalar() ERROR, hr=0x88890004",
         [](AudioVolumeNotify& n) { return n.SetVolumeScale(0.25f).ok(); }},
        {step::kGetVolume, L"GetMasterVolumeLevelScalar() ERROR, hr=0x88890004",
         [](AudioVolumeNotify& n) {
             const Outcome<float> read = n.GetVolumeScale();
             // The read's own text is the one it records.
             EXPECT_EQ(read.error(), read.ok() ? L"" : n.GetLastErrorText());
             return read.ok();
         }},
    };
    for (const StepFailure& failure : failures) {
        SCOPED_TRACE(failure.step);
        notify_.lastErrorText.clear();
        FailNext(failure.step, kHr);
        EXPECT_FALSE(failure.operation(notify_));
        EXPECT_EQ(notify_.GetLastErrorText(), failure.text);
        // The same operation succeeds once the fault is used up, and keeps the text.
        notify_.UnregisterChangeNotify();
        failure.operation(notify_);
        EXPECT_EQ(notify_.GetLastErrorText(), failure.text);
        // Ends the registration made by the repeated call, so that the next case starts without
        // one.
        notify_.UnregisterChangeNotify();
    }
    // Set by the repeated call, as the first attempt failed.
    EXPECT_EQ(endpoint().volume(), 0.25f);
    // A failed registration leaves the target and the owner set.
    FailNext(step::kRegister, kHr);
    EXPECT_FALSE(notify_.RegisterChangeNotify(window_));
    EXPECT_EQ(notify_.volumeCallback.targetWindow.load(), window_);
    EXPECT_EQ(notify_.volumeCallback.ownerNotify.load(), &notify_);
}

TEST_F(AudioVolumeNotifyTest, GetAndSetTheMasterVolume) {
    ASSERT_TRUE(notify_.Init());
    // 128/255 is about 0.502 and not a whole percent, so a volume rounded to percent on the way
    // would read back as 0.5 and fail.
    ASSERT_TRUE(notify_.SetVolumeScale(128 / 255.0f).ok());
    const Outcome<float> read = notify_.GetVolumeScale();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_FLOAT_EQ(read.value(), 128 / 255.0f);
    EXPECT_TRUE(notify_.GetLastErrorText().empty());
}

}  // namespace
}  // namespace kelvra
