/*
 * Builds the errors for files and folders, each from a code, a finished sentence for the user and
 * the raw values behind it. Callers can compare or inspect those values without reading the
 * sentence, and equality leaves the sentence out.
 */
#include "TovuCore/NoteStore/ItemErrors.h"

#include "TovuCore/Notes/NotePaths.h"

namespace tovu {

NoteStoreFileError NoteStoreFileError::missing(const std::string& path) {
    // The payload keeps the whole path although the sentence shows only its last component.
    return {NoteStoreFileErrorCode::missing,
            "“" + std::string(note_paths::lastComponent(path)) + "” is no longer there.", path};
}

NoteStoreFileError NoteStoreFileError::invalidName(const std::string& name) {
    return {NoteStoreFileErrorCode::invalidName, "“" + name + "” can’t be used as a file name.", name};
}

NoteStoreFileError NoteStoreFileError::nameTaken(const std::string& name) {
    return {NoteStoreFileErrorCode::nameTaken, "There is already a file called “" + name + "” in this folder.", name};
}

NoteStoreFolderError NoteStoreFolderError::missing(const std::string& path) {
    return {NoteStoreFolderErrorCode::missing, "“" + path + "” is no longer in the vault.", path};
}

NoteStoreFolderError NoteStoreFolderError::nameTaken(const std::string& name) {
    return {NoteStoreFolderErrorCode::nameTaken, "There is already a folder called “" + name + "” here.", name};
}

NoteStoreFolderError NoteStoreFolderError::setApart(const std::string& folder, const std::string& special,
                                                    VaultFolderKind kind) {
    // The general word stays for any kind not named below.
    std::string word = "files";
    if (kind == VaultFolderKind::recordings) word = "recordings";
    if (kind == VaultFolderKind::attachments) word = "attachments";
    if (kind == VaultFolderKind::chats) word = "chats";
    // For folder "Media" and special "Media/Audio" the sentence begins “Media” holds
    // “Media/Audio”, where; when both are the same path it begins “Media” is where.
    const std::string where =
        folder == special ? "“" + folder + "” is where" : "“" + folder + "” holds “" + special + "”, where";
    return {NoteStoreFolderErrorCode::setApart,
            where + " Tovu keeps this vault’s " + word +
                ", and notes find them there by path. Choose another folder for " + word + " in Settings first.",
            folder, special, kind};
}

NoteStoreFolderError NoteStoreFolderError::insideSetApart(const std::string& folder, const std::string& special) {
    // No kind is passed, so it stays at the default, VaultFolderKind::folder.
    return {NoteStoreFolderErrorCode::insideSetApart,
            "“" + folder + "” belongs to “" + special + "”, which Tovu looks after.", folder, special};
}

}  // namespace tovu
