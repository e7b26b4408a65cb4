/*
 * Turns second counts into clock labels, words a recording by its kind, and stores the recorder's
 * opening mode. The three time labels share one path: wholeSeconds makes the input a safe
 * non-negative integer, then label splits it into hours, minutes and seconds, so they differ only
 * in rounding and in padding below an hour.
 */
#include "TovuCore/Recording/RecordingClockFace.h"

#include "TovuPlatform/defaults/UserDefaults.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

namespace tovu {

namespace {

// Far beyond any recording, and small enough that the hours print exactly.
constexpr double largestSeconds = 1e15;

// The finite check and the clamp must come before the cast, because converting a NaN or
// out-of-range double to an integer is undefined. With 59.6, truncating gives 59 ("0:59") and
// rounding gives 60 ("1:00").
std::int64_t wholeSeconds(double seconds, bool rounded) {
    if (!std::isfinite(seconds) || seconds < 0) return 0;
    seconds = std::min(seconds, largestSeconds);
    return static_cast<std::int64_t>(rounded ? std::round(seconds) : std::trunc(seconds));
}

// The pattern applies only below an hour: 65 gives "1:05" or "01:05", while 3665 gives "1:01:05"
// for either.
std::string label(std::int64_t total, const char* withinHour) {
    const auto hours = total / 3600;
    const auto minutes = (total % 3600) / 60;
    const auto seconds = total % 60;
    if (hours > 0) return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds);
    return fmt::format(fmt::runtime(withinHour), minutes, seconds);
}

}  // namespace

std::string RecordingClockFace::string(double seconds) { return label(wholeSeconds(seconds, false), "{}:{:02}"); }

std::string RecordingClockFace::stopwatch(double seconds) { return label(wholeSeconds(seconds, false), "{:02}:{:02}"); }

std::string formattedDuration(double seconds) { return label(wholeSeconds(seconds, true), "{}:{:02}"); }

std::string RecordingWording::kindName(const VoiceMemoSession& session) {
    if (session.memo.effectiveKind() == VoiceMemo::Kind::meeting) return "Meeting";
    return session.memo.request ? "Voice request" : "Voice memo";
}

std::string RecordingWording::audioNoun(const VoiceMemoSession& session) {
    return session.memo.effectiveKind() == VoiceMemo::Kind::meeting ? "meeting audio" : "voice memo audio";
}

std::string RecordingWording::newNoteTitle(VoiceMemo::Kind kind) {
    return kind == VoiceMemo::Kind::meeting ? "New Note from Summary" : "New Note from Transcript";
}

bool RecorderModePreference::opensInAskAI() const {
    // A stored value of another type reads as true, just like a missing one.
    const auto stored = defaults_.object("recorderOpensInAskAI");
    return stored && stored->is_boolean() ? stored->get<bool>() : true;
}

void RecorderModePreference::setOpensInAskAI(bool value) { defaults_.set("recorderOpensInAskAI", value); }

}  // namespace tovu
