#pragma once
// What the parts of the Core Audio double share: the pipes, the planned failures, and the
// texts of a volume and of an event context on the pipe.
#include <windows.h>
// Core Audio after the base headers it builds on.
#include <mmdeviceapi.h>

#include <string>
#include <string_view>

#include "double-pipe/double_pipe.h"

namespace kelvra::audiodouble {

using doubles::Message;
using doubles::Record;

// The service's pipe, and the pipe on which a program's part of the double takes the
// notifications of its registrations: the prefix and the process id.
inline constexpr wchar_t kAudioServicePipe[] = L"\\\\.\\pipe\\kelvra-audio-double";
inline constexpr wchar_t kNotificationPipePrefix[] = L"\\\\.\\pipe\\kelvra-audio-double-";

// What the service answers when it cannot be reached: E_FAIL.
Message CallAudioService(const Message& request);
// The failure planned for the next call of `step` (S_OK when none), used up.
HRESULT PlannedFailure(std::wstring_view step);

// A scalar with all the digits a float needs, and back.
std::wstring ScalarText(float value);
bool ParseScalar(const std::wstring& text, float& value);
// A GUID as {XXXXXXXX-...}, and back; the empty text is GUID_NULL.
std::wstring ContextText(const GUID& context);
bool ParseContext(const std::wstring& text, GUID& context);

}  // namespace kelvra::audiodouble
