/*
 * Gathers what an embedded recording displays from its session, and finds the session folder that
 * an audio file belongs to. Titles and times come from the recording card's presentation, while
 * the bars come from the waveform cache or a fresh computation.
 */
#include "TovuCore/Playback/RecordingEmbedDetails.h"

#include "TovuCore/Playback/RecordingWaveformComputation.h"
#include "TovuCore/Recording/RecordingCardPresentation.h"
#include "TovuCore/Recording/RecordingPlaybackPlan.h"
#include "TovuCore/Vault/CloudFiles.h"

namespace tovu {

namespace {

// Has no default label, so a compiler can warn when a new status lacks a word; the final return
// covers values outside the enum.
std::optional<std::string> statusWord(VoiceMemo::Status status) {
    switch (status) {
        case VoiceMemo::Status::recording:
            return "Recording\u2026";
        case VoiceMemo::Status::transcribing:
            return "Transcribing\u2026";
        case VoiceMemo::Status::completed:
            return std::nullopt;
        case VoiceMemo::Status::failed:
            return "Not transcribed";
    }
    return std::nullopt;
}

}  // namespace

RecordingEmbedDetails RecordingEmbedDetails::load(const VoiceMemoSession& session, const platform::Calendar& calendar) {
    const auto& memo = session.memo;
    const auto card = RecordingCardPresentation::make(session, memo.calendarEvent, 0, calendar);
    RecordingEmbedDetails details;
    // The length is tested for presence before it is read. A failed transcription still gets bars
    // if its length is above zero.
    if (memo.status != VoiceMemo::Status::recording && memo.duration && *memo.duration > 0) {
        details.peaks = RecordingWaveformComputation::cachedOrComputed(
                            session.directoryURL, RecordingPlaybackPlan::make(session), *memo.duration)
                            .peaks;
    }
    details.fallbackTitle = card.headline;
    // front() on an empty list is undefined, hence the check; without metadata the line stays
    // empty.
    details.detail = card.metadata.empty() ? std::string() : card.metadata.front();
    details.duration = memo.duration;
    details.isMeeting = card.isMeeting;
    details.status = statusWord(memo.status);
    return details;
}

// Looks just for the metadata file beside the audio and does not check the audio itself. A bare
// file name has an empty parent, so the lookup is then relative to the working directory.
std::optional<std::filesystem::path> RecordingEmbedDetails::recordingDirectory(const std::filesystem::path& audio) {
    const auto folder = audio.parent_path();
    if (CloudFiles::presence(folder / MemoFile::metadata) == CloudFiles::Presence::absent) return std::nullopt;
    return folder;
}

}  // namespace tovu
