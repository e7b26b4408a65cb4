#pragma once

#include "TovuCore/AgentModel/AgentToolCall.h"

#include <optional>
#include <string>

namespace tovu {

// What the agent is doing while a turn runs, for the chat's one status line.
//
// Contract: a plain value. The cases up to `creating` carry an optional name (a note's display
// name, a page's host, a new note's title); equality compares the case and that name.
struct AgentActivity {
    enum class Kind {
        readingWebPage,
        checking,
        reading,
        editing,
        creating,
        thinking,
        searching,
        browsing,
        enrichingLink,
        findingPlace,
        organizing,
        updating,
        awaitingApproval,
    };

    Kind kind = Kind::thinking;
    std::optional<std::string> name;

    static AgentActivity of(Kind kind, std::optional<std::string> name = std::nullopt) {
        return AgentActivity{kind, std::move(name)};
    }

    // The status line ("Reading “Plan”…", "Searching notes…").
    std::string text() const;

    // The activity a tool call stands for, read from its name and arguments; none for tools that
    // have no status of their own (the calendar, the diagram guide, unknown names).
    static std::optional<AgentActivity> forToolCall(const AgentToolCall& call);

    friend bool operator==(const AgentActivity&, const AgentActivity&) = default;
};

}  // namespace tovu
