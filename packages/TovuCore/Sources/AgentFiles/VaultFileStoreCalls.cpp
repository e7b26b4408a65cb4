/*
 * Wraps the descriptor calls that the parts of the store build on, and turns their failures into
 * errors a caller can tell apart. A file is opened once, and its stamp and bytes are then taken
 * from that descriptor, so both describe the same file even if the path is given to another one
 * meanwhile. No state is kept between calls.
 */
#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/NoteStore/NoteFileRoad.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace tovu::vault_file_calls {

using platform::BeneathRoot;
using platform::FileDescriptor;
using platform::FileError;
using Code = VaultFileStore::StoreErrorCode;
using StoreError = VaultFileStore::StoreError;

// "a//b" gives "a", "" and "b", and an empty path gives one empty piece, so the result is never
// empty. The pieces point into `path` and must not outlive its text.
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

// The time is held in nanoseconds: 2 s and 5 ns become 2000000005.
Stamp stampOf(const struct stat& status) {
    return {status.st_dev,  status.st_ino,
            status.st_size, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
            status.st_mode, S_ISREG(status.st_mode)};
}

Stamp stampOf(int descriptor, const std::filesystem::path& path) {
    struct stat status {};
    // The path serves only the error message; the descriptor decides what is looked at.
    if (::fstat(descriptor, &status) != 0) throw FileError::fromErrno(errno, "look at", path, true);
    return stampOf(status);
}

std::optional<Stamp> stampAt(int folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return stampOf(status);
}

std::string readAll(int descriptor, const std::filesystem::path& path) {
    return NoteFileRoad::readAll(descriptor, path);
}

FileDescriptor openFile(const BeneathRoot::Place& place, const std::string& display) {
    // O_NOFOLLOW makes a link in the last component fail with ELOOP. A directory still opens
    // read-only, so a caller that needs a regular file must check the stamp.
    FileDescriptor file(platform::calls::openat(place.folder(), nameOrSelf(place), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) throw StoreError(Code::missing, display);
        if (errno == ELOOP) throw StoreError(Code::symbolicLink, display);
        throw FileError::fromErrno(errno, "read", place.path(), true);
    }
    return file;
}

void syncFolderOf(const BeneathRoot::Place& place) {
    platform::detail::syncFolder(place.folder(), place.path().parent_path());
}

void throwRefusal(const NoteFileRoad::Refused& refused, const std::string& display, Code whenTaken) {
    using Refusal = NoteFileRoad::Refusal;
    switch (refused.reason()) {
        case Refusal::missing:
            throw StoreError(Code::missing, display);
        case Refusal::symbolicLink:
            throw StoreError(Code::symbolicLink, display);
        case Refusal::notAFile:
            throw StoreError(Code::notAFile, display);
        case Refusal::changed:
            // The revision found instead of the expected one goes along when the road knows it.
            throw StoreError(Code::fileChanged, display, 0,
                             refused.currentRevision() ? std::optional(VaultFileRevision{*refused.currentRevision()})
                                                       : std::nullopt);
        // Leaves the switch for the throw below, as only the caller knows what a taken name means.
        case Refusal::taken:
            break;
    }
    throw StoreError(whenTaken, display);
}

}  // namespace tovu::vault_file_calls
