#pragma once

#include "TovuCore/AgentChat/AgentSkill.h"

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// The agent's instructions: a fixed base text, one block per skill, the date line, and per turn
// the web-less swaps and the turn's context. Every text is a constant of AgentInstructions.cpp
// reproduced exactly; variants replace whole sentences.
namespace AgentInstructions {

// The base text alone.
const std::string& base();
// Rich links, places, reminders, diagrams, calendar.
const std::vector<AgentSkill>& defaultSkills();
// The base text, then "\n\n" and "## Skill: <name>\n\n<instructions>" per skill, in order.
std::string with(const std::vector<AgentSkill>& skills);
// with(defaultSkills()), "\n\n" and the date line of now in the device's zone.
std::string defaultInstructions();
// One turn's text: without web search the web paragraph and the Google Maps sentence are
// swapped for their web-less forms (exact replacements; absent texts change nothing); a context
// that is not only white space follows after "\n\n", as given.
std::string forTurn(std::string instructions, const std::optional<std::string>& context, bool searchesWeb);

}  // namespace AgentInstructions

// The line that tells the model the moment it works in.
namespace AgentDateContext {

// "Current date and time: Tuesday, 2026-12-15T15:24:17-08:00 (America/Los_Angeles)." with the
// weekday in English, whole seconds, the zone's offset ("Z" at zero) and identifier.
std::string line(Date date, const platform::TimeZone& zone);

}  // namespace AgentDateContext

}  // namespace tovu
