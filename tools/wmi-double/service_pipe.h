#pragma once
// The channel between the double's parts: kelvra-wmi-double.dll in a program, the control tool,
// and the service process (kelvra-wmi-double.exe serve), which owns the monitors, the
// subscriptions and the planned failures. One request, one reply, each a message of the named
// pipe kServicePipe in UTF-16: records separated by kRecordSeparator, fields by kFieldSeparator.
// A reply's first record holds the result code in hexadecimal; the records after it are objects
// (wmi_object.h) or lines of text.
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::wmidouble {

inline constexpr wchar_t kServicePipe[] = L"\\\\.\\pipe\\kelvra-wmi-double";
inline constexpr wchar_t kRecordSeparator = L'\x1E';
inline constexpr wchar_t kFieldSeparator = L'\x1F';
// The largest message either side sends.
inline constexpr DWORD kMessageLimitBytes = 256 * 1024;
// How long a caller waits for the service to take its request.
inline constexpr DWORD kServiceWaitMs = 5000;

using Record = std::vector<std::wstring>;
using Message = std::vector<Record>;

std::wstring Encode(const Message& message);
Message Decode(std::wstring_view text);

std::wstring HexResult(HRESULT hr);
// A number in decimal, or in hexadecimal after 0x; false for anything else.
bool ParseNumber(std::wstring_view text, std::uint32_t& value);

// Sends the request and waits for the reply. A service that cannot be reached answers
// WBEM_E_FAILED in the first record, with the reason as its second field.
Message CallService(const Message& request);

// The failure planned for the next call of `step` (S_OK when none), used up: the service keeps
// the plans of every part of the double.
HRESULT PlannedFailure(std::wstring_view step);

}  // namespace kelvra::wmidouble
