#include "TovuCore/Session/NoteReferences.h"

#include "TovuCore/Notes/NoteTags.h"
#include "TovuCore/Notes/RecordingReference.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu::NoteReferences {

NoteReferenceSet of(std::string_view markdown) {
    const auto found = MarkdownDocumentParser::references(platform::toUTF16(markdown));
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
