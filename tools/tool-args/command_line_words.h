#pragma once
// The command line of a console tool as its words, and the numbers written in them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::toolargs {

// The words after the program's own path; the path may be quoted, the words are separated by
// blanks.
std::vector<std::wstring> ArgumentWords(std::wstring_view commandLine);

// The same, where a double quote starts or ends a part of a word in which blanks count as
// letters ("C:\My Traces\a.txt" is one word, without its quotes); an unclosed quote runs to the
// end of the line.
std::vector<std::wstring> QuotedArgumentWords(std::wstring_view commandLine);

// A number written in decimal or as hexadecimal after "0x", no greater than `limit`: nothing
// else may follow.
std::optional<std::uint32_t> ParseUnsigned(std::wstring_view text, std::uint32_t limit);

}  // namespace kelvra::toolargs
