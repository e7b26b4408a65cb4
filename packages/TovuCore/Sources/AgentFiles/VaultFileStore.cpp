#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/AsciiRuns.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Utf.h"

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

namespace {

constexpr std::array<std::string_view, 29> editableExtensions{
    "md",  "markdown", "txt", "text",  "json", "jsonl", "csv", "tsv", "yaml", "yml", "xml",  "html", "htm", "css", "js",
    "jsx", "ts",       "tsx", "swift", "py",   "rb",    "sh",  "zsh", "log",  "ini", "toml", "conf", "cfg", "base"};

std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return pieces;
        start = slash + 1;
    }
}

const char* nameOrSelf(const BeneathRoot::Place& place) { return place.name().empty() ? "." : place.name().c_str(); }

struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    mode_t mode = 0;
    bool regular = false;

    bool sameFileUnchanged(const Stamp& other) const {
        return device == other.device && inode == other.inode && size == other.size && modified == other.modified;
    }
};

Stamp stampOf(const struct stat& status) {
    return {status.st_dev,  status.st_ino,
            status.st_size, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
            status.st_mode, S_ISREG(status.st_mode)};
}

Stamp stampOf(int descriptor, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) throw FileError::fromErrno(errno, "look at", path, true);
    return stampOf(status);
}

std::optional<Stamp> stampAt(int folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return stampOf(status);
}

std::string readAll(int descriptor, const std::filesystem::path& path) {
    std::string bytes;
    std::array<char, 1 << 16> buffer{};
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(errno, "read", path, true);
        }
        if (got == 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
}

std::string temporaryName() {
    std::array<std::uint8_t, 8> random{};
    platform::fillRandom(random);
    return std::string(platform::PendingFile::temporaryPrefix) + platform::lowercaseHex(random);
}

// The first name tried for a temporary: the change's own pending name, so that its recovery finds
// what a kill left; a random one without a change, or when that name is taken.
std::string temporaryName(const std::optional<platform::Uuid>& change, int attempt) {
    return change && attempt == 0 ? VaultFileStore::pendingName(*change) : temporaryName();
}

// Every byte, resuming after short writes; 0 or the errno.
int writeAllTo(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = platform::calls::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// A new file in the folder under a pending name, written whole and synced, with `mode`. Until it
// is given its final name (`release`) or removed (`discard`), leaving its scope removes it: no
// failure on the way leaves a pending file in the vault.
class Temporary {
public:
    Temporary(int folder, std::string name, FileDescriptor file, platform::PendingFolderLock lock)
        : name(std::move(name)), file(std::move(file)), folder_(folder), lock_(std::move(lock)) {}
    Temporary(Temporary&& other) noexcept
        : name(std::move(other.name)),
          file(std::move(other.file)),
          folder_(std::exchange(other.folder_, -1)),
          lock_(std::move(other.lock_)) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    Temporary& operator=(Temporary&&) = delete;
    ~Temporary() { discard(); }

    // The name now belongs to the file it was given to.
    void release() { folder_ = -1; }
    void discard() {
        if (folder_ >= 0) ::unlinkat(std::exchange(folder_, -1), name.c_str(), 0);
    }

    std::string name;
    FileDescriptor file;

private:
    int folder_ = -1;
    // Held until the name is gone, so that a sweep never takes a live write's file.
    platform::PendingFolderLock lock_;
};

Temporary writeTemporary(int folder, const std::filesystem::path& folderPath, mode_t mode,
                         const std::optional<platform::Uuid>& change, const std::function<void(int)>& fill) {
    platform::PendingFolderLock lock(folder);
    for (int attempt = 0;; ++attempt) {
        std::string name = temporaryName(change, attempt);
        FileDescriptor opened(
            platform::calls::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!opened) {
            if (errno == EEXIST) continue;
            throw FileError::fromErrno(errno, "write", folderPath / name);
        }
        Temporary temporary(folder, std::move(name), std::move(opened), std::move(lock));
        ::fchmod(temporary.file.get(), mode);
        fill(temporary.file.get());
        if (platform::calls::fsync(temporary.file.get()) != 0)
            throw FileError::fromErrno(errno, "sync", folderPath / temporary.name);
        return temporary;
    }
}

int renameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    return platform::calls::renameat2(fromFolder, from, toFolder, to, flags) == 0 ? 0 : errno;
}

// Gives `temporary` the name `name` unless the name is taken: false then, the temporary kept.
bool linkIfFree(int fromFolder, const std::string& temporary, int toFolder, const std::string& name,
                const std::filesystem::path& path) {
    int error = renameAt(fromFolder, temporary.c_str(), toFolder, name.c_str(), RENAME_NOREPLACE);
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
        error = platform::calls::linkat(fromFolder, temporary.c_str(), toFolder, name.c_str(), 0) == 0 ? 0 : errno;
        if (error == 0) ::unlinkat(fromFolder, temporary.c_str(), 0);
    }
    if (error == EEXIST) return false;
    if (error != 0) throw FileError::fromErrno(error, "write", path);
    return true;
}

void syncFolderOf(const BeneathRoot::Place& place) {
    platform::detail::syncFolder(place.folder(), place.path().parent_path());
}

}  // namespace

// --- Records ---

VaultFileRevision VaultFileRevision::bytes(std::string_view data) { return {platform::sha256Hex(data)}; }

std::string_view rawValue(VaultFileKind kind) {
    switch (kind) {
        case VaultFileKind::file:
            return "file";
        case VaultFileKind::directory:
            return "directory";
        case VaultFileKind::symbolicLink:
            return "symbolic_link";
    }
    return "file";
}

namespace {

std::string storeMessage(Code code, const std::string& given, std::int64_t limit,
                         const std::optional<VaultFileRevision>& current) {
    std::string path = shownInMessage(given);
    const std::string quoted = "\"" + path + "\"";
    switch (code) {
        case Code::invalidPath:
            return "path " + quoted + " is not a valid vault-relative path";
        case Code::outsideVault:
            return "path " + quoted + " is outside the active vault";
        case Code::protectedPath:
            return "path " + quoted + " is Tovu-managed and read-only";
        case Code::symbolicLink:
            return "path " + quoted + " crosses a symbolic link, which agent tools do not follow";
        case Code::missing:
            return "path " + quoted + " does not exist";
        case Code::alreadyExists:
            return "path " + quoted + " already exists";
        case Code::notAFile:
            return "path " + quoted + " is not a regular file";
        case Code::notADirectory:
            return "path " + quoted + " is not a directory";
        case Code::notEditableText:
            return "path " + quoted + " is not an editable text file";
        case Code::unreadableText:
            return "path " + quoted + " is not valid UTF-8 text";
        case Code::tooLarge:
            return "path " + quoted + " exceeds the " + std::to_string(limit) + "-byte tool limit";
        case Code::expectedRevisionRequired:
            return "expected_revision is required before replacing existing file " + quoted;
        case Code::fileChanged:
            return "file_changed: " + quoted + " changed; read it again (current revision " +
                   (current ? current->rawValue : std::string()) + ")";
        case Code::invalidPattern:
            return "pattern " + quoted + " is not a valid regular expression";
        case Code::notDownloaded:
            return "path " + quoted +
                   " is still downloading from iCloud and is not on this device yet; answer from what you have, say "
                   "this note could not be read yet, and suggest asking again shortly";
    }
    return path;
}

}  // namespace

VaultFileStore::StoreError::StoreError(Code code, std::string path, std::int64_t limit,
                                       std::optional<VaultFileRevision> currentRevision)
    : Error(storeMessage(code, path, limit, currentRevision)),
      code_(code),
      message_(storeMessage(code, path, limit, currentRevision)),
      path_(std::move(path)),
      limit_(limit),
      currentRevision_(std::move(currentRevision)) {}

// --- Construction and path rules ---

VaultFileStore::VaultFileStore(const std::filesystem::path& root, Options options)
    : root_(std::filesystem::absolute(root).lexically_normal()),
      folders_(foldersOf(options.layout ? *options.layout : VaultLayout::load(root_.path()))),
      options_(std::move(options)) {}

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
        if (!components.empty() && std::find(kept.begin(), kept.end(), components) == kept.end())
            kept.push_back(std::move(components));
    }
    made->layout = std::move(layout);
    return made;
}

std::shared_ptr<const VaultFileStore::Folders> VaultFileStore::folders() const {
    std::lock_guard lock(foldersMutex_);
    return folders_;
}

VaultLayout VaultFileStore::layout() const { return folders()->layout; }

void VaultFileStore::updateLayout(const VaultLayout& layout) {
    auto replaced = foldersOf(layout);
    std::lock_guard lock(foldersMutex_);
    folders_ = std::move(replaced);
}

bool VaultFileStore::isEditableTextPath(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const auto extension = platform::lowercased(name.substr(dot + 1));
    return std::find(editableExtensions.begin(), editableExtensions.end(), extension) != editableExtensions.end();
}

bool VaultFileStore::isProtected(const std::vector<std::string_view>& components) const {
    const auto current = folders();
    const auto& protectedFolders = current->protectedFolders;
    return std::any_of(protectedFolders.begin(), protectedFolders.end(), [&](const auto& folder) {
        return components.size() >= folder.size() && std::equal(folder.begin(), folder.end(), components.begin());
    });
}

bool VaultFileStore::reachesProtectedFolder(const std::vector<std::string_view>& components) const {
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
    FileDescriptor current(::fcntl(root_.descriptor(), F_DUPFD_CLOEXEC, 0));
    for (const auto piece : components) {
        const std::string name(piece);
        FileDescriptor next(platform::calls::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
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
    if (options_.isCloudOnly) return options_.isCloudOnly(resolved.place->path());
    return !resolved.exists && hasPlaceholder(*resolved.place);
}

void VaultFileStore::waitForDownload(const std::string& path) const {
    Resolved resolved = resolve(path, false, false);
    if (!isCloudOnly(resolved)) return;
    if (options_.requestDownload) {
        options_.requestDownload(resolved.place->path());
    } else {
        CloudFiles::requestDownload(resolved.place->path());
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.downloadWait;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) throw StoreError(Code::notDownloaded, resolved.display);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        resolved = resolve(path, false, false);
        if (!isCloudOnly(resolved)) return;
    }
}

void VaultFileStore::throwSymbolicLink(const std::vector<std::string_view>& components,
                                       const std::string& display) const {
    std::string prefix;
    for (const auto piece : components) {
        prefix += prefix.empty() ? std::string(piece) : "/" + std::string(piece);
        struct stat status {};
        if (::fstatat(root_.descriptor(), prefix.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISLNK(status.st_mode)) {
            // A link whose target is missing counts as nothing there.
            if (::fstatat(root_.descriptor(), prefix.c_str(), &status, 0) != 0)
                throw StoreError(Code::missing, display);
            throw StoreError(Code::symbolicLink, prefix);
        }
    }
    throw StoreError(Code::symbolicLink, display);
}

bool VaultFileStore::hasPlaceholder(const BeneathRoot::Place& place) const {
    if (place.name().empty()) return false;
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
    if (path.front() == '/' || path.find('\0') != std::string::npos)
        throw StoreError(Code::outsideVault, resolved.display);
    const auto components = split(path);
    for (const auto piece : components) {
        if (piece.empty() || piece == "." || piece == "..") throw StoreError(Code::invalidPath, resolved.display);
    }
    for (const auto piece : components) {
        if (piece.front() == '.') throw StoreError(Code::protectedPath, resolved.display);
    }
    if (mutation && (isProtected(components) || reachesProtectedFolder(components))) {
        throw StoreError(Code::protectedPath, resolved.display);
    }
    resolved.relative = path;
    try {
        resolved.place = root_.place(path);
    } catch (const FileError& error) {
        if (error.code() == FileErrorCode::symbolicLink) throwSymbolicLink(components, resolved.display);
        if (error.code() == FileErrorCode::noSuchFile) {
            // A name about to be made: what is missing is its folder, and that is what to create.
            if (mutation && allowsMissingLeaf) throw StoreError(Code::missing, path.substr(0, path.rfind('/')));
            throw StoreError(Code::missing, resolved.display);
        }
        throw;
    }
    struct stat status {};
    const auto& place = *resolved.place;
    if (::fstatat(place.folder(), place.name().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            resolved.exists = true;
        } else if (::fstatat(place.folder(), place.name().c_str(), &status, 0) == 0) {
            throw StoreError(Code::symbolicLink, resolved.relative);
        }
    } else if (errno != ENOENT) {
        throw FileError::fromErrno(errno, "look at", place.path(), true);
    }
    if (!resolved.exists && !allowsMissingLeaf && !hasPlaceholder(place))
        throw StoreError(Code::missing, resolved.display);
    return resolved;
}

std::string VaultFileStore::normalizedPath(const std::string& path) const {
    return resolve(path, false, true).relative;
}

namespace {

FileDescriptor openFile(const BeneathRoot::Place& place, const std::string& display) {
    FileDescriptor file(platform::calls::openat(place.folder(), nameOrSelf(place), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) throw StoreError(Code::missing, display);
        if (errno == ELOOP) throw StoreError(Code::symbolicLink, display);
        throw FileError::fromErrno(errno, "read", place.path(), true);
    }
    return file;
}

// The file a replacement is to replace, checked under the write lock: the regular file at the
// place, holding the expected revision, with its status and every byte read (which the exchange
// checks again in what it swaps out).
struct CheckedFile {
    FileDescriptor file;
    struct stat status {};
    std::string bytes;
    VaultFileRevision current;
};

CheckedFile checkedFile(const BeneathRoot::Place& place, const std::string& display,
                        const VaultFileRevision& expectedRevision) {
    CheckedFile checked{openFile(place, display), {}, {}, {}};
    if (::fstat(checked.file.get(), &checked.status) != 0)
        throw FileError::fromErrno(errno, "look at", place.path(), true);
    if (!S_ISREG(checked.status.st_mode)) throw StoreError(Code::notAFile, display);
    checked.bytes = readAll(checked.file.get(), place.path());
    checked.current = VaultFileRevision::bytes(checked.bytes);
    if (checked.current != expectedRevision) throw StoreError(Code::fileChanged, display, 0, checked.current);
    detail::agentStep("store.checked");
    return checked;
}

// A file written and synced beside the place before the write lock is taken, so that under the
// lock the check and the exchange follow each other as closely as can be: another program's save
// then seldom falls between them, and when it does the exchange sees it.
std::unique_ptr<platform::PendingFile> pendingBeside(const BeneathRoot::Place& place,
                                                     const std::optional<platform::Uuid>& change,
                                                     std::string_view data) {
    auto pending =
        std::make_unique<platform::PendingFile>(place.folder(), place.path().parent_path(), 0644,
                                                change ? VaultFileStore::pendingName(*change) : std::string());
    pending->write(data);
    return pending;
}

// The name under which an outside version that could not stay at `place` is kept beside it.
std::string keptName(const BeneathRoot::Place& place, const std::string& relative) {
    const std::filesystem::path name(place.name());
    const Date now = Date::now();
    return NoteStore::conflictTitle(NoteFile(place.path(), relative, now), now) + name.extension().string();
}

// Puts the pending file in place of the checked file, unless what it swaps out is not that very
// file with the same bytes: then the other writer's version is put back (and one that another
// writer displaced meanwhile kept beside it), and fileChanged is thrown. The folder is left to the
// caller to sync.
void exchangeChecked(const BeneathRoot::Place& place, const std::string& relative, const std::string& display,
                     const CheckedFile& checked, platform::PendingFile& pending) {
    using Outcome = platform::PendingFile::CheckedOutcome;
    const Outcome outcome = pending.commitChecked(place.name(), {checked.status, checked.bytes},
                                                  platform::PendingFile::WhenReplacedChanged::putBack, false);
    detail::agentStep("store.exchanged");
    if (outcome == Outcome::replaced) return;
    if (outcome == Outcome::notPutBack || outcome == Outcome::putBackHoldingOther) {
        try {
            const auto kept = pending.keepHeld(keptName(place, relative));
            TovuLog::vault().error("A file changed while it was being replaced; another version of it is kept as {}",
                                   platform::publicValue(kept.filename().string()));
        } catch (const std::exception& error) {
            TovuLog::vault().fault("A changed file could not be kept beside its note: {}",
                                   platform::publicValue(error.what()));
        }
    }
    std::optional<VaultFileRevision> now;
    try {
        now = VaultFileRevision{platform::sha256HexOfDescriptor(openFile(place, display).get())};
    } catch (const std::exception&) {
        now = checked.current;
    }
    throw StoreError(Code::fileChanged, display, 0, now);
}

// Gives the pending file the place's name, which must be free (`whenTaken` otherwise); the
// folder is left to the caller to sync.
void linkNew(const BeneathRoot::Place& place, const std::string& display, platform::PendingFile& pending,
             Code whenTaken) {
    if (!pending.commitIfFreeLeavingFolderUnsynced(place.name())) throw StoreError(whenTaken, display);
    detail::agentStep("store.linked");
}

}  // namespace

VaultFileRevision VaultFileStore::revision(const std::string& path, bool mutation) const {
    const auto resolved = resolve(path, mutation, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    const auto file = openFile(*resolved.place, resolved.display);
    if (!stampOf(file.get(), resolved.place->path()).regular) throw StoreError(Code::notAFile, resolved.display);
    return {platform::sha256HexOfDescriptor(file.get())};
}

bool VaultFileStore::pathsNameOneFile(const std::string& a, const std::string& b) const {
    try {
        const auto first = resolve(a, false, false);
        const auto second = resolve(b, false, false);
        const auto x = stampAt(first.place->folder(), nameOrSelf(*first.place));
        const auto y = stampAt(second.place->folder(), nameOrSelf(*second.place));
        return x && y && x->device == y->device && x->inode == y->inode;
    } catch (const std::exception&) {
        return false;
    }
}

std::string VaultFileStore::availablePath(const std::string& preferredFileName, const std::string& folder) const {
    const auto resolved = resolve(folder, true, false);
    const auto status = stampAt(resolved.place->folder(), nameOrSelf(*resolved.place));
    if (!status || !S_ISDIR(status->mode)) throw StoreError(Code::notADirectory, resolved.display);
    const auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::string_view name = preferredFileName;
    while (!name.empty() && isSpace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && isSpace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    if (name.empty() || name.find('/') != std::string_view::npos)
        throw StoreError(Code::invalidPath, preferredFileName);
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string base(hasExtension ? name.substr(0, dot) : name);
    const std::string extension(hasExtension ? name.substr(dot + 1) : std::string_view{});
    const auto folderDescriptor = root_.folder(resolved.relative);
    for (int number = 1;; ++number) {
        const std::string candidate = number == 1
                                          ? std::string(name)
                                          : base + " " + std::to_string(number) + (hasExtension ? "." + extension : "");
        struct stat ignored {};
        const bool taken = ::fstatat(folderDescriptor.get(), candidate.c_str(), &ignored, AT_SYMLINK_NOFOLLOW) == 0 ||
                           ::fstatat(folderDescriptor.get(), ("." + candidate + ".icloud").c_str(), &ignored,
                                     AT_SYMLINK_NOFOLLOW) == 0;
        if (!taken) return resolved.relative.empty() ? candidate : resolved.relative + "/" + candidate;
    }
}

VaultFileInfo VaultFileStore::describe(const Resolved& resolved) const {
    const auto& place = *resolved.place;
    const auto item = platform::detail::itemInfoAt(place.folder(), nameOrSelf(place), place.path());
    VaultFileInfo info;
    info.path = resolved.relative;
    info.kind = item.kind == platform::ItemKind::symbolicLink ? VaultFileKind::symbolicLink
                : item.kind == platform::ItemKind::directory  ? VaultFileKind::directory
                                                              : VaultFileKind::file;
    std::vector<std::string_view> components;
    for (const auto piece : split(resolved.relative)) {
        if (!piece.empty()) components.push_back(piece);
    }
    const bool isProtectedEntry = isProtected(components);
    info.size = info.kind == VaultFileKind::directory ? 0 : static_cast<std::int64_t>(item.size);
    info.modifiedAt = item.modifiedAt;
    info.isReadable = info.kind != VaultFileKind::symbolicLink;
    info.isTextEditable =
        info.kind == VaultFileKind::file && !isProtectedEntry && isEditableTextPath(resolved.relative);
    info.isManageable = !isProtectedEntry && info.kind != VaultFileKind::symbolicLink && !resolved.relative.empty();
    info.createdAt = item.createdAt;
    return info;
}

VaultFileInfo VaultFileStore::fileInfo(const std::string& path) const {
    const auto resolved = resolve(path, false, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    auto info = describe(resolved);
    if (info.kind == VaultFileKind::file) {
        const auto file = openFile(*resolved.place, resolved.display);
        info.revision = VaultFileRevision{platform::sha256HexOfDescriptor(file.get())};
    }
    return info;
}

VaultFileSnapshot VaultFileStore::snapshot(const std::string& path, std::int64_t maximumBytes, bool mutation) const {
    const auto resolved = resolve(path, mutation, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    const auto file = openFile(*resolved.place, resolved.display);
    const auto stamp = stampOf(file.get(), resolved.place->path());
    if (!stamp.regular) throw StoreError(Code::notAFile, resolved.display);
    if (stamp.size > maximumBytes) throw StoreError(Code::tooLarge, resolved.display, maximumBytes);
    auto data = readAll(file.get(), resolved.place->path());
    if (static_cast<std::int64_t>(data.size()) > maximumBytes)
        throw StoreError(Code::tooLarge, resolved.display, maximumBytes);
    auto revision = VaultFileRevision::bytes(data);
    return {resolved.relative, std::move(data), std::move(revision)};
}

namespace {

// Splits at line feeds, carriage returns (CR LF as one break), NEL, LS, PS, VT and FF; a final
// break leaves an empty last line.
std::vector<std::string_view> textLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        // Every break starts with a byte below 0x0E or above ASCII.
        index += platform::asciiRunLength(text.substr(index), 0x0E, '\n', '\n');
        if (index == text.size()) break;
        const auto c = static_cast<unsigned char>(text[index]);
        std::size_t length = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            length = 1;
        } else if (c == '\r') {
            length = index + 1 < text.size() && text[index + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2 && index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x85) {
            length = 2;
        } else if (c == 0xE2 && index + 2 < text.size() && static_cast<unsigned char>(text[index + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[index + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[index + 2]) == 0xA9)) {
            length = 3;
        }
        if (length == 0) {
            ++index;
            continue;
        }
        lines.push_back(text.substr(start, index - start));
        index += length;
        start = index;
    }
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

VaultTextRead VaultFileStore::readText(const std::string& path, int startLine, int lineCount) const {
    waitForDownload(path);
    const auto snapshot = this->snapshot(path, maximumReadBytes, false);
    if (!isEditableTextPath(snapshot.path)) throw StoreError(Code::notEditableText, snapshot.path);
    if (!platform::isWellFormedUTF8(snapshot.data)) throw StoreError(Code::unreadableText, snapshot.path);
    const auto lines = textLines(snapshot.data);
    const auto count = static_cast<std::size_t>(std::clamp(lineCount, 1, 2000));
    const std::size_t first = std::min(static_cast<std::size_t>(std::max(startLine - 1, 0)), lines.size());
    const std::size_t end = std::min(lines.size(), first + count);
    VaultTextRead read;
    read.path = snapshot.path;
    read.startLine = static_cast<int>(first) + 1;
    read.content.reserve(std::min<std::size_t>(snapshot.data.size(), maximumReadChunkBytes));
    std::int64_t total = 0;
    std::size_t taken = 0;
    for (std::size_t index = first; index < end; ++index) {
        const auto size = static_cast<std::int64_t>(lines[index].size()) + (taken == 0 ? 0 : 1);
        if (total + size > maximumReadChunkBytes) {
            if (taken == 0) {
                throw StoreError(Code::tooLarge, snapshot.path + " line " + std::to_string(index + 1),
                                 maximumReadChunkBytes);
            }
            break;
        }
        if (taken != 0) read.content.push_back('\n');
        read.content.append(lines[index]);
        total += size;
        ++taken;
    }
    read.endLine = static_cast<int>(first + taken);
    read.totalLines = static_cast<int>(lines.size());
    read.revision = snapshot.revision;
    read.isTruncated = read.endLine < read.totalLines;
    return read;
}

std::optional<PDFTextRead> VaultFileStore::readPDFText(const std::string& path, int startPage,
                                                       int maximumCharacters) const {
    waitForDownload(path);
    const auto resolved = resolve(path, false, false);
    if (!resolved.exists) throw StoreError(Code::notDownloaded, resolved.display);
    const auto file = openFile(*resolved.place, resolved.display);
    if (!stampOf(file.get(), resolved.place->path()).regular) throw StoreError(Code::notAFile, resolved.display);
    // The document is read from the descriptor checked here, not reopened by its path.
    if (!options_.readPDF) return std::nullopt;
    return options_.readPDF(file.get(), resolved.relative, startPage, maximumCharacters);
}

// --- Changes ---

void VaultFileStore::createLocked(const Resolved& target, std::string_view data, Code whenTaken,
                                  const std::optional<platform::Uuid>& change) const {
    const auto& place = *target.place;
    const auto pending = pendingBeside(place, change, data);
    platform::PendingFile::syncTogether({pending.get()});
    detail::agentStep("store.written");
    {
        VaultWriteLock lock(root_.path());
        linkNew(place, target.display, *pending, whenTaken);
        syncFolderOf(place);
        if (options_.notes && platform::isWellFormedUTF8(data))
            options_.notes->queueWrittenFile(target.relative, data, *pending->written());
    }
    if (options_.notes) options_.notes->indexQueued();
}

VaultFileRevision VaultFileStore::replaceLocked(const Resolved& target, std::string_view data,
                                                const VaultFileRevision& expectedRevision, std::string* previous,
                                                const std::optional<platform::Uuid>& change) const {
    const auto& place = *target.place;
    const auto pending = pendingBeside(place, change, data);
    platform::PendingFile::syncTogether({pending.get()});
    {
        VaultWriteLock lock(root_.path());
        auto checked = checkedFile(place, target.display, expectedRevision);
        exchangeChecked(place, target.relative, target.display, checked, *pending);
        syncFolderOf(place);
        if (options_.notes && platform::isWellFormedUTF8(data))
            options_.notes->queueWrittenFile(target.relative, data, *pending->written());
        if (previous != nullptr) *previous = std::move(checked.bytes);
    }
    if (options_.notes) options_.notes->indexQueued();
    return VaultFileRevision::bytes(data);
}

void VaultFileStore::checkTextTarget(const Resolved& target, bool placeholder,
                                     const std::optional<VaultFileRevision>& expectedRevision, std::size_t size) {
    if (!isEditableTextPath(target.relative)) throw StoreError(Code::notEditableText, target.display);
    if (size > static_cast<std::size_t>(maximumWriteBytes))
        throw StoreError(Code::tooLarge, target.display, maximumWriteBytes);
    if (!target.exists) {
        if (placeholder) throw StoreError(Code::notDownloaded, target.display);
        if (expectedRevision) throw StoreError(Code::missing, target.display);
    } else if (!expectedRevision) {
        throw StoreError(Code::expectedRevisionRequired, target.display);
    }
}

void VaultFileStore::didReplace(const std::string& relative, const std::string& previous, std::string_view text) const {
    if (platform::isWellFormedUTF8(previous)) {
        NoteStore::didReplace(previous, text, root_.path() / relative, root_.path());
    }
}

// The folders a batch's texts were put in and the texts they replaced, from the rounds whose
// folders are not synced yet: a folder often holds texts of several rounds, and is synced once.
struct VaultFileStore::Settling {
    std::set<std::filesystem::path> seen;
    std::vector<FileDescriptor> folders;
    std::vector<std::filesystem::path> folderPaths;
    struct Replaced {
        std::string relative;
        std::string previous;
        std::string_view text;
    };
    std::vector<Replaced> replaced;
};

void VaultFileStore::settle(Settling& settling) const {
    // Taken out first: a sync that fails is not tried again by the batch's failure path.
    const Settling taken = std::exchange(settling, Settling());
    std::vector<int> folders;
    for (const auto& folder : taken.folders) folders.push_back(folder.get());
    platform::detail::syncFoldersTogether(folders, taken.folderPaths);
    // The note store hears of a replaced text once it is durable, as after a single commitText.
    for (const auto& each : taken.replaced) didReplace(each.relative, each.previous, each.text);
}

VaultFileRevision VaultFileStore::commitText(std::string_view text, const std::string& path,
                                             const std::optional<VaultFileRevision>& expectedRevision,
                                             const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, true);
    checkTextTarget(target, !target.exists && hasPlaceholder(*target.place), expectedRevision, text.size());
    if (!target.exists) {
        createLocked(target, text, Code::expectedRevisionRequired, change);
        return VaultFileRevision::bytes(text);
    }
    std::string previous;
    const bool announcing = platform::NotificationCenter::defaultCenter().isObserved(NoteStore::didReplaceNoteText);
    auto revision = replaceLocked(target, text, *expectedRevision, announcing ? &previous : nullptr, change);
    if (announcing) didReplace(target.relative, previous, text);
    return revision;
}

std::vector<VaultFileRevision> VaultFileStore::commitTexts(const std::vector<TextCommit>& commits,
                                                           std::size_t& committed) const {
    committed = 0;
    Settling settling;
    try {
        for (std::size_t first = 0; first < commits.size(); first += textsPerRound) {
            const std::size_t count = std::min(textsPerRound, commits.size() - first);
            commitRound(commits.data() + first, count, committed, settling, first + count == commits.size());
        }
    } catch (...) {
        // The rounds before the failing one are in place: they are made durable as their own
        // rounds would have made them, and the failure is what is passed on.
        try {
            settle(settling);
        } catch (const std::exception&) {
        }
        throw;
    }
    std::vector<VaultFileRevision> revisions;
    for (const auto& commit : commits) revisions.push_back(VaultFileRevision::bytes(commit.text));
    return revisions;
}

void VaultFileStore::commitRound(const TextCommit* commits, std::size_t count, std::size_t& committed,
                                 Settling& settling, bool last) const {
    struct Staged {
        Resolved target;
        std::optional<CheckedFile> replaced;
        std::unique_ptr<platform::PendingFile> pending;
    };
    std::vector<Staged> staged;
    staged.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        staged.push_back({resolve(commits[index].path, true, true), std::nullopt, nullptr});
        const auto& target = staged.back().target;
        checkTextTarget(target, !target.exists && hasPlaceholder(*target.place), commits[index].expectedRevision,
                        commits[index].text.size());
    }
    // Written and synced together before the lock, as a single replacement writes its own.
    std::vector<platform::PendingFile*> files;
    for (std::size_t index = 0; index < count; ++index) {
        auto& each = staged[index];
        each.pending = pendingBeside(*each.target.place, commits[index].change, commits[index].text);
        if (!each.target.exists) detail::agentStep("store.written");
        files.push_back(each.pending.get());
    }
    platform::PendingFile::syncTogether(files);
    {
        VaultWriteLock lock(root_.path());
        for (std::size_t index = 0; index < count; ++index) {
            auto& each = staged[index];
            if (each.target.exists)
                each.replaced.emplace(
                    checkedFile(*each.target.place, each.target.display, *commits[index].expectedRevision));
        }
        for (std::size_t index = 0; index < count; ++index) {
            auto& each = staged[index];
            const auto& place = *each.target.place;
            if (each.replaced) {
                exchangeChecked(place, each.target.relative, each.target.display, *each.replaced, *each.pending);
            } else {
                linkNew(place, each.target.display, *each.pending, Code::expectedRevisionRequired);
            }
            ++committed;
            if (options_.notes && platform::isWellFormedUTF8(commits[index].text))
                options_.notes->queueWrittenFile(each.target.relative, commits[index].text, *each.pending->written());
        }
    }
    if (options_.notes) options_.notes->indexQueued();
    for (const auto& each : staged) {
        const auto folder = each.target.place->path().parent_path();
        if (settling.seen.contains(folder)) continue;
        // The folders wait for the last round, a round's worth at most, so the descriptors held
        // stay bounded.
        if (settling.folders.size() == textsPerRound) settle(settling);
        FileDescriptor held(::fcntl(each.target.place->folder(), F_DUPFD_CLOEXEC, 0));
        if (!held) throw FileError::fromErrno(errno, "sync", folder);
        settling.seen.insert(folder);
        settling.folders.push_back(std::move(held));
        settling.folderPaths.push_back(folder);
    }
    // The replaced texts are kept for the note store's notice, which nothing may observe.
    const bool announcing = platform::NotificationCenter::defaultCenter().isObserved(NoteStore::didReplaceNoteText);
    for (std::size_t index = 0; index < count && announcing; ++index) {
        if (staged[index].replaced)
            settling.replaced.push_back(
                {staged[index].target.relative, std::move(staged[index].replaced->bytes), commits[index].text});
    }
    if (last) settle(settling);
    // Each file swapped out is unlinked already, and closing its last descriptor frees its blocks,
    // which the file system may trim and wait for, one file after another: they are closed at once.
    platform::concurrentPerform(count, [&](std::size_t index) {
        if (staged[index].replaced) (void)staged[index].replaced->file.close();
    });
}

VaultFileRevision VaultFileStore::replaceBytes(const std::string& path, std::string_view data,
                                               const VaultFileRevision& expectedRevision,
                                               const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, false);
    if (!target.exists) throw StoreError(Code::notDownloaded, target.display);
    return replaceLocked(target, data, expectedRevision, nullptr, change);
}

void VaultFileStore::restoreFile(const std::string& path, std::string_view data,
                                 const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, true);
    if (target.exists || hasPlaceholder(*target.place)) throw StoreError(Code::alreadyExists, target.display);
    createLocked(target, data, Code::alreadyExists, change);
}

void VaultFileStore::createDirectory(const std::string& path) const {
    const auto target = resolve(path, true, true);
    if (target.exists) throw StoreError(Code::alreadyExists, target.display);
    const auto& place = *target.place;
    if (::mkdirat(place.folder(), place.name().c_str(), 0755) != 0) {
        if (errno == EEXIST) throw StoreError(Code::alreadyExists, target.display);
        throw FileError::fromErrno(errno, "create", place.path());
    }
    syncFolderOf(place);
}

void VaultFileStore::copyFile(const std::string& from, const std::string& to, const VaultFileRevision& expectedRevision,
                              const std::optional<platform::Uuid>& change) const {
    copyLocked(from, to, expectedRevision, change);
    if (options_.notes) options_.notes->indexQueued();
}

void VaultFileStore::copyLocked(const std::string& from, const std::string& to,
                                const VaultFileRevision& expectedRevision,
                                const std::optional<platform::Uuid>& change) const {
    // The source too is checked as for a change: what lies in a protected folder is not copied out.
    const auto source = resolve(from, true, false);
    const auto destination = resolve(to, true, true);
    if (!source.exists) throw StoreError(Code::notDownloaded, source.display);
    if (destination.exists || hasPlaceholder(*destination.place))
        throw StoreError(Code::alreadyExists, destination.display);
    VaultWriteLock lock(root_.path());
    const auto file = openFile(*source.place, source.display);
    const auto stamp = stampOf(file.get(), source.place->path());
    if (!stamp.regular) throw StoreError(Code::notAFile, source.display);
    const auto& place = *destination.place;
    std::string copied;
    // The bytes copied are the bytes hashed: a source changed meanwhile fails the comparison.
    auto temporary =
        writeTemporary(place.folder(), place.path().parent_path(), stamp.mode & 07777, change, [&](int out) {
            platform::Sha256Stream hash;
            std::array<char, 1 << 16> buffer{};
            off_t offset = 0;
            for (;;) {
                const ssize_t got = ::pread(file.get(), buffer.data(), buffer.size(), offset);
                if (got < 0) {
                    if (errno == EINTR) continue;
                    throw FileError::fromErrno(errno, "read", source.place->path(), true);
                }
                if (got == 0) break;
                const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
                hash.update(piece);
                if (const int error = writeAllTo(out, piece); error != 0) {
                    throw FileError::fromErrno(error, "write", place.path());
                }
                offset += got;
            }
            copied = hash.finishHex();
        });
    if (copied != expectedRevision.rawValue)
        throw StoreError(Code::fileChanged, source.display, 0, VaultFileRevision{copied});
    if (!linkIfFree(place.folder(), temporary.name, place.folder(), place.name(), place.path())) {
        throw StoreError(Code::alreadyExists, destination.display);
    }
    temporary.release();
    syncFolderOf(place);
    if (options_.notes) options_.notes->queueChangedFile(destination.relative);
}

void VaultFileStore::moveFile(const std::string& from, const std::string& to,
                              const VaultFileRevision& expectedRevision) const {
    moveLocked(from, to, expectedRevision);
    if (options_.notes) options_.notes->indexQueued();
}

void VaultFileStore::moveLocked(const std::string& from, const std::string& to,
                                const VaultFileRevision& expectedRevision) const {
    const auto source = resolve(from, true, false);
    const auto destination = resolve(to, true, true);
    if (!source.exists) throw StoreError(Code::notDownloaded, source.display);
    if (!destination.exists && hasPlaceholder(*destination.place))
        throw StoreError(Code::alreadyExists, destination.display);
    VaultWriteLock lock(root_.path());
    const auto file = openFile(*source.place, source.display);
    const auto before = stampOf(file.get(), source.place->path());
    if (!before.regular) throw StoreError(Code::notAFile, source.display);
    const VaultFileRevision current{platform::sha256HexOfDescriptor(file.get())};
    if (current != expectedRevision) throw StoreError(Code::fileChanged, source.display, 0, current);
    detail::agentStep("store.checked");
    const auto& from_ = *source.place;
    const auto& to_ = *destination.place;
    const auto there = stampAt(to_.folder(), to_.name().c_str());
    if (there) {
        if (there->device != before.device || there->inode != before.inode)
            throw StoreError(Code::alreadyExists, destination.display);
        if (const int error = renameAt(from_.folder(), from_.name().c_str(), to_.folder(), to_.name().c_str(), 0);
            error != 0) {
            throw FileError::fromErrno(error, "move", from_.path());
        }
    } else if (!linkIfFree(from_.folder(), from_.name(), to_.folder(), to_.name(), to_.path())) {
        throw StoreError(Code::alreadyExists, destination.display);
    }
    detail::agentStep("store.moved");
    const auto moved = stampAt(to_.folder(), to_.name().c_str());
    const auto after = stampOf(file.get(), from_.path());
    if (!moved || !moved->sameFileUnchanged(before) || !after.sameFileUnchanged(before)) {
        // Someone replaced or wrote the source between the check and the move: put it back.
        linkIfFree(to_.folder(), to_.name(), from_.folder(), from_.name(), from_.path());
        throw StoreError(Code::fileChanged, source.display, 0, current);
    }
    syncFolderOf(to_);
    syncFolderOf(from_);
    if (options_.notes) options_.notes->queueMovedFile(source.relative, destination.relative);
}

void VaultFileStore::deleteFile(const std::string& path, const VaultFileRevision& expectedRevision,
                                const std::optional<platform::Uuid>& change) const {
    deleteLocked(path, expectedRevision, change);
    if (options_.notes) options_.notes->indexQueued();
}

void VaultFileStore::deleteLocked(const std::string& path, const VaultFileRevision& expectedRevision,
                                  const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, false);
    if (!target.exists) throw StoreError(Code::notDownloaded, target.display);
    const auto& place = *target.place;
    if (place.name().empty()) throw StoreError(Code::notAFile, target.display);
    VaultWriteLock lock(root_.path());
    const auto file = openFile(place, target.display);
    const auto before = stampOf(file.get(), place.path());
    if (!before.regular) throw StoreError(Code::notAFile, target.display);
    const VaultFileRevision current{platform::sha256HexOfDescriptor(file.get())};
    if (current != expectedRevision) throw StoreError(Code::fileChanged, target.display, 0, current);
    detail::agentStep("store.checked");
    const platform::PendingFolderLock asideLock(place.folder());
    std::string aside = temporaryName(change, 0);
    for (int attempt = 1; !linkIfFree(place.folder(), place.name(), place.folder(), aside, place.path()); ++attempt) {
        if (attempt == 8) throw FileError::fromErrno(EEXIST, "delete", place.path());
        aside = temporaryName(change, attempt);
    }
    detail::agentStep("store.setAside");
    const auto setAside = stampAt(place.folder(), aside.c_str());
    const auto after = stampOf(file.get(), place.path());
    if (!setAside || !setAside->sameFileUnchanged(before) || !after.sameFileUnchanged(before)) {
        if (!linkIfFree(place.folder(), aside, place.folder(), place.name(), place.path())) {
            // Another writer put a file under the name meanwhile: the changed one is kept beside
            // it under a name of its own, where no sweep of leftover temporaries removes it.
            try {
                const auto kept =
                    platform::moveToFreeName(place.folder(), aside, place.path().parent_path() / aside, place.folder(),
                                             place.path().parent_path(), keptName(place, target.relative));
                TovuLog::vault().error(
                    "A file changed while it was being deleted and its name was taken since; kept as {}",
                    platform::publicValue(kept.filename().string()));
            } catch (const std::exception& error) {
                TovuLog::vault().fault("A changed file could not be kept beside its note: {}",
                                       platform::publicValue(error.what()));
            }
        }
        throw StoreError(Code::fileChanged, target.display, 0, current);
    }
    if (::unlinkat(place.folder(), aside.c_str(), 0) != 0) throw FileError::fromErrno(errno, "delete", place.path());
    syncFolderOf(place);
    if (options_.notes) options_.notes->queueRemovedFile(target.relative);
}

std::string VaultFileStore::pendingName(const platform::Uuid& change) {
    const auto& bytes = change.bytes();
    return std::string(platform::PendingFile::temporaryPrefix) + platform::lowercaseHex(std::span(bytes.data(), 8));
}

bool VaultFileStore::removePendingFile(const std::string& path, const platform::Uuid& change) const {
    try {
        const auto target = resolve(path, false, true);
        if (!target.place || target.place->name().empty()) return false;
        const auto name = pendingName(change);
        const auto stamp = stampAt(target.place->folder(), name.c_str());
        if (!stamp || !stamp->regular) return false;
        if (::unlinkat(target.place->folder(), name.c_str(), 0) != 0) return false;
        syncFolderOf(*target.place);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void VaultFileStore::removeEmptyDirectory(const std::string& path) const {
    const auto target = resolve(path, true, false);
    const auto& place = *target.place;
    if (place.name().empty()) throw StoreError(Code::protectedPath, target.display);
    if (::unlinkat(place.folder(), place.name().c_str(), AT_REMOVEDIR) != 0) {
        switch (errno) {
            case ENOENT:
                throw StoreError(Code::missing, target.display);
            case ENOTDIR:
                throw StoreError(Code::notADirectory, target.display);
            case ENOTEMPTY:
            case EEXIST:
                throw StoreError(Code::alreadyExists, target.display + " (directory is not empty)");
            default:
                throw FileError::fromErrno(errno, "delete", place.path());
        }
    }
    syncFolderOf(place);
}

std::string shownInMessage(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string_view describe(Code code) {
    switch (code) {
        case Code::invalidPath:
            return "invalidPath";
        case Code::outsideVault:
            return "outsideVault";
        case Code::protectedPath:
            return "protectedPath";
        case Code::symbolicLink:
            return "symbolicLink";
        case Code::missing:
            return "missing";
        case Code::alreadyExists:
            return "alreadyExists";
        case Code::notAFile:
            return "notAFile";
        case Code::notADirectory:
            return "notADirectory";
        case Code::notEditableText:
            return "notEditableText";
        case Code::unreadableText:
            return "unreadableText";
        case Code::tooLarge:
            return "tooLarge";
        case Code::expectedRevisionRequired:
            return "expectedRevisionRequired";
        case Code::fileChanged:
            return "fileChanged";
        case Code::invalidPattern:
            return "invalidPattern";
        case Code::notDownloaded:
            return "notDownloaded";
    }
    return "";
}

}  // namespace tovu
