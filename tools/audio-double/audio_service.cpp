/*
 * Keeps one volume and mute state for all programs, answers their requests and the test's
 * commands, and queues a notice for each registration when the state changes. Requests enter
 * through Answer, which picks a handler by the first field; handlers that change the state, and
 * the volume key, go through ChangeLocked. RunNotifications empties the queue and never returns,
 * so it needs a thread of its own. One mutex guards state, registrations, plans and queue, and
 * since it is not recursive, TakePlannedFailure must run before a handler locks it.
 */
#include "audio-double/audio_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace kelvra::audiodouble {

namespace {

// The steps a test can plan to fail, as kelvra-sim names them. CoCreateGuid is COM's own call,
// which no double stands in for.
constexpr const wchar_t* kPlannableSteps[] = {L"create",   L"endpoint", L"activate",
                                              L"register", L"set",      L"get"};

// How long a notification waits for the program's pipe: a program that has ended has none.
constexpr DWORD kNotificationWaitMs = 500;

Message Result(HRESULT hr) {
    return {{doubles::HexResult(hr)}};
}

Message Refused(const std::wstring& reason) {
    return {{doubles::HexResult(E_INVALIDARG), reason}};
}

}  // namespace

AudioService::AudioService() : started_(::GetTickCount()) {
    ::CoCreateGuid(&otherProgram_);
    ::CoCreateGuid(&shell_);
}

// A plan lets passFirst calls through, fails one and is gone: with passFirst 2, the first two
// calls get S_OK, the third the failure and the fourth S_OK again.
HRESULT AudioService::TakePlannedFailure(std::wstring_view step) {
    const std::lock_guard lock(mutex_);
    const auto it = plans_.find(std::wstring(step));
    if (it == plans_.end())
        return S_OK;
    if (it->second.passFirst > 0) {
        --it->second.passFirst;
        return S_OK;
    }
    const HRESULT failure = it->second.failure;
    plans_.erase(it);
    return failure;
}

Message AudioService::Answer(const Message& request) {
    // The verb and the handlers below index into the first record, so an empty one must stop here.
    if (request.empty() || request[0].empty())
        return Refused(L"empty request");
    const Record& command = request[0];
    const std::wstring& verb = command[0];
    if (verb == L"step")
        return Result(command.size() == 2 ? TakePlannedFailure(command[1]) : E_INVALIDARG);
    if (verb == L"register")
        return Register(command);
    if (verb == L"unregister")
        return Unregister(command);
    if (verb == L"set")
        return SetByProgram(command);
    if (verb == L"get")
        return Get();
    if (verb == L"volume")
        return Volume(command);
    if (verb == L"mute")
        return Mute(command);
    if (verb == L"fail")
        return PlanFailure(command);
    if (verb == L"registrations") {
        const std::lock_guard lock(mutex_);
        return {{doubles::HexResult(S_OK)},
                {L"= registrations " + std::to_wstring(registrations_.size())}};
    }
    return Refused(L"unknown request " + verb);
}

Message AudioService::Register(const Record& request) {
    // The plan is taken before the arguments are checked, so a malformed request uses it up too.
    if (const HRESULT planned = TakePlannedFailure(L"register"); planned != S_OK)
        return Result(planned);
    std::uint32_t processId = 0;
    if (request.size() != 2 || !doubles::ParseNumber(request[1], processId))
        return Result(E_INVALIDARG);
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = nextRegistration_++;
    registrations_[id] = processId;
    return {{doubles::HexResult(S_OK), std::to_wstring(id)}};
}

Message AudioService::Unregister(const Record& request) {
    const std::lock_guard lock(mutex_);
    // Text that is no number parses to 0, which matches nothing because the numbers start at 1.
    const auto it = request.size() == 2 && !request[1].empty()
                        ? registrations_.find(std::wcstoull(request[1].c_str(), nullptr, 10))
                        : registrations_.end();
    if (it == registrations_.end())
        return Result(E_INVALIDARG);
    registrations_.erase(it);
    return Result(S_OK);
}

Message AudioService::SetByProgram(const Record& request) {
    if (const HRESULT planned = TakePlannedFailure(L"set"); planned != S_OK)
        return Result(planned);
    float volume = 0.0f;
    GUID context{};
    // The range test is negated so that NaN, which fails both comparisons, is refused as well;
    // unlike in Volume, nothing is clamped here.
    if (request.size() != 3 || !ParseScalar(request[1], volume) ||
        !ParseContext(request[2], context) || !(volume >= 0.0f && volume <= 1.0f)) {
        return Result(E_INVALIDARG);
    }
    const std::lock_guard lock(mutex_);
    ChangeLocked(volume, muted_, context);
    return Result(S_OK);
}

Message AudioService::Get() {
    if (const HRESULT planned = TakePlannedFailure(L"get"); planned != S_OK)
        return Result(planned);
    const std::lock_guard lock(mutex_);
    // GetMasterVolumeLevelScalar and GetMute read these fields by position: volume at 1, mute at
    // 2.
    return {{doubles::HexResult(S_OK), ScalarText(volume_), muted_ ? L"1" : L"0"}};
}

Message AudioService::Volume(const Record& request) {
    const std::lock_guard lock(mutex_);
    if (request.size() == 1) {
        wchar_t text[64];
        std::swprintf(text, std::size(text), L"= volume %g, mute %d", static_cast<double>(volume_),
                      muted_ ? 1 : 0);
        return {{doubles::HexResult(S_OK)}, {text}};
    }
    float volume = 0.0f;
    if (request.size() != 2 || !ParseScalar(request[1], volume))
        return Refused(L"volume [SCALAR]: a volume of 0 to 1");
    // Another program (the volume mixer) makes the change, with its own event context.
    ChangeLocked(std::clamp(volume, 0.0f, 1.0f), muted_, otherProgram_);
    return Result(S_OK);
}

Message AudioService::Mute(const Record& request) {
    if (request.size() != 2 || (request[1] != L"0" && request[1] != L"1"))
        return Refused(L"mute 0|1");
    const std::lock_guard lock(mutex_);
    ChangeLocked(volume_, request[1] == L"1", otherProgram_);
    return Result(S_OK);
}

Message AudioService::PlanFailure(const Record& request) {
    std::uint32_t failure = 0;
    std::uint32_t passFirst = 0;
    if (request.size() < 3 || request.size() > 4 || !doubles::ParseNumber(request[2], failure) ||
        (request.size() == 4 && !doubles::ParseNumber(request[3], passFirst))) {
        return Refused(L"fail STEP HRESULT [PASS]");
    }
    const std::wstring& step = request[1];
    if (std::find(std::begin(kPlannableSteps), std::end(kPlannableSteps), step) ==
        std::end(kPlannableSteps)) {
        return Refused(L"fail " + step + L": not a step of the double");
    }
    if (failure < 0x80000000u)
        return Refused(L"fail " + step + L": a failure code (0x80000000 and above)");
    const std::lock_guard lock(mutex_);
    // A new plan for a step replaces one that is still waiting.
    plans_[step] = {static_cast<HRESULT>(failure), passFirst};
    return Result(S_OK);
}

void AudioService::PressVolumeKey(bool up) {
    const std::lock_guard lock(mutex_);
    // Steps start from the nearest whole percent: 0.333 counts as 33, and a key up gives 35, or
    // 0.35. Both keys unmute, so a press at full volume still reports a change if the sound was
    // muted.
    const int percent = static_cast<int>(std::lround(volume_ * 100));
    const int stepped =
        std::clamp(percent + (up ? kVolumeKeyStepPercent : -kVolumeKeyStepPercent), 0, 100);
    ChangeLocked(static_cast<float>(stepped) / 100.0f, false, shell_);
    // In the service's log beside the requests, for the order of the keys and the changes.
    std::printf("%lu ms shell: volume key %s, volume %s\n", ::GetTickCount() - started_,
                up ? "up" : "down", doubles::Utf8(ScalarText(volume_)).c_str());
    // Written while the lock is held, so the lines stand in the order of the changes, and flushed
    // so that a redirected log shows them at once.
    std::fflush(stdout);
}

void AudioService::ChangeLocked(float volume, bool muted, const GUID& context) {
    if (volume == volume_ && muted == muted_)
        return;
    volume_ = volume;
    muted_ = muted;
    // Each notice copies the values, so a later change cannot alter what an earlier one reports.
    for (const auto& [id, processId] : registrations_)
        notices_.push_back({id, processId, volume, muted, context});
    noticesWaiting_.notify_one();
}

void AudioService::RunNotifications() {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (;;) {
        Notice notice;
        {
            std::unique_lock lock(mutex_);
            noticesWaiting_.wait(lock, [this] { return !notices_.empty(); });
            // Copied out so that the lock is free during the pipe call: a callback may ask the
            // service for the volume while it runs.
            notice = notices_.front();
            notices_.pop_front();
        }
        const std::wstring pipe = kNotificationPipePrefix + std::to_wstring(notice.processId);
        const Message reply = doubles::CallService(
            pipe.c_str(),
            {{L"notify", std::to_wstring(notice.registration), ScalarText(notice.volume),
              notice.muted ? L"1" : L"0", ContextText(notice.context)}},
            E_FAIL, kNotificationWaitMs);
        // Notify answers with S_OK, S_FALSE or E_INVALIDARG, which leaves E_FAIL, the fallback
        // given to CallService, for a program that cannot be reached.
        if (doubles::ResultOf(reply, E_FAIL) == E_FAIL) {
            // The program has ended: its registrations went with it.
            const std::lock_guard lock(mutex_);
            std::erase_if(registrations_,
                          [&](const auto& entry) { return entry.second == notice.processId; });
            // Without this, each notice still queued for that process could wait out
            // kNotificationWaitMs in turn and hold up the other programs.
            std::erase_if(notices_, [&](const Notice& waiting) {
                return waiting.processId == notice.processId;
            });
        }
    }
}

}  // namespace kelvra::audiodouble
