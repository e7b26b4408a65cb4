/*
 * Turns front matter into flat name and value pairs, in order and without repeats.
 */
#include "TovuCore/Notes/NoteProperty.h"

#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NoteText.h"

#include <unordered_set>

namespace tovu::NoteProperties {

std::vector<NoteProperty> flattened(const NoteFrontMatter& frontMatter) {
    std::vector<NoteProperty> result;
    std::unordered_set<NoteProperty> seen;
    for (const auto& property : frontMatter.properties()) {
        std::vector<std::string> values = frontMatter.values(property.name);
        // A property without values still gets one empty value, so its name stays in the result.
        if (values.empty()) values.emplace_back();
        for (const auto& value : values) {
            // Trimming comes before the duplicate check, so "x" and "x " under one name give one
            // pair.
            NoteProperty pair{property.name, std::string(note_text::trimWhitespaceAndNewlines(value))};
            if (seen.insert(pair).second) result.push_back(std::move(pair));
        }
    }
    return result;
}

std::vector<NoteProperty> all(std::string_view markdown) {
    return flattened(EditableNoteDocument::frontMatterOf(markdown));
}

}  // namespace tovu::NoteProperties
