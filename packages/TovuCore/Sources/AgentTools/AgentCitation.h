#pragma once

#include "TovuCore/AgentFiles/NoteLineChange.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// The vault a citation or preview belongs to in a chat over several vaults.
struct AgentVaultTag {
    std::string id;
    std::string name;

    friend bool operator==(const AgentVaultTag&, const AgentVaultTag&) = default;
};

// A note the agent found or read in a turn; `wasRead` once a tool read its text.
struct AgentCitation {
    platform::Uuid noteID;
    std::string relativePath;
    std::string title;
    bool wasRead = false;
    std::optional<AgentVaultTag> vault;

    // The note id's upper-case UUID text, with the vault's id and "|" in front when tagged: the
    // same note cited in two vaults gives two entries.
    std::string id() const;

    friend bool operator==(const AgentCitation&, const AgentCitation&) = default;
};

// A note the agent created or changed in a turn, shown under the reply.
struct AgentNotePreview {
    enum class Change { created, updated };

    platform::Uuid noteID;
    std::string relativePath;
    std::string title;
    NoteLineChange lineChange;
    Change change = Change::updated;
    std::optional<AgentVaultTag> vault;

    // Formed like AgentCitation::id, so a citation and a preview of one note share it.
    std::string id() const;
    std::string changeSummary() const { return lineChange.summary(); }

    friend bool operator==(const AgentNotePreview&, const AgentNotePreview&) = default;
};

std::string_view rawValue(AgentNotePreview::Change change);

// JSON forms. Keys in field order (an ordered_json keeps it); "vault" is written only when present and read when
// present and not null. Reading ignores unknown keys and throws nlohmann::json::exception for a missing or null
// required key, a value of the wrong type, UUID text that is no UUID and a change other than
// "created" and "updated". A preview without "lineChange" (or with null) has all counts 0.
void to_json(nlohmann::json& json, const AgentVaultTag& tag);
void to_json(nlohmann::ordered_json& json, const AgentVaultTag& tag);
void from_json(const nlohmann::json& json, AgentVaultTag& tag);
void from_json(const nlohmann::ordered_json& json, AgentVaultTag& tag);
void to_json(nlohmann::json& json, const AgentCitation& citation);
void to_json(nlohmann::ordered_json& json, const AgentCitation& citation);
void from_json(const nlohmann::json& json, AgentCitation& citation);
void from_json(const nlohmann::ordered_json& json, AgentCitation& citation);
void to_json(nlohmann::json& json, const AgentNotePreview& preview);
void to_json(nlohmann::ordered_json& json, const AgentNotePreview& preview);
void from_json(const nlohmann::json& json, AgentNotePreview& preview);
void from_json(const nlohmann::ordered_json& json, AgentNotePreview& preview);

}  // namespace tovu
