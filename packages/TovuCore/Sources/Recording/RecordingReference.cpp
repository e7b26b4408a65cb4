/*
 * Maps reference kinds to their stored names, compares folder paths through a normalised key, and
 * merges a note's source property into its references. The key serves comparison only; results
 * carry the path as written, apart from the trimming of the property value.
 */
#include "TovuCore/Recording/RecordingReference.h"

#include "TovuCore/Notes/NoteProperty.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tovu {

// One table serves both directions, so writing and reading cannot disagree on a name.
constexpr auto kindNames = enumNames<RecordingReference::Kind>({
    {RecordingReference::Kind::source, "source"},
    {RecordingReference::Kind::take, "take"},
    {RecordingReference::Kind::mention, "mention"},
});

std::string_view RecordingReference::rawValue(Kind kind) { return kindNames.name(kind); }

std::optional<RecordingReference::Kind> RecordingReference::kindFromRawValue(std::string_view raw) {
    return kindNames.value(raw);
}

// Strips slashes and whitespace from both ends and lower-cases the rest, so "/Memos/A/ " and
// "memos/a" give the same key. Slashes inside the path stay.
std::string RecordingReference::key(std::string_view path) {
    return platform::lowercased(note_text::trimmingScalars(path, [](char32_t scalar) {
        return scalar == U'/' || platform::isMember(scalar, platform::CharacterClass::whitespace);
    }));
}

std::vector<RecordingReference> RecordingReference::addingSource(const std::vector<NoteProperty>& properties,
                                                                 const std::vector<RecordingReference>& references) {
    // The first property with this name, in any letter case, decides; a later one is not looked at
    // even when the first is blank.
    const auto property = std::find_if(properties.begin(), properties.end(), [](const NoteProperty& candidate) {
        return platform::lowercased(candidate.name) == "source_recording";
    });
    if (property == properties.end()) return references;
    const std::string_view value = note_text::trimWhitespace(property->value);
    const std::string lower = platform::lowercased(value);
    // Words that stand for no value must not become a folder path.
    if (value.empty() || lower == "null" || lower == "nil" || lower == "~") return references;

    std::vector<RecordingReference> result{{std::string(value), Kind::source}};
    const std::string source = key(value);
    // The source goes first and replaces each reference to the same folder, whatever its kind, so
    // a mention of "memos/a" disappears when the source is "Memos/A".
    std::copy_if(references.begin(), references.end(), std::back_inserter(result),
                 [&](const RecordingReference& reference) { return key(reference.path) != source; });
    return result;
}

void to_json(nlohmann::json& json, const RecordingReference& reference) {
    json = nlohmann::json{{"path", reference.path}, {"kind", RecordingReference::rawValue(reference.kind)}};
}

void from_json(const nlohmann::json& json, RecordingReference& reference) {
    const auto raw = json.at("kind").get<std::string>();
    const auto kind = RecordingReference::kindFromRawValue(raw);
    // Thrown before either field is assigned, so a failed read leaves the reference as it was.
    if (!kind) throw nlohmann::json::other_error::create(501, "unknown recording reference kind: " + raw, &json);
    reference.path = json.at("path").get<std::string>();
    reference.kind = *kind;
}

}  // namespace tovu
