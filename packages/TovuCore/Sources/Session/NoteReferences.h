#pragma once

#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Search/SearchIndexer.h"

#include <string_view>

namespace tovu {

// What a note's text refers to, as the search index and the note graph store it, read with the
// editor's own Markdown model so that both agree with what the editor shows: tags of the front
// matter and of the body after it (not those inside code or comments' code), links of wiki
// links, Markdown links to notes and embedded notes, the flattened front-matter properties, and
// the recording a "source_recording" property names.
namespace NoteReferences {
NoteReferenceSet of(std::string_view markdown);
// `of` as the function the search indexer is created with.
SearchIndexer::References function();
}  // namespace NoteReferences

}  // namespace tovu
