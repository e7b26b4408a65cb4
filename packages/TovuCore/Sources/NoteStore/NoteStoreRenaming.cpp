/*
 * Renames a note's file and makes what is stored under its path follow: favorites, share links,
 * history and the search index. rename does the move and this bookkeeping in one turn, and
 * renameUpdatingLinks then rewrites the wikilinks that pointed to the old path. followMovedNote
 * and forgetDeletedNote serve moves and deletions already made, so they log a failure instead of
 * throwing it. Favorite changes go through updateFavoritesLocked with a function that derives the
 * new layout from the current one.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/FreeNoteName.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/VaultMove.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/Normalization.h"

namespace tovu {

// With refusingTakenName a title in use throws; without it, free_note_name picks the name. With
// requireExisting a note that has no file throws, otherwise it gets an empty one.
NoteFile NoteStore::rename(const NoteFile& note, std::string_view title, bool requireExisting, bool refusingTakenName) {
    Turn turn(turn_, feed_);
    refuseNul(title);
    const std::filesystem::path url = located(note);
    refuseStateFolder(url);
    const bool isAbsent = CloudFiles::presence(url) == CloudFiles::Presence::absent;
    if (requireExisting && isAbsent) throw NoteError::missingFile(note.url);

    const std::filesystem::path folder = url.parent_path();
    const std::string base = NoteFileName::sanitize(title);
    if (refusingTakenName) {
        const std::filesystem::path candidate = folder / (base + ".md");
        // The note must not block its own name. On a file system that ignores case, "Plan.md" is
        // found when "plan.md" is renamed to it, and only the file identity shows that both are
        // the same file.
        const bool isFree = platform::standardizedPath(candidate) == url ||
                            CloudFiles::presence(candidate) == CloudFiles::Presence::absent ||
                            isSameFile(candidate, url);
        if (!isFree) throw NoteError::titleTaken(base);
    }
    const std::filesystem::path destination = free_note_name::choose(folder, base, url);
    // Returns before anything is touched, so an absent note that keeps its name still has no file
    // afterwards.
    if (platform::standardizedPath(destination) == url) return note;

    if (isAbsent) {
        // A note that had no file yet gets an empty one under its new name.
        placed(destination, rootURL_).createFileExclusively("");
    } else {
        ensureDownloaded(url);
        VaultMove::move(url, destination, movingBeneath(rootURL_));
    }
    NoteFile renamed = noteAtLocked(destination);
    // Runs after the move, when the new path is final, and still inside the turn.
    followNoteLocked(note.relativePath, renamed.relativePath);
    return renamed;
}

NoteRenameResult NoteStore::renameUpdatingLinks(const NoteFile& note, std::string_view title, bool requireExisting,
                                                bool refusingTakenName) {
    const NoteFile renamed = rename(note, title, requireExisting, refusingTakenName);
    // Paths that differ only in Unicode normalization, such as a composed and a decomposed "é",
    // count as the same here, so no links are rewritten.
    if (platform::nfcEqual(renamed.relativePath, note.relativePath)) return {renamed, {}, {}};
    auto links = rewriteWikilinks(note.relativePath, renamed.relativePath);
    // The note is read again after the link pass, which may have changed links in the note itself.
    return {noteAt(renamed.url), std::move(links.failures), std::move(links.rewritten)};
}

// Adds the index to what carryNoteLocked does; followMovedNote calls carryNoteLocked alone and
// leaves the index as it is.
void NoteStore::followNoteLocked(std::string_view from, std::string_view to) {
    carryNoteLocked(from, to);
    indexMovedLocked({{std::string(from), std::string(to)}});
}

void NoteStore::carryNoteLocked(std::string_view from, std::string_view to) {
    updateFavoritesLocked(rootURL_, [&](const VaultLayout& layout) { return layout.followingNote(from, to); });
    updateShareLinksLocked(rootURL_, from, to);
    if (const auto history = capturingHistory()) history->notesMoved({{std::string(from), std::string(to)}});
}

void NoteStore::followMovedNote(const std::string& from, const std::string& to) {
    // Anything that is not a note at both ends is ignored, before the turn is taken.
    if (from == to || !isNote(from) || !isNote(to)) return;
    Turn turn(turn_, feed_);
    try {
        carryNoteLocked(from, to);
    } catch (const std::exception& error) {
        // The move is made; what could not follow it is logged, as a rename's failed save is.
        TovuLog::vault().error("Could not carry a moved note's marks along: {}", platform::publicValue(error.what()));
    }
}

void NoteStore::forgetDeletedNote(const std::string& relativePath) {
    Turn turn(turn_, feed_);
    try {
        updateFavoritesLocked(rootURL_, [&](const VaultLayout& layout) { return layout.forgettingNote(relativePath); });
    } catch (const std::exception& error) {
        // The note is deleted; a mark that could not go is logged, as a move's marks are.
        TovuLog::vault().error("Could not forget a deleted note's favorite mark: {}",
                               platform::publicValue(error.what()));
    }
}

// Takes no turn. A layout that cannot be loaded reads as "not a favorite".
bool NoteStore::isFavoriteNote(const std::string& relativePath) const {
    try {
        return loadLayout().isFavorite(VaultFavorite::note(relativePath));
    } catch (const std::exception&) {
        return false;
    }
}

void NoteStore::markFavoriteAgain(const std::string& relativePath) {
    Turn turn(turn_, feed_);
    markFavoriteLocked(relativePath);
}

void NoteStore::markFavoriteLocked(const std::string& relativePath) {
    updateFavoritesLocked(rootURL_, [&](const VaultLayout& layout) -> std::optional<VaultLayout> {
        const auto favorite = VaultFavorite::note(relativePath);
        // nullopt reports that there is nothing to change, so marking a favorite twice does not
        // add it twice.
        if (layout.isFavorite(favorite)) return std::nullopt;
        return layout.setting(favorite, true);
    });
}

}  // namespace tovu
