#pragma once

#include "TovuCore/AgentModel/AgentCalendarSource.h"
#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuPlatform/dates/TimeZone.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

namespace platform {
class UserDefaults;
}

// The device's calendars, read from the iCalendar files and folders the user lists under the
// defaults key "calendarSources" (calendars come from nowhere else). Addresses listed under
// "calendarOwnAddresses" are the user's own, so those participants are the current user.
//
// Access: granted while a listed source can be read; denied once the user declined the host's
// prompt (remembered under "calendarAccessDeclined"); undecided otherwise. Nothing is cached: each
// call reads the defaults and the files afresh, so a change takes effect on the next call. Without
// access every read finds nothing.
//
// Calls on one instance run one at a time; only the prompt runs outside that, so other calls go
// on while the user decides.
class DeviceCalendar : public AgentCalendarSource {
public:
    enum class Access { granted, denied, undecided };

    static constexpr const char* sourcesKey = "calendarSources";
    static constexpr const char* ownAddressesKey = "calendarOwnAddresses";
    static constexpr const char* declinedKey = "calendarAccessDeclined";

    // The host's prompt: asks the user for calendar access (and where the calendars are); true
    // when the user allowed it. Called on the caller's thread.
    using Prompt = std::function<bool()>;

    // The process's calendar on the standard defaults, made on first use.
    static DeviceCalendar& shared();

    explicit DeviceCalendar(platform::UserDefaults& defaults, platform::TimeZone zone = platform::TimeZone::current());

    // The current access on the standard defaults, without prompting.
    static Access access();
    static Access access(const platform::UserDefaults& defaults);

    void setPrompt(Prompt prompt);

    // Runs the prompt and remembers a refusal; true when access is granted afterwards. False
    // without a prompt.
    bool requestAccess();

    // The occurrences overlapping the interval, unsorted, all-day events included.
    std::vector<CalendarEvent> events(std::pair<Date, Date> interval);
    std::optional<CalendarEvent> event(const std::string& identifier);
    std::vector<MeetingInvite> invites(std::pair<Date, Date> interval,
                                       const std::map<std::string, std::string>& knownNames);
    // The likeliest meeting of the interval, captured now.
    std::optional<MeetingEvent> snapshot(std::pair<Date, Date> interval,
                                         const std::map<std::string, std::string>& knownNames);
    // Calendar titles in code-point order; equal titles stay.
    std::vector<std::string> calendarNames();

    // Prompt once while undecided, then answer with what access allows.
    AgentCalendarReading agentEvents(std::pair<Date, Date> interval) override;
    AgentCalendarReading agentEvent(const std::string& identifier) override;

private:
    Access accessForAgent();

    platform::UserDefaults& defaults_;
    platform::TimeZone zone_;
    std::mutex calls_;
    std::mutex promptLock_;
    Prompt prompt_;
};

}  // namespace tovu
