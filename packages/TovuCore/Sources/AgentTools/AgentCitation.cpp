/*
 * Converts vault tags, citations and note previews to and from JSON, and builds the ids of the
 * latter two. Each type has one writing and one reading template, which the overloads at the end
 * call for both the sorted and the ordered JSON type. Reading goes through small helpers that
 * throw a JSON type error naming the key when a value is null or of the wrong kind. A nested vault
 * tag is converted by the overloads for its own type.
 */
#include "TovuCore/AgentTools/AgentCitation.h"

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

// A missing key throws in at(), a null one here. The result refers into `json`, so it must not
// outlive it.
template <typename Json>
const Json& required(const Json& json, const char* key) {
    const auto& value = json.at(key);
    if (value.is_null()) throw Json::type_error::create(302, std::string(key) + " must not be null", &json);
    return value;
}

template <typename Json>
std::string requiredText(const Json& json, const char* key) {
    const auto& value = required(json, key);
    if (!value.is_string()) throw Json::type_error::create(302, std::string(key) + " must be text", &json);
    return value.template get<std::string>();
}

// A missing and a null "vault" both mean no vault, but one that is present and malformed still
// throws instead of being dropped.
template <typename Json>
std::optional<AgentVaultTag> optionalVault(const Json& json) {
    const auto found = json.find("vault");
    if (found == json.end() || found->is_null()) return std::nullopt;
    return found->template get<AgentVaultTag>();
}

// The vault's id goes in front, so the same note id in two vaults gives two identities: "v1|" and
// the UUID against "v2|" and the UUID. Citations and previews share this rule, so both have the
// same id for the same note.
std::string identity(const platform::Uuid& noteID, const std::optional<AgentVaultTag>& vault) {
    return vault ? vault->id + "|" + noteID.uuidString() : noteID.uuidString();
}

}  // namespace

std::string AgentCitation::id() const { return identity(noteID, vault); }
std::string AgentNotePreview::id() const { return identity(noteID, vault); }

// readAgentNotePreview() compares with these same words, so a change here must be made there too.
std::string_view rawValue(AgentNotePreview::Change change) {
    return change == AgentNotePreview::Change::created ? "created" : "updated";
}

template <typename Json>
void writeAgentVaultTag(Json& json, const AgentVaultTag& tag) {
    json = Json::object();
    json["id"] = tag.id;
    json["name"] = tag.name;
}

template <typename Json>
void readAgentVaultTag(const Json& json, AgentVaultTag& tag) {
    tag = AgentVaultTag{requiredText(json, "id"), requiredText(json, "name")};
}

template <typename Json>
void writeAgentCitation(Json& json, const AgentCitation& citation) {
    // Starting from a new object drops whatever the target held. An ordered_json keeps the keys in
    // the order they are assigned below.
    json = Json::object();
    json["noteID"] = citation.noteID.uuidString();
    json["relativePath"] = citation.relativePath;
    json["title"] = citation.title;
    json["wasRead"] = citation.wasRead;
    // Without a vault the key is left out, not written as null; optionalVault() reads that back as
    // none.
    if (citation.vault) json["vault"] = *citation.vault;
}

template <typename Json>
void readAgentCitation(const Json& json, AgentCitation& citation) {
    const auto& wasRead = required(json, "wasRead");
    if (!wasRead.is_boolean()) throw Json::type_error::create(302, "wasRead must be a boolean", &json);
    // The new citation is complete before it is assigned, so a throw from any field leaves the old
    // value in place.
    citation =
        AgentCitation{required(json, "noteID").template get<platform::Uuid>(), requiredText(json, "relativePath"),
                      requiredText(json, "title"), wasRead.template get<bool>(), optionalVault(json)};
}

template <typename Json>
void writeAgentNotePreview(Json& json, const AgentNotePreview& preview) {
    json = Json::object();
    json["noteID"] = preview.noteID.uuidString();
    json["relativePath"] = preview.relativePath;
    json["title"] = preview.title;
    json["lineChange"] = Json::object();
    json["lineChange"]["added"] = preview.lineChange.added;
    json["lineChange"]["removed"] = preview.lineChange.removed;
    json["lineChange"]["changed"] = preview.lineChange.changed;
    json["change"] = std::string(rawValue(preview.change));
    if (preview.vault) json["vault"] = *preview.vault;
}

template <typename Json>
void readAgentNotePreview(const Json& json, AgentNotePreview& preview) {
    const auto changeText = requiredText(json, "change");
    AgentNotePreview::Change change;
    if (changeText == "created") {
        change = AgentNotePreview::Change::created;
    } else if (changeText == "updated") {
        change = AgentNotePreview::Change::updated;
    } else {
        // An unknown word is refused rather than taken for one of the two changes.
        throw Json::type_error::create(302, "change must be created or updated", &json);
    }
    NoteLineChange lineChange;
    // A preview without line counts, or with null, is accepted and keeps the default
    // NoteLineChange. Once the object is there, all three counts are required.
    if (const auto found = json.find("lineChange"); found != json.end() && !found->is_null()) {
        const auto count = [&](const char* key) {
            const auto& value = required(*found, key);
            // A number written with a fraction, even 1.0, is refused here, where get() would
            // silently convert it.
            if (!value.is_number_integer())
                throw Json::type_error::create(302, std::string(key) + " must be an integer", &json);
            return value.template get<std::int64_t>();
        };
        lineChange = NoteLineChange(count("added"), count("removed"), count("changed"));
    }
    // As with citations, the target changes only after every field has been read.
    preview = AgentNotePreview{required(json, "noteID").template get<platform::Uuid>(),
                               requiredText(json, "relativePath"),
                               requiredText(json, "title"),
                               lineChange,
                               change,
                               optionalVault(json)};
}

// The overloads are plain functions because the templates above can then stay in this source file,
// with both JSON types instantiated here.
void to_json(nlohmann::json& json, const AgentVaultTag& tag) { writeAgentVaultTag(json, tag); }
void from_json(const nlohmann::json& json, AgentVaultTag& tag) { readAgentVaultTag(json, tag); }
void to_json(nlohmann::ordered_json& json, const AgentVaultTag& tag) { writeAgentVaultTag(json, tag); }
void from_json(const nlohmann::ordered_json& json, AgentVaultTag& tag) { readAgentVaultTag(json, tag); }
void to_json(nlohmann::json& json, const AgentCitation& citation) { writeAgentCitation(json, citation); }
void from_json(const nlohmann::json& json, AgentCitation& citation) { readAgentCitation(json, citation); }
void to_json(nlohmann::ordered_json& json, const AgentCitation& citation) { writeAgentCitation(json, citation); }
void from_json(const nlohmann::ordered_json& json, AgentCitation& citation) { readAgentCitation(json, citation); }
void to_json(nlohmann::json& json, const AgentNotePreview& preview) { writeAgentNotePreview(json, preview); }
void from_json(const nlohmann::json& json, AgentNotePreview& preview) { readAgentNotePreview(json, preview); }
void to_json(nlohmann::ordered_json& json, const AgentNotePreview& preview) { writeAgentNotePreview(json, preview); }
void from_json(const nlohmann::ordered_json& json, AgentNotePreview& preview) { readAgentNotePreview(json, preview); }

}  // namespace tovu
