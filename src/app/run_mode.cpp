/*
 * Tests each switch separately and replaces mode and mutex name together, so the last match
 * decides both: a line holding /PROV and /RUN gives kCmdModeRun with the OSDSRV name, and a line
 * with no switch keeps the initial pair.
 */
#include "app/run_mode.h"

#include "base/format_text.h"

namespace kelvra {

RunMode ChooseRunMode(std::wstring_view commandLine, std::uint32_t sessionId) {
    RunMode mode{kCmdModeNone, Format(L"Local\\OSDSRV%lu", sessionId)};
    if (commandLine.find(L"/PROV") != std::wstring_view::npos) {
        mode = {kCmdModeProvider, Format(L"Local\\PROV%lu", sessionId)};
    }
    if (commandLine.find(L"/OSDSRV") != std::wstring_view::npos) {
        mode = {kCmdModeOsdServer, Format(L"Local\\OSDSRV%lu", sessionId)};
    }
    if (commandLine.find(L"/RUN") != std::wstring_view::npos) {
        mode = {kCmdModeRun, Format(L"Local\\OSDSRV%lu", sessionId)};
    }
    return mode;
}

bool IsUninstallCommand(std::wstring_view commandLine) {
    return commandLine.find(L"/UNINSTALL") != std::wstring_view::npos;
}

}  // namespace kelvra
