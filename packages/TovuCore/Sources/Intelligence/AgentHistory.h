#pragma once

#include "TovuCore/AgentModel/AgentModelClient.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

// A conversation condensed for a model that takes a plain transcript instead of the agent
// session's messages: the question asked now, and the earlier exchanges cut to a character
// budget, newest kept first. Lengths are in characters (grapheme clusters).
namespace AgentHistory {

struct Exchange {
    std::string question;
    // The model's text replies of the exchange, joined by blank lines.
    std::string answer;
    // The calls made in the exchange with their outputs, in the order the results came.
    std::vector<std::pair<AgentToolCall, std::string>> tools;

    friend bool operator==(const Exchange&, const Exchange&) = default;
};

// Put after an output cut to fit: a line feed and the hint to read on (68 characters).
inline constexpr std::string_view truncationMarker =
    "\n[truncated; call read_file with a later start_line to read further]";

// The text of the last user message.
std::optional<std::string> lastQuestion(const std::vector<AgentMessage>& messages);
// The exchanges before the last user message that got an answer, oldest first.
std::vector<Exchange> exchanges(const std::vector<AgentMessage>& messages);
// The newest exchanges whose questions and answers fit `budget`, oldest first; only the newest
// keeps its tool outputs, each cut to its share of what is left.
std::vector<Exchange> newest(const std::vector<Exchange>& exchanges, std::int64_t budget);

}  // namespace AgentHistory

}  // namespace tovu
