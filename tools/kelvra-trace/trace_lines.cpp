#include "kelvra-trace/trace_lines.h"

#include <cstdio>

namespace kelvra::tracetool {

std::vector<TraceLine> TraceLineAssembler::Add(std::uint32_t processId, std::string_view text) {
    std::vector<TraceLine> lines;
    std::string& held = held_[processId];
    for (const char c : text) {
        if (c == '\n') {
            if (!held.empty() && held.back() == '\r')
                held.pop_back();
            lines.push_back({processId, std::move(held)});
            held.clear();
        } else {
            held += c;
            if (held.size() >= kLongestHeldText) {
                lines.push_back({processId, std::move(held)});
                held.clear();
            }
        }
    }
    if (held.empty())
        held_.erase(processId);
    return lines;
}

std::vector<TraceLine> TraceLineAssembler::Flush() {
    std::vector<TraceLine> lines;
    for (auto& [processId, held] : held_)
        lines.push_back({processId, std::move(held)});
    held_.clear();
    return lines;
}

std::string FormatTraceRecord(const LocalTime& time, std::uint32_t processId,
                              std::uint32_t sessionId, std::string_view text) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03d [pid %u, session %u] ",
                  time.year, time.month, time.day, time.hour, time.minute, time.second,
                  time.millisecond, static_cast<unsigned>(processId),
                  static_cast<unsigned>(sessionId));
    return prefix + std::string(text);
}

bool IsKelvraProgram(std::wstring_view imagePath) {
    const std::size_t slash = imagePath.find_last_of(L"\\/");
    std::wstring name(slash == std::wstring_view::npos ? imagePath : imagePath.substr(slash + 1));
    // Kelvra's names are ASCII: only those letters need folding.
    for (wchar_t& c : name) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    if (!name.ends_with(L".exe"))
        return false;
    const std::wstring stem = name.substr(0, name.size() - 4);
    return stem == L"kelvra" || (stem.starts_with(L"kelvra-") && stem.size() > 7);
}

}  // namespace kelvra::tracetool
