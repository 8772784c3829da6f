#pragma once
// The state of the Core Audio double, in its service process: the default render endpoint's
// master volume and mute, the registrations of every program's change callbacks, and the
// failures a test plans. Every change is reported, in the order the changes were made, to each
// callback registered when it was made, with the event context of whoever made it: the
// program's part of the double delivers it on a thread of its own if the callback is still
// registered then. The volume keys are the shell's: it steps the volume by two percent when it
// has taken a key press from the input, after the program that sent it has gone on.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "audio-double/audio_double.h"

namespace kelvra::audiodouble {

class AudioService {
  public:
    static constexpr float kDefaultVolume = 0.5f;
    static constexpr int kVolumeKeyStepPercent = 2;

    AudioService();
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    Message Answer(const Message& request);
    // The shell's handling of a volume key: two percent up or down, and no longer muted.
    void PressVolumeKey(bool up);
    // Delivers the notifications, one after the other, for the life of the service.
    void RunNotifications();

  private:
    struct Plan {
        HRESULT failure = S_OK;
        std::uint32_t passFirst = 0;
    };
    struct Notice {
        std::uint64_t registration = 0;
        DWORD processId = 0;
        float volume = 0.0f;
        bool muted = false;
        GUID context{};
    };

    HRESULT TakePlannedFailure(std::wstring_view step);
    Message Register(const Record& request);
    Message Unregister(const Record& request);
    Message SetByProgram(const Record& request);
    Message Get();
    Message Volume(const Record& request);
    Message Mute(const Record& request);
    Message PlanFailure(const Record& request);
    // A change, reported only when something changed; under the lock.
    void ChangeLocked(float volume, bool muted, const GUID& context);

    const DWORD started_;
    std::mutex mutex_;
    std::condition_variable noticesWaiting_;
    GUID otherProgram_{};
    GUID shell_{};
    float volume_ = kDefaultVolume;
    bool muted_ = false;
    std::map<std::uint64_t, DWORD> registrations_;  // the process of each
    std::uint64_t nextRegistration_ = 1;
    std::map<std::wstring, Plan> plans_;
    std::deque<Notice> notices_;
};

}  // namespace kelvra::audiodouble
