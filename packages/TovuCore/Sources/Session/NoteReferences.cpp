#include "TovuCore/Session/NoteReferences.h"

#include "TovuCore/Notes/NoteDocument.h"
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

// The text the body's references are read from: the note without the block of front matter
// that its properties come from, so that no line of that block is read as body, also where the
// editor's model finds no block (a closing line ended by U+0085). The line feed left in its place
// keeps a body that begins with a delimiter line from reading as front matter in turn.
std::string_view bodyOf(std::string_view markdown, std::string& storage) {
    const auto block = NoteDocument::block(markdown);
    if (!block) return markdown;
    storage = "\n";
    storage += markdown.substr(block->closingEnd);
    return storage;
}

}  // namespace

NoteReferenceSet of(std::string_view markdown) {
    std::string storage;
    const std::string_view body = bodyOf(markdown, storage);
    const auto found =
        mayReferInBody(body) ? MarkdownDocumentParser::references(platform::toUTF16(body)) : MarkdownNoteReferences{};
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
