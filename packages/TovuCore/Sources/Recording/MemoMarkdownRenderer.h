#pragma once

#include "TovuCore/Notes/NoteTextEdit.h"
#include "TovuCore/Recording/VoiceMemo.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The Markdown that belongs to a recording: the path its note names it by, and the note's
// "## Meeting Summary" section.
namespace MemoMarkdownRenderer {

inline constexpr std::u16string_view meetingSummaryHeading = u"## Meeting Summary";

// The text of the session's "transcript.md": the transcript under its heading, or the state of
// the recording.
std::string render(const VoiceMemo& memo);

// The note body shown while a recording has no words: listening, transcribing, no speech, or the
// failure.
std::string placeholder(const VoiceMemo& memo);

// The spoken text of a recording as paragraphs; the stored transcript instead when its words
// differ from the segments' (it was corrected).
std::string spokenParagraphs(const VoiceMemo& memo);

// The text a summary is made from: a meeting's timed speaker lines, else the transcript; trimmed.
std::string summaryInput(const VoiceMemo& memo);

// The whole text of the recording's own note: front matter naming the session folder (with its
// type, meeting and chat where they apply), a blank line, then the spoken request's body, the
// meeting summary section, the summary, or the spoken paragraphs (a placeholder while there are
// none). A meeting's transcript stays in "transcript.md".
std::string renderEditableNote(const VoiceMemo& memo, std::string_view sourceRecordingPath);

// The vault-relative path of a recording folder, written as the note's "source_recording";
// "Recordings/" and the folder's name when the folder lies outside the vault.
std::string sourceRecordingPath(const std::filesystem::path& directory, const std::filesystem::path& vaultRoot);

// Headings pushed down so that the shallowest one is level 3.
std::u16string demotingHeadings(std::u16string_view markdown);

// "## Meeting Summary", a blank line and the summary; empty for a blank summary.
std::u16string meetingSummarySection(std::u16string_view summary);

// The section to append, behind a blank line, a rule and a blank line when it follows other text;
// empty for a blank summary.
std::u16string meetingSummaryAppendix(std::u16string_view summary, bool followingNotes);

// Nothing but white space, or one front-matter block and white space after it.
bool isOnlyFrontMatter(std::u16string_view note);

// The range that holds the section, or the note's trailing white space when it has none.
platform::TextRange meetingSummaryRange(std::u16string_view note);

// The edit that puts the summary into the note's section; nothing for a blank summary.
std::optional<NoteTextEdit> meetingSummaryEdit(std::u16string_view note, std::u16string_view summary);
// The note with that edit applied.
std::optional<std::u16string> noteAppendingMeetingSummary(std::u16string_view note, std::u16string_view summary);

}  // namespace MemoMarkdownRenderer

}  // namespace tovu
