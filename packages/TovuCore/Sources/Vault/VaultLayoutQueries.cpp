// The questions a loaded layout answers about folders, and the edits the settings make. Pure
// functions of the value: no file is touched.
#include "TovuCore/Vault/VaultLayout.h"

#include "TovuCore/Vault/VaultPaths.h"

#include <algorithm>

namespace tovu {

using vault_paths::same;

// --- Folder roles ---

std::vector<std::string> VaultLayout::nonNoteFolders() const {
    // The archive is left out on purpose of this list, so canHoldNotes does not turn it down for
    // being the archive.
    std::vector<std::string> folders{recordings, attachments, chats};
    folders.insert(folders.end(), occupiedLegacyFolders.begin(), occupiedLegacyFolders.end());
    vault_paths::sortPlainUnique(folders);
    return folders;
}

bool VaultLayout::isNonNoteFolder(std::string_view folder) const {
    return vault_paths::contains(nonNoteFolders(), folder);
}

// Strictly inside: with attachments at "Files", "Files/img" counts but "Files" does not.
// canHoldNotes therefore asks isNonNoteFolder as well.
bool VaultLayout::isInsideNonNoteFolder(std::string_view path) const {
    const auto folders = nonNoteFolders();
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return vault_paths::isStrictlyInside(path, folder); });
}

// The archive itself and everything below it count. An empty archive setting matches nothing,
// because beginsWithComponents needs at least one component in the folder.
bool VaultLayout::isArchiveFolder(std::string_view folder) const {
    return vault_paths::beginsWithComponents(folder, archive);
}

bool VaultLayout::isArchivedNote(std::string_view path) const { return vault_paths::isStrictlyInside(path, archive); }

// The empty path is the vault root, which can hold notes whatever the folder settings are.
bool VaultLayout::canHoldNotes(std::string_view folder) const {
    return folder.empty() || (!isNonNoteFolder(folder) && !isInsideNonNoteFolder(folder));
}

std::array<std::string, 4> VaultLayout::setApartFolders() const { return {recordings, attachments, chats, archive}; }

std::string VaultLayout::dictation() const { return recordings + "/" + std::string(dictationSubfolder); }

// Only the exact folder has a role; a subfolder of recordings is a plain folder here. If two roles
// share one path, the earlier test decides.
VaultFolderKind VaultLayout::kind(std::string_view folder) const {
    if (same(folder, recordings)) return VaultFolderKind::recordings;
    if (same(folder, attachments)) return VaultFolderKind::attachments;
    if (same(folder, chats)) return VaultFolderKind::chats;
    if (same(folder, archive)) return VaultFolderKind::archive;
    return VaultFolderKind::folder;
}

// --- Sidebar placement ---

bool VaultLayout::isUnderMore(std::string_view folder) const {
    if (folder.empty()) return false;
    // A recorded choice comes before the default, and More wins if a folder is in both lists.
    // Without a record, the set-apart folders are under More and other folders are in the sidebar.
    if (vault_paths::contains(foldersUnderMore, folder)) return true;
    if (vault_paths::contains(foldersInSidebar, folder)) return false;
    const auto setApart = setApartFolders();
    return std::any_of(setApart.begin(), setApart.end(),
                       [&](const std::string& special) { return same(special, folder); });
}

VaultLayout VaultLayout::setting(std::string_view folder, bool underMore) const {
    VaultLayout copy = *this;
    if (folder.empty()) return copy;
    const auto isFolder = [&](const std::string& entry) { return same(entry, folder); };
    // Both lists are cleared of the folder first, so it ends in one of them at most. Showing the
    // archive in the sidebar adds it to foldersInSidebar; putting it back under More only removes
    // that entry, since More is its default.
    std::erase_if(copy.foldersUnderMore, isFolder);
    std::erase_if(copy.foldersInSidebar, isFolder);
    const auto setApart = setApartFolders();
    const bool isSetApart = std::any_of(setApart.begin(), setApart.end(), isFolder);
    // Only departures from the default placement are recorded.
    if (underMore && !isSetApart) copy.foldersUnderMore.emplace_back(folder);
    if (!underMore && isSetApart) copy.foldersInSidebar.emplace_back(folder);
    vault_paths::sortPlain(copy.foldersUnderMore);
    vault_paths::sortPlain(copy.foldersInSidebar);
    return copy;
}

bool VaultLayout::isUnderMore(VaultList list) const {
    return std::find(listsUnderMore.begin(), listsUnderMore.end(), list) != listsUnderMore.end();
}

VaultLayout VaultLayout::setting(VaultList list, bool underMore) const {
    VaultLayout copy = *this;
    // Erasing before adding keeps a list from being recorded twice when it is set under More
    // again.
    std::erase(copy.listsUnderMore, list);
    if (underMore) copy.listsUnderMore.push_back(list);
    // Sorting makes the stored value independent of the order in which the choices were made.
    std::sort(copy.listsUnderMore.begin(), copy.listsUnderMore.end());
    return copy;
}

// Turning reminders off only stops the list from being offered. Its entry in listsUnderMore is not
// touched here, so its placement still applies once reminders are on again.
std::vector<VaultList> VaultLayout::offeredLists() const {
    std::vector<VaultList> lists{VaultList::links};
    if (remindersEnabled) lists.push_back(VaultList::reminders);
    return lists;
}

// Together with moreLists this splits the offered lists by the same test, so an offered list
// appears in exactly one of the two results, in the order of offeredLists.
std::vector<VaultList> VaultLayout::sidebarLists() const {
    auto lists = offeredLists();
    std::erase_if(lists, [&](VaultList list) { return isUnderMore(list); });
    return lists;
}

std::vector<VaultList> VaultLayout::moreLists() const {
    auto lists = offeredLists();
    std::erase_if(lists, [&](VaultList list) { return !isUnderMore(list); });
    return lists;
}

// --- Folders for new notes ---

const std::string& VaultLayout::noteFolder(NewNoteFolder choice) const {
    switch (choice) {
        case NewNoteFolder::meetings:
            return meetingNotes;
        case NewNoteFolder::voiceMemos:
            return voiceMemoNotes;
        case NewNoteFolder::notes:
            break;
    }
    return newNotes;
}

VaultLayout VaultLayout::setting(std::string_view folder, NewNoteFolder choice) const {
    VaultLayout copy = *this;
    std::string cleaned = sanitized(folder, "");
    switch (choice) {
        case NewNoteFolder::notes:
            copy.newNotes = std::move(cleaned);
            break;
        case NewNoteFolder::meetings:
            copy.meetingNotes = std::move(cleaned);
            break;
        case NewNoteFolder::voiceMemos:
            copy.voiceMemoNotes = std::move(cleaned);
            break;
    }
    return copy;
}

// An empty result means the vault root. It is the answer when the configured folder is empty or
// cannot hold notes, for example when meetingNotes lies inside the attachments folder.
std::string VaultLayout::folderForNewNote(VoiceMemo::Kind recording) const {
    const auto usable = [&](const std::string& folder) { return !folder.empty() && canHoldNotes(folder); };
    switch (recording) {
        case VoiceMemo::Kind::voiceMemo:
            return usable(voiceMemoNotes) ? voiceMemoNotes : std::string();
        case VoiceMemo::Kind::meeting:
            return usable(meetingNotes) ? meetingNotes : std::string();
        // These two kinds do not consult a folder setting and go to the root.
        case VoiceMemo::Kind::note:
        case VoiceMemo::Kind::dictation:
            break;
    }
    return {};
}

// The folder being browsed comes first, then the configured one, then the root. Browsing the chats
// folder is passed over, because canHoldNotes refuses it, and the configured folder is tried next.
std::string VaultLayout::folderForNewNote(NewNoteFolder choice, std::string_view browsing) const {
    if (!browsing.empty() && canHoldNotes(browsing)) return std::string(browsing);
    const std::string& configured = noteFolder(choice);
    if (!configured.empty() && canHoldNotes(configured)) return configured;
    return {};
}

// --- Favorites ---

bool VaultLayout::isFavorite(const VaultFavorite& favorite) const {
    return std::find(favorites.begin(), favorites.end(), favorite) != favorites.end();
}

VaultLayout VaultLayout::setting(const VaultFavorite& favorite, bool isFavorite) const {
    VaultLayout copy = *this;
    // The favorite is removed before it is added, so it cannot appear twice; marking an existing
    // favorite again moves it to the end.
    std::erase(copy.favorites, favorite);
    if (isFavorite) copy.favorites.push_back(favorite);
    return copy;
}

// Gives nothing when the note is not a favorite. A favorite gives a layout even if the rename
// leaves its path equal, in which case the copy is unchanged.
std::optional<VaultLayout> VaultLayout::followingNote(std::string_view from, std::string_view to) const {
    const auto old = VaultFavorite::note(std::string(from));
    const auto found = std::find(favorites.begin(), favorites.end(), old);
    if (found == favorites.end()) return std::nullopt;
    VaultLayout copy = *this;
    // The position is found in this layout but used on the copy, which has the same favorites in
    // the same order.
    const auto index = found - favorites.begin();
    const auto renamed = VaultFavorite::note(std::string(to));
    if (renamed == old) return copy;
    // When the new path is already a favorite, the old entry is dropped instead of renamed, so the
    // path stays listed once. Otherwise the entry is replaced in place and keeps its position.
    if (isFavorite(renamed)) {
        copy.favorites.erase(copy.favorites.begin() + index);
    } else {
        copy.favorites[static_cast<std::size_t>(index)] = renamed;
    }
    return copy;
}

// Nothing is returned when the note was not a favorite, which tells the caller that the layout did
// not change.
std::optional<VaultLayout> VaultLayout::forgettingNote(std::string_view path) const {
    const auto favorite = VaultFavorite::note(std::string(path));
    if (!isFavorite(favorite)) return std::nullopt;
    VaultLayout copy = *this;
    std::erase(copy.favorites, favorite);
    return copy;
}

}  // namespace tovu
