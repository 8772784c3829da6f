#pragma once
// The channel between the parts of a test double (tools/wmi-double, tools/audio-double): its
// DLL in a program, its control tool and its service process, which owns the double's state.
// One request, one reply, each a message of a named pipe in UTF-16: records separated by
// kRecordSeparator, fields by kFieldSeparator. A reply's first record holds the result code in
// hexadecimal (and, for a refusal, the reason); the records after it are objects or lines of
// text.
#include <windows.h>
// COM after the base headers it builds on.
#include <objbase.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::doubles {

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

// The result code of a reply (`unreachable` when it holds none).
HRESULT ResultOf(const Message& reply, HRESULT unreachable);

// Sends the request to the pipe and waits for the reply. A service that cannot be reached
// within `waitMs` answers `unreachable` in the first record, with the reason as its second field.
Message CallService(const wchar_t* pipe, const Message& request, HRESULT unreachable,
                    DWORD waitMs = kServiceWaitMs);

// How a pipe is served: a service's (kService) logs one line per request on standard output,
// with the milliseconds since its start (what a test looks at when a run goes wrong), and ends
// the process at "quit"; a program's own (kQuiet) prints nothing and knows no "quit".
enum class PipeRole { kService, kQuiet };

// Serves the pipe until the process ends: each request, on a thread of its own in the
// multithreaded apartment, gets `answer`'s reply. `ready` is called once the pipe takes
// requests. False when the pipe cannot be made.
bool ServePipe(const wchar_t* pipe, PipeRole role, const std::function<void()>& ready,
               const std::function<Message(const Message&)>& answer);

// Prints the text lines of a reply (its records after the first) on standard output and a
// refusal's reason on standard error, as the control tools do: their exit code.
int PrintReply(const char* tool, const Message& reply);

std::string Utf8(std::wstring_view text);

}  // namespace kelvra::doubles
