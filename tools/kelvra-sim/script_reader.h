#pragma once
// Reads a scenario script line by line: blank lines and comments are skipped, every other line
// is split into blank-separated words; a UTF-8 byte-order mark before the first line is dropped. A
// "#" at the start of a word begins a comment that runs to the end of the line. A line whose last
// word is "<<WORD" (WORD of letters, digits and "_") goes on with a here-document: the lines after
// it, taken as they are, up to a line WORD.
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

    // The here-document's lines, each with its line end; its end line is not part of it.
    std::optional<std::string> document;
    // Why the line cannot run as it was read (a here-document without its end line), or empty.
    std::string fault;

    // The line as a script writes it: the text, and the here-document with its end line.
    std::string Script() const;
};

class ScriptReader {
  public:
    explicit ScriptReader(std::istream& in) : in_(in) {}
    // The next line holding a command, or nothing at the end of the script.
    std::optional<ScriptLine> Next();
    // The comment lines skipped before the line that Next returned last (without their "#").
    const std::vector<std::string>& skippedComments() const { return comments_; }

  private:
    // Reads the lines up to the line `end` into the line's document.
    void ReadDocument(ScriptLine& line, const std::string& end);

    std::istream& in_;
    int number_ = 0;
    std::vector<std::string> comments_;
};

}  // namespace kelvra::simrun
