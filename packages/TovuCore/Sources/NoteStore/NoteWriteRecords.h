#pragma once

#include "TovuCore/Search/SearchFingerprint.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>

namespace tovu {

// The result of a guarded write (NoteStore::WriteOutcome).
struct [[nodiscard]] WriteOutcome {
    enum class Kind {
        // The file had changed outside: its outside version went into a conflict copy first.
        wroteOverExternalChange,
        // The file holds the new text, written now or already there.
        written,
    };

    Kind kind = Kind::written;
    // For wroteOverExternalChange: the copy's vault-relative path, or its file name alone when the
    // copy does not lie inside the vault.
    std::string conflictCopy;

    static WriteOutcome written() { return {}; }
    static WriteOutcome wroteOverExternalChange(std::string conflictCopy) {
        return {Kind::wroteOverExternalChange, std::move(conflictCopy)};
    }

    friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;
};

// What "NoteStore.didWriteNote" carries: a note file that was just written, with its fingerprint
// right after the write, so holders and indexers of note text catch up without reading it again.
struct WrittenNote {
    // Standardized.
    std::filesystem::path rootURL;
    std::string relativePath;
    std::string text;
    SearchFingerprint fingerprint;

    friend bool operator==(const WrittenNote&, const WrittenNote&) = default;
};

// What "NoteStore.didReplaceNoteText" carries: an earlier text of a note replaced by another one.
struct ReplacedNote {
    // Standardized.
    std::filesystem::path rootURL;
    std::string relativePath;
    std::string text;
    // The text it replaced, as the writer knew it.
    std::string previous;

    friend bool operator==(const ReplacedNote&, const ReplacedNote&) = default;
};

void to_json(nlohmann::json& json, const WrittenNote& note);
// Takes the note's text into the JSON instead of copying it.
void to_json(nlohmann::json& json, WrittenNote&& note);
void from_json(const nlohmann::json& json, WrittenNote& note);
void to_json(nlohmann::json& json, const ReplacedNote& note);
void from_json(const nlohmann::json& json, ReplacedNote& note);

}  // namespace tovu
