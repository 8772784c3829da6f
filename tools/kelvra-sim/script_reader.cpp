/*
 * Splits a script stream into commands, one ScriptLine per call of Next. Each raw line is counted,
 * cut at its comment, trimmed and split at blanks. When the last word opens a here-document,
 * ReadDocument goes on reading from the same stream with the same line count, so the next call
 * resumes after the end line.
 */
#include "kelvra-sim/script_reader.h"

#include <cctype>

namespace kelvra::simrun {

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Where the comment starts: the first "#" at the start of a word, or the end of the line.
std::size_t CommentStart(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // In "a#b # note" the first "#" is inside a word and stays; the cut comes at the second.
        if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1])))
            return i;
    }
    return line.size();
}

// The WORD of a last word "<<WORD", or nothing.
std::optional<std::string> DocumentEnd(const std::vector<std::string>& words) {
    if (words.empty() || !words.back().starts_with("<<") || words.back().size() == 2)
        return std::nullopt;
    const std::string end = words.back().substr(2);
    // A word such as "<<a-b" opens no document and stays an ordinary argument. The cast keeps
    // bytes above 127 within what isalnum accepts.
    for (const char c : end) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return std::nullopt;
    }
    return end;
}

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}
}  // namespace

// Walks the text instead of joining the words, so inner spacing survives: RestAfter(1) of "say a
// b" is "a  b". Too large a count gives an empty string.
std::string ScriptLine::RestAfter(std::size_t wordCount) const {
    std::size_t position = 0;
    for (std::size_t word = 0; word < wordCount; ++word) {
        while (position < text.size() && IsBlank(text[position]))
            ++position;
        while (position < text.size() && !IsBlank(text[position]))
            ++position;
    }
    return Trim(std::string_view(text).substr(position));
}

std::string ScriptLine::Script() const {
    if (!document)
        return text;
    // Each document line was stored with its "\n", so the end word lands on a line of its own.
    return text + "\n" + *document + words.back().substr(2);
}

void ScriptReader::ReadDocument(ScriptLine& line, const std::string& end) {
    std::string document;
    std::string raw;
    while (std::getline(in_, raw)) {
        ++number_;
        // The end line may carry the line end of a file saved on Windows; the lines before it
        // keep theirs.
        if (std::string_view(raw).substr(0, raw.ends_with('\r') ? raw.size() - 1 : raw.size()) ==
            end) {
            line.document = std::move(document);
            return;
        }
        document += raw + "\n";
    }
    // The stream ran out: the document stays unset, and the line is still returned, carrying the
    // fault.
    line.fault = "the here-document of '<<" + end + "' has no end line '" + end + "'";
}

std::optional<ScriptLine> ScriptReader::Next() {
    comments_.clear();
    std::string raw;
    while (std::getline(in_, raw)) {
        // Editors on Windows start a UTF-8 file with a byte-order mark.
        if (number_ == 0 && raw.starts_with("\xEF\xBB\xBF"))
            raw.erase(0, 3);
        ++number_;
        const std::size_t commentStart = CommentStart(raw);
        ScriptLine line;
        // Taken before any document is read, so errors name the command's line, not the document's
        // end.
        line.number = number_;
        line.text = Trim(std::string_view(raw).substr(0, commentStart));
        if (line.text.empty()) {
            // Only a comment alone on its line is kept; one after a command is dropped.
            if (commentStart < raw.size())
                comments_.push_back(Trim(raw.substr(commentStart + 1)));
            continue;
        }
        std::size_t position = 0;
        while (position < line.text.size()) {
            while (position < line.text.size() && IsBlank(line.text[position]))
                ++position;
            const std::size_t start = position;
            while (position < line.text.size() && !IsBlank(line.text[position]))
                ++position;
            if (position > start)
                line.words.push_back(line.text.substr(start, position - start));
        }
        if (const std::optional<std::string> end = DocumentEnd(line.words))
            ReadDocument(line, *end);
        return line;
    }
    // Comments after the last command remain in comments_, so the caller can still show them.
    return std::nullopt;
}

}  // namespace kelvra::simrun
