/*
 * Builds the list of files to play from a session's record alone, by way of paths and offsets.
 */
#include "TovuCore/Recording/RecordingPlaybackPlan.h"

#include "TovuCore/Recording/VoiceMemo.h"

#include <algorithm>

namespace tovu {

RecordingPlaybackPlan RecordingPlaybackPlan::make(const VoiceMemoSession& session) {
    RecordingPlaybackPlan plan;
    plan.recordingID = session.memo.id;
    // A missing track list and an empty one both lead to the single audio file, so a plan has at
    // least one track.
    if (session.memo.audioTracks && !session.memo.audioTracks->empty()) {
        for (const auto& track : *session.memo.audioTracks) {
            const auto url = track.readURL(session.directoryURL);
            const auto recorded = track.captureURL(session.directoryURL);
            // Converting before dividing keeps the fraction: 1500 ms becomes 1.5 s, and -250 ms
            // becomes 0.
            plan.tracks.push_back({url, recorded == url ? std::nullopt : std::optional(recorded),
                                   std::max(0.0, static_cast<double>(track.startOffsetMilliseconds) / 1000)});
        }
    } else {
        plan.tracks.push_back({session.audioURL, std::nullopt, 0});
    }
    return plan;
}

}  // namespace tovu
