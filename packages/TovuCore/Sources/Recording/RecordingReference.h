#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tovu {

// How a note refers to a recording folder.
struct RecordingReference {
    // Ordered strongest first. The search index stores the raw values, so they never change.
    enum class Kind { source, take, mention };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    // The folder as the note writes it, not normalised.
    std::string path;
    Kind kind = Kind::mention;

    friend bool operator==(const RecordingReference&, const RecordingReference&) = default;
};

// {"path": ..., "kind": ...}; both keys are required and an unknown kind fails the read.
void to_json(nlohmann::json& json, const RecordingReference& reference);
void from_json(const nlohmann::json& json, RecordingReference& reference);

}  // namespace tovu
