#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The export's Markdown reader.
//
// Contract of the line rules shared by the parser and comment removal:
// - Lines come without their line break. Characters are grapheme clusters: a backtick, "~", "%",
//   space or tab followed by a combining mark is another character and delimits nothing.
// - `isBlank`: the line holds only spaces and tabs (the empty line is blank).
// - `leadingSpaces`: the line's leading spaces and tabs, a space counting 1 and a tab 4.
// - A fence opens on a line indented at most 3 whose first character after the indentation
//   starts a run of at least 3 backticks or "~"; a backtick fence whose info text (the rest of the
//   line, trimmed) holds a backtick is no fence. Any line that trims to at least the opening
//   run's length of its marker, and nothing else, closes it, whatever its indentation.
// - `removingComments` takes "%%" comments out of a body: a line "%%" (trimmed) opens a block that
//   the next such line closes, an unclosed block hides the rest, fenced lines stay as they are,
//   and a line that held only inline comments disappears while one that was blank before stays.
// - `removingInlineComments` drops each "%%…%%" of one line, marks included, leaving code spans
//   (a backtick run up to the next run of the same length) as they are; an unclosed "%%" stays.
// Every operation here is static, pure and thread-safe, and runs in time near-linear in its input.
class ExportMarkdownParser {
public:
    static bool isBlank(std::string_view line);
    static int leadingSpaces(std::string_view line);

    static std::vector<std::string> removingComments(const std::vector<std::string>& lines);
    static std::string removingInlineComments(std::string_view line);

private:
    struct Fence {
        char marker = '`';
        int length = 0;
        std::string language;
    };

    static std::optional<Fence> fenceOpening(std::string_view line);
    static bool closesFence(const Fence& fence, std::string_view line);
};

}  // namespace tovu
