/*
 * Changes note files through open folder descriptors, comparing content hashes before a file is
 * replaced, copied, moved or deleted. New bytes wait in a pending file; a Hold then takes the
 * write lock, the source is checked, and a rename or exchange makes the change. Affected paths are
 * queued on the note store under that lock, and the Hold's destructor has them indexed once it is
 * released. Move and remove are split in two, so that the store's follow-up runs only after the
 * locked half has succeeded and let go.
 */
#include "TovuCore/NoteStore/NoteFileRoad.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/FreeNoteName.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/text/Utf.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace tovu {

using platform::BeneathRoot;
using platform::FileDescriptor;
using platform::FileError;
using Refusal = NoteFileRoad::Refusal;
using Refused = NoteFileRoad::Refused;

namespace {

std::string_view describe(Refusal reason) {
    switch (reason) {
        case Refusal::missing:
            return "the file is missing";
        case Refusal::symbolicLink:
            return "the path is a symbolic link";
        case Refusal::notAFile:
            return "the path is not a regular file";
        case Refusal::changed:
            return "the file changed";
        case Refusal::taken:
            return "the name is taken";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new Refusal lacks its case.
    return "refused";
}

// An empty name stands for the folder itself. Opening "." lets the later S_ISREG test answer
// notAFile, where an empty path would give ENOENT and be reported as missing.
const char* nameOrSelf(const BeneathRoot::Place& place) { return place.name().empty() ? "." : place.name().c_str(); }

// The place opened read-only, a link refused.
FileDescriptor opened(const BeneathRoot::Place& place) {
    // O_NOFOLLOW refuses a link only in the last component, with ELOOP, which becomes Refused
    // symbolicLink below.
    FileDescriptor file(platform::calls::openat(place.folder(), nameOrSelf(place), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) throw Refused(Refusal::missing);
        if (errno == ELOOP) throw Refused(Refusal::symbolicLink);
        throw FileError::fromErrno(errno, "read", place.path(), true);
    }
    return file;
}

// Asks the descriptor, not the name, so the answer is about the file that was opened even when its
// name has since been moved or given to another file.
struct stat statusOf(int file, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(file, &status) != 0) throw FileError::fromErrno(errno, "look at", path, true);
    return status;
}

// Describes a link itself, not its target. Every failure gives nullopt, not only ENOENT: before a
// move that leaves the decision to renameIfFree, and after a move or a setting aside it counts as
// a mismatch.
std::optional<struct stat> statusAt(int folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return status;
}

// Device and inode tell whether it is the same file, size and modification time whether it was
// written. The change time is left out on purpose: a rename can update it, so comparing it would
// make a move or delete refuse its own work.
bool sameFileUnchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The regular file at the place, opened, still at the expected revision.
std::pair<FileDescriptor, struct stat> checkedRegular(const BeneathRoot::Place& place, std::string_view expected) {
    auto file = opened(place);
    // Taken before the hash, so that a write during the hashing leaves this status out of date and
    // the comparison after the rename notices it.
    const auto status = statusOf(file.get(), place.path());
    if (!S_ISREG(status.st_mode)) throw Refused(Refusal::notAFile);
    std::string current = platform::sha256HexOfDescriptor(file.get());
    if (current != expected) throw Refused(Refusal::changed, std::move(current));
    // The descriptor goes back open: the caller looks at the same file again after its rename, and
    // while it is open the inode number cannot pass to a new file.
    return {std::move(file), status};
}

// Callers read false as the target name being taken: a move refuses, while a delete tries another
// name.
bool renameIfFree(int fromFolder, const std::string& from, int toFolder, const std::string& name,
                  const std::filesystem::path& fromPath, const std::filesystem::path& path) {
    return platform::detail::renameIfFree(fromFolder, from.c_str(), toFolder, name.c_str(), fromPath, path);
}

// Eight random bytes become 16 hex digits after the prefix that pending files use.
std::string randomTemporaryName() {
    std::array<std::uint8_t, 8> random{};
    platform::fillRandom(random);
    return std::string(platform::PendingFile::temporaryPrefix) + platform::lowercaseHex(random);
}

// A rename or removal changes the folder, not the file, so it is the folder that must be synced
// for the change to survive a power loss.
void syncFolderOf(const BeneathRoot::Place& place) {
    platform::detail::syncFolder(place.folder(), place.path().parent_path());
}

}  // namespace

// In this road a revision comes with `changed` only; the other reasons leave it empty.
Refused::Refused(Refusal reason, std::optional<std::string> currentRevision)
    : std::runtime_error(std::string(describe(reason))),
      reason_(reason),
      currentRevision_(std::move(currentRevision)) {}

// --- Bytes ---

NoteFileRoad::Bytes::Bytes(const BeneathRoot::Place& place, std::string_view data, const std::string& preferredName)
    : pending_(
          std::make_unique<platform::PendingFile>(place.folder(), place.path().parent_path(), 0644, preferredName)),
      data_(data) {
    // If this throws, pending_ is already built and its destructor still runs. data_ remains a
    // view, read again when exchange or link queues the text.
    pending_->write(data);
}

// Defaulted here and not in the header, where PendingFile is only declared: unique_ptr needs the
// complete type to delete it.
NoteFileRoad::Bytes::~Bytes() = default;
NoteFileRoad::Bytes::Bytes(Bytes&&) noexcept = default;
NoteFileRoad::Bytes& NoteFileRoad::Bytes::operator=(Bytes&&) noexcept = default;

// Not for a Bytes that was moved from: the move leaves pending_ null, and it is dereferenced
// unchecked here and in the steps.
const std::optional<platform::ItemInfo>& NoteFileRoad::Bytes::written() const { return pending_->written(); }
const std::optional<std::string>& NoteFileRoad::Bytes::swappedOut() const { return pending_->heldBytes(); }

void NoteFileRoad::Bytes::syncTogether(const std::vector<Bytes*>& all) {
    std::vector<platform::PendingFile*> files;
    files.reserve(all.size());
    for (auto* each : all) files.push_back(each->pending_.get());
    platform::PendingFile::syncTogether(files);
}

// --- Hold ---

NoteFileRoad::Hold::Hold(const NoteFileRoad& road) : road_(road) { lock_.emplace(road.root_); }

NoteFileRoad::Hold::~Hold() {
    // Reset by hand because members are destroyed only after the destructor's body; without this
    // the indexing below would run with the vault still locked.
    lock_.reset();
    // The index learns of what changed under the hold before the change is reported done.
    if (road_.notes_ != nullptr) road_.notes_->indexQueued();
}

// The store is borrowed, not owned: it must outlive the road and every Hold on it, whose
// destructor calls it.
NoteFileRoad::NoteFileRoad(std::filesystem::path root, NoteStore* notes, Step step)
    : root_(std::move(root)), notes_(notes), step_(step) {}

// --- Steps under a hold ---

NoteFileRoad::Checked NoteFileRoad::check(const Hold&, const BeneathRoot::Place& place,
                                          std::string_view expectedRevision) const {
    Checked checked{opened(place), {}, {}, {}};
    checked.status = statusOf(checked.file.get(), place.path());
    if (!S_ISREG(checked.status.st_mode)) throw Refused(Refusal::notAFile);
    // Read after the status, so that a write in between cannot hide behind a newer status. The
    // revision is hashed from these very bytes, which exchange compares with and replace returns.
    checked.bytes = readAll(checked.file.get(), place.path());
    checked.revision = platform::sha256Hex(checked.bytes);
    if (checked.revision != expectedRevision) throw Refused(Refusal::changed, checked.revision);
    told("store.checked");
    return checked;
}

NoteFileRoad::Checked NoteFileRoad::read(const Hold&, const BeneathRoot::Place& place) {
    Checked read{};
    // The note is read through the one descriptor whose status the exchange then compares with.
    FileDescriptor file = place.open(O_RDONLY);
    if (::fstat(file.get(), &read.status) != 0) throw FileError::fromErrno(errno, "read", place.path(), true);
    // The descriptor is given away here, so the Checked returned has none; the status above had to
    // be taken first.
    read.bytes = platform::detail::readWholeFile(std::move(file), place.path());
    return read;
}

// Returns only when the new bytes are in place. Every other outcome ends in Refused `changed`,
// after a version left without a name has been kept where possible.
NoteFileRoad::Exchanged NoteFileRoad::exchange(const Hold&, const BeneathRoot::Place& place,
                                               const std::string& relative, const Checked& checked, Bytes& bytes,
                                               WhenChanged whenChanged) const {
    using Outcome = platform::PendingFile::CheckedOutcome;
    using Policy = platform::PendingFile::WhenReplacedChanged;
    auto& pending = *bytes.pending_;
    const bool keepingNew = whenChanged == WhenChanged::keepNew;
    // keepingNew is used twice: it picks the policy, and as the last argument it asks for the
    // folder sync that putBack leaves to the caller.
    const Outcome outcome = pending.commitChecked(place.name(), {checked.status, checked.bytes},
                                                  keepingNew ? Policy::keepNew : Policy::putBack, keepingNew);
    // Told whatever the outcome, so this step also passes before a refusal.
    told("store.exchanged");
    if (outcome == Outcome::replaced || outcome == Outcome::replacedChanged) {
        // Bytes that are not well-formed UTF-8 are still put in place, but not queued as text.
        // written() has a value once the file is in place, hence the plain dereference.
        if (notes_ != nullptr && platform::isWellFormedUTF8(bytes.data_))
            notes_->queueWrittenFile(relative, bytes.data_, *pending.written());
        return outcome == Outcome::replaced ? Exchanged::replaced : Exchanged::replacedChanged;
    }
    // In these two outcomes the pending file still holds someone's version that has no name of its
    // own. It would go with the Bytes, so it is given a conflict name now.
    if (outcome == Outcome::notPutBack || outcome == Outcome::putBackHoldingOther) {
        // A failure to keep it is logged and not thrown, so that the caller still receives Refused
        // `changed`.
        try {
            const auto kept = keepSwappedOut(place, bytes, keptName(place, relative));
            TovuLog::vault().error("A file changed while it was being replaced; another version of it is kept as {}",
                                   platform::publicValue(kept.filename().string()));
            if (notes_ != nullptr) {
                if (const auto keptRelative = platform::relativePathBelow(kept, root_))
                    notes_->queueChangedFile(*keptRelative);
            }
        } catch (const std::exception& error) {
            TovuLog::vault().fault("A changed file could not be kept beside its note: {}",
                                   platform::publicValue(error.what()));
        }
    }
    // The revision reported is that of the file now at the place, which may be neither the checked
    // nor the new one. If it cannot be opened or read, the checked revision stands in; after
    // read() that is an empty string, since read fills none.
    std::optional<std::string> now;
    try {
        now = platform::sha256HexOfDescriptor(opened(place).get());
    } catch (const std::exception&) {
        now = checked.revision;
    }
    throw Refused(Refusal::changed, std::move(now));
}

std::filesystem::path NoteFileRoad::keepSwappedOut(const BeneathRoot::Place& place, Bytes& bytes,
                                                   std::string_view name) {
    return bytes.pending_->keepHeld(name, free_note_name::options(place.path().parent_path()));
}

void NoteFileRoad::link(const Hold&, const BeneathRoot::Place& place, const std::string& relative, Bytes& bytes) const {
    auto& pending = *bytes.pending_;
    // There is no look at the name beforehand: the commit itself answers whether it was free, so
    // no other writer can slip in between the two.
    if (!pending.commitIfFreeLeavingFolderUnsynced(place.name())) throw Refused(Refusal::taken);
    told("store.linked");
    if (notes_ != nullptr && platform::isWellFormedUTF8(bytes.data_))
        notes_->queueWrittenFile(relative, bytes.data_, *pending.written());
}

// --- Whole operations ---

std::string NoteFileRoad::replace(const BeneathRoot::Place& place, const std::string& relative, Bytes& bytes,
                                  std::string_view expectedRevision) const {
    // Declared first and so destroyed last: the check, the exchange and the folder sync all happen
    // under one lock. The default putBack turns a file changed meanwhile into an exception, which
    // is why exchange's answer is not read.
    const Hold hold(*this);
    auto checked = check(hold, place, expectedRevision);
    exchange(hold, place, relative, checked, bytes);
    syncFolderOf(place);
    return std::move(checked.bytes);
}

void NoteFileRoad::create(const BeneathRoot::Place& place, const std::string& relative, Bytes& bytes) const {
    const Hold hold(*this);
    link(hold, place, relative, bytes);
    syncFolderOf(place);
}

void NoteFileRoad::copy(const BeneathRoot::Place& from, const BeneathRoot::Place& to, const std::string& toRelative,
                        std::string_view expectedRevision, const std::string& preferredName) const {
    const Hold hold(*this);
    // checkedRegular is not used here, as it would hash the source in one pass and leave the
    // copying to a second, with room for a change between them.
    const auto file = opened(from);
    const auto status = statusOf(file.get(), from.path());
    if (!S_ISREG(status.st_mode)) throw Refused(Refusal::notAFile);
    // Written under the preferred name first, so that the change's recovery finds what a kill left.
    platform::PendingFile copy(to.folder(), to.path().parent_path(), status.st_mode & 0777, preferredName);
    // The bytes copied are the bytes hashed: a source changed meanwhile fails the comparison.
    platform::Sha256Stream hash;
    std::array<char, 1 << 16> buffer{};
    // Goes in pieces of up to 65,536 bytes: a file of 150,000 gives 65,536, 65,536 and 18,928,
    // then a read of 0 ends the loop. A short read only advances the offset by less, and an
    // interrupted one is repeated at the same offset.
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(file.get(), buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(errno, "read", from.path(), true);
        }
        if (got == 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        hash.update(piece);
        copy.write(piece);
        offset += got;
    }
    // Judged only after everything is written, but still under the temporary name: a mismatch
    // throws before the target name is touched, and the pending copy goes with its object.
    if (std::string copied = hash.finishHex(); copied != expectedRevision)
        throw Refused(Refusal::changed, std::move(copied));
    // Unlike the commit in link, this one does not leave the folder unsynced, so no syncFolderOf
    // follows.
    if (!copy.commitIfFree(to.name())) throw Refused(Refusal::taken);
    // The text was never held whole, so the store is given just the path.
    if (notes_ != nullptr) notes_->queueChangedFile(toRelative);
}

void NoteFileRoad::move(const BeneathRoot::Place& from, const std::string& fromRelative, const BeneathRoot::Place& to,
                        const std::string& toRelative, std::string_view expectedRevision) const {
    // Returns with the lock released and the index brought up to date. A refusal throws past the
    // next call, so history never follows a move that did not happen.
    movedLocked(from, fromRelative, to, toRelative, expectedRevision);
    // A note keeps its versions, favorite mark and share links under its new path.
    if (notes_ != nullptr) notes_->followMovedNote(fromRelative, toRelative);
}

void NoteFileRoad::movedLocked(const BeneathRoot::Place& from, const std::string& fromRelative,
                               const BeneathRoot::Place& to, const std::string& toRelative,
                               std::string_view expectedRevision) const {
    const Hold hold(*this);
    const auto [file, before] = checkedRegular(from, expectedRevision);
    told("store.checked");
    // On a file system that ignores case, renaming "plan.md" to "Plan.md" finds the source itself
    // under the new name.
    if (const auto there = statusAt(to.folder(), to.name().c_str())) {
        // Only the very file may be there: a rename that changes only letter case.
        if (there->st_dev != before.st_dev || there->st_ino != before.st_ino) throw Refused(Refusal::taken);
        // Flags of 0 make this a plain rename: one that insists on a free name would fail on the
        // file's own other spelling.
        if (platform::calls::renameat2(from.folder(), from.name().c_str(), to.folder(), to.name().c_str(), 0) != 0)
            throw FileError::fromErrno(errno, "move", from.path());
    } else if (!renameIfFree(from.folder(), from.name(), to.folder(), to.name(), from.path(), to.path())) {
        // Another writer took the name after the look above found nothing there.
        throw Refused(Refusal::taken);
    }
    told("store.moved");
    // The first look tells which file the rename really carried, the second whether the checked
    // one was written since. If inode 41 was checked and another program then saved its own file,
    // inode 57, over the name, the move carried 57 and the comparison fails.
    const auto moved = statusAt(to.folder(), to.name().c_str());
    const auto after = statusOf(file.get(), from.path());
    if (!moved || !sameFileUnchanged(*moved, before) || !sameFileUnchanged(after, before)) {
        // Someone replaced or wrote the source between the check and the move: it goes back.
        renameIfFree(to.folder(), to.name(), from.folder(), from.name(), to.path(), from.path());
        throw Refused(Refusal::changed, std::string(expectedRevision));
    }
    // The target folder is synced first: a power loss between the two can leave the note under
    // both names, but not under neither.
    syncFolderOf(to);
    syncFolderOf(from);
    if (notes_ != nullptr) notes_->queueMovedFile(fromRelative, toRelative);
}

void NoteFileRoad::remove(const BeneathRoot::Place& place, const std::string& relative,
                          std::string_view expectedRevision, const std::string& preferredName) const {
    // As with move, the favorite mark is forgotten only once the deletion has succeeded and the
    // lock is released.
    removedLocked(place, relative, expectedRevision, preferredName);
    if (notes_ != nullptr) notes_->forgetDeletedNote(relative);
}

void NoteFileRoad::removedLocked(const BeneathRoot::Place& place, const std::string& relative,
                                 std::string_view expectedRevision, const std::string& preferredName) const {
    // An empty name is the folder itself, which is turned away before any lock is taken.
    if (place.name().empty()) throw Refused(Refusal::notAFile);
    const Hold hold(*this);
    const auto [file, before] = checkedRegular(place, expectedRevision);
    told("store.checked");
    // Declared after the hold and so released before it; it covers the whole time the file exists
    // only under its aside name.
    const platform::PendingFolderLock asideLock(place.folder());
    // unlinkat removes whatever bears a name, not the file that was checked. Renaming it aside
    // first allows a second look at what the name really held before it is gone for good.
    std::string aside = preferredName.empty() ? randomTemporaryName() : preferredName;
    // Captures by reference, so the path follows `aside` when the loop below picks another name.
    const auto asidePath = [&] { return place.path().parent_path() / aside; };
    // Tries eight names at most: the first one, then seven random ones. When the eighth is taken
    // too, it throws with the file still under its own name.
    for (int attempt = 1; !renameIfFree(place.folder(), place.name(), place.folder(), aside, place.path(), asidePath());
         ++attempt) {
        if (attempt == 8) throw FileError::fromErrno(EEXIST, "delete", place.path());
        aside = randomTemporaryName();
    }
    told("store.setAside");
    // Puts the file set aside back under its name or, when another writer took the name meanwhile,
    // beside it under a name of its own, where no sweep of leftover temporaries removes it: the
    // name it is kept under then.
    const auto putBack = [&]() -> std::optional<std::filesystem::path> {
        if (renameIfFree(place.folder(), aside, place.folder(), place.name(), asidePath(), place.path()))
            return std::nullopt;
        return platform::moveToFreeName(place.folder(), aside, asidePath(), place.folder(), place.path().parent_path(),
                                        keptName(place, relative), free_note_name::options(place.path().parent_path()));
    };
    const auto setAside = statusAt(place.folder(), aside.c_str());
    const auto after = statusOf(file.get(), place.path());
    // A look that failed counts as a change: when in doubt the file is put back and not deleted.
    if (!setAside || !sameFileUnchanged(*setAside, before) || !sameFileUnchanged(after, before)) {
        // Trouble in putting it back is logged only, so that the refusal below is what the caller
        // sees.
        try {
            if (const auto kept = putBack()) {
                TovuLog::vault().error(
                    "A file changed while it was being deleted and its name was taken since; kept as {}",
                    platform::publicValue(kept->filename().string()));
            }
        } catch (const std::exception& error) {
            TovuLog::vault().fault("A changed file could not be kept beside its note: {}",
                                   platform::publicValue(error.what()));
        }
        throw Refused(Refusal::changed, std::string(expectedRevision));
    }
    if (platform::calls::unlinkat(place.folder(), aside.c_str(), 0) != 0) {
        // Saved at once, because the calls made by putBack and the logging can overwrite errno
        // before it is thrown.
        const int error = errno;
        // A delete that cannot be finished changes nothing: the file goes back.
        try {
            if (const auto kept = putBack()) {
                TovuLog::vault().error("A file that could not be deleted had its name taken meanwhile; kept as {}",
                                       platform::publicValue(kept->filename().string()));
            }
        } catch (const std::exception& failure) {
            // It stays under the change's pending name, gone as the change asked; the journal
            // keeps its bytes for an undo.
            TovuLog::vault().fault("A file that could not be deleted could not be put back either: {}",
                                   platform::publicValue(failure.what()));
        }
        throw FileError::fromErrno(error, "delete", place.path());
    }
    syncFolderOf(place);
    // Queued while the hold is still alive, whose destructor then has the index drop the note.
    if (notes_ != nullptr) notes_->queueRemovedFile(relative);
}

// Takes no lock and checks no revision, so the caller must be sure that the name is a leftover. A
// link or a folder gives false, since the status is that of the entry itself.
bool NoteFileRoad::removeLeftover(const BeneathRoot::Place& place, const std::string& name) const {
    const auto status = statusAt(place.folder(), name.c_str());
    if (!status || !S_ISREG(status->st_mode)) return false;
    if (platform::calls::unlinkat(place.folder(), name.c_str(), 0) != 0) return false;
    syncFolderOf(place);
    return true;
}

int NoteFileRoad::removeEmptyFolder(const BeneathRoot::Place& place) const {
    // AT_REMOVEDIR makes this an rmdir: the system tests for emptiness and removes in one step, so
    // a file added at the last moment cannot be lost. errno is returned before another call can
    // change it.
    if (platform::calls::unlinkat(place.folder(), place.name().c_str(), AT_REMOVEDIR) != 0) return errno;
    syncFolderOf(place);
    return 0;
}

void NoteFileRoad::didReplace(const std::string& relative, std::string_view previous, std::string_view text) const {
    // When the previous bytes are not well-formed UTF-8, there is no earlier text to compare with
    // and observers hear nothing.
    if (platform::isWellFormedUTF8(previous)) NoteStore::didReplace(previous, text, root_ / relative, root_);
}

// Builds a passing NoteFile only to ask for a conflict title, with the present moment as its
// dates. For "Plan.md" the title starts from the stem "Plan", and ".md" is added back so the kept
// copy stays the same kind of file.
std::string NoteFileRoad::keptName(const BeneathRoot::Place& place, const std::string& relative) {
    const std::filesystem::path name(place.name());
    const Date now = Date::now();
    return NoteStore::conflictTitle(NoteFile(place.path(), relative, now), now) + name.extension().string();
}

// pread takes its own offset, so reading starts at byte 0 wherever the descriptor stands and
// leaves that position alone. The end is a read of 0 and not a size asked for earlier, so a file
// that grew meanwhile is not cut short.
std::string NoteFileRoad::readAll(int descriptor, const std::filesystem::path& path) {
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

}  // namespace tovu
