#pragma once

#include "TovuCore/Recording/MeetingEvent.h"
#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tovu {

// One person chip on a recording card.
struct RecordingCardAttendee {
    // The roster row's id for someone heard; the address, else the lower-cased name, for an invitee.
    std::string id;
    std::string label;
    // The label is a person's name, not a placeholder or an address.
    bool isNamed = false;
    bool wasRecorded = false;
    bool isOwner = false;

    friend bool operator==(const RecordingCardAttendee&, const RecordingCardAttendee&) = default;
};

// What the card of a recording in a note shows: headline, a line or two of time and calendar, for
// meetings who was heard and who was invited, and whether it can be played. A pure value.
struct RecordingCardPresentation {
    std::string headline;
    std::vector<std::string> metadata;
    // The meeting passed in, unchanged, even when it is detached.
    std::optional<MeetingEvent> event;
    // People heard, then invitees not heard; at most the limit.
    std::vector<RecordingCardAttendee> attendees;
    std::size_t overflow = 0;
    std::vector<RecordingCardAttendee> invited;
    std::size_t invitedOverflow = 0;
    // Distinct speakers heard; 0 when only the owner was.
    std::size_t recordedSpeakers = 0;
    bool canPlay = false;
    std::optional<double> duration;
    bool isMeeting = false;

    // Only an attached meeting feeds the headline, the time lines and the people: for a meeting,
    // the people heard (none when only the owner was), then the invitees not heard under their
    // name; and the invitees alone. `attendeeLimit` applies separately to both lists. Dates are written in `calendar`'s
    // locale and zone (abbreviated date, short time).
    static RecordingCardPresentation make(const VoiceMemoSession& session, const std::optional<MeetingEvent>& event,
                                          std::size_t attendeeLimit,
                                          const platform::Calendar& calendar = platform::Calendar::current());

    friend bool operator==(const RecordingCardPresentation&, const RecordingCardPresentation&) = default;
};

// Where a recording card stands; chosen by the host, defined here.
struct RecordingCardStage {
    struct Recording {
        Date startedAt;
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    struct Working {
        std::string title;
        std::optional<std::string> detail;
        friend bool operator==(const Working&, const Working&) = default;
    };
    struct AwaitingSpeakers {
        int unnamed = 0;
        friend bool operator==(const AwaitingSpeakers&, const AwaitingSpeakers&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Settled {
        friend bool operator==(const Settled&, const Settled&) = default;
    };
    struct NeedsIntelligence {
        friend bool operator==(const NeedsIntelligence&, const NeedsIntelligence&) = default;
    };

    std::variant<Recording, Working, AwaitingSpeakers, Failed, Settled, NeedsIntelligence> value;

    // Recording, working or waiting for speaker names.
    bool isBusy() const { return value.index() <= 2; }

    friend bool operator==(const RecordingCardStage&, const RecordingCardStage&) = default;
};

// What a card recomputes on: status, length, speaker turns and speaker names of the record.
struct RecordingCardVersion {
    explicit RecordingCardVersion(const VoiceMemoSession& session);

    platform::Uuid memoID;
    VoiceMemo::Status status = VoiceMemo::Status::completed;
    std::optional<double> duration;
    std::size_t segmentCount = 0;
    std::map<std::string, std::string> labels;
    std::vector<std::string> speakerRun;

    std::size_t hash() const;

    friend bool operator==(const RecordingCardVersion&, const RecordingCardVersion&) = default;
};

}  // namespace tovu

template <>
struct std::hash<tovu::RecordingCardVersion> {
    std::size_t operator()(const tovu::RecordingCardVersion& version) const { return version.hash(); }
};
