/*
 * Creates, copies, moves and deletes entries of the vault. Each change resolves its paths under
 * the rules for a change and refuses what it can tell early; file changes and folder removal then
 * go to the note store's road, which works against the revision the caller expects. Refusals of
 * the road and system errors come back as the store's errors, named by the path they concern. A
 * copy or delete made for a known change uses a pending name derived from it, by which
 * removePendingFile can later find what was left behind.
 */
#include "TovuCore/AgentFiles/VaultFileStore.h"

#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"
#include "TovuPlatform/crypto/ByteEncoding.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PendingFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

namespace tovu {

using platform::FileError;
using Code = VaultFileStore::StoreErrorCode;
using StoreError = VaultFileStore::StoreError;
using namespace vault_file_calls;

void VaultFileStore::createDirectory(const std::string& path) const {
    const auto target = resolve(path, true, true);
    if (target.exists) throw StoreError(Code::alreadyExists, target.display);
    const auto& place = *target.place;
    // Makes just the last folder of the path; a missing parent is an error.
    if (::mkdirat(place.folder(), place.name().c_str(), 0755) != 0) {
        // Something may have taken the name since resolve looked, and that is told the same way as
        // the check above.
        if (errno == EEXIST) throw StoreError(Code::alreadyExists, target.display);
        throw FileError::fromErrno(errno, "create", place.path());
    }
    // The new entry is recorded in the parent folder, so that is the folder to sync.
    syncFolderOf(place);
}

void VaultFileStore::copyFile(const std::string& from, const std::string& to, const VaultFileRevision& expectedRevision,
                              const std::optional<platform::Uuid>& change) const {
    // The source too is checked as for a change: what lies in a protected folder is not copied out.
    const auto source = resolve(from, true, false);
    const auto destination = resolve(to, true, true);
    if (!source.exists) throw StoreError(Code::notDownloaded, source.display);
    // A placeholder means the destination's file exists in the cloud, though its own name is free
    // on disk.
    if (destination.exists || hasPlaceholder(*destination.place))
        throw StoreError(Code::alreadyExists, destination.display);
    try {
        // Without a change the pending name is empty, and removePendingFile has no name to find a
        // leftover by.
        road_.copy(*source.place, *destination.place, destination.relative, expectedRevision.rawValue,
                   change ? pendingName(*change) : std::string());
    } catch (const NoteFileRoad::Refused& refused) {
        // What is found at the source is the source's; only a taken name is the destination's.
        if (refused.reason() == NoteFileRoad::Refusal::taken)
            throwRefusal(refused, destination.display, Code::alreadyExists);
        throwRefusal(refused, source.display, Code::alreadyExists);
    }
}

void VaultFileStore::moveFile(const std::string& from, const std::string& to,
                              const VaultFileRevision& expectedRevision) const {
    const auto source = resolve(from, true, false);
    const auto destination = resolve(to, true, true);
    if (!source.exists) throw StoreError(Code::notDownloaded, source.display);
    // Unlike in copyFile, a destination that exists is not refused here but left to the road,
    // whose `taken` refusal becomes alreadyExists below. Only a destination known by its
    // placeholder alone is refused at once.
    if (!destination.exists && hasPlaceholder(*destination.place))
        throw StoreError(Code::alreadyExists, destination.display);
    try {
        road_.move(*source.place, source.relative, *destination.place, destination.relative, expectedRevision.rawValue);
    } catch (const NoteFileRoad::Refused& refused) {
        // Sorted as in copyFile: a taken name is told of the destination, everything else of the
        // source.
        if (refused.reason() == NoteFileRoad::Refusal::taken)
            throwRefusal(refused, destination.display, Code::alreadyExists);
        throwRefusal(refused, source.display, Code::alreadyExists);
    }
}

void VaultFileStore::deleteFile(const std::string& path, const VaultFileRevision& expectedRevision,
                                const std::optional<platform::Uuid>& change) const {
    const auto target = resolve(path, true, false);
    if (!target.exists) throw StoreError(Code::notDownloaded, target.display);
    // An empty name means the vault's root, which is no file to delete.
    if (target.place->name().empty()) throw StoreError(Code::notAFile, target.display);
    onRoad(target.display, Code::alreadyExists, [&] {
        road_.remove(*target.place, target.relative, expectedRevision.rawValue,
                     change ? pendingName(*change) : std::string());
    });
}

// The same change gives the same name each time, with nothing stored: the prefix and 16 hex digits
// from the first 8 bytes of the id. Bytes 01 23 45 67 89 ab cd ef end the name in
// "0123456789abcdef".
std::string VaultFileStore::pendingName(const platform::Uuid& change) {
    const auto& bytes = change.bytes();
    return std::string(platform::PendingFile::temporaryPrefix) + platform::lowercaseHex(std::span(bytes.data(), 8));
}

// A best effort that does not throw for ordinary failures: false stands for a path that does not
// resolve as well as for an error on the way. The target itself may be missing, since the leftover
// lies under its own name.
bool VaultFileStore::removePendingFile(const std::string& path, const platform::Uuid& change) const {
    try {
        const auto target = resolve(path, false, true);
        if (!target.place || target.place->name().empty()) return false;
        const auto name = pendingName(change);
        return road_.removeLeftover(*target.place, name);
    } catch (const std::exception&) {
        return false;
    }
}

void VaultFileStore::removeEmptyDirectory(const std::string& path) const {
    const auto target = resolve(path, true, false);
    const auto& place = *target.place;
    if (place.name().empty()) throw StoreError(Code::protectedPath, target.display);
    // The error comes back as a number, so the cases below do not depend on errno still holding
    // it.
    if (const int error = road_.removeEmptyFolder(place); error != 0) {
        switch (error) {
            case ENOENT:
                throw StoreError(Code::missing, target.display);
            case ENOTDIR:
                throw StoreError(Code::notADirectory, target.display);
            case ENOTEMPTY:
            // POSIX lets a system report a folder that is not empty with either code.
            case EEXIST:
                throw StoreError(Code::alreadyExists, target.display + " (directory is not empty)");
            default:
                throw FileError::fromErrno(error, "delete", place.path());
        }
    }
}

}  // namespace tovu
