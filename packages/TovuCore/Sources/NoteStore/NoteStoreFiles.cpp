/*
 * Renames and deletes files in the vault by relative path, and rewrites the embeds in notes that
 * point to a renamed file. A rename passes through `fileName`, which checks the new name and
 * completes its extension, before the file is moved. After a move or a trashing, the attachment
 * index is updated if there is one, and the changed paths are posted to the file listing.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/NoteStore/AttachmentEmbedRenamer.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuCore/Vault/VaultMove.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {

namespace {

// Goes through UTF-16 because the character class is tested one unit at a time. The caller has
// trimmed the ends, so what this finds is a break inside the name.
bool holdsLineBreak(std::string_view text) {
    for (const char16_t unit : platform::toUTF16(text)) {
        if (platform::isMember(unit, platform::CharacterClass::newlines)) return true;
    }
    return false;
}

}  // namespace

std::string NoteStore::fileName(std::string_view newName, std::string_view keepingExtensionOf) {
    std::string name(note_text::trimWhitespaceAndNewlines(newName));
    // Refusing a leading dot also rules out "." and "..". The length 3 keeps the NUL in the set.
    if (name.empty() || name.starts_with('.') || name.find_first_of(std::string_view("/:\0", 3)) != std::string::npos ||
        holdsLineBreak(name)) {
        throw FileError::invalidName(name);
    }
    const std::string_view extension = note_paths::extension(keepingExtensionOf);
    // With "a.png" as the old name, "photo" becomes "photo.png", while "photo.jpg" is kept as
    // typed.
    if (extension.empty() || !note_paths::extension(name).empty()) return name;
    return name + "." + std::string(extension);
}

std::optional<DeletedNote> NoteStore::deleteFile(std::string_view atRelativePath) {
    Turn turn(turn_, feed_);
    if (atRelativePath.empty()) throw FileError::missing("");
    const std::filesystem::path url = folderURL(atRelativePath);
    refuseStateFolder(url);
    const auto file = placedIfThere(url, rootURL_);
    if (!file || !file->exists()) return std::nullopt;
    const auto bookmark = DeletedNote::bookmarkBeforeTrashing(*file);
    const auto trashedTo = VaultTrash::trash(*file);
    if (auto* index = services_.attachmentIndex.get()) index->apply({url.string()});
    VaultFileListing::post({url.string()});
    DeletedNote entry = deletionEntry(std::string(atRelativePath), trashedTo, bookmark, Date::now());
    // Set before `writeRecord`, so the stored record and the returned entry agree.
    entry.isFile = true;
    writeRecord(entry);
    return entry;
}

std::string NoteStore::renameFile(std::string_view atRelativePath, std::string_view to) {
    Turn turn(turn_, feed_);
    if (atRelativePath.empty()) throw FileError::missing("");
    const std::filesystem::path url = folderURL(atRelativePath);
    refuseStateFolder(url);
    if (!platform::itemExists(url)) throw FileError::missing(std::string(atRelativePath));
    const std::string name = fileName(to, url.filename().string());
    // Compared after the extension is added: renaming "a.png" to "a" ends here, with nothing moved
    // or posted.
    if (name == url.filename().string()) return std::string(atRelativePath);

    // "img/a.png" renamed to "b" gives "img/b.png"; the file stays in its folder.
    std::string path = note_paths::joined(note_paths::parent(atRelativePath), name);
    const std::filesystem::path destination = url.parent_path() / name;
    // Only the same file under another letter case may be renamed onto its own name.
    if (platform::itemExists(destination) && !isSameFile(destination, url)) throw FileError::nameTaken(name);
    VaultMove::move(url, destination, movingBeneath(rootURL_));
    // The old place is given as a full path, the new one as a path relative to the vault.
    if (auto* index = services_.attachmentIndex.get()) {
        index->apply({url.string()});
        index->insert(path);
    }
    VaultFileListing::post({url.string(), destination.string()});
    return path;
}

// The rename comes first, so if it throws no note has been touched. Its Turn has ended by the time
// `linkPass` runs.
std::pair<std::string, WikilinkRewriteResult> NoteStore::renameFileUpdatingEmbeds(std::string_view atRelativePath,
                                                                                  std::string_view to) {
    const std::string from(atRelativePath);
    std::string path = renameFile(from, to);
    // An unchanged path means nothing was moved, so the pass over the notes is skipped and an
    // empty result returned.
    if (path == from) return {std::move(path), WikilinkRewriteResult{}};
    auto links = linkPass(from, std::nullopt, {}, {}, [&](std::string_view text, std::string_view notePath) {
        return AttachmentEmbedRenaming::rewrite(text, notePath, from, path, rootURL_, layout_.attachments);
    });
    return {std::move(path), std::move(links)};
}

}  // namespace tovu
