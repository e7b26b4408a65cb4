#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"

#include <string>
#include <string_view>

namespace tovu {

// A whole note as front matter plus body, the form every writer of front matter uses. A document
// read from a note keeps the note's own delimiter lines, so that rendering it gives the note back
// byte for byte as long as the front matter is not emptied (CR LF delimiters, an empty block and a
// leading byte-order mark included); an edit changes only the lines of what it edits. A block
// emptied by an edit is dropped, except before a body that begins with a delimiter line of its own.
class EditableNoteDocument {
public:
    explicit EditableNoteDocument(std::string_view markdown);
    EditableNoteDocument(NoteFrontMatter frontMatter, std::string body)
        : frontMatter(std::move(frontMatter)), body(std::move(body)) {}

    NoteFrontMatter frontMatter;
    std::string body;

    // The front matter of the note as a document read from it has it, for readers that want
    // nothing else: the body, a shared book's perhaps, is not copied.
    static NoteFrontMatter frontMatterOf(std::string_view markdown);

    std::string rendered() const;

    friend bool operator==(const EditableNoteDocument& a, const EditableNoteDocument& b) {
        return a.frontMatter == b.frontMatter && a.body == b.body;
    }

private:
    // The delimiter lines as the note wrote them, with their line ends (the opening one with the
    // note's byte-order mark, if any); empty when the document was not read from a note with front
    // matter.
    std::string openingLine_;
    std::string closingLine_;
    std::string originalRawContent_;
};

}  // namespace tovu
