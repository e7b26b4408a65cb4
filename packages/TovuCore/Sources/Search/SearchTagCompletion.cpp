/*
 * Finds the tag being typed at the end of a search text and offers ways to complete it. The text
 * is split into a head, kept as typed up to and including the tag prefix, and the fragment after
 * it; candidates are looked up by the fragment, and the chosen tag is appended to the head.
 */
#include "TovuCore/Search/SearchTagCompletion.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/SearchText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>

namespace tovu {

std::optional<SearchTagCompletion> SearchTagCompletion::pending(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t offset = 0;
    std::size_t wordStart = 0;
    std::size_t quotes = 0;
    bool filterOpen = false;
    bool endsWithWhitespace = false;
    search_text::forEachCharacter(text, [&](std::string_view character) {
        offset += character.size();
        endsWithWhitespace = search_text::isWhitespaceCharacter(character);
        // Ends up as the byte offset just past the last whitespace, where the last word begins.
        if (endsWithWhitespace) wordStart = offset;
        if (search_text::isCharacter(character, '"')) ++quotes;
        if (search_text::isCharacter(character, '[')) filterOpen = true;
        if (search_text::isCharacter(character, ']')) filterOpen = false;
    });
    // A finished word, an open phrase or a property filter being typed holds no pending tag.
    if (endsWithWhitespace || quotes % 2 == 1 || filterOpen) return std::nullopt;

    const std::string_view word = text.substr(wordStart);
    std::size_t prefix = 0;
    // The longer prefix is tried first, since "tag:" would match it too and leave the "#" in the
    // fragment.
    if (search_text::strippingPrefixIgnoringCase(word, "tag:#")) {
        prefix = 5;
    } else if (search_text::strippingPrefixIgnoringCase(word, "tag:")) {
        prefix = 4;
    } else if (note_text::beginsWithCharacter(word, '#')) {
        prefix = 1;
    } else {
        return std::nullopt;
    }
    const std::string_view fragment = word.substr(prefix);
    // A second "#" means this is no single tag: "##a" gives nothing.
    if (fragment.find('#') != std::string_view::npos) return std::nullopt;
    // "plan tag:wo" gives the fragment "wo" and the head "plan tag:", which completing("work")
    // turns into "plan tag:work ". The fragment may be empty, as after a bare "#".
    return SearchTagCompletion{std::string(fragment), std::string(text.substr(0, wordStart + prefix))};
}

std::string SearchTagCompletion::completing(std::string_view tag) const { return head + std::string(tag) + " "; }

bool SearchTagCompletion::isExact() const {
    return note_text::endsWith(head, "#") && search_text::characterCount(head) > 1;
}

std::vector<std::string> SearchTagCompletion::suggestions(const NoteIndex& index, std::int64_t limit) const {
    return suggestions(index.completionsForTag(fragment, limit));
}

std::vector<std::string> SearchTagCompletion::suggestions(const std::vector<std::string>& candidates) const {
    const bool typedWhole = std::any_of(candidates.begin(), candidates.end(), [&](const std::string& candidate) {
        return platform::caseInsensitiveCompare(candidate, fragment) == 0;
    });
    // A fully typed tag, whatever its case, needs no list when it is the only candidate. If longer
    // tags also match, they are still offered unless isExact holds.
    if (typedWhole && (candidates.size() == 1 || isExact())) return {};
    return candidates;
}

}  // namespace tovu
