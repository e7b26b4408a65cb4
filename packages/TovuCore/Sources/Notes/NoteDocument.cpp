/*
 * Cuts a note's text into its front-matter block and body, and takes a leading heading off the
 * body. The position of the block comes from the platform layer; split works from that answer, and
 * liftLeadingTitle works from split.
 */
#include "TovuCore/Notes/NoteDocument.h"

#include "TovuCore/Notes/NoteText.h"

#include <algorithm>
#include <vector>

namespace tovu::NoteDocument {

using namespace note_text;

namespace {

bool isLineEndOnly(std::string_view line) { return !line.empty() && lineEndLength(line) == line.size(); }

}  // namespace

std::size_t byteOrderMarkLength(std::string_view text) { return platform::byteOrderMarkLength(text); }
std::size_t lineEnd(std::string_view text, std::size_t start) { return platform::noteLineEnd(text, start); }
std::size_t lineEndLength(std::string_view text) { return platform::noteLineEndLength(text); }
bool isDelimiterLine(std::string_view line) { return platform::isFrontMatterDelimiterLine(line); }
std::optional<Block> block(std::string_view text) { return platform::frontMatterBlock(text); }

Split split(std::string_view text) {
    const auto found = block(text);
    if (!found) return Split{{}, std::string(text)};
    Split result{std::string(text.substr(0, found->closingEnd)), {}};
    if (!result.frontMatter.ends_with('\n')) result.frontMatter += '\n';
    std::string_view rest = text.substr(found->closingEnd);
    const std::size_t firstLine = lineEnd(rest, 0);
    // Only one empty line goes: when "\n\nText" follows the block, the body is "\nText".
    if (isLineEndOnly(rest.substr(0, firstLine))) rest.remove_prefix(firstLine);
    result.body = rest;
    return result;
}

LiftedTitle liftLeadingTitle(std::string_view text) {
    const Split parts = split(text);
    std::vector<std::string_view> lines = linesAtLineFeeds(parts.body);
    const auto isBlank = [](std::string_view line) { return trimWhitespace(line).empty(); };
    const auto heading = std::find_if_not(lines.begin(), lines.end(), isBlank);
    // The input itself is returned here, not the two parts put together again, because split may
    // have added a line feed or dropped an empty line.
    if (heading == lines.end()) return {std::nullopt, std::string(text)};
    const std::string_view trimmed = trimWhitespace(*heading);
    if (!beginsWith(trimmed, "# ")) return {std::nullopt, std::string(text)};

    std::string title(trimWhitespace(trimmed.substr(2)));
    const auto firstKept = std::find_if_not(heading + 1, lines.end(), isBlank);
    // Blank lines before the heading, the heading and the blank lines after it go together; the
    // title was copied out first.
    lines.erase(lines.begin(), firstKept);

    // A generated heading is still removed from the text but gives no title: "# Untitled", an
    // empty line and "Hi" return nothing and "Hi". The comparison respects letter case.
    const bool generated =
        std::find(generatedHeadings.begin(), generatedHeadings.end(), title) != generatedHeadings.end();
    std::optional<std::string> answer;
    if (!title.empty() && !generated) answer = std::move(title);
    return {std::move(answer), parts.frontMatter + joined(lines, "\n")};
}

}  // namespace tovu::NoteDocument
