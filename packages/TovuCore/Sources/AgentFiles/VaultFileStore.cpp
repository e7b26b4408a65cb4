/*
 * Turns vault-relative paths into places beneath the vault root, or refuses them with a
 * StoreError. The work centers on resolve(), which judges the text first, then, for a change, the
 * protected folders, and only then looks at the path's own entry on disk, so the earliest failing
 * check decides which refusal a caller gets. The protected folders sit in an immutable snapshot
 * that updateLayout() swaps under a mutex while readers keep the one they took. waitForDownload()
 * resolves again and again until a cloud-only file has arrived or time runs out.
 */
#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuCore/AgentFiles/AgentSteps.h"

#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/text/CaseMapping.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

namespace tovu {

using platform::BeneathRoot;
using platform::FileDescriptor;
using platform::FileError;
using platform::FileErrorCode;
using Code = VaultFileStore::StoreErrorCode;
using StoreError = VaultFileStore::StoreError;
using namespace vault_file_calls;

namespace {

// Lower case and without the dot, because isEditableTextPath() lowercases a name's extension
// before it searches here.
constexpr std::array<std::string_view, 29> editableExtensions{
    "md",  "markdown", "txt", "text",  "json", "jsonl", "csv", "tsv", "yaml", "yml", "xml",  "html", "htm", "css", "js",
    "jsx", "ts",       "tsx", "swift", "py",   "rb",    "sh",  "zsh", "log",  "ini", "toml", "conf", "cfg", "base"};

}  // namespace

// --- Construction and path rules ---

VaultFileStore::VaultFileStore(const std::filesystem::path& root, Options options)
    : root_(std::filesystem::absolute(root).lexically_normal()),
      folders_(foldersOf(options.layout ? *options.layout : VaultLayout::load(root_.path()))),
      options_(std::move(options)),
      road_(root_.path(), options_.notes, &detail::agentStep) {}

// Folders are kept as component lists rather than strings, so that a protected "Chats" does not
// also match "Chats2".
std::shared_ptr<const VaultFileStore::Folders> VaultFileStore::foldersOf(VaultLayout layout) {
    auto made = std::make_shared<Folders>();
    std::vector<std::string> folders{layout.recordings, layout.chats};
    folders.insert(folders.end(), VaultLayout::legacyRecordingFolders.begin(),
                   VaultLayout::legacyRecordingFolders.end());
    for (const auto& folder : folders) {
        std::vector<std::string> components;
        for (auto piece : split(folder)) {
            if (!piece.empty()) components.emplace_back(piece);
        }
        auto& kept = made->protectedFolders;
        // An empty list would be a prefix of every path and so protect the whole vault; a layout
        // folder that equals a legacy one is kept once.
        if (!components.empty() && std::find(kept.begin(), kept.end(), components) == kept.end())
            kept.push_back(std::move(components));
    }
    made->layout = std::move(layout);
    return made;
}

// Hands out shared ownership, so a caller goes on with one consistent set of folders after the
// lock is released, even if updateLayout() replaces it meanwhile.
std::shared_ptr<const VaultFileStore::Folders> VaultFileStore::folders() const {
    std::lock_guard lock(foldersMutex_);
    return folders_;
}

VaultLayout VaultFileStore::layout() const { return folders()->layout; }

void VaultFileStore::updateLayout(const VaultLayout& layout) {
    // Built before the lock is taken, so readers wait only for the pointer to be swapped.
    auto replaced = foldersOf(layout);
    std::lock_guard lock(foldersMutex_);
    folders_ = std::move(replaced);
}

// Looks at the last component only: "v1.md/readme" has no extension and is refused, while
// "a/b.tar.MD" counts as "md". A name ending in a dot yields an empty extension, which is not in
// the list.
bool VaultFileStore::isEditableTextPath(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const auto extension = platform::lowercased(name.substr(dot + 1));
    return std::find(editableExtensions.begin(), editableExtensions.end(), extension) != editableExtensions.end();
}

bool VaultFileStore::isProtected(const std::vector<std::string_view>& components) const {
    return isProtectedIn(*folders(), components);
}

bool VaultFileStore::isProtectedIn(const Folders& folders, const std::vector<std::string_view>& components) {
    const auto& protectedFolders = folders.protectedFolders;
    return std::any_of(protectedFolders.begin(), protectedFolders.end(), [&](const auto& folder) {
        // The size test must come first, as std::equal reads as many components as the folder has.
        // A folder a/b matches a/b and a/b/c, but neither a nor a/bc.
        return components.size() >= folder.size() && std::equal(folder.begin(), folder.end(), components.begin());
    });
}

bool VaultFileStore::reachesProtectedFolder(const std::vector<std::string_view>& components) const {
    // Device and inode together, since an inode number is unique only within one file system.
    std::vector<std::pair<dev_t, ino_t>> identities;
    const auto guarded = folders();
    for (const auto& folder : guarded->protectedFolders) {
        std::string relative;
        for (const auto& piece : folder) relative += relative.empty() ? piece : "/" + piece;
        try {
            // Every change asks after each protected folder, and most vaults lack most of them:
            // an absent one is passed over without a failure thrown and caught.
            const FileDescriptor held = root_.folderIfPresent(relative);
            struct stat status {};
            if (held && ::fstat(held.get(), &status) == 0) identities.emplace_back(status.st_dev, status.st_ino);
        } catch (const FileError& error) {
            // Not there (or not reachable without a link): nothing can lie in it. A folder that
            // could not be looked for may be there: the change is not made on a guess.
            if (error.code() != FileErrorCode::noSuchFile && error.code() != FileErrorCode::symbolicLink) throw;
        }
    }
    if (identities.empty()) return false;
    // A duplicate, because the walk replaces `current` at each level and root_ must keep its own
    // descriptor open.
    FileDescriptor current(::fcntl(root_.descriptor(), F_DUPFD_CLOEXEC, 0));
    for (const auto piece : components) {
        const std::string name(piece);
        // O_PATH needs no read permission on the folder. With O_NOFOLLOW it opens a link itself
        // instead of its target, and the directory test below then ends the walk.
        FileDescriptor next(platform::calls::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        // These three mean that no real folder lies further along this path; any other failure
        // leaves the question open and is thrown.
        if (!next && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            throw FileError::fromErrno(errno, "open", root_.path() / name);
        }
        struct stat status {};
        if (!next || ::fstat(next.get(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
        if (std::find(identities.begin(), identities.end(), std::pair(status.st_dev, status.st_ino)) !=
            identities.end()) {
            return true;
        }
        current = std::move(next);
    }
    return false;
}

bool VaultFileStore::isCloudOnly(const Resolved& resolved) const {
    if (!resolved.place) return false;
    // A given callback replaces the placeholder test entirely, so its answer holds even where a
    // file exists.
    if (options_.isCloudOnly) return options_.isCloudOnly(resolved.place->path());
    return !resolved.exists && hasPlaceholder(*resolved.place);
}

void VaultFileStore::waitForDownload(const std::string& path) const {
    // Throws `missing` at once when neither the file nor its placeholder is there, so nothing is
    // requested or waited for.
    Resolved resolved = resolve(path, false, false);
    if (!isCloudOnly(resolved)) return;
    if (options_.requestDownload) {
        options_.requestDownload(resolved.place->path());
    } else {
        CloudFiles::requestDownload(resolved.place->path());
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.downloadWait;
    for (;;) {
        // Tested before the sleep: a wait of zero fails without sleeping, and one of 250 ms gives
        // up at about 300 ms, after the third sleep.
        if (std::chrono::steady_clock::now() >= deadline) throw StoreError(Code::notDownloaded, resolved.display);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        resolved = resolve(path, false, false);
        if (!isCloudOnly(resolved)) return;
    }
}

// Runs after opening the path has failed, to find which component is to blame: for a/b/c it looks
// at a, a/b and a/b/c in turn and reports the first link.
void VaultFileStore::throwSymbolicLink(const std::vector<std::string_view>& components, const std::string& display,
                                       const std::string& missingShown) const {
    std::string prefix;
    for (const auto piece : components) {
        prefix += prefix.empty() ? std::string(piece) : "/" + std::string(piece);
        struct stat status {};
        if (::fstatat(root_.descriptor(), prefix.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(status.st_mode)) {
            // A link whose target is missing counts as nothing there.
            if (::fstatat(root_.descriptor(), prefix.c_str(), &status, 0) != 0)
                throw StoreError(Code::missing, missingShown);
            throw StoreError(Code::symbolicLink, prefix);
        }
    }
    // Reached when no link is found, for instance because the folders changed since the failure;
    // the whole path is named instead.
    throw StoreError(Code::symbolicLink, display);
}

bool VaultFileStore::hasPlaceholder(const BeneathRoot::Place& place) const {
    if (place.name().empty()) return false;
    // For "report.md" this is ".report.md.icloud" in the same folder.
    const std::string placeholder = "." + place.name() + ".icloud";
    struct stat status {};
    return ::fstatat(place.folder(), placeholder.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

VaultFileStore::Resolved VaultFileStore::resolve(const std::string& path, bool mutation, bool allowsMissingLeaf) const {
    Resolved resolved;
    resolved.display = path.empty() ? "/" : path;
    if (path.empty() || path == "/") {
        resolved.place = root_.place("");
        resolved.exists = true;
        return resolved;
    }
    // A NUL would end the name early in the system calls, which would then act on another path
    // than the one checked.
    if (path.front() == '/' || path.find('\0') != std::string::npos)
        throw StoreError(Code::outsideVault, resolved.display);
    const auto components = split(path);
    // A separate pass before the one for hidden names: "a/.x/.." is therefore invalidPath, not
    // protectedPath, and front() below never meets an empty piece.
    for (const auto piece : components) {
        if (piece.empty() || piece == "." || piece == "..") throw StoreError(Code::invalidPath, resolved.display);
    }
    for (const auto piece : components) {
        if (piece.front() == '.') throw StoreError(Code::protectedPath, resolved.display);
    }
    // The comparison by name goes first, as it needs no system call; the one by identity runs only
    // when the names do not match. Reads skip both, so protected folders stay readable.
    if (mutation && (isProtected(components) || reachesProtectedFolder(components))) {
        throw StoreError(Code::protectedPath, resolved.display);
    }
    resolved.relative = path;
    try {
        resolved.place = root_.place(path);
    } catch (const FileError& error) {
        // A name about to be made: what is missing is its folder, and that is what to create.
        const std::string missing = mutation && allowsMissingLeaf ? path.substr(0, path.rfind('/')) : resolved.display;
        if (error.code() == FileErrorCode::symbolicLink) throwSymbolicLink(components, resolved.display, missing);
        if (error.code() == FileErrorCode::noSuchFile) throw StoreError(Code::missing, missing);
        throw;
    }
    struct stat status {};
    const auto& place = *resolved.place;
    if (::fstatat(place.folder(), place.name().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            resolved.exists = true;
        } else if (::fstatat(place.folder(), place.name().c_str(), &status, 0) == 0) {
            // Only a link with an existing target is refused here. A dangling one leaves `exists`
            // false and is treated below like a name that is not there.
            throw StoreError(Code::symbolicLink, resolved.relative);
        }
    } else if (errno != ENOENT) {
        // Anything but ENOENT, such as a denied permission, must not pass for a free name.
        throw FileError::fromErrno(errno, "look at", place.path(), true);
    }
    // A file with only a placeholder passes with `exists` still false, which is how isCloudOnly()
    // recognizes it by default.
    if (!resolved.exists && !allowsMissingLeaf && !hasPlaceholder(place))
        throw StoreError(Code::missing, resolved.display);
    return resolved;
}

std::string VaultFileStore::normalizedPath(const std::string& path) const {
    // Resolved as a read with a missing last name allowed: protected folders are accepted and the
    // file need not exist, but its parent folder must.
    return resolve(path, false, true).relative;
}

}  // namespace tovu
