/*
 * Picks, orders and titles the sessions of the recording list, and maps a kind to its symbol and
 * label. Listing and labels go by the memo's effective kind, and titles fall back to the shared
 * default from NoteFileName.
 */
#include "TovuCore/Recording/RecordingFolderListing.h"

#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Recording/VoiceMemoTitle.h"

#include <algorithm>

namespace tovu {

bool RecordingFolderListing::isListed(const VoiceMemoSession& session) {
    const auto kind = session.memo.effectiveKind();
    return kind == VoiceMemo::Kind::voiceMemo || kind == VoiceMemo::Kind::meeting;
}

std::vector<VoiceMemoSession> RecordingFolderListing::listed(const std::vector<VoiceMemoSession>& sessions) {
    std::vector<VoiceMemoSession> kept;
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(kept), isListed);
    // The sort runs on the copies, so the caller's vector keeps its order; being stable, it stops
    // sessions with equal creation times from swapping places between calls.
    std::stable_sort(kept.begin(), kept.end(), [](const VoiceMemoSession& a, const VoiceMemoSession& b) {
        return a.memo.createdAt > b.memo.createdAt;
    });
    return kept;
}

std::string RecordingFolderListing::title(const VoiceMemoSession& session,
                                          const std::optional<std::string>& noteTitle) {
    // Only an empty title falls through; one made of spaces is returned as it is.
    if (noteTitle && !noteTitle->empty()) return *noteTitle;
    return NoteFileName::defaultTitle(session.memo);
}

std::string RecordingFolderListing::placeholderTitle(Date startedAt) {
    return "Recording " + NoteFileName::defaultTitleTimestamp(startedAt);
}

std::string RecordingKindSymbol::name(VoiceMemo::Kind kind) {
    return kind == VoiceMemo::Kind::meeting ? "calendar" : "waveform";
}

std::string RecordingKindSymbol::label(VoiceMemo::Kind kind) {
    return kind == VoiceMemo::Kind::meeting ? "Meeting" : "Voice Memo";
}

}  // namespace tovu
