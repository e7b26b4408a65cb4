/*
 * Gathers a list row's preview, recording path and site icon from a note's text. The note is split
 * once, and the preview and card search work on the body alone.
 */
#include "TovuCore/Notes/NoteRowSummary.h"

#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NoteDocument.h"
#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Notes/NotePreview.h"
#include "TovuCore/Notes/NoteText.h"

namespace tovu {

using namespace note_text;

NoteRowSummary NoteRowSummary::make(std::string_view markdown) {
    const NoteDocument::Split parts = NoteDocument::split(markdown);
    NoteRowSummary summary;
    summary.preview = NotePreview::previewText(parts.body, previewLimit).text;
    if (!parts.frontMatter.empty()) {
        summary.recordingPath = presentValue(EditableNoteDocument::frontMatterOf(markdown).value("source_recording"));
    }
    // The front matter has precedence; the embed is consulted only when it names no recording.
    if (!summary.recordingPath) summary.recordingPath = leadingTakeDirectory(parts.body);
    if (auto card = NotePreview::leadingLink(parts.body)) summary.linkFaviconURL = std::move(card->faviconURL);
    return summary;
}

std::optional<std::string> NoteRowSummary::leadingTakeDirectory(std::string_view body) {
    // Blank lines are passed over, and the first other line decides the answer either way, so an
    // embed further down is not found.
    for (std::size_t start = 0; start < body.size();) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = body.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;

        const std::string_view trimmed =
            trimmingScalars(line, [](char32_t scalar) { return scalar == U' ' || scalar == U'\t'; });
        // The length check keeps the subtraction below from wrapping around.
        if (!trimmed.starts_with("![[") || !trimmed.ends_with("]]") || trimmed.size() < 5) return std::nullopt;
        std::string_view target = trimmed.substr(3, trimmed.size() - 5);
        target.remove_prefix(std::min(target.find_first_not_of('|'), target.size()));
        // Drops the label: "![[Recordings/Take 1/mic.aac|Audio]]" leaves "Recordings/Take
        // 1/mic.aac", and the folder is "Recordings/Take 1".
        target = target.substr(0, target.find('|'));
        const std::size_t slash = target.rfind('/');
        if (slash == std::string_view::npos || target.substr(slash + 1) != "mic.aac") return std::nullopt;
        // A slash at the very start would give an empty folder, so the root is answered as "/".
        return std::string(slash == 0 ? "/" : target.substr(0, slash));
    }
    return std::nullopt;
}

}  // namespace tovu
