#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// What metadata extraction finds in a note.
struct NoteMetadata {
    std::vector<std::string> topics;
    std::vector<std::string> people;
    std::vector<std::string> organizations;
    std::vector<std::string> places;
    std::vector<std::string> suggestedTags;

    static NoteMetadata empty() { return {}; }
    bool isEmpty() const;
    // Lists trimmed, empty entries dropped and repeats (ignoring case) dropped, first spelling
    // kept; tags first shaped as lower-case, hyphen-joined words without "#".
    NoteMetadata cleaned() const;

    friend bool operator==(const NoteMetadata&, const NoteMetadata&) = default;
};

// All five keys, in order. Reading is strict: every key must hold an array of strings.
void to_json(nlohmann::ordered_json& json, const NoteMetadata& metadata);
void to_json(nlohmann::json& json, const NoteMetadata& metadata);
void from_json(const nlohmann::json& json, NoteMetadata& metadata);

namespace MarkdownFence {

// The reply without a code fence a model wrapped around all of it.
std::string unwrapping(std::string_view reply);

}  // namespace MarkdownFence

}  // namespace tovu
