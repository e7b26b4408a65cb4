#pragma once

#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One staged file of a capture.
struct SharedCaptureFile {
    std::string stagedName;                // its name in the capture's "files" folder
    std::string preferredName;             // the name the sharing program suggested
    std::optional<std::string> vaultPath;  // set once filing has copied it into the vault

    friend bool operator==(const SharedCaptureFile&, const SharedCaptureFile&) = default;
};

// Where a capture's note goes: a new note in a folder ("" is the vault root) or an addition to
// an existing note.
class SharedCaptureDestination {
public:
    enum class Kind { newNote, existingNote };

    static SharedCaptureDestination newNote(std::string folder) { return {Kind::newNote, std::move(folder)}; }
    static SharedCaptureDestination existingNote(std::string path) { return {Kind::existingNote, std::move(path)}; }
    static SharedCaptureDestination vaultRoot() { return newNote(""); }

    Kind kind() const { return kind_; }
    // The folder of a new note or the path of an existing one.
    const std::string& payload() const { return payload_; }

    friend bool operator==(const SharedCaptureDestination&, const SharedCaptureDestination&) = default;

private:
    SharedCaptureDestination(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

// Everything one use of the share window collects, carried from the share program to filing in
// the capture file "capture.json".
struct SharedCapture {
    enum class State { capturing, ready };

    static constexpr std::string_view manifestFileName = "capture.json";
    static constexpr std::string_view audioFileName = "context.aac";
    // Where a long shared text is kept beside the capture file, which then names it under
    // "sharedTextFile" instead of holding it: rewriting the capture file at every change then
    // costs no copy of a shared book.
    static constexpr std::string_view sharedTextFileName = "shared-text.txt";
    static constexpr std::size_t inlineSharedTextLimit = 64 * 1024;

    platform::Uuid id;
    Date createdAt;
    State state = State::capturing;
    std::optional<std::string> sourceURL;
    std::optional<std::string> card;
    std::optional<std::string> sharedText;
    std::string typedText;
    std::string title;
    std::optional<std::string> notePath;
    std::optional<double> audioDuration;
    std::vector<SharedCaptureFile> files;
    SharedCaptureDestination destination = SharedCaptureDestination::vaultRoot();
    std::optional<platform::Uuid> vaultID;

    // Whether there is nothing to make note text from: no files, address or card, and shared and
    // typed text that are blank. Title, destination and voice note do not count.
    bool isEmpty() const;
    // The title of a new note: the cleaned title unless it is "Untitled"; without an address the
    // remark's first line; else "Shared yyyy-MM-dd at HH.mm" in local time.
    std::string noteTitle() const;
    // The note text: link card (or address), embeds, the shared text quoted, the remark; parts
    // separated by a blank line, ending in one line feed; empty when there is no part.
    std::string noteBody(const std::vector<std::string>& embedding) const;
    // The first non-blank line, cut to 60 characters, at its last space when that leaves more
    // than 20.
    static std::optional<std::string> firstLine(std::string_view text);

    friend bool operator==(const SharedCapture&, const SharedCapture&) = default;
};

std::string_view stateText(SharedCapture::State state);

// The JSON forms of the capture file. Reading throws nlohmann's errors for a capture that cannot
// be read as a whole; writing throws for a duration JSON cannot hold.
void to_json(nlohmann::json& json, const SharedCaptureFile& file);
void from_json(const nlohmann::json& json, SharedCaptureFile& file);
void to_json(nlohmann::json& json, const SharedCaptureDestination& destination);
SharedCaptureDestination destinationFromJson(const nlohmann::json& json);
void to_json(nlohmann::json& json, const SharedCapture& capture);
// The capture file's form with the shared text kept in the file of that name beside it, named
// whether or not `capture` still holds the text.
nlohmann::json jsonWithSharedTextIn(const SharedCapture& capture, std::string_view sharedTextFile);
// Reads both forms; a shared text kept beside the capture file is left absent by from_json, and
// sharedTextFileOf names its file (none for the other form; nlohmann's error for no text).
void from_json(const nlohmann::json& json, SharedCapture& capture);
std::optional<std::string> sharedTextFileOf(const nlohmann::json& json);

// Files shared between the share program and the notes application are read up to this size,
// with bounded nesting; anything larger reads as absent and is left where it is.
inline constexpr std::size_t sharedFileReadLimit = 16 * 1024 * 1024;
// The parsed JSON of such a file, or none when it is missing, too large, unreadable or no JSON.
std::optional<nlohmann::json> readSharedJsonFile(const std::filesystem::path& path);

}  // namespace tovu

template <>
struct std::hash<tovu::SharedCaptureDestination> {
    std::size_t operator()(const tovu::SharedCaptureDestination& destination) const noexcept {
        return std::hash<std::string>()(destination.payload()) * 2 +
               (destination.kind() == tovu::SharedCaptureDestination::Kind::existingNote ? 1 : 0);
    }
};
