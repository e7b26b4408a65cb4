/*
 * Keeps a JSON record for each deleted note in a folder inside the vault, and lists, removes and
 * expires those records. Writing goes from deletionEntry through writeRecord; the listings and the
 * purge both start from records, which also reports files it could not decode. Methods ending in
 * Locked expect the caller to hold the store's turn, and the others that need it take it
 * themselves.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Vault/TovuDevice.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <algorithm>
#include <cerrno>

namespace tovu {

namespace {

std::filesystem::path recordsFolder(const std::filesystem::path& root) { return root / ".tovu" / "recently-deleted"; }

}  // namespace

// The id becomes a file name, so it must not lead out of the records folder: "", "a/b" and ".a"
// are refused, while "a" gives "a.json". A leading dot would also hide the record from records,
// which skips such names.
std::filesystem::path NoteStore::recordURL(std::string_view id) const {
    if (id.empty() || id.find('/') != std::string_view::npos || id.starts_with('.') ||
        id.find('\0') != std::string_view::npos) {
        throw platform::FileError(platform::FileErrorCode::invalidPath, std::string(id), EINVAL,
                                  "“" + std::string(id) + "” does not name a deletion record.");
    }
    return recordsFolder(rootURL_) / (std::string(id) + ".json");
}

// Fills in everything except wasFavorite, which the caller has to set before the entry is written.
// The device id is kept because availability is judged against the device that asks.
DeletedNote NoteStore::deletionEntry(std::string originalPath, const std::optional<std::filesystem::path>& trashedTo,
                                     const std::optional<std::string>& bookmark, Date now) const {
    DeletedNote entry;
    entry.id = platform::Uuid::random().uuidString();
    entry.originalPath = std::move(originalPath);
    entry.deletedAt = now;
    entry.trashURL = trashedTo;
    entry.bookmark = bookmark;
    entry.vaultRoot = rootURL_;
    entry.deviceID = TovuDevice::id();
    entry.deviceName = TovuDevice::name();
    return entry;
}

// A failure is logged and not thrown, so a caller gets its entry back even when no record reached
// the disk. The folders are created on demand, since a vault may not have had a deletion yet.
void NoteStore::writeRecord(const DeletedNote& entry) const {
    try {
        placed(recordURL(entry.id), rootURL_, platform::BeneathRoot::Folders::create)
            .writeFileAtomically(entry.encodedRecord());
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not record a deleted note: {}", platform::publicValue(error.what()));
    }
}

// An id that recordURL refuses also gives false, as its exception is a FileError raised inside the
// try.
bool NoteStore::removeRecord(std::string_view id) const {
    try {
        placed(recordURL(id), rootURL_).remove();
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

DeletedNote NoteStore::recordDeletion(const NoteFile& note, const std::optional<std::filesystem::path>& trashedTo,
                                      const std::optional<std::string>& bookmark, bool wasFavorite, Date now) {
    Turn turn(turn_, feed_);
    return recordDeletionLocked(note, trashedTo, bookmark, wasFavorite, now);
}

DeletedNote NoteStore::recordDeletionLocked(const NoteFile& note, const std::optional<std::filesystem::path>& trashedTo,
                                            const std::optional<std::string>& bookmark, bool wasFavorite, Date now) {
    DeletedNote entry = deletionEntry(note.relativePath, trashedTo, bookmark, now);
    // Set before writeRecord, or the record on disk would lack it.
    entry.wasFavorite = wasFavorite;
    writeRecord(entry);
    return entry;
}

std::vector<NoteStore::RecordFile> NoteStore::records() const {
    const std::filesystem::path folder = recordsFolder(rootURL_);
    std::vector<platform::DirectoryEntry> listed;
    try {
        listed = platform::directoryEntries(folder, platform::SymbolicLinks::describe);
    } catch (const platform::FileError&) {
        // A folder that cannot be listed, such as one not yet created, counts as having no
        // records.
        return {};
    }
    std::vector<RecordFile> records;
    for (const auto& item : listed) {
        const std::filesystem::path url = folder / item.name;
        if (item.name.starts_with('.') || url.extension() != ".json") continue;
        std::optional<DeletedNote> entry;
        if (item.kind == platform::ItemKind::regularFile) {
            try {
                // The file's stem is handed to the decoder as the id, the reverse of how recordURL
                // builds the name.
                entry = DeletedNote::decodedRecord(placed(url, rootURL_).readFile(), url.stem().string(), rootURL_);
            } catch (const platform::FileError&) {
            }
        }
        // Added even when entry is empty, so that the purge can find files that are not readable
        // records. Listings have to skip these.
        records.push_back({url, std::move(entry)});
    }
    return records;
}

std::vector<DeletedNote> NoteStore::recentlyDeleted() {
    Turn turn(turn_, feed_);
    return recentlyDeletedLocked();
}

std::vector<DeletedNote> NoteStore::recentlyDeletedLocked() {
    std::vector<DeletedNote> entries;
    for (auto& record : records()) {
        if (record.entry) entries.push_back(std::move(*record.entry));
    }
    // Newest first; records with equal times keep the order in which the folder listed them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DeletedNote& a, const DeletedNote& b) { return a.deletedAt > b.deletedAt; });
    return entries;
}

// This also changes the disk: a record whose note is gone from the trash is removed on the way and
// left out of the result.
std::vector<RecentlyDeletedItem> NoteStore::recentlyDeletedItems() {
    Turn turn(turn_, feed_);
    const std::string thisDevice = TovuDevice::id();
    std::vector<RecentlyDeletedItem> items;
    for (auto& entry : recentlyDeletedLocked()) {
        // Worked out before the entry is moved into the item below.
        auto availability = entry.availability(thisDevice);
        if (availability.kind == DeletedNote::Availability::Kind::goneFromTrash) {
            removeRecord(entry.id);
            continue;
        }
        items.push_back({std::move(entry), std::move(availability)});
    }
    return items;
}

std::size_t NoteStore::purgeRecentlyDeleted(Date now) {
    Turn turn(turn_, feed_);
    std::size_t removed = 0;
    for (const auto& record : records()) {
        // A record exactly as old as the retention is removed, since only a smaller age is kept.
        // One dated in the future has a negative age and stays. A file without a decoded entry has
        // no date to go by and is removed at once.
        if (record.entry && now.secondsSince(record.entry->deletedAt) < DeletedNote::retention) continue;
        try {
            placed(record.url, rootURL_).remove();
            // Reached only when the removal did not throw, so the result counts records really
            // removed and not those tried.
            ++removed;
        } catch (const platform::FileError&) {
        }
    }
    return removed;
}

}  // namespace tovu
