#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

struct NoteProperty;

// How a note refers to a recording folder.
struct RecordingReference {
    // Ordered strongest first. The search index stores the raw values, so they never change.
    enum class Kind { source, take, mention };
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view raw);

    // The folder as the note writes it, not normalised.
    std::string path;
    Kind kind = Kind::mention;

    // A recording path as two references compare it: trimmed of white space and "/" at both
    // ends, lower-cased.
    static std::string key(std::string_view path);
    // A session folder's key: its path relative to the vault when it lies inside (both
    // standardized, a leading "/private" dropped), else its own name.
    static std::string key(const std::filesystem::path& directory, const std::filesystem::path& vaultRoot);

    // A note's references from its "source_recording" value, link targets and embed targets (each
    // in document order): the source first, then links to a folder's audio files (takes) or
    // transcript (mentions), then embeds of a folder or its files (mentions). Each recording once,
    // where it first appears, with its strongest kind and the path that came with that kind.
    static std::vector<RecordingReference> all(std::optional<std::string_view> sourceRecording,
                                               const std::vector<std::string>& links,
                                               const std::vector<std::string>& embeds);

    // The references of a note whose "source_recording" property names a recording: that
    // recording first, as the source, then the others without it. Without such a property (or
    // with an empty, "null", "nil" or "~" value) the references come back unchanged.
    static std::vector<RecordingReference> addingSource(const std::vector<NoteProperty>& properties,
                                                        const std::vector<RecordingReference>& references);

    friend bool operator==(const RecordingReference&, const RecordingReference&) = default;
};

// {"path": ..., "kind": ...}; both keys are required and an unknown kind fails the read.
void to_json(nlohmann::json& json, const RecordingReference& reference);
void from_json(const nlohmann::json& json, RecordingReference& reference);

}  // namespace tovu
