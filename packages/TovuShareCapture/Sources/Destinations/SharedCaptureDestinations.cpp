/*
 * Builds the capped destination list, looks up notes and folders in it, and carries it as JSON
 * through one file in the application-group container. A writer converts the list with to_json and
 * replaces the file. A reader parses the file and rebuilds the list with from_json, where a
 * missing or mistyped required field throws. The board's read and write catch those exceptions, so
 * callers see an empty result or a log entry instead.
 */
#include "TovuShareCapture/Destinations/SharedCaptureDestinations.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuShareCapture/Capture/SharedCapture.h"

#include <algorithm>

namespace tovu {
namespace {

template <typename T>
void cut(std::vector<T>& list, std::size_t limit) {
    if (list.size() > limit) list.resize(limit);
}

}  // namespace

SharedCaptureDestinations::SharedCaptureDestinations(std::string vaultName, std::optional<platform::Uuid> vaultID,
                                                     std::vector<std::string> folders, std::vector<Note> recentNotes,
                                                     std::vector<Note> notes, Date updatedAt)
    : vaultName(std::move(vaultName)),
      vaultID(vaultID),
      folders(std::move(folders)),
      recentNotes(std::move(recentNotes)),
      notes(std::move(notes)),
      updatedAt(updatedAt) {
    // The parameters share the members' names and have been moved from by now, so this-> is needed
    // to cut the stored lists. With 1,200 folders given, the first 1,000 stay.
    cut(this->folders, folderLimit);
    cut(this->recentNotes, noteLimit);
    cut(this->notes, searchableNoteLimit);
}

bool SharedCaptureDestinations::containsNote(std::string_view path) const { return note(path).has_value(); }

std::optional<SharedCaptureDestinations::Note> SharedCaptureDestinations::note(std::string_view path) const {
    for (const auto* list : {&recentNotes, &notes}) {
        for (const auto& entry : *list) {
            // A path spelled with a precomposed é matches one spelled with e and a combining
            // accent, so the returned entry's path may differ in bytes from the one asked for.
            if (platform::nfcEqual(entry.path, path)) return entry;
        }
    }
    return std::nullopt;
}

bool SharedCaptureDestinations::containsFolder(std::string_view path) const {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return platform::nfcEqual(folder, path); });
}

void to_json(nlohmann::json& json, const SharedCaptureDestinations::Note& note) {
    json = {{"path", note.path}, {"title", note.title}};
}

void from_json(const nlohmann::json& json, SharedCaptureDestinations::Note& note) {
    note.path = json.at("path").get<std::string>();
    note.title = json.at("title").get<std::string>();
}

void to_json(nlohmann::json& json, const SharedCaptureDestinations& destinations) {
    json = nlohmann::json::object();
    json["vaultName"] = destinations.vaultName;
    // Without an identity the key is left out rather than written as null; from_json accepts both.
    if (destinations.vaultID) json["vaultID"] = destinations.vaultID->uuidString();
    json["folders"] = destinations.folders;
    json["recentNotes"] = destinations.recentNotes;
    json["notes"] = destinations.notes;
    json["updatedAt"] = platform::iso8601String(destinations.updatedAt);
}

void from_json(const nlohmann::json& json, SharedCaptureDestinations& destinations) {
    // Clears the target first, because vaultID and notes may be absent below and would otherwise
    // keep their old values. A throw further down leaves the target partly filled.
    destinations = SharedCaptureDestinations();
    destinations.vaultName = json.at("vaultName").get<std::string>();
    if (const auto found = json.find("vaultID"); found != json.end() && !found->is_null()) {
        destinations.vaultID = found->get<platform::Uuid>();
    }
    destinations.folders = json.at("folders").get<std::vector<std::string>>();
    destinations.recentNotes = json.at("recentNotes").get<std::vector<SharedCaptureDestinations::Note>>();
    // Absent or null leaves the list empty, and allNotes then falls back to the recent notes.
    if (const auto found = json.find("notes"); found != json.end() && !found->is_null()) {
        destinations.notes = found->get<std::vector<SharedCaptureDestinations::Note>>();
    }
    const auto updatedAt = platform::parseIso8601(json.at("updatedAt").get<std::string>());
    // Thrown as a JSON library error, which derives from std::exception, so read treats a bad date
    // like any other undecodable field.
    if (!updatedAt) throw nlohmann::json::type_error::create(302, "updatedAt is no ISO 8601 date", &json);
    destinations.updatedAt = *updatedAt;
}

std::optional<SharedCaptureDestinationBoard> SharedCaptureDestinationBoard::open(
    const std::optional<std::string>& appGroup) {
    if (!appGroup) return std::nullopt;
    const auto container = platform::appGroupContainer(*appGroup);
    if (!container) return std::nullopt;
    return SharedCaptureDestinationBoard(*container / fileName);
}

std::optional<SharedCaptureDestinations> SharedCaptureDestinationBoard::read() const {
    const auto json = readSharedJsonFile(fileURL_);
    if (!json) return std::nullopt;
    try {
        return json->get<SharedCaptureDestinations>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SharedCaptureDestinationBoard::write(const SharedCaptureDestinations& destinations) const {
    try {
        platform::createDirectories(fileURL_.parent_path(), 0700);
        // Conversion and dump both run before the file is touched; dump throws on a string that is
        // not valid UTF-8, and the catch below then logs it.
        const nlohmann::json json = destinations;
        platform::writeFileAtomically(fileURL_, json.dump(), 0600);
    } catch (const std::exception& error) {
        TovuLog::capture().error("The share sheet's destination list could not be written: {}",
                                 platform::publicValue(std::string(error.what())));
    }
}

}  // namespace tovu
