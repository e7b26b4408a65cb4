/*
 * Lists, renames and deletes whole folders of the vault. Rename and delete hold the turn
 * throughout: they check the path, ask refusalLocked, gather what the folder holds while it is
 * still in place, change the disk, and only then bring favorites and the index into line. A rename
 * also carries share records, note history and the templates setting along. Rewriting links is a
 * separate pass that starts from the finished FolderRename, after the rename's turn has ended.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/VaultEntries.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Notes/WikilinkRenamer.h"
#include "TovuCore/Sharing/ShareRecords.h"
#include "TovuCore/Sharing/SharedNoteBinding.h"
#include "TovuCore/Vault/TemplateConfiguration.h"
#include "TovuCore/Vault/VaultMove.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"

#include <algorithm>
#include <map>
#include <set>

namespace tovu {

NoteStore::FolderContents NoteStore::contents(std::string_view ofFolder) {
    Turn turn(turn_, feed_);
    return contentsLocked(ofFolder);
}

// A FileError ends the listing with what has been gathered so far, so callers get an empty or
// partial result instead of an exception. The caller must already hold the turn.
NoteStore::FolderContents NoteStore::contentsLocked(std::string_view ofFolder) {
    FolderContents contents;
    std::filesystem::path start;
    try {
        start = folderURL(ofFolder);
    } catch (const platform::FileError&) {
        return contents;
    }
    std::set<std::string> seen;
    const auto visit = [&](const std::filesystem::path& url, const vault_entries::Entry& entry) {
        // True makes the walk go down into the folder. Unlike listNotesInFolder, this skips no
        // special folders, since a move or deletion takes everything below along.
        if (entry.isDirectory) return true;
        const auto below = platform::relativePathBelow(url, start);
        if (!below) return false;
        // Paths start with the caller's own spelling of the folder: for "Work" and a file at
        // "a/b.md" below it this gives "Work/a/b.md". renameFolder relies on that prefix when it
        // cuts it off by length.
        std::string path = std::string(ofFolder) + "/" + *below;
        // A file and its placeholder can stand for the same path; the second one met is dropped so
        // that a note is counted and moved once.
        if (!seen.insert(path).second) return false;
        if (isNote(path)) {
            contents.notePaths.push_back(std::move(path));
        } else {
            contents.holdsOtherFiles = true;
        }
        return false;
    };
    try {
        vault_entries::walkDepthFirst(platform::BeneathRoot(rootURL_), ofFolder, vault_entries::Dates::none, visit);
    } catch (const platform::FileError&) {
    }
    std::sort(contents.notePaths.begin(), contents.notePaths.end());
    return contents;
}

std::optional<NoteStore::FolderError> NoteStore::refusal(std::string_view forChanging) {
    Turn turn(turn_, feed_);
    return refusalLocked(forChanging);
}

// Looks in both directions: the folder may lie inside a special one, or a special one may lie
// inside the folder. The first argument of isWithin is the inner path, so the two checks pass
// theirs the other way round.
std::optional<NoteStore::FolderError> NoteStore::refusalLocked(std::string_view forChanging) {
    const VaultLayout layout = loadLayout();
    if (layout.isInsideNonNoteFolder(forChanging)) {
        for (const auto& special : layout.nonNoteFolders()) {
            if (!special.empty() && VaultLayout::isWithin(forChanging, special)) {
                return FolderError::insideSetApart(std::string(forChanging), special);
            }
        }
    }
    // An empty path gets no further than this; renameFolder and deleteFolder reject it themselves.
    if (forChanging.empty()) return std::nullopt;
    std::vector<std::pair<std::string, VaultFolderKind>> candidates{{layout.recordings, VaultFolderKind::recordings},
                                                                    {layout.attachments, VaultFolderKind::attachments},
                                                                    {layout.chats, VaultFolderKind::chats}};
    for (const auto& legacy : layout.occupiedLegacyFolders)
        candidates.emplace_back(legacy, VaultFolderKind::recordings);
    for (const auto& [special, kind] : candidates) {
        if (!VaultLayout::isWithin(special, forChanging)) continue;
        // A special folder blocks the change only if it is on disk. With attachments set to
        // "Media/Files", changing "Media" is refused while that folder exists and allowed when it
        // doesn't. A FileError counts as not there, and the next candidate is tried.
        try {
            if (platform::itemExists(folderURL(special)))
                return FolderError::setApart(std::string(forChanging), special, kind);
        } catch (const platform::FileError&) {
        }
    }
    return std::nullopt;
}

FolderRename NoteStore::renameFolder(std::string_view folder, std::string_view to) {
    Turn turn(turn_, feed_);
    const std::string_view name = note_text::trimWhitespaceAndNewlines(to);
    // The new name must be a single path component. The explicit length 2 keeps the NUL in the
    // searched set; a plain literal would end before it.
    if (folder.empty() || name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
        name == "." || name == "..") {
        throw NoteError::invalidFolderName(std::string(to));
    }
    requireVault();
    const std::filesystem::path url = folderURL(folder);
    refuseStateFolder(url);
    // symlink_status does not follow links, so a symbolic link to a directory is reported as
    // missing rather than renamed.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(url)))
        throw FolderError::missing(std::string(folder));
    if (auto refused = refusalLocked(folder)) throw *refused;

    const std::string from(folder);
    const std::string newPath = note_paths::joined(note_paths::parent(from), name);
    // The name is unchanged after trimming. The result has equal `from` and `to`, which
    // rewriteWikilinks takes as nothing to do.
    if (newPath == from) return {from, from, {}, false, std::nullopt};
    const std::filesystem::path destination = folderURL(newPath);
    refuseStateFolder(destination);
    // On a file system that ignores case, renaming "work" to "Work" finds the destination already
    // there, but it is the folder itself, so that is no clash.
    if (platform::itemExists(destination) && !isSameFile(destination, url))
        throw FolderError::nameTaken(std::string(name));

    // Must come before the move: afterwards nothing is left at `from` to list.
    const FolderContents moving = contentsLocked(from);
    VaultMove::move(url, destination, movingBeneath(rootURL_));

    FolderRename rename{from, newPath, {}, moving.holdsOtherFiles, std::nullopt};
    // With "Work/Old" renamed to "Work/New", the note "Work/Old/a.md" loses its first 8 characters
    // and "/a.md" is appended to the new path, giving "Work/New/a.md".
    for (const auto& path : moving.notePaths) rename.notes.push_back({path, newPath + path.substr(from.size())});
    updateFavoritesLocked(rootURL_, [&](const VaultLayout& layout) {
        // Stored from inside the transform, so the caller gets the followed layout even when
        // saving it fails, which is only logged.
        rename.layout = layout.followingFolder(from, newPath);
        return rename.layout;
    });
    followNotes(rename.notes);
    indexMovedLocked(rename.notes);
    if (const auto history = capturingHistory()) {
        std::vector<NoteHistory::Move> moves;
        for (const auto& move : rename.notes) moves.push_back({move.from, move.to});
        history->notesMoved(std::move(moves));
    }
    // The templates setting follows when its folder is affected by the move. The folder has
    // already moved by now, so an exception here is dropped and the rename still returns its
    // result.
    try {
        const auto templates = TemplateConfiguration::load(rootURL_).folder();
        if (const auto moved = templates ? VaultLayout::relocated(*templates, from, newPath) : std::nullopt) {
            TemplateConfiguration::save(TemplateConfiguration(std::string_view(*moved)), rootURL_);
        }
    } catch (const std::exception&) {
    }
    return rename;
}

// Share bindings get all moves as one map. The records are changed in a single update, each move
// working on the result of the one before, and the callback reports whether any record followed.
void NoteStore::followNotes(const std::vector<FolderPathMove>& moves) {
    std::map<std::string, std::string> paths;
    for (const auto& move : moves) paths.emplace(move.from, move.to);
    SharedNoteBinding::followNotes(rootURL_, paths);
    try {
        ShareRecords::update(rootURL_, [&](ShareRecords& records) {
            bool changed = false;
            for (const auto& move : moves) {
                if (auto followed = records.followingNote(move.from, move.to)) {
                    records = std::move(*followed);
                    changed = true;
                }
            }
            return changed;
        });
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not move share link records: {}", platform::publicValue(error.what()));
    }
}

std::pair<FolderRename, WikilinkRewriteResult> NoteStore::renameFolderUpdatingLinks(std::string_view folder,
                                                                                    std::string_view to) {
    // The rename's turn ends when this returns. The link pass then lists the notes at their new
    // paths and takes a turn per note, and an exception from it does not undo the rename.
    FolderRename rename = renameFolder(folder, to);
    WikilinkRewriteResult links = rewriteWikilinks(rename);
    return {std::move(rename), std::move(links)};
}

WikilinkRewriteResult NoteStore::rewriteWikilinks(const FolderRename& after,
                                                  const std::optional<std::unordered_set<platform::Uuid>>& in) {
    if (after.from == after.to) return {};
    // Links to other files of the folder can be anywhere: then every note is read.
    WikilinkCandidates::LinkPredicate narrowing;
    if (!after.holdsOtherFiles) {
        narrowing = [from = after.from](std::string_view link) { return WikilinkRenamer::targetWithin(link, from); };
    }
    return linkPass(after.from + "/", in, narrowing, {}, [&](std::string_view text, std::string_view notePath) {
        return WikilinkRenamer::rewriteMovingFolder(text, after.from, after.to, notePath);
    });
}

// Returns nullopt when nothing is at the path. An empty path, or an item that is not a directory,
// throws FolderError::missing instead.
std::optional<DeletedNote> NoteStore::deleteFolder(std::string_view folder) {
    Turn turn(turn_, feed_);
    if (folder.empty()) throw FolderError::missing("");
    const std::filesystem::path url = folderURL(folder);
    refuseStateFolder(url);
    const auto place = placedIfThere(url, rootURL_);
    if (!place || !place->exists()) return std::nullopt;
    // Only a folder is deleted here: a file of that name is no folder of the vault.
    if (place->info().kind != platform::ItemKind::directory) throw FolderError::missing(std::string(folder));
    if (auto refused = refusalLocked(folder)) throw *refused;

    const FolderContents contents = contentsLocked(folder);
    const std::size_t noteCount = contents.noteCount();
    // Collected before the layout is changed, because the deletion record keeps the favorites that
    // go with the folder.
    std::vector<VaultFavorite> favorites;
    for (const auto& favorite : loadLayout().favorites) {
        if (VaultLayout::isWithin(favorite.path(), folder)) favorites.push_back(favorite);
    }
    // The bookmark has to be made while the folder is still in its place, and the contents above
    // are listed before trashing for the same reason.
    const auto bookmark = DeletedNote::bookmarkBeforeTrashing(*place);
    const auto trashedTo = VaultTrash::trash(*place);
    indexRemovedLocked(contents.notePaths);
    if (!favorites.empty()) {
        updateFavoritesLocked(rootURL_, [&](const VaultLayout& layout) {
            VaultLayout changed = layout;
            std::erase_if(changed.favorites, [&](const VaultFavorite& favorite) {
                return std::find(favorites.begin(), favorites.end(), favorite) != favorites.end();
            });
            return std::optional(std::move(changed));
        });
    }
    // Written last, as the record needs the location in the trash. Its folder part holds the note
    // count and the removed favorites, neither of which can be read from the vault any more.
    DeletedNote entry = deletionEntry(std::string(folder), trashedTo, bookmark, Date::now());
    entry.folder = DeletedNote::Folder{static_cast<std::int64_t>(noteCount), std::move(favorites)};
    writeRecord(entry);
    return entry;
}

}  // namespace tovu
