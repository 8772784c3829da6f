#pragma once
// Holds a modifier key of the keyboard down for a while, as the user's hand would: the key's
// down and up strokes go into the system's input stream (SendInput), so every program that
// asks for the key's state meanwhile finds it held.
#include <windows.h>

#include <optional>
#include <string>

namespace kelvra::inspect {

// The virtual-key code of a key name: lshift, rshift, lctrl, rctrl, lalt, ralt.
std::optional<WORD> KeyByName(const std::wstring& name);

// False when the system refused one of the strokes.
bool HoldKey(WORD virtualKey, DWORD milliseconds);

}  // namespace kelvra::inspect
