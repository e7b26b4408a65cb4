#pragma once

#include <string>
#include <string_view>

namespace tovu {

// A titled block of guidance appended to the agent's instructions under "## Skill: " and its
// name. The product's skills are fixed texts (AgentInstructions.cpp holds every one of them).
struct AgentSkill {
    std::string id;
    std::string name;
    std::string instructions;

    static const AgentSkill& richLinks();
    static const AgentSkill& places();
    static const AgentSkill& reminders();
    static const AgentSkill& diagrams();
    static const AgentSkill& calendar();

    // The sentence of the places skill that sends the model to web search for a Google Maps
    // link, and the one that replaces it when the model cannot search the web.
    static std::string_view googleMapsGuidance();
    static std::string_view noGoogleMapsGuidance();

    friend bool operator==(const AgentSkill&, const AgentSkill&) = default;
};

}  // namespace tovu
