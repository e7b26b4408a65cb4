#pragma once

#include "TovuCore/Recording/VoiceMemo.h"

#include <string>

namespace tovu {

namespace platform {
class UserDefaults;
}

// Elapsed time as a recorder shows it. Not-a-number, infinite and negative values show as 0;
// fractions of a second are dropped; huge values clamp far beyond any recording.
struct RecordingClockFace {
    // "m:ss", or "h:mm:ss" from an hour on.
    static std::string string(double seconds);
    // "mm:ss", or "h:mm:ss" from an hour on.
    static std::string stopwatch(double seconds);
};

// A recording's length label, rounded to the nearest second (halves away from zero): "m:ss", or
// "h:mm:ss" from an hour on. Non-finite seconds read as 0; huge values clamp.
std::string formattedDuration(double seconds);

namespace RecordingWording {
// "Meeting" for a meeting; else "Voice memo", or "Voice request" for a spoken request.
std::string kindName(const VoiceMemoSession& session);
// "meeting audio" or "voice memo audio".
std::string audioNoun(const VoiceMemoSession& session);
// "New Note from Summary" for a meeting, "New Note from Transcript" otherwise.
std::string newNoteTitle(VoiceMemo::Kind kind);
}  // namespace RecordingWording

// Whether the recorder opens in its ask-the-assistant mode ("recorderOpensInAskAI"); true until a
// boolean is stored.
class RecorderModePreference {
public:
    explicit RecorderModePreference(platform::UserDefaults& defaults) : defaults_(defaults) {}
    bool opensInAskAI() const;
    void setOpensInAskAI(bool value);

private:
    platform::UserDefaults& defaults_;
};

}  // namespace tovu
