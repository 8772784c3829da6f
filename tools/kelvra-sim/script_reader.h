#pragma once
// Reads a scenario script line by line: blank lines and comments are skipped, every other line
// is split into blank-separated words; a UTF-8 byte-order mark before the first line is dropped. A
// "#" at the start of a word begins a comment that runs to the end of the line.
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::simrun {

struct ScriptLine {
    int number = 0;
    std::vector<std::string> words;
    // The text after the first `wordCount` words, as written (inner blanks kept).
    std::string RestAfter(std::size_t wordCount) const;

    // The line without its comment and its surrounding blanks.
    std::string text;
};

class ScriptReader {
  public:
    explicit ScriptReader(std::istream& in) : in_(in) {}
    // The next line holding a command, or nothing at the end of the script.
    std::optional<ScriptLine> Next();
    // The comment lines skipped before the line that Next returned last (without their "#").
    const std::vector<std::string>& skippedComments() const { return comments_; }

  private:
    std::istream& in_;
    int number_ = 0;
    std::vector<std::string> comments_;
};

}  // namespace kelvra::simrun
