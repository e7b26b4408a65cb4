/*
 * Reads Markdown one line at a time to recognise blank lines, indentation and code fences, and to
 * take "%%" comments out of a body. removingComments walks the lines once, being inside a comment
 * block, inside a fence or in plain text, and hands plain lines that hold "%%" to
 * removingInlineComments. That scan looks up the end of a code span in an index of the line's
 * backtick runs. Nothing is kept between calls.
 */
#include "TovuCore/Export/ExportMarkdownParser.h"

#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Graphemes.h"

#include <algorithm>
#include <map>

namespace tovu {
namespace {

using platform::CharacterClass;

// Whether the byte at `offset` is the ASCII character `c` standing as a character of its own.
bool isCharacter(std::string_view line, std::size_t offset, char c) {
    // The size test comes first, so runEnd and isCommentMark may ask about an offset at or past
    // the end and simply get false.
    return offset < line.size() && line[offset] == c && platform::isGraphemeBoundary(line, offset) &&
           platform::isGraphemeBoundary(line, offset + 1);
}

// Where the run of `c` characters starting at `offset` ends.
std::size_t runEnd(std::string_view line, std::size_t offset, char c) {
    while (isCharacter(line, offset, c)) ++offset;
    return offset;
}

bool containsCharacter(std::string_view text, char c) {
    // A byte match may be the base of a longer character, so the search goes on until one match
    // stands alone.
    for (std::size_t at = text.find(c); at != std::string_view::npos; at = text.find(c, at + 1)) {
        if (isCharacter(text, at, c)) return true;
    }
    return false;
}

// The backtick runs of one line by length, so that the closer of a code span is found by a
// binary search rather than a rescan of the rest of the line for every opener.
class BacktickRuns {
public:
    explicit BacktickRuns(std::string_view line) {
        for (std::size_t at = line.find('`'); at != std::string_view::npos;) {
            if (!isCharacter(line, at, '`')) {
                // This backtick carries a combining mark and belongs to no run, so only its one
                // byte is passed.
                at = line.find('`', at + 1);
                continue;
            }
            const std::size_t end = runEnd(line, at, '`');
            // Runs are met from left to right, so each list is ascending, which the binary search
            // in next needs. The line "``a`b``" gives length 2 at 0 and 5, and length 1 at 3;
            // next(2, 2) then finds 5.
            starts_[end - at].push_back(at);
            at = line.find('`', end);
        }
    }

    // The start of the first run of exactly `length` backticks at or after `from`.
    std::optional<std::size_t> next(std::size_t length, std::size_t from) const {
        const auto found = starts_.find(length);
        if (found == starts_.end()) return std::nullopt;
        const auto& starts = found->second;
        const auto at = std::lower_bound(starts.begin(), starts.end(), from);
        if (at == starts.end()) return std::nullopt;
        return *at;
    }

private:
    std::map<std::size_t, std::vector<std::size_t>> starts_;
};

bool isCommentMark(std::string_view line, std::size_t offset) {
    return isCharacter(line, offset, '%') && isCharacter(line, offset + 1, '%');
}

}  // namespace

bool ExportMarkdownParser::isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

int ExportMarkdownParser::leadingSpaces(std::string_view line) {
    std::size_t end = line.find_first_not_of(" \t");
    if (end == std::string_view::npos) end = line.size();
    // A combining mark after the last one makes that one another character.
    if (end > 0 && !platform::isGraphemeBoundary(line, end)) --end;
    int count = 0;
    // A tab adds 4 wherever it stands, not up to the next tab stop: two spaces and a tab count 6.
    for (std::size_t at = 0; at < end; ++at) count += line[at] == '\t' ? 4 : 1;
    return count;
}

std::optional<ExportMarkdownParser::Fence> ExportMarkdownParser::fenceOpening(std::string_view line) {
    if (leadingSpaces(line) > 3) return std::nullopt;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    const char marker = line[start];
    if (marker != '`' && marker != '~') return std::nullopt;
    // A marker joined to a combining mark gives a run of length 0 here and is refused by the next
    // test.
    const std::size_t end = runEnd(line, start, marker);
    if (end - start < 3) return std::nullopt;
    const std::string_view info = platform::trimming(line.substr(end), CharacterClass::whitespace);
    // This leaves a line such as "```x```" to be read as inline code; "~~~ a`b" still opens a
    // fence.
    if (marker == '`' && containsCharacter(info, '`')) return std::nullopt;
    Fence fence;
    fence.marker = marker;
    fence.length = static_cast<int>(end - start);
    // Only the first word counts, so "```cpp title" gives "cpp". Without a space, find returns
    // npos and substr takes the whole info text, which may be empty.
    fence.language = std::string(info.substr(0, info.find(' ')));
    return fence;
}

bool ExportMarkdownParser::closesFence(const Fence& fence, std::string_view line) {
    const std::string_view text = platform::trimming(line, CharacterClass::whitespace);
    // The run must reach the end of the text, so a marker line with an info text closes nothing.
    // After an opening "````", "```" is too short while "`````" closes.
    return static_cast<int>(text.size()) >= fence.length && runEnd(text, 0, fence.marker) == text.size();
}

std::vector<std::string> ExportMarkdownParser::removingComments(std::vector<std::string> lines) {
    // Lines are moved, not copied, into the result: most of them come through unchanged.
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    bool inComment = false;
    std::optional<Fence> fence;
    for (auto& line : lines) {
        // The order of these tests is the rule: a fence line inside a comment block opens nothing,
        // and a "%%" line inside a fence hides nothing.
        if (inComment) {
            if (platform::trimming(line, CharacterClass::whitespace) == "%%") inComment = false;
            continue;
        }
        if (fence) {
            // The line has to be tested before it is moved from.
            const bool closes = closesFence(*fence, line);
            kept.push_back(std::move(line));
            if (closes) fence.reset();
            continue;
        }
        if ((fence = fenceOpening(line))) {
            kept.push_back(std::move(line));
            continue;
        }
        if (platform::trimming(line, CharacterClass::whitespace) == "%%") {
            inComment = true;
            continue;
        }
        if (line.find("%%") == std::string::npos) {
            kept.push_back(std::move(line));
            continue;
        }
        std::string changed = removingInlineComments(line);
        // "  %%note%%" leaves two spaces and is dropped, while "a %%note%%" stays as "a ".
        if (changed != line && isBlank(changed)) continue;
        kept.push_back(std::move(changed));
    }
    return kept;
}

std::string ExportMarkdownParser::removingInlineComments(std::string_view line) {
    if (line.find("%%") == std::string_view::npos) return std::string(line);
    const BacktickRuns runs(line);
    std::string result;
    result.reserve(line.size());
    // Once no closing "%%" follows some position, none follows any later one.
    bool closersLeft = true;
    std::size_t at = 0;
    while (at < line.size()) {
        if (isCharacter(line, at, '`')) {
            const std::size_t end = runEnd(line, at, '`');
            std::size_t spanEnd = end;
            // Without a closer spanEnd stays at the end of the run, so only the backticks are
            // copied and comments after them still go: "`a %%b%%" becomes "`a ". With a closer the
            // whole span is copied, marks and all.
            if (const auto closer = runs.next(end - at, end)) spanEnd = *closer + (end - at);
            result.append(line.substr(at, spanEnd - at));
            at = spanEnd;
            continue;
        }
        if (isCommentMark(line, at)) {
            std::optional<std::size_t> closer;
            // Starting two past the opener keeps it from closing itself, so "%%%" stays whole.
            // After a "%%" that fails the character test the search moves on by one byte.
            for (std::size_t from = at + 2; closersLeft; ++from) {
                from = line.find("%%", from);
                if (from == std::string_view::npos) {
                    // The loop's increment then wraps npos to 0, but the flag ends the loop before
                    // that value is used, and later openers skip the search.
                    closersLeft = false;
                } else if (isCommentMark(line, from)) {
                    closer = from;
                    break;
                }
            }
            if (closer) {
                // Backticks inside the comment are passed over and open no span; whichever of span
                // and comment starts first wins.
                at = *closer + 2;
            } else {
                result.append("%%");
                at += 2;
            }
            continue;
        }
        result += line[at];
        ++at;
    }
    return result;
}

}  // namespace tovu
