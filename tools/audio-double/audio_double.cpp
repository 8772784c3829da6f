/*
 * Asks the double's service over its pipe, and turns volumes and event contexts into text that
 * parses back to the same value on the other side.
 */
#include "audio-double/audio_double.h"

#include <cwchar>

namespace kelvra::audiodouble {

Message CallAudioService(const Message& request) {
    return doubles::CallService(kAudioServicePipe, request, E_FAIL);
}

HRESULT PlannedFailure(std::wstring_view step) {
    return doubles::ResultOf(CallAudioService({{L"step", std::wstring(step)}}), E_FAIL);
}

std::wstring ScalarText(float value) {
    wchar_t text[32];
    // Nine significant digits bring any finite float back unchanged; 0.1f goes out as 0.100000001.
    std::swprintf(text, std::size(text), L"%.9g", static_cast<double>(value));
    return text;
}

bool ParseScalar(const std::wstring& text, float& value) {
    wchar_t* end = nullptr;
    value = std::wcstof(text.c_str(), &end);
    // The whole text must be consumed: 0.5x stops at the x and is refused.
    return !text.empty() && end == text.c_str() + text.size();
}

std::wstring ContextText(const GUID& context) {
    if (context == GUID_NULL)
        return L"";
    wchar_t text[40];
    ::StringFromGUID2(context, text, static_cast<int>(std::size(text)));
    return text;
}

bool ParseContext(const std::wstring& text, GUID& context) {
    if (text.empty()) {
        context = GUID_NULL;
        return true;
    }
    return SUCCEEDED(::CLSIDFromString(text.c_str(), &context));
}

}  // namespace kelvra::audiodouble
