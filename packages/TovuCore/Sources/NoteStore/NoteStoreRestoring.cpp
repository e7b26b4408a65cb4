/*
 * Brings notes, folders and attachments back from the trash. restoring holds the steps common to
 * all three: it checks the entry, holds the target folder open, lets the given function move the
 * item, then drops the trash record. The item may come back under another name when its own is
 * taken, so the callers build index entries, favorites and results from the path the move
 * returned, not from the entry. restoreItem and restore take the store's turn, and restoreLocked
 * expects it to be held.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/NoteStore/FreeNoteName.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Vault/AttachmentStore.h"
#include "TovuCore/Vault/TovuDevice.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"

namespace tovu {

// The function passed in gets the source, a descriptor of the target folder and that folder's
// path. It chooses the free name and returns the full path of the restored item.
std::filesystem::path NoteStore::restoring(const DeletedNote& entry, const RestoringMove& move) {
    const auto availability = entry.availability(TovuDevice::id());
    if (availability.kind == DeletedNote::Availability::Kind::deletedOnAnotherDevice) {
        throw RestoreError::deletedOnAnotherDevice(entry.title(), availability.deviceName);
    }
    // The record came with the vault from anywhere: its path must name a place inside the vault.
    platform::normalizedRelativePath(entry.originalPath);
    const std::filesystem::path folder = folderURL(entry.originalFolder());
    refuseStateFolder(folder);
    const auto source = entry.currentTrashURL();
    if (!source) throw RestoreError::noLongerInTrash(entry.title());
    // The descriptor stays open until this method returns. The move only borrows it, so it must
    // neither close it nor keep it.
    const platform::FileDescriptor held = heldFolder(folder, rootURL_);
    auto restored = move(*source, held.get(), folder);
    VaultTrash::tookOut(*source);
    // The record goes last: if the move throws, the entry is still there and the restore can be
    // tried again.
    removeRecord(entry.id);
    return restored;
}

NoteStore::Restored NoteStore::restoreItem(const DeletedNote& entry) {
    Turn turn(turn_, feed_);
    if (entry.isFolder()) {
        const std::filesystem::path restored = restoring(
            entry, [&](const std::filesystem::path& source, int folder, const std::filesystem::path& folderPath) {
                return platform::moveToFreeName(source, folder, folderPath, entry.title(),
                                                {platform::NameNumbering::afterName, nullptr});
            });
        const std::string path = note_paths::joined(entry.originalFolder(), restored.filename().string());
        std::vector<VaultFavorite> favorites;
        for (const auto& favorite : entry.folder->favorites) {
            const std::string& saved = favorite.path();
            // The added slash keeps siblings apart: with "Work" deleted, "Work/Plan.md" is inside
            // but "Workshop/Plan.md" is not.
            const bool inside = saved == entry.originalPath || saved.starts_with(entry.originalPath + "/");
            // Replaces only the leading folder path: if "Work" comes back as "Work 2",
            // "Work/Plan.md" becomes "Work 2" plus "/Plan.md".
            const std::string followed = inside ? path + saved.substr(entry.originalPath.size()) : saved;
            favorites.push_back(favorite.isFolder() ? VaultFavorite::folder(followed) : VaultFavorite::note(followed));
        }
        if (!favorites.empty()) {
            updateFavoritesLocked(rootURL_, [&](const VaultLayout& layout) -> std::optional<VaultLayout> {
                VaultLayout changed = layout;
                for (const auto& favorite : favorites) {
                    // Tested against the growing copy, so a favorite saved twice is added once.
                    if (!changed.isFavorite(favorite)) changed.favorites.push_back(favorite);
                }
                // Favorites are only ever added here, so an equal count means that nothing
                // changed.
                if (changed.favorites.size() == layout.favorites.size()) return std::nullopt;
                return changed;
            });
        }
        // Listed from the restored folder, so the index gets the notes under their new paths.
        auto notePaths = contentsLocked(path).notePaths;
        indexFromDiskLocked(notePaths);
        return {Restored::Kind::folder, std::nullopt, path, std::move(notePaths)};
    }
    if (entry.isFile) {
        const std::filesystem::path restored = restoring(entry, [&](const std::filesystem::path& source, int folder,
                                                                    const std::filesystem::path& folderPath) {
            ensureDownloaded(source);
            return platform::moveToFreeName(source, folder, folderPath, AttachmentStore::sanitizedName(entry.title()));
        });
        const std::string path = note_paths::joined(entry.originalFolder(), restored.filename().string());
        // The attachment index is optional; the listing notice goes out either way, with the full
        // path instead of the one inside the vault.
        if (auto* index = services_.attachmentIndex.get()) index->insert(path);
        VaultFileListing::post({restored.string()});
        return {Restored::Kind::file, std::nullopt, path, {}};
    }
    // The turn is already held, hence restoreLocked. For a note the path stays empty and the
    // result carries the NoteFile.
    return {Restored::Kind::note, restoreLocked(entry), {}, {}};
}

NoteFile NoteStore::restore(const DeletedNote& entry) {
    Turn turn(turn_, feed_);
    return restoreLocked(entry);
}

NoteFile NoteStore::restoreLocked(const DeletedNote& entry) {
    const std::filesystem::path restored =
        restoring(entry, [&](const std::filesystem::path& source, int folder, const std::filesystem::path& folderPath) {
            ensureDownloaded(source);
            // A note always comes back as "<sanitized title>.md".
            return free_note_name::move(source, folder, folderPath, NoteFileName::sanitize(entry.title()));
        });
    NoteFile note = noteAtLocked(restored);
    indexFromDiskLocked({note.relativePath});
    // Marks the path the note has now, which may differ from the one it was deleted under.
    if (entry.wasFavorite) markFavoriteLocked(note.relativePath);
    return note;
}

}  // namespace tovu
