#pragma once

#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuPlatform/base/Date.h"

#include <optional>
#include <string>
#include <vector>

namespace tovu {

// The recording list's filter, order and titles.
namespace RecordingFolderListing {

// Voice memos and meetings are listed; notes' own recordings and dictations are not.
bool isListed(const VoiceMemoSession& session);
// The listed sessions, newest created first; equal times keep their given order.
std::vector<VoiceMemoSession> listed(const std::vector<VoiceMemoSession>& sessions);
// The note's title when there is a non-empty one (as given), else the record's default title.
std::string title(const VoiceMemoSession& session, const std::optional<std::string>& noteTitle);
// "Recording " and the start time as note titles write it.
std::string placeholderTitle(Date startedAt);

}  // namespace RecordingFolderListing

// The symbol and label shown for a recording's kind.
namespace RecordingKindSymbol {
// "calendar" for a meeting, "waveform" otherwise.
std::string name(VoiceMemo::Kind kind);
// "Meeting" for a meeting, "Voice Memo" otherwise.
std::string label(VoiceMemo::Kind kind);
}  // namespace RecordingKindSymbol

}  // namespace tovu
