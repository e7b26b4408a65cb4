#include "TovuCore/AgentChat/AgentWorkspace.h"

#include "TovuPlatform/text/Graphemes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace tovu::AgentToolOutputCap {

namespace {

constexpr std::array<std::string_view, 6> discoveryTools{"search_notes", "search",         "search_text",
                                                         "glob_files",   "list_directory", "list_recent_notes"};

// The note's length as written, its two placeholders included.
constexpr std::int64_t noteLength = 107;
// Room left for the numbers the placeholders become.
constexpr std::int64_t numberRoom = 10;

}  // namespace

AgentToolOutput apply(AgentToolOutput output, const std::string& tool, std::optional<std::int64_t> characters) {
    if (!characters) return output;
    if (std::find(discoveryTools.begin(), discoveryTools.end(), tool) == discoveryTools.end()) return output;
    // Every character takes at least one byte: a text no longer in bytes than the cap is within
    // it, and its characters need no counting (which costs a listing more than making it).
    if (static_cast<std::int64_t>(output.content.size()) <= *characters) return output;
    const auto total = static_cast<std::int64_t>(platform::graphemeCount(output.content));
    if (total <= *characters) return output;
    const auto budget = std::max<std::int64_t>(0, *characters - noteLength - numberRoom);
    std::string_view head = platform::graphemePrefix(output.content, static_cast<std::size_t>(budget));
    // A line feed that is its own character: the LF of a CR LF pair belongs to the pair.
    for (auto at = head.rfind('\n'); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : head.rfind('\n', at - 1)) {
        if (at > 0 && head[at - 1] == '\r') continue;
        head = head.substr(0, at);
        break;
    }
    const auto kept = static_cast<std::int64_t>(platform::graphemeCount(head));
    output.content = fmt::format(
        "{}\n\n[cut to the first {} of {} characters; narrow with paths, path, glob, or a smaller limit to see the "
        "rest]",
        head, kept, total);
    return output;
}

}  // namespace tovu::AgentToolOutputCap
