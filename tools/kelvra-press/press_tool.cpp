/*
 * Parses the command line, registers the message name and broadcasts the message, stopping at the
 * first step that fails. Only a bad command line prints the usage, while failures of the system go
 * through Fail and give a different exit code.
 */
#include "kelvra-press/press_tool.h"

#include <string>

#include "base/format_text.h"
#include "kelvra-press/press_request.h"

namespace kelvra::presstool {

namespace {

// The name every instance of Kelvra registers and listens to.
constexpr const wchar_t* kOsdUiMessageName = L"KELVRA_OSDUI";

std::uint32_t Fail(os::IConsole& console, const std::wstring& reason) {
    console.WriteError(L"kelvra-press: " + reason + L"\n");
    return kExitFailure;
}

}  // namespace

std::uint32_t RunPressTool(os::Os& os, os::IConsole& console) {
    const ParsedPress parsed = ParsePressCommandLine(os.process.GetCommandLine());
    if (!parsed.button) {
        console.WriteError(L"kelvra-press: " + parsed.error + L"\n" + std::wstring(kUsage));
        return kExitUsage;
    }
    // The system gives every program that registers this name the same number, which is how the
    // receivers recognise the message. Zero means the registration failed.
    const std::uint32_t message = os.runtime.RegisterWindowMessage(kOsdUiMessageName);
    if (message == 0)
        return Fail(console, Format(L"the message %s could not be registered", kOsdUiMessageName));
    // The button travels as given, with no check against 1 to 3: 7 is broadcast as 7.
    const os::SystemError error = os.windows.BroadcastMessage(message, *parsed.button, 0);
    if (error != os::error::kSuccess) {
        return Fail(console,
                    Format(L"the broadcast of %s failed (error %lu)", kOsdUiMessageName, error));
    }
    console.WriteOutput(Format(L"%s (0x%04X) broadcast with button %u\n", kOsdUiMessageName,
                               message, *parsed.button));
    return kExitSuccess;
}

}  // namespace kelvra::presstool
