#pragma once

#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuPlatform/base/Date.h"

#include <string>
#include <utility>
#include <vector>

namespace tovu {

// What the agent's calendar tools get back: the events found (possibly none), or that calendar
// access is not granted.
struct AgentCalendarReading {
    enum class Kind { events, denied };

    Kind kind = Kind::events;
    // Empty unless kind is events.
    std::vector<CalendarEvent> events;

    static AgentCalendarReading found(std::vector<CalendarEvent> events) { return {Kind::events, std::move(events)}; }
    static AgentCalendarReading accessDenied() { return {Kind::denied, {}}; }

    friend bool operator==(const AgentCalendarReading&, const AgentCalendarReading&) = default;
};

// Where the agent's calendar tools read the device calendar. Neither operation throws.
class AgentCalendarSource {
public:
    virtual ~AgentCalendarSource() = default;
    virtual AgentCalendarReading agentEvents(std::pair<Date, Date> interval) = 0;
    virtual AgentCalendarReading agentEvent(const std::string& identifier) = 0;
};

}  // namespace tovu
