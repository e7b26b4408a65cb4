/*
 * Turns the payloads of the two note-write notifications into JSON objects and back, with the root
 * path stored as a plain string. Reading fetches each member with at(), so a missing key or an
 * unfitting type throws to the caller, by which time earlier fields may already be assigned.
 */
#include "TovuCore/NoteStore/NoteWriteRecords.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace tovu {

// Copies the note first, so the moving overload below can empty the copy while the caller's note
// stays intact.
void to_json(nlohmann::json& json, const WrittenNote& note) { to_json(json, WrittenNote(note)); }

void to_json(nlohmann::json& json, WrittenNote&& note) {
    json = {{"rootURL", note.rootURL.string()},
            {"relativePath", std::move(note.relativePath)},
            {"text", std::move(note.text)},
            {"fingerprint", note.fingerprint}};
}

void from_json(const nlohmann::json& json, WrittenNote& note) {
    note.rootURL = json.at("rootURL").get<std::string>();
    note.relativePath = json.at("relativePath").get<std::string>();
    note.text = json.at("text").get<std::string>();
    note.fingerprint = json.at("fingerprint").get<SearchFingerprint>();
}

void to_json(nlohmann::json& json, const ReplacedNote& note) {
    json = {{"rootURL", note.rootURL.string()},
            {"relativePath", note.relativePath},
            {"text", note.text},
            {"previous", note.previous}};
}

void from_json(const nlohmann::json& json, ReplacedNote& note) {
    note.rootURL = json.at("rootURL").get<std::string>();
    note.relativePath = json.at("relativePath").get<std::string>();
    note.text = json.at("text").get<std::string>();
    note.previous = json.at("previous").get<std::string>();
}

}  // namespace tovu
