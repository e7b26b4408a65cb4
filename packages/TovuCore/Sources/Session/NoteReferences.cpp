#include "TovuCore/Session/NoteReferences.h"

#include "TovuCore/Notes/NoteTags.h"
#include "TovuCore/Notes/RecordingReference.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu::NoteReferences {

namespace {

// Every link, embed and tag of a body begins with "[" or "#" (a bare web address names no note),
// so a text with neither refers to nothing there. Long pasted prose often has neither, and the
// editor's model costs far more per megabyte than the look for the two characters.
bool mayReferInBody(std::string_view markdown) {
    return markdown.find('[') != std::string_view::npos || markdown.find('#') != std::string_view::npos;
}

}  // namespace

NoteReferenceSet of(std::string_view markdown) {
    const auto found = mayReferInBody(markdown) ? MarkdownDocumentParser::references(platform::toUTF16(markdown))
                                                : MarkdownNoteReferences{};
    NoteReferenceSet references;
    references.properties = NoteProperties::all(markdown);
    references.tags = NoteTags::all(markdown, found.tags);
    references.links = found.links;
    references.recordings = RecordingReference::addingSource(references.properties, {});
    return references;
}

SearchIndexer::References function() {
    return [](std::string_view markdown) { return of(markdown); };
}

}  // namespace tovu::NoteReferences
