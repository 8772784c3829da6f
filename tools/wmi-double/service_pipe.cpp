/*
 * Carries requests from the double's parts to its service over the named pipe, turning nested
 * records and fields into flat text and back. A call runs through Encode, one CallNamedPipeW
 * exchange and Decode; a failed exchange is shaped like a reply, so callers read the result code
 * from the first record either way. PlannedFailure builds on this and reads that code with
 * ParseNumber.
 */
#include "wmi-double/service_pipe.h"

#include <cwchar>

namespace kelvra::wmidouble {

namespace {
constexpr HRESULT kWbemFailed = static_cast<HRESULT>(0x80041001);
}  // namespace

// Separators stand between items and are not escaped, so a field must contain neither of them.
std::wstring Encode(const Message& message) {
    std::wstring text;
    for (std::size_t r = 0; r < message.size(); ++r) {
        if (r > 0)
            text += kRecordSeparator;
        for (std::size_t f = 0; f < message[r].size(); ++f) {
            if (f > 0)
                text += kFieldSeparator;
            text += message[r][f];
        }
    }
    return text;
}

// The last field and record have no separator after them, so both are added after the loop. Empty
// text therefore gives one record with one empty field.
Message Decode(std::wstring_view text) {
    Message message;
    Record record;
    std::wstring field;
    for (const wchar_t c : text) {
        if (c == kFieldSeparator || c == kRecordSeparator) {
            record.push_back(std::move(field));
            field.clear();
            if (c == kRecordSeparator) {
                message.push_back(std::move(record));
                record.clear();
            }
        } else {
            field += c;
        }
    }
    record.push_back(std::move(field));
    message.push_back(std::move(record));
    return message;
}

std::wstring HexResult(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

bool ParseNumber(std::wstring_view text, std::uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Ten characters, counted without the 0x prefix, have room for 4294967295 and keep the 64-bit
    // sum from overflowing even in base 16.
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t number = 0;
    for (const wchar_t c : text) {
        int digit = -1;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        if (digit < 0 || digit >= base)
            return false;
        number = number * base + static_cast<std::uint64_t>(digit);
    }
    // 4294967296 has ten digits too and is turned away here, with value left untouched.
    if (number > 0xFFFFFFFFu)
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

Message CallService(const Message& request) {
    const std::wstring text = Encode(request);
    std::vector<wchar_t> reply(kMessageLimitBytes / sizeof(wchar_t));
    DWORD replyBytes = 0;
    if (!::CallNamedPipeW(kServicePipe, const_cast<wchar_t*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(wchar_t)), reply.data(),
                          static_cast<DWORD>(reply.size() * sizeof(wchar_t)), &replyBytes,
                          kServiceWaitMs)) {
        return {{HexResult(kWbemFailed), L"the WMI double's service does not answer (error " +
                                             std::to_wstring(::GetLastError()) + L")"}};
    }
    return Decode(std::wstring_view(reply.data(), replyBytes / sizeof(wchar_t)));
}

HRESULT PlannedFailure(std::wstring_view step) {
    const Message reply = CallService({{L"step", std::wstring(step)}});
    std::uint32_t hr = 0;
    // An unreachable service gives 0x80041001 here, so callers fail instead of going on as if
    // nothing were planned.
    if (reply[0].empty() || !ParseNumber(reply[0][0], hr))
        return kWbemFailed;
    return static_cast<HRESULT>(hr);
}

}  // namespace kelvra::wmidouble
