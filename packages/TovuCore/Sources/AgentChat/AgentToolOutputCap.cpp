#include "TovuCore/AgentChat/AgentWorkspace.h"

#include "TovuPlatform/text/Graphemes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace tovu::AgentToolOutputCap {

namespace {

// What each discovery tool's cut note says after "characters; ": only arguments that tool takes,
// and, where they cannot reach the rest, the tool that can.
struct Discovery {
    std::string_view tool;
    std::string_view advice;
};
constexpr std::string_view rankedAdvice =
    "narrow with query (a path:folder, tag:name or title:words filter), or a smaller limit to see the rest";
constexpr std::array<Discovery, 6> discoveryTools{{
    {"search_notes", rankedAdvice},
    {"search", rankedAdvice},
    {"search_text", "narrow with paths, path, glob, or a smaller limit to see the rest"},
    {"glob_files", "narrow with path, pattern, or a smaller limit to see the rest"},
    {"list_directory",
     "list_directory takes only path: see the rest with list_directory of a subfolder, or glob_files "
     "with path and pattern"},
    {"list_recent_notes",
     "list_recent_notes takes only limit: see the rest with glob_files (pattern \"**/*.md\", "
     "narrowed with path), which gives each note's modified time"},
}};

// The note's length as written, its two placeholders ("%d") included, before the advice.
constexpr std::int64_t noteOpeningLength = 41;
// Room left for the numbers the placeholders become.
constexpr std::int64_t numberRoom = 10;
// Most bytes of closing notes that a cut keeps.
constexpr std::size_t mostClosingNotes = 1000;

// The notes a tool closes its answer with, each "\n\n[" one line "]" (what was not searched, where
// the search stopped): they speak of the whole answer, so a cut keeps them. Empty when there are
// none or they are longer than mostClosingNotes.
std::string_view closingNotes(std::string_view content) {
    std::size_t start = content.size();
    while (start > 0 && content[start - 1] == ']') {
        const auto opening = content.rfind("\n\n[", start - 1);
        if (opening == std::string_view::npos) break;
        if (content.substr(opening + 3, start - opening - 3).find('\n') != std::string_view::npos) break;
        start = opening;
    }
    const auto notes = content.substr(start);
    return notes.size() <= mostClosingNotes ? notes : std::string_view();
}

}  // namespace

AgentToolOutput apply(AgentToolOutput output, const std::string& tool, std::optional<std::int64_t> characters) {
    if (!characters) return output;
    const auto discovery = std::find_if(discoveryTools.begin(), discoveryTools.end(),
                                        [&](const Discovery& entry) { return entry.tool == tool; });
    if (discovery == discoveryTools.end()) return output;
    // Every character takes at least one byte: a text no longer in bytes than the cap is within
    // it, and its characters need no counting (which costs a listing more than making it).
    if (static_cast<std::int64_t>(output.content.size()) <= *characters) return output;
    const auto total = static_cast<std::int64_t>(platform::graphemeCount(output.content));
    if (total <= *characters) return output;
    const std::string_view notes = closingNotes(output.content);
    const auto noteLength = noteOpeningLength + static_cast<std::int64_t>(discovery->advice.size()) + 1 +
                            static_cast<std::int64_t>(platform::graphemeCount(notes));
    const auto budget = std::max<std::int64_t>(0, *characters - noteLength - numberRoom);
    const std::string_view body = std::string_view(output.content).substr(0, output.content.size() - notes.size());
    std::string_view head = platform::graphemePrefix(body, static_cast<std::size_t>(budget));
    // A line feed that is its own character: the LF of a CR LF pair belongs to the pair.
    for (auto at = head.rfind('\n'); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : head.rfind('\n', at - 1)) {
        if (at > 0 && head[at - 1] == '\r') continue;
        head = head.substr(0, at);
        break;
    }
    const auto kept = static_cast<std::int64_t>(platform::graphemeCount(head));
    output.content =
        fmt::format("{}{}\n\n[cut to the first {} of {} characters; {}]", head, notes, kept, total, discovery->advice);
    return output;
}

}  // namespace tovu::AgentToolOutputCap
