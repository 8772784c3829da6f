#pragma once
// Clicks a push button of a process's dialog the way the button's own window does for a mouse
// click (BM_CLICK), so that its dialog gets the command.
#include <windows.h>

#include <string>

namespace kelvra::inspect {

enum class ClickResult { kClicked, kNotFound, kNoAnswer };

// The first child control with exactly this text, in any top-level window of the process. The
// click is sent and waited for, at most ten seconds.
ClickResult ClickButton(DWORD processId, const std::wstring& text);

}  // namespace kelvra::inspect
