#pragma once
// A whole Settings.ini in a scenario: as a here-document ("settings <<END", the file's lines,
// "END"), or on one line, where "\n" and "\r" stand for the line breaks, "\t" for a tab, "\\"
// for a backslash and "\xHH" for any byte, so that a "#" (which would start a comment) and
// blanks at either end survive the script reader.
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::simrun {

// The line text for the file's bytes; every "#" and the blanks at either end are escaped.
std::string EscapeSettingsText(std::string_view bytes);
// The file's bytes, or nothing for a lone backslash or an unknown or short escape.
std::optional<std::string> UnescapeSettingsText(std::string_view text);
// The "settings" command that writes the file: a here-document when the file is whole lines
// (empty or ending with a line end), which a reader of the scenario sees as the file; else the
// one line with escapes.
std::string SettingsCommand(std::string_view bytes);

}  // namespace kelvra::simrun
