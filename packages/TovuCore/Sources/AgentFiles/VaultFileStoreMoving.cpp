#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuCore/AgentFiles/AgentSteps.h"
#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PendingFile.h"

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

int renameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    return platform::calls::renameat2(fromFolder, from, toFolder, to, flags) == 0 ? 0 : errno;
}

// Gives the item `from` the name `name` unless the name is taken: false then, nothing moved.
bool renameIfFree(int fromFolder, const std::string& from, int toFolder, const std::string& name,
                  const std::filesystem::path& fromPath, const std::filesystem::path& path) {
    return platform::detail::renameIfFree(fromFolder, from.c_str(), toFolder, name.c_str(), fromPath, path);
}

}  // namespace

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
    // Written under the change's pending name first, so that its recovery finds what a kill left.
    platform::PendingFile copy(place.folder(), place.path().parent_path(), stamp.mode & 0777,
                               change ? pendingName(*change) : std::string());
    // The bytes copied are the bytes hashed: a source changed meanwhile fails the comparison.
    platform::Sha256Stream hash;
    std::array<char, 1 << 16> buffer{};
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(file.get(), buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError::fromErrno(errno, "read", source.place->path(), true);
        }
        if (got == 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        hash.update(piece);
        copy.write(piece);
        offset += got;
    }
    if (const VaultFileRevision copied{hash.finishHex()}; copied != expectedRevision)
        throw StoreError(Code::fileChanged, source.display, 0, copied);
    if (!copy.commitIfFree(place.name())) throw StoreError(Code::alreadyExists, destination.display);
    if (options_.notes) options_.notes->queueChangedFile(destination.relative);
}

void VaultFileStore::moveFile(const std::string& from, const std::string& to,
                              const VaultFileRevision& expectedRevision) const {
    const auto [source, destination] = moveLocked(from, to, expectedRevision);
    if (!options_.notes) return;
    options_.notes->indexQueued();
    // A note keeps its versions, favorite mark and published links under its new path.
    options_.notes->followMovedNote(source, destination);
}

std::pair<std::string, std::string> VaultFileStore::moveLocked(const std::string& from, const std::string& to,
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
    } else if (!renameIfFree(from_.folder(), from_.name(), to_.folder(), to_.name(), from_.path(), to_.path())) {
        throw StoreError(Code::alreadyExists, destination.display);
    }
    detail::agentStep("store.moved");
    const auto moved = stampAt(to_.folder(), to_.name().c_str());
    const auto after = stampOf(file.get(), from_.path());
    if (!moved || !moved->sameFileUnchanged(before) || !after.sameFileUnchanged(before)) {
        // Someone replaced or wrote the source between the check and the move: put it back.
        renameIfFree(to_.folder(), to_.name(), from_.folder(), from_.name(), to_.path(), from_.path());
        throw StoreError(Code::fileChanged, source.display, 0, current);
    }
    syncFolderOf(to_);
    syncFolderOf(from_);
    if (options_.notes) options_.notes->queueMovedFile(source.relative, destination.relative);
    return {source.relative, destination.relative};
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
    const auto asidePath = [&] { return place.path().parent_path() / aside; };
    for (int attempt = 1; !renameIfFree(place.folder(), place.name(), place.folder(), aside, place.path(), asidePath());
         ++attempt) {
        if (attempt == 8) throw FileError::fromErrno(EEXIST, "delete", place.path());
        aside = temporaryName(change, attempt);
    }
    detail::agentStep("store.setAside");
    // Puts the file set aside back under its name or, when another writer took the name meanwhile,
    // beside it under a name of its own, where no sweep of leftover temporaries removes it: the
    // name it is kept under then.
    const auto putBack = [&]() -> std::optional<std::filesystem::path> {
        if (renameIfFree(place.folder(), aside, place.folder(), place.name(), asidePath(), place.path()))
            return std::nullopt;
        return platform::moveToFreeName(place.folder(), aside, asidePath(), place.folder(), place.path().parent_path(),
                                        keptName(place, target.relative));
    };
    const auto setAside = stampAt(place.folder(), aside.c_str());
    const auto after = stampOf(file.get(), place.path());
    if (!setAside || !setAside->sameFileUnchanged(before) || !after.sameFileUnchanged(before)) {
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
        throw StoreError(Code::fileChanged, target.display, 0, current);
    }
    if (platform::calls::unlinkat(place.folder(), aside.c_str(), 0) != 0) {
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
        if (platform::calls::unlinkat(target.place->folder(), name.c_str(), 0) != 0) return false;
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
    if (platform::calls::unlinkat(place.folder(), place.name().c_str(), AT_REMOVEDIR) != 0) {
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

}  // namespace tovu
