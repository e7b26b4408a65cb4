/*
 * Builds the default title from the recording's kind and, unless that is a stored `note`, its
 * start time.
 */
#include "TovuCore/Recording/VoiceMemoTitle.h"

#include "TovuCore/Notes/NoteFileName.h"

namespace tovu {

std::string NoteFileName::defaultTitle(const VoiceMemo& memo) {
    // Tests the stored kind, which may be absent; effectiveKind() then settles an older record as
    // meeting or voice memo below.
    if (memo.kind == VoiceMemo::Kind::note) return std::string(NoteFileName::fallback);
    std::string_view word;
    switch (memo.effectiveKind()) {
        case VoiceMemo::Kind::note:
            word = NoteFileName::fallback;
            break;
        case VoiceMemo::Kind::dictation:
            word = "Dictation";
            break;
        case VoiceMemo::Kind::voiceMemo:
            word = "Voice memo";
            break;
        case VoiceMemo::Kind::meeting:
            word = "Meeting";
            break;
    }
    return std::string(word) + " " + defaultTitleTimestamp(memo.createdAt);
}

}  // namespace tovu
