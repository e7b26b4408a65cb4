#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovu {

// One line of what a reply did, in the past tense ("Searched notes"), with how many of the turn's
// calls it stands for. Its identity is the label.
struct AgentToolUseSummary {
    std::string name;
    std::int64_t count = 0;

    const std::string& id() const { return name; }

    // One entry per label, in order of first use; tools sharing a label are counted together.
    // Takes a reply's tool names as they were used, "web_search" entries included.
    static std::vector<AgentToolUseSummary> grouped(const std::vector<std::string>& toolNames);
    // The past-tense label of a tool; an unknown name is spelled out word by word ("A B C").
    static std::string displayName(const std::string& toolName);

    friend bool operator==(const AgentToolUseSummary&, const AgentToolUseSummary&) = default;
};

}  // namespace tovu
