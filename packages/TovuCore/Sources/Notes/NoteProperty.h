#pragma once

#include "TovuCore/Notes/NoteFrontMatter.h"
#include "TovuCore/Notes/RecordingReference.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One flat name and value of a note's front matter: a list of three tags gives three of these.
struct NoteProperty {
    std::string name;
    // Trimmed; may be empty.
    std::string value;

    friend bool operator==(const NoteProperty&, const NoteProperty&) = default;
};

namespace NoteProperties {
// Every property's values in order, each pair once; an empty list still gives one empty value.
std::vector<NoteProperty> flattened(const NoteFrontMatter& frontMatter);
std::vector<NoteProperty> all(std::string_view markdown);
}  // namespace NoteProperties

// Everything a note refers to, as one value.
struct NoteReferenceSet {
    std::vector<std::string> tags;
    std::vector<std::string> links;
    std::vector<NoteProperty> properties;
    std::vector<RecordingReference> recordings;

    friend bool operator==(const NoteReferenceSet&, const NoteReferenceSet&) = default;
};

}  // namespace tovu

template <>
struct std::hash<tovu::NoteProperty> {
    std::size_t operator()(const tovu::NoteProperty& property) const noexcept {
        const std::hash<std::string> text;
        return text(property.name) * 31 + text(property.value);
    }
};
