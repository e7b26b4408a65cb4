/*
 * Creates folders and notes, copies a note, and moves a note to the trash. Each of the four
 * operations holds a Turn on `turn_` and `feed_` until it returns, and refuses the state folder
 * before it writes or trashes. New notes and copies share one path: `writeToFreeNoteName` picks
 * the name and writes the file, then the index and `didWrite` are told, and `noteAtLocked` builds
 * the result.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/NoteStore/FreeNoteName.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu {

void NoteStore::requireVault() const {
    const VaultAvailability availability = VaultAvailability::check(rootURL_);
    if (!availability.isAvailable()) throw NoteError::vaultUnavailable(rootURL_, availability);
}

// An empty normalized path gives `root` itself, because `root / ""` would add a trailing separator
// and no longer compare equal to `root`.
std::filesystem::path NoteStore::beneath(const std::filesystem::path& root, std::string_view relative) {
    const std::string normalized = platform::normalizedRelativePath(relative);
    return normalized.empty() ? root : root / normalized;
}

std::string NoteStore::createFolder(std::string_view name, std::string_view inFolder) {
    Turn turn(turn_, feed_);
    const std::string_view trimmed = note_text::trimWhitespaceAndNewlines(name);
    // The length 2 is needed: without it the view would stop at the NUL and only the slash would
    // be refused. One call therefore adds one path component.
    if (trimmed.empty() || trimmed.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
        trimmed == "." || trimmed == "..") {
        throw NoteError::invalidFolderName(std::string(name));
    }
    requireVault();
    // " Ideas " in "Work" gives "Work/Ideas"; with an empty `inFolder` it gives "Ideas".
    std::string path = inFolder.empty() ? std::string(trimmed) : std::string(inFolder) + "/" + std::string(trimmed);
    const std::filesystem::path url = folderURL(path);
    refuseStateFolder(url);
    heldFolder(url, rootURL_);
    return path;
}

// `folder` is an open descriptor of `folderPath`, and the caller must keep it open for the whole
// call.
std::filesystem::path NoteStore::writeToFreeNoteName(int folder, const std::filesystem::path& folderPath,
                                                     std::string_view base, std::string_view body) const {
    // Under the vault's write lock, as every change of a note file: a writer holding it (another
    // process's save or agent change) is never raced for a name.
    const VaultWriteLock lock(rootURL_);
    return free_note_name::write(folder, folderPath, base, body);
}

NoteFile NoteStore::create(std::string_view title, const std::string& body, std::string_view inFolder) {
    Turn turn(turn_, feed_);
    refuseNul(title);
    requireVault();
    const std::filesystem::path folder = folderURL(inFolder);
    refuseStateFolder(folder);
    const std::string base = NoteFileName::sanitize(title);
    // Checked before anything is written, so no stray file is left where notes cannot live.
    if (!layout_.canHoldNotes(inFolder)) throw NoteError::notANote(folder / (base + ".md"));
    // Kept in a named local so the descriptor stays open while the note is written through it.
    const platform::FileDescriptor held = heldFolder(folder, rootURL_);
    const std::filesystem::path file = writeToFreeNoteName(held.get(), folder, base, body);
    // The index reads the body where it is, once the turn ends: `body` outlives it.
    indexWrittenViewLocked(body, file);
    didWrite(body, file, rootURL_);
    return noteAtLocked(file);
}

NoteFile NoteStore::duplicate(const NoteFile& note) {
    Turn turn(turn_, feed_);
    const platform::BeneathRoot::Place file = placed(note);
    const std::filesystem::path& url = file.path();
    refuseStateFolder(url);
    ensureDownloaded(url);
    std::string text;
    try {
        text = file.readTextFile();
    } catch (const platform::FileError&) {
    }
    // The copy goes into the note's own folder, under the first free name built from its title.
    const std::filesystem::path copy =
        writeToFreeNoteName(file.folder(), url.parent_path(), NoteFileName::sanitize(note.title), text);
    didWrite(text, copy, rootURL_);
    indexWrittenLocked(text, copy);
    return noteAtLocked(copy);
}

// Returns nullopt when the note is already gone, so deleting twice is not an error.
std::optional<DeletedNote> NoteStore::deleteNote(const NoteFile& note) {
    Turn turn(turn_, feed_);
    const auto file = placedIfThere(note.url, rootURL_);
    if (!file) return std::nullopt;
    const std::filesystem::path& url = file->path();
    refuseStateFolder(url);
    if (CloudFiles::presence(url) == CloudFiles::Presence::absent) return std::nullopt;
    ensureDownloaded(url);
    // Read before the favorite is forgotten below, since the deletion record has to carry the
    // earlier state.
    const bool wasFavorite = loadLayout().isFavorite(VaultFavorite::note(note.relativePath));
    // Taken while the file is still in its place; after the trashing nothing is left there to
    // bookmark.
    const auto bookmark = DeletedNote::bookmarkBeforeTrashing(*file);
    const auto trashedTo = VaultTrash::trash(*file);
    indexRemovedLocked({note.relativePath});
    updateFavoritesLocked(rootURL_,
                          [&](const VaultLayout& layout) { return layout.forgettingNote(note.relativePath); });
    return recordDeletionLocked(note, trashedTo, bookmark, wasFavorite, Date::now());
}

}  // namespace tovu
