#include "TovuCore/Notes/NoteDocument.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CharacterClasses.h"

#include <algorithm>
#include <vector>

namespace tovu::NoteDocument {

using namespace note_text;

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isLineEndOnly(std::string_view line) {
    return line == "\n" || line == "\r\n" || line == "\r" || line == "\xC2\x85" || line == "\xE2\x80\xA9";
}

// The length of a newline character (U+000A to U+000D, U+0085, U+2028, U+2029) at `at`, or 0.
std::size_t newlineAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.compare(at, 2, "\xC2\x85") == 0) return 2;
    if (text.compare(at, 3, "\xE2\x80\xA8") == 0 || text.compare(at, 3, "\xE2\x80\xA9") == 0) return 3;
    return 0;
}

}  // namespace

std::size_t byteOrderMarkLength(std::string_view text) {
    return text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
}

// U+2028 separates lines within a paragraph, not paragraphs, so it ends no line here.
std::size_t lineEnd(std::string_view text, std::size_t start) {
    for (std::size_t at = start; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n') return at + 1;
        if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
        if (c == '\xC2' && text.compare(at, 2, "\xC2\x85") == 0) return at + 2;
        if (c == '\xE2' && text.compare(at, 3, "\xE2\x80\xA9") == 0) return at + 3;
    }
    return text.size();
}

bool isDelimiterLine(std::string_view line) {
    return platform::trimming(line, platform::CharacterClass::newlines) == "---";
}

std::optional<Block> block(std::string_view text) {
    const std::size_t mark = byteOrderMarkLength(text);
    // Look at the opening line's start before walking to its end, which in a note of one long
    // line is all of it: past newline characters that end no line, it must read "---".
    std::size_t first = mark;
    while (first < text.size()) {
        const std::size_t length = newlineAt(text, first);
        if (length == 0) break;
        first += length;
    }
    if (text.compare(first, 3, "---") != 0) return std::nullopt;
    const std::size_t openingEnd = lineEnd(text, mark);
    if (openingEnd == text.size() || !isDelimiterLine(text.substr(mark, openingEnd - mark))) return std::nullopt;
    for (std::size_t start = openingEnd; start < text.size();) {
        const std::size_t end = lineEnd(text, start);
        if (isDelimiterLine(text.substr(start, end - start))) return Block{openingEnd, start, end};
        start = end;
    }
    return std::nullopt;
}

Split split(std::string_view text) {
    const auto found = block(text);
    if (!found) return Split{{}, std::string(text)};
    Split result{std::string(text.substr(0, found->closingEnd)), {}};
    if (!result.frontMatter.ends_with('\n')) result.frontMatter += '\n';
    std::string_view rest = text.substr(found->closingEnd);
    const std::size_t firstLine = lineEnd(rest, 0);
    if (isLineEndOnly(rest.substr(0, firstLine))) rest.remove_prefix(firstLine);
    result.body = rest;
    return result;
}

LiftedTitle liftLeadingTitle(std::string_view text) {
    const Split parts = split(text);
    std::vector<std::string_view> lines = linesAtLineFeeds(parts.body);
    const auto isBlank = [](std::string_view line) { return trimWhitespace(line).empty(); };
    const auto heading = std::find_if_not(lines.begin(), lines.end(), isBlank);
    if (heading == lines.end()) return {std::nullopt, std::string(text)};
    const std::string_view trimmed = trimWhitespace(*heading);
    if (!beginsWith(trimmed, "# ")) return {std::nullopt, std::string(text)};

    std::string title(trimWhitespace(trimmed.substr(2)));
    const auto firstKept = std::find_if_not(heading + 1, lines.end(), isBlank);
    lines.erase(lines.begin(), firstKept);

    const bool generated =
        std::find(generatedHeadings.begin(), generatedHeadings.end(), title) != generatedHeadings.end();
    std::optional<std::string> answer;
    if (!title.empty() && !generated) answer = std::move(title);
    return {std::move(answer), parts.frontMatter + joined(lines, "\n")};
}

}  // namespace tovu::NoteDocument
