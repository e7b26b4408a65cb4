/*
 * Binds the store to a standardized vault root and a layout, and turns urls and vault-relative
 * paths into notes or into places held beneath that root. Lookups take the store's turn and go
 * through a Locked variant, which checks the path against the layout before it looks at the disk.
 * The static placement helpers share one route: a url becomes a path below the root, which is then
 * resolved from the root held open. They keep no state and take the root as a parameter.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <algorithm>
#include <cerrno>

namespace tovu {

// The initializers rely on the members' declaration order: loadLayout() reads both rootURL_ and
// services_, so layout_ must stay declared after them.
NoteStore::NoteStore(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout,
                     NoteStoreServices services)
    : rootURL_(platform::standardizedPath(std::filesystem::absolute(rootURL))),
      services_(std::move(services)),
      layout_(layout ? std::move(*layout) : loadLayout()) {}

// Asked anew on each call, so switching capture on or off takes effect at the next one. Callers
// must expect null.
std::shared_ptr<NoteHistory> NoteStore::capturingHistory() const {
    return services_.history && services_.history->isCapturing() ? services_.history : nullptr;
}

VaultLayout NoteStore::loadLayout() const {
    return services_.layouts ? services_.layouts->load() : VaultLayout::load(rootURL_);
}

// Goes the same way as loadLayout(), so that a session's cache sees the change. The member layout_
// is not touched here.
void NoteStore::saveLayout(const VaultLayout& layout) const {
    if (services_.layouts) {
        services_.layouts->save(layout);
    } else {
        VaultLayout::save(layout, rootURL_);
    }
}

// Judges the path text alone, so a deleted or not yet created note still counts: "Ideas/A.MD"
// passes whether or not it is on disk.
bool NoteStore::isNote(std::string_view relativePath, const VaultLayout& layout) {
    return platform::lowercased(relativePath).ends_with(".md") && !layout.isInsideNonNoteFolder(relativePath);
}

bool NoteStore::fileExists(const std::filesystem::path& url) {
    // A note that is not downloaded may have no item under its own name, so a miss still asks for
    // its placeholder.
    if (!platform::itemExists(url)) return CloudFiles::isCloudOnly(url);
    // On a volume that ignores letter case, "note.md" is found for "Note.md": only the name as
    // stored in the folder tells them apart.
    try {
        const auto entries = platform::directoryEntries(url.parent_path());
        const std::string name = url.filename().string();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const platform::DirectoryEntry& entry) { return entry.name == name; });
    } catch (const platform::FileError&) {
        // The item was found above and just its exact spelling is unconfirmed, so an unlistable
        // folder counts the name as present.
        return true;
    }
}

std::optional<NoteFile> NoteStore::noteAtRelativePath(std::string_view relativePath) {
    Turn turn(turn_, feed_);
    return noteAtRelativePathLocked(relativePath);
}

std::optional<NoteFile> NoteStore::noteAtRelativePathLocked(std::string_view relativePath) {
    if (!isNote(relativePath)) return std::nullopt;
    std::optional<platform::ItemInfo> info;
    try {
        info = itemOrPlaceholderBeneath(rootURL_, relativePath);
    } catch (const platform::FileError&) {
        // A refused path such as "../a.md" and a missing folder both end here, which keeps the
        // lookup from throwing.
        return std::nullopt;
    }
    // Drops a folder that happens to be named "x.md", and a symbolic link, whose own kind is
    // reported because links are not followed.
    if (!info || info->kind != platform::ItemKind::regularFile) return std::nullopt;
    const std::filesystem::path url = platform::standardizedPath(rootURL_ / std::string(relativePath));
    return NoteFile(url, std::string(relativePath), info->modifiedAt, info->createdAt);
}

std::optional<platform::ItemInfo> NoteStore::itemOrPlaceholderBeneath(const std::filesystem::path& root,
                                                                      std::string_view relativePath) {
    const platform::BeneathRoot held(root);
    const auto place = held.place(relativePath);
    if (place.exists()) return place.info();
    const std::size_t slash = relativePath.rfind('/');
    // Keeps the trailing slash, so the placeholder name can be appended directly: "a/b/Note.md"
    // gives "a/b/", and "Note.md" in the root gives an empty string.
    const std::string folder(slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash + 1));
    const auto placeholder = held.place(folder + platform::cloudPlaceholderName(place.name()));
    if (placeholder.exists()) return placeholder.info();
    return std::nullopt;
}

NoteFile NoteStore::noteAt(const std::filesystem::path& url) {
    Turn turn(turn_, feed_);
    return noteAtLocked(url);
}

NoteFile NoteStore::noteAtLocked(const std::filesystem::path& url) {
    const std::filesystem::path standardized = platform::standardizedPath(url);
    const auto path = relativePath(standardized);
    // There is no relative path for the vault folder itself either, so it is reported as missing
    // just like a url outside.
    if (!path) throw NoteError::missingFile(standardized);
    if (!isNote(*path)) throw NoteError::notANote(standardized);
    try {
        const auto info = platform::itemInfo(standardized);
        return NoteFile(standardized, *path, info.modifiedAt, info.createdAt);
    } catch (const platform::FileError&) {
        // A note without readable file status still gets a value: the current time stands in as
        // its modification date, and no creation date is given.
        return NoteFile(standardized, *path, Date::now());
    }
}

std::optional<std::string> NoteStore::relativePath(const std::filesystem::path& url) const {
    return platform::relativePathBelow(url, rootURL_);
}

void NoteStore::refuseNul(std::string_view title) {
    // System calls end a name at its first NUL, so "a\0b" would otherwise act on "a".
    if (title.find('\0') != std::string_view::npos) throw FileError::invalidName(std::string(title));
}

void NoteStore::refuseStateFolder(const std::filesystem::path& url, const std::filesystem::path& root) {
    const auto path = platform::relativePathBelow(url, root);
    // The root itself and places outside it pass here; insideVault() turns them away when the item
    // is placed.
    if (!path) return;
    // In any letter case: the vault may lie on a volume that ignores it.
    const std::string_view first = std::string_view(*path).substr(0, path->find('/'));
    // Compares the whole first component: ".TOVU/x.json" and plain ".tovu" are refused, while
    // ".tovu-old/x.md" and "a/.tovu" are not.
    if (note_paths::equalIgnoringCase(first, VaultLayout::stateFolderName)) throw NoteError::notANote(url);
}

namespace {

// The path of an item below the root; the root itself only where `orRoot` allows it, so that no
// operation on an item ever acts on the whole vault.
std::string insideVault(const std::filesystem::path& url, const std::filesystem::path& root, bool orRoot = false) {
    auto path = platform::relativePathBelow(url, root);
    // The lookup gives nothing for the root as well as for outside urls; comparing standardized
    // paths tells them apart. The empty string returned names the root.
    if (!path && orRoot && platform::standardizedPath(url) == platform::standardizedPath(root)) return {};
    if (!path) {
        throw platform::FileError(platform::FileErrorCode::invalidPath, url, EINVAL,
                                  "The file “" + url.string() + "” does not lie inside the vault.");
    }
    return std::move(*path);
}

}  // namespace

std::filesystem::path NoteStore::located(const std::filesystem::path& url, const std::filesystem::path& root) {
    return root / platform::normalizedRelativePath(insideVault(url, root));
}

platform::BeneathRoot::Place NoteStore::placed(const std::filesystem::path& url, const std::filesystem::path& root,
                                               platform::BeneathRoot::Folders folders) {
    return platform::BeneathRoot(root).place(insideVault(url, root), folders);
}

std::optional<platform::BeneathRoot::Place> NoteStore::placedIfThere(const std::filesystem::path& url,
                                                                     const std::filesystem::path& root) {
    try {
        return placed(url, root);
    } catch (const platform::FileError& error) {
        // Translates just a missing folder on the way; other errors, such as a refused link, still
        // reach the caller. An absent item in an existing folder yields a place, so callers must
        // still check that it exists.
        if (error.isMissing()) return std::nullopt;
        throw;
    }
}

platform::BeneathRoot::Place NoteStore::placedNote(const NoteFile& note, const std::filesystem::path& root) {
    try {
        return placed(note.url, root);
    } catch (const platform::FileError& error) {
        if (error.isMissing()) throw NoteError::missingFile(note.url);
        throw;
    }
}

platform::FileDescriptor NoteStore::heldFolder(const std::filesystem::path& url, const std::filesystem::path& root) {
    // Allows the root, unlike placed(), because new items may go directly into it; its relative
    // path is then empty.
    return platform::BeneathRoot(root).folder(insideVault(url, root, true), platform::BeneathRoot::Folders::create);
}

std::function<void(const std::filesystem::path&, const std::filesystem::path&)> NoteStore::movingBeneath(
    const std::filesystem::path& root) {
    // Captures the root by value, so the returned function may outlive the caller's path. The root
    // is opened when a move runs, not when the function is made.
    return [root](const std::filesystem::path& from, const std::filesystem::path& to) {
        const platform::BeneathRoot held(root);
        // Both ends are placed from the same held root. A taken destination gives false rather
        // than an exception, so it is turned into EEXIST for the caller to see.
        if (!held.place(insideVault(from, root)).moveIfFree(held.place(insideVault(to, root)))) {
            throw platform::FileError::fromErrno(EEXIST, "move an item to", to);
        }
    };
}

void NoteStore::removeQuietly(const std::filesystem::path& url, const std::filesystem::path& root) {
    try {
        // Placement comes first, so a url outside the vault, or the vault root itself, throws
        // before anything is removed, and that error is swallowed too.
        placed(url, root).removeAll();
    } catch (const std::exception&) {
    }
}

}  // namespace tovu
