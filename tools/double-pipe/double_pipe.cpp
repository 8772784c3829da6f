/*
 * Carries requests and replies between processes over a message-mode named pipe, with both ends of
 * the exchange here. A caller's request is flattened by Encode, sent by CallService and turned
 * back into records by Decode on the serving side, where the answer callback makes the reply that
 * returns the same way. ServePipe keeps listeners waiting and hands each connected instance to a
 * thread running AnswerConnection, which then owns and closes the handle. HexResult and
 * ParseNumber are the two directions of the result code in a reply's first field, which ResultOf
 * and PrintReply read to tell success from failure.
 */
#include "double-pipe/double_pipe.h"

#include <cstdio>
#include <cwchar>
#include <thread>

namespace kelvra::doubles {

namespace {

constexpr int kListeningInstances = 4;
constexpr DWORD kRetryPauseMs = 5;

// One request on one connection of the pipe; true when it was "quit".
bool AnswerConnection(HANDLE pipe, DWORD started, bool service,
                      const std::function<Message(const Message&)>& answer) {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::wstring request;
    std::vector<wchar_t> buffer(kMessageLimitBytes / sizeof(wchar_t));
    // A message longer than the buffer arrives in pieces: ReadFile fails with ERROR_MORE_DATA
    // until the last one. Any other failure ends the loop too, with whatever was read so far.
    for (;;) {
        DWORD read = 0;
        const BOOL done =
            ::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(wchar_t)),
                       &read, nullptr);
        request.append(buffer.data(), read / sizeof(wchar_t));
        if (done || ::GetLastError() != ERROR_MORE_DATA)
            break;
    }
    const Message message = Decode(request);
    // Decode yields at least one record, so message[0] exists even for an empty request. In the
    // quiet role "quit" goes to the callback like any other request.
    const bool quit =
        service && message.size() == 1 && message[0].size() == 1 && message[0][0] == L"quit";
    const Message reply = quit ? Message{{HexResult(S_OK)}} : answer(message);
    if (service) {
        // The unsigned subtraction stays right when the tick count wraps past zero.
        std::wstring line = std::to_wstring(::GetTickCount() - started) + L" ms";
        for (const std::wstring& field : message[0])
            line += L" " + (field.size() > 40 ? field.substr(0, 40) + L"..." : field);
        // Relies on the callback returning at least one record; that record may be empty.
        line += L" -> " + (reply[0].empty() ? std::wstring() : reply[0][0]);
        std::printf("%s\n", Utf8(line).c_str());
        std::fflush(stdout);
    }
    const std::wstring text = Encode(reply);
    DWORD written = 0;
    ::WriteFile(pipe, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written,
                nullptr);
    // The reply is gone once the caller has closed its end: under Wine, FlushFileBuffers does not
    // wait for the caller to read, and a disconnection before that lost the reply (the caller saw
    // error 2 or 109). The caller closes as soon as it has read.
    char nothing = 0;
    DWORD none = 0;
    ::ReadFile(pipe, &nothing, sizeof nothing, &none, nullptr);
    ::CloseHandle(pipe);
    ::CoUninitialize();
    return quit;
}

}  // namespace

// Separators stand between items, not after them: {{a, b}, {c}} becomes a, 0x1F, b, 0x1E, c.
// Nothing is escaped, so a field that holds a separator character comes back split.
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

// The result has at least one record, and each record at least one field: empty text gives one
// record with one empty field, and a trailing record separator adds another such record.
Message Decode(std::wstring_view text) {
    Message message;
    Record record;
    std::wstring field;
    for (const wchar_t c : text) {
        if (c == kFieldSeparator || c == kRecordSeparator) {
            record.push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before it collects
            // the next field.
            field.clear();
            if (c == kRecordSeparator) {
                message.push_back(std::move(record));
                record.clear();
            }
        } else {
            field += c;
        }
    }
    // The last field has no separator after it, so it is stored here.
    record.push_back(std::move(field));
    message.push_back(std::move(record));
    return message;
}

std::wstring HexResult(HRESULT hr) {
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Leaves `value` untouched unless the whole text is a number that fits 32 bits.
bool ParseNumber(std::wstring_view text, std::uint32_t& value) {
    int base = 10;
    // A bare "0x" is not longer than two characters, so it stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Ten digits are enough for 4294967295, and ten digits in either base cannot overflow the
    // 64-bit sum; the range check below turns away what exceeds 32 bits, such as 4294967296.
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
    if (number > 0xFFFFFFFFu)
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

HRESULT ResultOf(const Message& reply, HRESULT unreachable) {
    std::uint32_t hr = 0;
    if (reply.empty() || reply[0].empty() || !ParseNumber(reply[0][0], hr))
        return unreachable;
    // The cast restores the sign: 0x80004005 becomes a negative HRESULT, which is a failure.
    return static_cast<HRESULT>(hr);
}

// `waitMs` bounds only the connecting; once connected, the call waits for the reply without a
// limit.
Message CallService(const wchar_t* pipe, const Message& request, HRESULT unreachable,
                    DWORD waitMs) {
    const auto unreached = [unreachable](DWORD error) {
        return Message{{HexResult(unreachable), L"the double's service does not answer (error " +
                                                    std::to_wstring(error) + L")"}};
    };
    // A pipe with no free instance for a moment (busy, or under Wine not found while the
    // service hands one over) is asked again within the bound.
    const DWORD started = ::GetTickCount();
    HANDLE connection = INVALID_HANDLE_VALUE;
    for (;;) {
        connection = ::CreateFileW(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        if (connection != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = ::GetLastError();
        const DWORD waited = ::GetTickCount() - started;
        if ((error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) || waited >= waitMs)
            return unreached(error);
        // The check above leaves at least 1 ms here, so the difference neither wraps nor becomes
        // 0, which would mean the pipe's default timeout. WaitNamedPipe returns at once when the
        // pipe does not exist, hence the sleep in that case. Neither wait reserves an instance, so
        // the loop opens the pipe again.
        if (error == ERROR_PIPE_BUSY)
            ::WaitNamedPipeW(pipe, waitMs - waited);
        else
            ::Sleep(kRetryPauseMs);
    }
    // A client handle starts in byte mode, and TransactNamedPipe needs message mode.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(connection, &mode, nullptr, nullptr);
    const std::wstring text = Encode(request);
    std::vector<wchar_t> buffer(kMessageLimitBytes / sizeof(wchar_t));
    std::wstring reply;
    DWORD read = 0;
    BOOL done =
        ::TransactNamedPipe(connection, const_cast<wchar_t*>(text.data()),
                            static_cast<DWORD>(text.size() * sizeof(wchar_t)), buffer.data(),
                            static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &read, nullptr);
    reply.append(buffer.data(), read / sizeof(wchar_t));
    while (!done && ::GetLastError() == ERROR_MORE_DATA) {
        done = ::ReadFile(connection, buffer.data(),
                          static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), &read, nullptr);
        reply.append(buffer.data(), read / sizeof(wchar_t));
    }
    // Taken before CloseHandle, which may change the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(connection);
    if (!done)
        return unreached(error);
    return Decode(reply);
}

bool ServePipe(const wchar_t* pipe, PipeRole role, const std::function<void()>& ready,
               const std::function<Message(const Message&)>& answer) {
    const bool service = role == PipeRole::kService;
    const DWORD started = ::GetTickCount();
    const auto listen = [pipe, service] {
        const HANDLE instance = ::CreateNamedPipeW(
            pipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
            PIPE_UNLIMITED_INSTANCES, kMessageLimitBytes, kMessageLimitBytes, 0, nullptr);
        if (instance == INVALID_HANDLE_VALUE && service)
            std::fprintf(stderr, "CreateNamedPipe failed, error %lu\n", ::GetLastError());
        return instance;
    };
    // Several instances listen at once, each on a thread of its own: under Wine a caller that
    // came while the only listening instance was being handed over found no pipe at all
    // (error 2), not a busy one.
    std::vector<HANDLE> instances;
    for (int i = 0; i < kListeningInstances; ++i) {
        instances.push_back(listen());
        if (instances.back() == INVALID_HANDLE_VALUE)
            return false;
    }
    // All the instances exist by now, so a caller may connect before any listener thread runs.
    ready();
    std::vector<std::thread> listeners;
    for (HANDLE first : instances) {
        listeners.emplace_back([first, listen, started, service, &answer] {
            HANDLE listening = first;
            while (listening != INVALID_HANDLE_VALUE) {
                // ERROR_PIPE_CONNECTED means the caller came between the instance's creation and
                // this call, which counts as connected.
                const bool connected = ::ConnectNamedPipe(listening, nullptr) ||
                                       ::GetLastError() == ERROR_PIPE_CONNECTED;
                if (!connected) {
                    ::CloseHandle(listening);
                    listening = listen();
                    continue;
                }
                // A request may wait on another (a subscription's unmarshalling calls back into
                // COM), so each connection has a thread of its own.
                std::thread([listening, started, service, &answer] {
                    // AnswerConnection returns after its wait for the caller to close, so the
                    // reply to "quit" is sent before the process ends.
                    if (AnswerConnection(listening, started, service, answer))
                        ::ExitProcess(0);
                }).detach();
                listening = listen();
            }
        });
    }
    // A listener ends only when it cannot make a new instance, so this returns once all of them
    // have failed.
    for (std::thread& listener : listeners)
        listener.join();
    return false;
}

int PrintReply(const char* tool, const Message& reply) {
    std::uint32_t hr = 0;
    const bool understood = !reply[0].empty() && ParseNumber(reply[0][0], hr);
    // Only the first field of each later record is printed, whether or not the result code is a
    // failure.
    for (std::size_t i = 1; i < reply.size(); ++i) {
        if (!reply[i].empty())
            std::printf("%s\n", Utf8(reply[i][0]).c_str());
    }
    if (understood && static_cast<HRESULT>(hr) >= 0)
        return 0;
    std::fprintf(stderr, "%s: %s\n", tool,
                 reply[0].size() > 1 ? Utf8(reply[0][1]).c_str()
                                     : Utf8(L"failed with " + reply[0][0]).c_str());
    return 1;
}

std::string Utf8(std::wstring_view text) {
    // The first call only measures. With an explicit length no terminator is counted, and empty
    // text gives size 0 and an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                          size, nullptr, nullptr);
    return converted;
}

}  // namespace kelvra::doubles
