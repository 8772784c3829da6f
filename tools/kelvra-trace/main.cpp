// kelvra-trace: captures the debugger output channel of this session, where Kelvra writes its
// whole trace, to the console and to a file (trace_options.h has the command line). Windows
// only; the lines are cut and formatted by trace_lines.h, which the native tests check.
#include <windows.h>

#include <map>
#include <string>

#include "kelvra-trace/debug_output_channel.h"
#include "kelvra-trace/process_facts.h"
#include "kelvra-trace/trace_lines.h"
#include "kelvra-trace/trace_options.h"
#include "os/win32/win32_console.h"

namespace {

using namespace kelvra::tracetool;
using kelvra::win32::Win32Console;

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Set by Ctrl+C or Ctrl+Break: the console's handler has no context of its own to reach.
HANDLE stopCapture = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    ::SetEvent(stopCapture);
    return TRUE;
}

std::string Utf8Of(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
}

// The channel carries the writer's text in the ANSI code page (Windows converts wide text so).
std::wstring WideOfAnsi(const std::string& text) {
    if (text.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

LocalTime Now() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
            now.wMinute, now.wSecond, now.wMilliseconds};
}

// Where the records go: the console, and the file when one is given.
class RecordSink {
  public:
    RecordSink(Win32Console& console, HANDLE file) : console_(console), file_(file) {}
    void Write(const std::string& record) {
        const std::wstring wide = WideOfUtf8(record) + L"\n";
        console_.WriteOutput(wide);
        if (file_ != INVALID_HANDLE_VALUE) {
            const std::string line = record + "\r\n";
            DWORD written = 0;
            ::WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        }
    }

  private:
    static std::wstring WideOfUtf8(const std::string& text) {
        if (text.empty())
            return {};
        const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              size);
        return wide;
    }
    Win32Console& console_;
    HANDLE file_;
};

// What the capture knows of each process that wrote: asked once, at its first text.
struct KnownProcess {
    ProcessFacts facts;
    bool kept = false;
};

int Capture(const TraceOptions& options, Win32Console& console) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!options.outputFile.empty()) {
        file = ::CreateFileW(options.outputFile.c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            console.WriteError(L"kelvra-trace: cannot open " + options.outputFile + L" (error " +
                               std::to_wstring(::GetLastError()) + L")\n");
            return kExitFailure;
        }
    }
    DebugOutputChannel channel;
    if (const std::wstring error = channel.Open(); !error.empty()) {
        console.WriteError(L"kelvra-trace: " + error + L"\n");
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
        return kExitFailure;
    }
    stopCapture = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    RecordSink sink(console, file);
    DWORD ownSession = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &ownSession);
    sink.Write(
        FormatTraceRecord(Now(), ::GetCurrentProcessId(), ownSession,
                          "kelvra-trace " KELVRA_VERSION ": capturing the debugger output "
                          "channel of session " +
                              std::to_string(ownSession) +
                              (options.allPrograms ? ", every program" : ", Kelvra's programs")));

    std::map<DWORD, KnownProcess> known;
    TraceLineAssembler assembler;
    const auto writeLines = [&](const std::vector<TraceLine>& lines) {
        for (const TraceLine& line : lines) {
            const KnownProcess& process = known[line.processId];
            if (process.kept)
                sink.Write(
                    FormatTraceRecord(Now(), line.processId, process.facts.sessionId, line.text));
        }
    };

    const ULONGLONG deadline = ::GetTickCount64() + options.seconds * 1000ULL;
    while (true) {
        DWORD timeoutMs = INFINITE;
        if (options.seconds != 0) {
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline)
                break;
            timeoutMs = static_cast<DWORD>(deadline - now);
        }
        const std::optional<ChannelText> text = channel.Next(stopCapture, timeoutMs);
        if (!text) {
            if (::WaitForSingleObject(stopCapture, 0) == WAIT_OBJECT_0)
                break;
            continue;
        }
        auto [entry, added] = known.try_emplace(text->processId);
        if (added) {
            entry->second.facts = FactsOfProcess(text->processId);
            const ProcessFacts& facts = entry->second.facts;
            const bool kelvra = IsKelvraProgram(facts.imagePath);
            entry->second.kept = options.allPrograms || kelvra;
            // The build that wrote what follows, from the executable's version resource.
            if (kelvra) {
                sink.Write(
                    FormatTraceRecord(Now(), text->processId, facts.sessionId,
                                      "kelvra-trace: " + Utf8Of(facts.imagePath) + " version " +
                                          (facts.fileVersion.empty() ? std::string("unknown")
                                                                     : Utf8Of(facts.fileVersion))));
            }
        }
        writeLines(assembler.Add(text->processId, Utf8Of(WideOfAnsi(text->text))));
    }
    writeLines(assembler.Flush());
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    ::CloseHandle(stopCapture);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return kExitDone;
}

}  // namespace

extern "C" int wmain(int, wchar_t**) {
    Win32Console console;
    const ParsedTraceOptions parsed = ParseTraceOptions(::GetCommandLineW());
    if (!parsed.options) {
        console.WriteError(L"kelvra-trace: " + parsed.error + L"\n" + kUsage);
        return kExitUsage;
    }
    if (parsed.options->help) {
        console.WriteOutput(kUsage);
        return kExitDone;
    }
    if (parsed.options->version) {
        console.WriteOutput(L"kelvra-trace " KELVRA_WIDE_VERSION L"\n");
        return kExitDone;
    }
    return Capture(*parsed.options, console);
}
