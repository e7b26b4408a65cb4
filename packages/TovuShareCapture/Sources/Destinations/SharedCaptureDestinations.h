#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The destinations the notes application offers the share window: the vault's name and identity,
// its folders, its recent notes and a longer list of notes to search. Paths compare as Unicode
// text (canonically equivalent forms are equal), letter case counting.
struct SharedCaptureDestinations {
    struct Note {
        std::string path;
        std::string title;
        friend bool operator==(const Note&, const Note&) = default;
    };

    static constexpr std::size_t folderLimit = 1000;
    static constexpr std::size_t noteLimit = 12;
    static constexpr std::size_t searchableNoteLimit = 5000;

    std::string vaultName;
    std::optional<platform::Uuid> vaultID;
    std::vector<std::string> folders;
    std::vector<Note> recentNotes;
    std::vector<Note> notes;
    Date updatedAt;

    SharedCaptureDestinations() = default;
    // Cuts each list to its cap, keeping the given order.
    SharedCaptureDestinations(std::string vaultName, std::optional<platform::Uuid> vaultID,
                              std::vector<std::string> folders, std::vector<Note> recentNotes, std::vector<Note> notes,
                              Date updatedAt);

    // `notes` when it holds any, else `recentNotes`.
    const std::vector<Note>& allNotes() const { return notes.empty() ? recentNotes : notes; }
    bool containsNote(std::string_view path) const;
    // The recent notes' entry first, then the searchable notes'.
    std::optional<Note> note(std::string_view path) const;
    bool containsFolder(std::string_view path) const;

    friend bool operator==(const SharedCaptureDestinations&, const SharedCaptureDestinations&) = default;
};

void to_json(nlohmann::json& json, const SharedCaptureDestinations::Note& note);
void from_json(const nlohmann::json& json, SharedCaptureDestinations::Note& note);
void to_json(nlohmann::json& json, const SharedCaptureDestinations& destinations);
void from_json(const nlohmann::json& json, SharedCaptureDestinations& destinations);

// The file that carries the destination list between the two programs, "ShareDestinations.json"
// at the top of the application-group container. Replaced atomically; read whole.
class SharedCaptureDestinationBoard {
public:
    static constexpr std::string_view fileName = "ShareDestinations.json";

    // None without a group or its container; creates and logs nothing.
    static std::optional<SharedCaptureDestinationBoard> open(const std::optional<std::string>& appGroup);
    explicit SharedCaptureDestinationBoard(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}

    const std::filesystem::path& fileURL() const { return fileURL_; }
    // None when the file is missing, too large or does not decode; nothing is logged.
    std::optional<SharedCaptureDestinations> read() const;
    // Never fails to its caller: a failure is logged and the earlier file stays.
    void write(const SharedCaptureDestinations& destinations) const;

private:
    std::filesystem::path fileURL_;
};

}  // namespace tovu
