/*
 * Moves notes between folders of one vault or into another vault, singly or in batches. Within a
 * vault, relocate moves the file under this store's turn, and the wikilinks are rewritten once
 * that turn is released. Between vaults a note is read and its recordings copied, then created by
 * the destination store, and only then removed here, with the turn let go in the middle and taken
 * again for the removal. Both move overloads choose between these two ways by comparing the stores
 * and their root folders.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/NoteStore/FreeNoteName.h"
#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/VaultMove.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"

namespace tovu {

// Moves the file only and leaves wikilinks to the caller, so that a batch can relocate many notes
// and rewrite links once. A caller tells whether anything moved by comparing relativePath before
// and after.
NoteFile NoteStore::relocate(const NoteFile& note, std::string_view toFolder) {
    Turn turn(turn_, feed_);
    settledRecordingLocked(note);
    const std::filesystem::path url = located(note);
    const std::filesystem::path folder = folderURL(toFolder);
    refuseStateFolder(url);
    refuseStateFolder(folder);
    const std::string base = NoteFileName::sanitize(note.title);
    // Refused before anything moves: a note in such a folder would vanish from every listing.
    if (!layout_.canHoldNotes(toFolder)) throw NoteError::notANote(folder / (base + ".md"));
    heldFolder(folder, rootURL_);
    const std::filesystem::path destination = free_note_name::choose(folder, base, url);
    // The chosen name can be the one the note already has, as when it is moved to the folder it is
    // in. Nothing on disk is touched then and the note comes back as it was passed.
    if (platform::standardizedPath(destination) == url) return note;
    if (CloudFiles::presence(url) == CloudFiles::Presence::absent) {
        // With no file at the old path there is nothing to move, so an empty note is made at the
        // destination. Exclusive creation fails rather than overwrite a file that took the name in
        // the meantime.
        placed(destination, rootURL_).createFileExclusively("");
    } else {
        // The content has to be on this device before the move; if it cannot be fetched, this
        // throws and the note stays where it was.
        ensureDownloaded(url);
        VaultMove::move(url, destination, movingBeneath(rootURL_));
    }
    NoteFile moved = noteAtLocked(destination);
    if (moved.relativePath != note.relativePath) followNoteLocked(note.relativePath, moved.relativePath);
    return moved;
}

NoteMoveResult NoteStore::moveUpdatingLinks(const NoteFile& note, std::string_view toFolder) {
    const NoteFile moved = relocate(note, toFolder);
    // An unchanged path means that no link can have gone stale, so the rewriting is skipped and
    // the failures are empty.
    if (moved.relativePath == note.relativePath) return {moved, {}};
    auto links = rewriteWikilinks(note.relativePath, moved.relativePath);
    // Looked up again after the rewriting, so the result describes the file as it is now and not
    // as relocate left it.
    return {noteAt(moved.url), std::move(links.failures)};
}

NoteMoveResult NoteStore::move(const NoteFile& note, NoteStore& destination, std::string_view destinationFolder) {
    // Two store objects opened on the same root count as one vault, so their notes are relocated
    // with links updated instead of being copied and removed.
    if (&destination == this || destination.rootURL() == rootURL_) return moveUpdatingLinks(note, destinationFolder);
    return moveIntoOtherVault(note, destination, destinationFolder);
}

NoteMoveResult NoteStore::moveIntoOtherVault(const NoteFile& note, NoteStore& destination, std::string_view folder) {
    const std::filesystem::path& root = destination.rootURL();
    // This store's turn is not held while the other vault's store makes the note there: two moves
    // the opposite ways would each wait for the other's turn.
    std::optional<std::filesystem::path> recording;
    std::vector<SettledTake> takes;
    // Everything copied into the other vault goes again if the note cannot follow it there.
    std::vector<std::filesystem::path> copied;
    // read keeps the note exactly as found here, for the comparison before removal; text is what
    // the other vault receives, with its recording paths changed.
    std::string read, text;
    // Stays false when the note has no file here. The other vault then gets an empty note, and the
    // removal below makes no comparison, as no content was read.
    bool downloaded = false;
    {
        Turn turn(turn_, feed_);
        recording = settledRecordingLocked(note);
        takes = settledTakesLocked(note, recording);
        const platform::BeneathRoot::Place file = placed(note);
        const std::filesystem::path& url = file.path();
        refuseStateFolder(url);
        refuseStateFolder(beneath(root, folder), root);
        try {
            if (CloudFiles::presence(url) != CloudFiles::Presence::absent) {
                ensureDownloaded(url);
                read = file.readTextFile();
                downloaded = true;
            }
            text = read;
            if (recording || !takes.empty()) {
                const std::string& recordingsFolder = destination.layout().recordings;
                const std::filesystem::path recordings = beneath(root, recordingsFolder);
                heldFolder(recordings, root);
                // Copies one recording folder under a free name in the other vault and returns its
                // path relative to that vault. With a recordings folder "Audio" and a target named
                // "b", the result is "Audio/b", which is what the note's text must now say.
                const auto copy = [&](const std::filesystem::path& source) {
                    const std::filesystem::path target = availableDirectory(source.filename().string(), recordings);
                    placed(source, rootURL_).copyTree(placed(target, root));
                    copied.push_back(target);
                    return recordingsFolder + "/" + target.filename().string();
                };
                if (recording) {
                    EditableNoteDocument document(text);
                    document.frontMatter = document.frontMatter.setting("source_recording", copy(*recording),
                                                                        NoteFrontMatter::ValueKind::text);
                    text = document.rendered();
                }
                for (const auto& take : takes) {
                    // The opening brackets and the closing slash keep the match to whole folder
                    // names. For a take at "Audio/a" copied to "Audio/b", "![[Audio/a/x" becomes
                    // "![[Audio/b/x", while "![[Audio/ab/x" is left alone.
                    text = note_text::replacingAll(text, "![[" + take.embeddedPath + "/",
                                                   "![[" + copy(take.directory) + "/");
                }
            }
        } catch (...) {
            for (const auto& folderCopied : copied) removeQuietly(folderCopied, root);
            throw;
        }
    }
    // Made by the other vault's store: its free name, its write, its index.
    const NoteFile moved = [&] {
        try {
            return destination.create(note.title, text, folder);
        } catch (...) {
            for (const auto& folderCopied : copied) removeQuietly(folderCopied, root);
            throw;
        }
    }();

    // The note is in the other vault now. It goes here only as it was read: one written in since
    // (or that cannot be removed) stays in both, so that nothing written meanwhile is lost.
    bool wasFavorite = false;
    {
        Turn turn(turn_, feed_);
        bool removed = false;
        try {
            const platform::BeneathRoot::Place file = placed(note);
            // Compared with read and not with text, since text may hold the other vault's
            // recording paths and would then differ from an untouched file.
            if (!downloaded || file.readTextFile() == read) {
                file.remove();
                indexRemovedLocked({note.relativePath});
                removed = true;
            }
        } catch (const platform::FileError&) {
        }
        // Recordings and the favorite are given up only once the note itself is gone. If it
        // stayed, it would still point at these folders.
        if (removed) {
            // The source recording may be shared, so the remaining notes are searched for it
            // first. Takes are decided by isOwned instead.
            if (recording && !isRecordingReferencedLocked(*recording, note)) removeQuietly(*recording, rootURL_);
            for (const auto& take : takes) {
                if (take.isOwned) removeQuietly(take.directory, rootURL_);
            }
            updateFavoritesLocked(rootURL_, [&](const VaultLayout& layout) {
                auto changed = layout.forgettingNote(note.relativePath);
                // An empty result means that the layout had no favorite for this note, so the same
                // value that tells whether to save also tells whether the copy should become a
                // favorite.
                wasFavorite = changed.has_value();
                return changed;
            });
        }
    }
    // Done after the block above has released this store's turn, for the same reason the note was
    // created without it. A note that stayed here leaves wasFavorite false, so its copy is not
    // marked.
    if (wasFavorite) {
        destination.updateFavorites(root, [&](const VaultLayout& layout) {
            return std::optional(layout.setting(VaultFavorite::note(moved.relativePath), true));
        });
    }
    // The failures are empty because no wikilinks are rewritten when a note leaves the vault.
    return {moved, {}};
}

// Reads the listed notes one by one, looking for either kind of reference: an embed of something
// inside the folder, or a source_recording that resolves to it. The caller must hold the turn. A
// directory with no path relative to the vault counts as unreferenced.
bool NoteStore::isRecordingReferencedLocked(const std::filesystem::path& directory, const NoteFile& except) {
    const auto folder = relativePath(directory);
    if (!folder) return false;
    for (const auto& note : listNotesLocked(false)) {
        if (note.id == except.id) continue;
        std::string text;
        try {
            text = placed(note).readTextFile();
        } catch (const platform::FileError&) {
            continue;
        }
        // The slash ends the folder name, so a search for "Audio/a" does not find "![[Audio/ab/".
        if (text.find("![[" + *folder + "/") != std::string::npos) return true;
        const auto source = EditableNoteDocument::frontMatterOf(text).value("source_recording");
        if (source && recordingDirectory(*source) == directory) return true;
    }
    return false;
}

NoteBatchMoveResult NoteStore::move(const std::vector<NoteFile>& notes, NoteStore& destination,
                                    std::string_view destinationFolder) {
    NoteBatchMoveResult result;
    if (&destination != this && destination.rootURL() != rootURL_) {
        for (const auto& note : notes) {
            // Caught note by note, so one failure does not stop the rest; the exception is kept
            // beside its note.
            try {
                auto moved = moveIntoOtherVault(note, destination, destinationFolder);
                result.moved.push_back({note, std::move(moved.note)});
            } catch (...) {
                result.failures.push_back({note, std::current_exception()});
            }
        }
        return result;
    }
    // The files are moved first and the links rewritten in one pass with the full list of moves.
    // Of three notes, where one fails and one is already in place, relocated holds two, moves
    // holds one and failures holds one.
    std::vector<std::pair<NoteFile, NoteFile>> relocated;
    for (const auto& note : notes) {
        try {
            relocated.emplace_back(note, relocate(note, destinationFolder));
        } catch (...) {
            result.failures.push_back({note, std::current_exception()});
        }
    }
    std::vector<Move> moves;
    for (const auto& [source, moved] : relocated) {
        if (moved.relativePath != source.relativePath) moves.push_back({source.relativePath, moved.relativePath});
    }
    auto links = rewriteWikilinks(moves);
    for (const auto& [source, moved] : relocated) {
        try {
            result.moved.push_back({source, noteAt(moved.url)});
        } catch (const std::exception&) {
            // The file has already moved, so a failed lookup is not reported as a failed move; the
            // note as relocate returned it is used.
            result.moved.push_back({source, moved});
        }
    }
    result.linkUpdateFailures = std::move(links.failures);
    result.linkRewrittenPaths = std::move(links.rewritten);
    return result;
}

}  // namespace tovu
