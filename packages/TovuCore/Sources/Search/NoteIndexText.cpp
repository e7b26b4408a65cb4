/*
 * Derives index text from links and tags by handing the work to the shared note and search
 * helpers.
 */
#include "TovuCore/Search/NoteIndexText.h"

#include "TovuCore/Notes/NoteLinkTarget.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/SearchText.h"

namespace tovu::note_index_text {

std::string linkName(std::string_view link) { return search_text::folded(NoteLinkTarget::linkedTitle(link)); }

std::vector<std::string_view> tagParts(std::string_view tag) { return note_text::piecesBetween(tag, '/'); }

// `length` must not exceed `parts.size()`; levels "a", "b", "c" with length 2 give "a/b".
std::string spelledPrefix(const std::vector<std::string_view>& parts, std::size_t length) {
    return note_text::joined(
        std::vector<std::string_view>(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(length)), "/");
}

}  // namespace tovu::note_index_text
