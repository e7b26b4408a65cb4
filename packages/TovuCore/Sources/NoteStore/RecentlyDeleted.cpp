/*
 * Turns Recently Deleted entries into stored JSON records and back, finds where a deleted item
 * lies now, and words its row in the list. The bookmark made before trashing is stored in the
 * record; after decoding, currentTrashURL tries it first and the recorded trash path second, and
 * availability rests on that answer. A location that comes from a record counts only once it
 * passes isInTrash.
 */
#include "TovuCore/NoteStore/RecentlyDeleted.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/FileBookmark.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/TovuDevice.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/dates/RelativeDatePhrase.h"
#include "TovuPlatform/dates/TimeZone.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/Iso8601.h"

#include <nlohmann/json.hpp>

namespace tovu {

namespace {

using nlohmann::json;

// A location counts inside the vault once both are resolved through symbolic links.
bool liesInside(const std::filesystem::path& location, const std::filesystem::path& vaultRoot) {
    std::error_code error;
    const auto resolvedLocation = std::filesystem::weakly_canonical(location, error);
    if (error) return false;
    // The root is resolved too: a vault opened through a link would otherwise share no prefix with
    // its resolved items.
    const auto resolvedRoot = std::filesystem::weakly_canonical(vaultRoot, error);
    if (error) return false;
    return platform::isSameOrBelow(resolvedLocation, resolvedRoot);
}

// An item counts unless its presence is absent, so any other presence state will do. Without a
// vault root the check against the vault is skipped, and being inside the trash decides.
bool isInTrash(const std::filesystem::path& location, const std::optional<std::filesystem::path>& vaultRoot) {
    return CloudFiles::presence(location) != CloudFiles::Presence::absent &&
           !(vaultRoot && liesInside(location, *vaultRoot)) && VaultTrash::isInsideTrash(location);
}

// A folder favorite is stored as its path and "/", a note favorite as its path.
std::vector<VaultFavorite> favoritesFromStored(const json& list) {
    std::vector<VaultFavorite> favorites;
    for (const auto& entry : list) {
        // A string that fromStored rejects is dropped on its own, while an entry that is not a
        // string throws and makes decodedRecord give up the whole record.
        if (auto favorite = VaultFavorite::fromStored(entry.get<std::string>()))
            favorites.push_back(std::move(*favorite));
    }
    return favorites;
}

// Only an absent key gives nullopt. A value that T cannot be read from, such as null for a string,
// throws a JSON exception, which decodedRecord catches.
template <typename T>
std::optional<T> optionalMember(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return found->get<T>();
}

}  // namespace

std::string DeletedNote::title() const {
    const std::string_view name = note_paths::lastComponent(originalPath);
    // A folder or plain file keeps its full name: the file "Projects/plan.pdf" is titled
    // "plan.pdf", the note "Projects/Plan.md" just "Plan".
    if (isFolder() || isFile) return std::string(name);
    return std::string(note_paths::stem(name));
}

std::string DeletedNote::originalFolder() const { return std::string(note_paths::parent(originalPath)); }

namespace {

void logNoBookmark(const std::filesystem::path& url) {
    TovuLog::vault().error("Could not bookmark a note before deleting it: {}",
                           platform::publicValue("“" + url.string() + "” cannot be examined."));
}

}  // namespace

std::optional<std::string> DeletedNote::bookmarkBeforeTrashing(const std::filesystem::path& url) {
    auto bookmark = FileBookmark::make(url);
    if (!bookmark) logNoBookmark(url);
    return bookmark;
}

std::optional<std::string> DeletedNote::bookmarkBeforeTrashing(const platform::BeneathRoot::Place& item) {
    try {
        // Passes the identity of the held item along with its path, since the path alone could
        // lead to another item by now.
        return FileBookmark::make(item.path(), item.info().identity);
    } catch (const platform::FileError&) {
        logNoBookmark(item.path());
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> DeletedNote::currentTrashURL() const {
    if (bookmark) {
        // A bookmark may resolve to a place outside the trash, for instance after the item was put
        // back by hand, so its answer is checked before it is used. If it fails, the recorded path
        // still gets its turn.
        if (auto resolved = FileBookmark::resolve(*bookmark, trashURL); resolved && isInTrash(*resolved, vaultRoot)) {
            return resolved;
        }
    }
    if (trashURL && isInTrash(*trashURL, vaultRoot)) return trashURL;
    return std::nullopt;
}

DeletedNote::Availability DeletedNote::availability(std::string_view thisDeviceID) const {
    // Another device's record is answered before looking at the trash here, which cannot tell
    // anything about it. A record without a device ID is treated like one of this device.
    if (deviceID && *deviceID != thisDeviceID) {
        return {Availability::Kind::deletedOnAnotherDevice, deviceName.value_or(std::string(TovuDevice::unnamed))};
    }
    return {currentTrashURL() ? Availability::Kind::restorable : Availability::Kind::goneFromTrash, {}};
}

// Optional members are written only when set, which decodedRecord reads back as unset. The id and
// the vault root are not stored, so the reader has to supply both.
std::string DeletedNote::encodedRecord() const {
    json record{
        {"originalPath", originalPath}, {"deletedAt", platform::iso8601String(deletedAt)}, {"favorite", wasFavorite}};
    if (trashURL) record["trashPath"] = trashURL->string();
    // A bookmark is raw bytes, and JSON strings must be valid UTF-8, hence Base64.
    if (bookmark) record["bookmark"] = platform::base64Encode(*bookmark);
    if (deviceID) record["deviceID"] = *deviceID;
    if (deviceName) record["deviceName"] = *deviceName;
    if (folder) {
        // This count is what marks the entry as a folder on reading, so it is written even when it
        // is 0.
        record["folderNoteCount"] = folder->noteCount;
        json favorites = json::array();
        for (const auto& favorite : folder->favorites) favorites.push_back(favorite.stored());
        record["folderFavorites"] = std::move(favorites);
    }
    if (isFile) record["file"] = true;
    // Forward slashes escaped, as the platform's JSON writer stores them; readers take both.
    return note_text::replacingAll(record.dump(), "/", "\\/");
}

std::optional<DeletedNote> DeletedNote::decodedRecord(std::string_view bytes, std::string id,
                                                      std::optional<std::filesystem::path> vaultRoot) {
    try {
        const json record = json::parse(bytes);
        // The deletion date, original path and favorite flag are required: at() throws when one is
        // missing, and a date that does not parse also yields no entry.
        const auto deletedAt = platform::parseIso8601(record.at("deletedAt").get<std::string>());
        if (!deletedAt) return std::nullopt;
        DeletedNote entry;
        entry.id = std::move(id);
        entry.originalPath = record.at("originalPath").get<std::string>();
        entry.deletedAt = *deletedAt;
        entry.wasFavorite = record.at("favorite").get<bool>();
        if (auto trashPath = optionalMember<std::string>(record, "trashPath")) entry.trashURL = *trashPath;
        if (auto bookmark = optionalMember<std::string>(record, "bookmark")) {
            const auto decoded = platform::base64Decode(*bookmark);
            // A missing bookmark is fine, but one that is not valid Base64 rejects the whole
            // record.
            if (!decoded) return std::nullopt;
            entry.bookmark = std::string(decoded->begin(), decoded->end());
        }
        // The root comes from the caller and not from the record, so a record cannot choose the
        // vault that its trash location is checked against.
        entry.vaultRoot = std::move(vaultRoot);
        entry.deviceID = optionalMember<std::string>(record, "deviceID");
        entry.deviceName = optionalMember<std::string>(record, "deviceName");
        // Favorites without a count are ignored, and a count without favorites makes a folder with
        // an empty list.
        if (auto count = optionalMember<std::int64_t>(record, "folderNoteCount")) {
            const auto stored = record.find("folderFavorites");
            entry.folder =
                Folder{*count, stored == record.end() ? std::vector<VaultFavorite>() : favoritesFromStored(*stored)};
        }
        entry.isFile = optionalMember<bool>(record, "file").value_or(false);
        return entry;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::string RecentlyDeletedItem::detail(Date now) const {
    const std::string phrase = platform::relativeDatePhrase(note.deletedAt, now, platform::currentLocaleIdentifier());
    // Uses the availability stored in the row and does not look at the trash again. The two kinds
    // that cannot be restored return whole sentences; a restorable item goes on to the list of
    // parts below.
    switch (availability.kind) {
        case DeletedNote::Availability::Kind::goneFromTrash:
            return "Deleted " + phrase + ". No longer in the Trash.";
        case DeletedNote::Availability::Kind::deletedOnAnotherDevice:
            return "Deleted " + phrase + " on " + availability.deviceName + ". Recover it in Tovu on " +
                   availability.deviceName + ".";
        case DeletedNote::Availability::Kind::restorable:
            break;
    }
    // Parts that do not apply are left out, so a single note at the vault root shows only its
    // "Deleted" phrase, with no separator.
    std::vector<std::string> parts;
    if (note.folder) {
        parts.push_back(note.folder->noteCount == 1 ? "1 note" : std::to_string(note.folder->noteCount) + " notes");
    }
    if (const std::string folder = note.originalFolder(); !folder.empty()) parts.push_back("From " + folder);
    parts.push_back("Deleted " + phrase);
    return note_text::joined(parts, " · ");
}

}  // namespace tovu
