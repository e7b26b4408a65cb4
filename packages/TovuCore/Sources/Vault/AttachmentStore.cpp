/*
 * Puts incoming bytes, files, folders and links into a vault's attachments folder under a free
 * name, and turns embed names back into paths inside the vault. Both ways of bringing something in
 * first hold the attachments folder open as a descriptor, finish the content out of sight or in a
 * newly claimed file, and end in one shared step that tells the index and posts the change. A copy
 * picks its route by what the source is: regular files are streamed into an unnamed file where
 * possible, and the rest is built in a locked hidden holder. Those locks are the contract with the
 * sweep, which removes only hidden items it can lock or cannot open. Lookups go the other way:
 * they try fixed places in order, then the index, and each hit passes the same containment check.
 */
#include "TovuCore/Vault/AttachmentStore.h"

#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileCopy.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/OwnChanges.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/Regex.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tovu {

namespace fs = std::filesystem;

namespace {

// The name's extension by the last "." of its last component; a name whose only "." leads it has
// none.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    // A dot counts only after the first character of the last component, and only with something
    // behind it. "photo.final.jpg" gives "photo.final" and "jpg"; ".hidden" (dot 0, start 0),
    // "notes." and "a.b/c" (dot 1, start 4) come back whole with an empty extension.
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot <= start || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Only the text up to a colon is tested, so "mailto:x" and "img:1.png" both match, while "2:1.png"
// does not because a scheme must begin with a letter.
bool hasScheme(std::string_view name) {
    return platform::Regex::cached("^[A-Za-z][A-Za-z0-9+.\\-]*:")->firstMatch(name).has_value();
}

// A copied file is put in place only once its bytes are on disk.
void syncFile(const platform::BeneathRoot::Place& file) {
    try {
        ::fsync(file.open(O_RDONLY).get());
    } catch (const platform::FileError&) {
        // A link copied as itself has no bytes of its own to sync.
    }
}

}  // namespace

// The initialisers lean on the member order: rootURL_ is declared before folderName_, so it is
// already standardized when the layout is loaded from it.
AttachmentStore::AttachmentStore(const fs::path& rootURL, const std::optional<VaultLayout>& layout,
                                 std::shared_ptr<VaultAttachmentIndex> index)
    : rootURL_(platform::standardizedPath(rootURL)),
      folderName_(layout ? layout->attachments : VaultLayout::load(rootURL_).attachments),
      index_(std::move(index)) {}

std::string AttachmentStore::sanitizedName(std::string_view preferredName) {
    // Only the stem goes through the note-title rules. Splitting first keeps the dot before the
    // extension out of their reach, and it is put back afterwards.
    const auto [base, extension] = splitExtension(preferredName);
    std::string name = NoteFileName::sanitize(base);
    if (!extension.empty()) name.append(".").append(extension);
    return name;
}

// The test only looks and creates nothing, so another writer may take the name right after. Code
// that needs to own a name must go through write or copy, which claim it as they create the item.
std::string AttachmentStore::availableName(std::string_view preferredName, const fs::path& folder) {
    return platform::claimFreeName(folder, sanitizedName(preferredName),
                                   [](const fs::path& candidate) { return !platform::itemExists(candidate); })
        .filename()
        .native();
}

// Folder and name are joined with "/", so "Attachments" and "photo 2.jpg" give "Attachments/photo
// 2.jpg". Index entries, noted names and return values all use this form.
std::string AttachmentStore::relativeName(std::string_view name) const {
    return vault_paths::joinedComponents(folderName_) + "/" + std::string(name);
}

// Last step of each successful write or copy, to be called once the item has its final name. The
// index learns the relative path before the absolute one is posted, so whoever reacts to the
// posting and asks that index already finds the entry.
std::string AttachmentStore::finish(const fs::path& file) const {
    std::string relative = relativeName(file.filename().native());
    if (index_) index_->insert(relative);
    VaultFileListing::post({file.native()});
    return relative;
}

std::string AttachmentStore::write(std::string_view bytes, std::string_view preferredName) const {
    // The folder is checked where the file is made: held open, so that a link swapped in on the way
    // after the check is never written through.
    const platform::BeneathRoot root(rootURL_);
    const platform::FileDescriptor folder = root.folder(folderName_, platform::BeneathRoot::Folders::create);
    // The name is chosen and the file created relative to the open folder; the path passed beside
    // the descriptor is the one whose last component finish then reports.
    return finish(platform::writeToFreeName(folder.get(), rootURL_ / vault_paths::joinedComponents(folderName_),
                                            sanitizedName(preferredName), bytes));
}

std::string AttachmentStore::copy(const fs::path& source, std::optional<std::string_view> preferredName,
                                  const BeforeNaming& beforeNaming) const {
    // The attachments folder is made and held once; the copy lands in it and is named in it,
    // whatever its path leads to meanwhile. The source is the caller's file outside the vault.
    const platform::BeneathRoot root(rootURL_);
    const platform::FileDescriptor folder = root.folder(folderName_, platform::BeneathRoot::Folders::create);
    const fs::path folderPath = rootURL_ / vault_paths::joinedComponents(folderName_);
    const fs::path standardized = platform::standardizedPath(fs::absolute(source));
    const std::string name = sanitizedName(preferredName ? *preferredName : standardized.filename().native());
    // The source's parent is opened first and the last component is looked up in it, so that a
    // link as the last component is seen as a link.
    const platform::BeneathRoot::Place from =
        platform::BeneathRoot(standardized.parent_path()).place(standardized.filename().native());
    // Not following a link, and not waiting on a pipe's writer.
    platform::FileDescriptor file(
        platform::calls::openat(from.folder(), from.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // The type is taken from the opened descriptor, not from the path, so the file that was judged
    // regular is the very one whose bytes are copied.
    if (file && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode)) {
        return copyFile(file.get(), standardized, folder.get(), folderPath, name, beforeNaming);
    }
    // ELOOP is how O_NOFOLLOW reports a link, and ENXIO is what opening a socket gives; neither is
    // a read failure, so such items go on to copyTree. Other errors, such as ENOENT for a missing
    // source, end the copy here. When the open worked but the item is no regular file, as with a
    // folder, errno is not consulted.
    if (!file && errno != ELOOP && errno != EISDIR && errno != ENXIO)
        throw platform::FileError::fromErrno(errno, "read", standardized, true);
    return copyTree(standardized, folder.get(), folderPath, name, beforeNaming);
}

std::string AttachmentStore::copyFile(int source, const fs::path& sourcePath, int folder, const fs::path& folderPath,
                                      const std::string& name, const BeforeNaming& beforeNaming) const {
    // Unnamed until it is whole: a copy cut short leaves nothing in the vault.
    platform::FileDescriptor copy(platform::calls::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    std::optional<std::string> incoming;
    if (!copy) {
        // These codes are the ways a file system or kernel says it has no O_TMPFILE; then a named
        // hidden file takes its place. Others, such as ENOSPC or EACCES, would hit the named file
        // too and are thrown at once.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            throw platform::FileError::fromErrno(errno, "create a file in", folderPath);
        }
        incoming = std::string(incomingPrefix) + platform::Uuid::random().uuidString();
        // O_EXCL makes the open fail instead of reusing an item that already bears this name.
        copy = platform::FileDescriptor(platform::calls::openat(
            folder, incoming->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!copy) throw platform::FileError::fromErrno(errno, "create a file in", folderPath);
        // Held while it is made, so that a sweep passes it by; a kill lets it go.
        ::flock(copy.get(), LOCK_EX);
    }
    const fs::path copyPath = folderPath / incoming.value_or(name);
    try {
        platform::detail::copyContents(source, copy.get(), sourcePath, copyPath);
        struct stat status {};
        // The bytes must be on disk before the file gets a name, or a crash could leave a named
        // but incomplete attachment. Device and inode are read here because linking or renaming
        // within the file system leaves them unchanged, so they can be told before the name
        // exists.
        if (platform::calls::fsync(copy.get()) != 0 || ::fstat(copy.get(), &status) != 0) {
            throw platform::FileError::fromErrno(errno, "write", copyPath);
        }
        const std::string procPath = "/proc/self/fd/" + std::to_string(copy.get());
        // The callback returns true once it has taken the candidate and false to be offered the
        // next one: with "photo.jpg" present the first call returns false and "photo 2.jpg" is
        // tried.
        const fs::path named = platform::claimFreeName(folderPath, name, [&](const fs::path& candidate) {
            const std::string candidateName = candidate.filename().native();
            struct stat taken {};
            // Sparing beforeNaming a name that is plainly taken is all this look does; the rename
            // or link below decides. AT_SYMLINK_NOFOLLOW makes a dangling link count as taken too.
            if (::fstatat(folder, candidateName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return false;
            // May run more than once for one copy: if another writer takes the candidate between
            // this call and the claim, the next candidate is told as well. The last one told is
            // the one that counts.
            if (beforeNaming) beforeNaming({relativeName(candidateName), status.st_dev, status.st_ino});
            if (incoming) {
                return platform::detail::renameIfFree(folder, incoming->c_str(), folder, candidateName.c_str(),
                                                      copyPath, candidate);
            }
            platform::OwnChangeMark mark(candidate);
            // An unnamed file gets its first name by linking its /proc/self/fd entry, and
            // AT_SYMLINK_FOLLOW is needed to reach the file behind that entry. linkat never
            // replaces an existing item, so EEXIST means the race was lost and the next name is
            // tried.
            if (platform::calls::linkat(AT_FDCWD, procPath.c_str(), folder, candidateName.c_str(), AT_SYMLINK_FOLLOW) ==
                0)
                return true;
            if (errno == EEXIST) return false;
            throw platform::FileError::fromErrno(errno, "create", candidate);
        });
        // The new name is an entry of the folder, so the folder is synced as well as the file;
        // otherwise a crash could lose the name although the bytes had been written.
        platform::detail::syncFolder(folder, folderPath);
        return finish(named);
    } catch (...) {
        // Only the fallback needs removing, since an unnamed file vanishes when its descriptor
        // closes. If the rename had already happened, the hidden name is gone and this call leaves
        // the finished file alone.
        if (incoming) ::unlinkat(folder, incoming->c_str(), 0);
        throw;
    }
}

std::string AttachmentStore::copyTree(const fs::path& source, int folder, const fs::path& folderPath,
                                      const std::string& name, const BeforeNaming& beforeNaming) const {
    // Made inside a hidden folder held locked meanwhile, so that a sweep passes it by; a kill
    // lets it go and the next sweep removes what was made.
    const std::string holderName = std::string(incomingPrefix) + platform::Uuid::random().uuidString();
    const fs::path holderPath = folderPath / holderName;
    if (::mkdirat(folder, holderName.c_str(), 0700) != 0)
        throw platform::FileError::fromErrno(errno, "create the folder", holderPath);
    const platform::BeneathRoot root(rootURL_);
    // Swallows FileError so that a failed cleanup neither hides the error being rethrown nor
    // spoils a finished copy; a holder left behind is unlocked and falls to the next sweep.
    const auto removeHolder = [&] {
        try {
            root.place(relativeName(holderName)).removeAll();
        } catch (const platform::FileError&) {
        }
    };
    try {
        const platform::FileDescriptor holder(
            ::openat(folder, holderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!holder) throw platform::FileError::fromErrno(errno, "open", holderPath);
        ::flock(holder.get(), LOCK_EX);
        // Inside the holder the item already bears its sanitised name, so only the holder needs
        // the hidden prefix that the sweep looks for.
        const platform::BeneathRoot::Place item = root.place(relativeName(holderName) + "/" + name);
        platform::BeneathRoot(source.parent_path()).place(source.filename().native()).copyTree(item);
        syncFile(item);
        struct stat status {};
        ::fstatat(item.folder(), item.name().c_str(), &status, AT_SYMLINK_NOFOLLOW);
        const fs::path named = platform::claimFreeName(folderPath, name, [&](const fs::path& candidate) {
            const std::string candidateName = candidate.filename().native();
            struct stat taken {};
            if (::fstatat(folder, candidateName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return false;
            if (beforeNaming) beforeNaming({relativeName(candidateName), status.st_dev, status.st_ino});
            // Moving the finished item out of the holder makes it appear whole in one step,
            // however many files it contains. The holder must be removed only after this, as
            // removing it takes along whatever is still inside.
            return platform::detail::renameIfFree(item.folder(), item.name().c_str(), folder, candidateName.c_str(),
                                                  item.path(), candidate);
        });
        platform::detail::syncFolder(folder, folderPath);
        removeHolder();
        return finish(named);
    } catch (...) {
        removeHolder();
        throw;
    }
}

// Name and identity must both match: another file later put at the same path has a different
// device and inode pair and gives false. A link is compared as itself, and a path that cannot be
// opened also gives false.
bool AttachmentStore::holds(const Naming& naming) const {
    try {
        const platform::BeneathRoot::Place place = platform::BeneathRoot(rootURL_).place(naming.relativePath);
        struct stat status {};
        return ::fstatat(place.folder(), place.name().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               status.st_dev == naming.device && status.st_ino == naming.inode;
    } catch (const platform::FileError&) {
        return false;
    }
}

std::size_t AttachmentStore::sweepIncoming() const {
    std::size_t removed = 0;
    try {
        const platform::BeneathRoot root(rootURL_);
        const platform::FileDescriptor folder = root.folder(folderName_);
        const fs::path folderPath = rootURL_ / vault_paths::joinedComponents(folderName_);
        // Reading the entries uses up a descriptor of its own, so that `folder` stays available
        // for opening each entry by name.
        platform::FileDescriptor listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing) return 0;
        for (const auto& entry : platform::directoryEntries(std::move(listing), folderPath)) {
            if (!entry.name.starts_with(incomingPrefix)) continue;
            // The lock taken here lasts until the end of the iteration and so covers the removal.
            // O_NONBLOCK keeps a pipe with such a name from stalling the sweep.
            const platform::FileDescriptor item(
                ::openat(folder.get(), entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            // One a live copy holds stays; a link or anything that cannot be held is nobody's.
            if (item && ::flock(item.get(), LOCK_EX | LOCK_NB) != 0) continue;
            // Failures are caught per item, so one that cannot be removed is not counted and does
            // not stop the rest.
            try {
                root.place(relativeName(entry.name)).removeAll();
                ++removed;
            } catch (const platform::FileError&) {
            }
        }
    } catch (const platform::FileError&) {
        // No attachments folder: nothing was left.
    }
    return removed;
}

std::optional<fs::path> AttachmentStore::existingInside(const fs::path& candidate) const {
    const fs::path standardized = platform::standardizedPath(candidate);
    // The textual check comes first and refuses paths such as "../x", which standardize to a place
    // outside the root, before the disk is touched. The path returned is the standardized one, not
    // the link's target, so callers keep the location within the vault.
    if (!platform::isSameOrBelow(standardized, rootURL_)) return std::nullopt;
    // Following links, the item must still be inside the vault.
    std::error_code error;
    // canonical fails on a missing item, which makes this the existence test too. The root is
    // resolved as well, because a vault that is itself reached through a link would otherwise
    // never match.
    const fs::path real = fs::canonical(standardized, error);
    if (error) return std::nullopt;
    const fs::path realRoot = fs::canonical(rootURL_, error);
    if (error || !platform::isSameOrBelow(real, realRoot)) return std::nullopt;
    return standardized;
}

std::optional<fs::path> AttachmentStore::resolve(std::string_view name, std::optional<std::string_view> notePath,
                                                 VaultAttachmentIndex* index) const {
    // A leading "/" must be refused before any joining: appending an absolute path to rootURL_
    // would replace the root altogether.
    if (name.empty() || name.starts_with('/') || hasScheme(name)) return std::nullopt;
    const std::string noteFolder = notePath ? vault_paths::parentPath(*notePath) : std::string();
    // An explicitly relative name is meant from the note's folder alone, so a miss here ends the
    // search without trying the other places or the index.
    if (notePath && (name.starts_with("./") || name.starts_with("../"))) {
        return existingInside(rootURL_ / noteFolder / std::string(name));
    }
    // The order decides which of several equal names wins. For "photo.png" in "Work/Plan.md" it is
    // "photo.png", "Work/photo.png", then the one in the attachments folder. A note at the root
    // adds no second candidate, as it would repeat the first.
    std::vector<fs::path> candidates{rootURL_ / std::string(name)};
    if (notePath && !noteFolder.empty()) candidates.push_back(rootURL_ / noteFolder / std::string(name));
    candidates.push_back(folderURL() / std::string(name));
    for (const auto& candidate : candidates) {
        if (auto found = existingInside(candidate)) return found;
    }
    for (const auto piece : vault_paths::components(name)) {
        if (piece == "." || piece == "..") return std::nullopt;
    }
    if (index == nullptr) return std::nullopt;
    const auto listed = index->lookup(name);
    // An index entry is only a lead: it passes the same check, so one whose file has gone yields
    // nothing.
    return listed ? existingInside(rootURL_ / *listed) : std::nullopt;
}

std::optional<fs::path> AttachmentStore::url(std::string_view name, std::optional<std::string_view> notePath,
                                             VaultAttachmentIndex* index) const {
    // The whole name is tried first, so a file that really has "#" in its name is found. Only then
    // is the part from the first "#" dropped: "doc.pdf#page=2" is looked up as "doc.pdf", while
    // "#intro" has nothing before the mark and gives none.
    if (auto found = resolve(name, notePath, index)) return found;
    const std::size_t hash = name.find('#');
    if (hash == std::string_view::npos || hash == 0) return std::nullopt;
    return resolve(note_text::trimWhitespace(name.substr(0, hash)), notePath, index);
}

}  // namespace tovu
