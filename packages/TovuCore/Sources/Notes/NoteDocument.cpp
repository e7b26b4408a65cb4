#include "TovuCore/Notes/NoteDocument.h"

#include "TovuCore/Notes/NoteText.h"

#include <algorithm>
#include <vector>

namespace tovu::NoteDocument {

using namespace note_text;

namespace {
constexpr std::string_view delimiter = "---";

std::string_view lineAt(std::string_view text, std::size_t start) {
    const std::size_t end = findLineFeed(text, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}
}  // namespace

Split split(std::string_view text) {
    Split none{{}, std::string(text)};
    if (lineAt(text, 0) != delimiter || text.size() == delimiter.size()) return none;
    for (std::size_t start = delimiter.size() + 1; start <= text.size();) {
        const std::string_view line = lineAt(text, start);
        const std::size_t end = start + line.size();
        if (line == delimiter) {
            Split result{std::string(text.substr(0, end)) + "\n", {}};
            if (end < text.size()) {
                std::string_view rest = text.substr(end + 1);
                if (rest.starts_with('\n')) rest.remove_prefix(1);
                result.body = rest;
            }
            return result;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return none;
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
