/*
 * Maps key names to virtual-key codes and injects the strokes that hold a key. One table serves
 * both the name lookup and the choice of the extended flag.
 */
#include "kelvra-inspect/key_hold.h"

#include <array>

namespace kelvra::inspect {

namespace {

struct NamedKey {
    const wchar_t* name;
    WORD virtualKey;
    bool extended;  // the right-hand Ctrl and Alt send the extended scan code
};

constexpr std::array<NamedKey, 6> kKeys{{
    {L"lshift", VK_LSHIFT, false},
    {L"rshift", VK_RSHIFT, false},
    {L"lctrl", VK_LCONTROL, false},
    {L"rctrl", VK_RCONTROL, true},
    {L"lalt", VK_LMENU, false},
    {L"ralt", VK_RMENU, true},
}};

bool Stroke(WORD virtualKey, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    // This mapping gives left and right Ctrl the same scan code, so only the extended flag below
    // tells the two apart for programs that read scan codes.
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    for (const NamedKey& key : kKeys) {
        if (key.virtualKey == virtualKey && key.extended)
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    }
    if (up)
        input.ki.dwFlags |= KEYEVENTF_KEYUP;
    return ::SendInput(1, &input, sizeof(input)) == 1;
}

}  // namespace

std::optional<WORD> KeyByName(const std::wstring& name) {
    for (const NamedKey& key : kKeys) {
        if (name == key.name)
            return key.virtualKey;
    }
    return std::nullopt;
}

// Blocks the calling thread for the whole time. The caller reads GetLastError after a false
// result, so no other system call may follow a failed stroke here.
bool HoldKey(WORD virtualKey, DWORD milliseconds) {
    if (!Stroke(virtualKey, false))
        return false;
    ::Sleep(milliseconds);
    return Stroke(virtualKey, true);
}

}  // namespace kelvra::inspect
