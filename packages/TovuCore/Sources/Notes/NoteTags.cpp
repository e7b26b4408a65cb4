/*
 * Collects a note's tags from its front matter and merges them with inline tags passed in by the
 * caller. Front matter values are split or kept whole depending on how they were written, and
 * repeats are removed only in the merge, ignoring case.
 */
#include "TovuCore/Notes/NoteTags.h"

#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <unordered_set>

namespace tovu {

using namespace note_text;

namespace {

// "##work" gives "work", and a lone "#" or blank text adds nothing.
void addTag(std::string_view candidate, std::vector<std::string>& tags) {
    candidate = trimWhitespace(candidate);
    while (beginsWithCharacter(candidate, '#')) candidate.remove_prefix(1);
    if (!candidate.empty()) tags.emplace_back(candidate);
}

// A scalar holds several tags, separated by commas and white space of any kind.
void addWords(std::string_view text, std::vector<std::string>& tags) {
    // `start` marks the current word and `at` steps by whole characters, so no multi-byte
    // character is split. In "work, #home" the comma ends "work", the space moves `start` on
    // without adding an empty word, and the rest gives "home" after the loop.
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = characterEnd(text, at);
        const char32_t scalar = firstScalar(text.substr(at));
        if (scalar == ',' || platform::isMember(scalar, CharacterClass::whiteSpaceProperty)) {
            if (at > start) addTag(text.substr(start, at - start), tags);
            start = end;
        }
        at = end;
    }
    if (start < text.size()) addTag(text.substr(start), tags);
}

}  // namespace

std::vector<std::string> NoteFrontMatter::tags() const {
    const auto all = properties();
    std::vector<std::string> tags;
    for (const auto& property : all) {
        const std::string lower = platform::lowercased(property.name);
        if (lower != "tags" && lower != "tag") continue;
        // The first property of exactly this name decides whether the values count as a list.
        const auto first =
            std::find_if(all.begin(), all.end(), [&](const Property& p) { return p.name == property.name; });
        for (const auto& value : values(property.name)) {
            // A list item stays one tag with its inner spaces and commas: the item "project x" is
            // one tag, while the scalar "project x" gives two.
            if (first->isList()) {
                addTag(value, tags);
            } else {
                addWords(value, tags);
            }
        }
    }
    return tags;
}

std::vector<std::string> NoteTags::unionOf(const std::vector<std::string>& frontMatter,
                                           const std::vector<std::string>& inlineTags) {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    // Front matter goes first, so its spelling wins: "Work" merged with inline "work" and "home"
    // gives "Work" and "home".
    for (const auto* list : {&frontMatter, &inlineTags}) {
        for (const auto& tag : *list) {
            if (seen.insert(platform::lowercased(tag)).second) result.push_back(tag);
        }
    }
    return result;
}

std::vector<std::string> NoteTags::all(std::string_view markdown, const std::vector<std::string>& inlineTags) {
    return unionOf(EditableNoteDocument::frontMatterOf(markdown).tags(), inlineTags);
}

}  // namespace tovu
