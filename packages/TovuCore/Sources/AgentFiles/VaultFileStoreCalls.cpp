#include "TovuCore/AgentFiles/VaultFileStoreCalls.h"

#include "TovuCore/AgentFiles/VaultFileStore.h"
#include "TovuCore/NoteStore/NoteStore.h"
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

FileDescriptor openFile(const BeneathRoot::Place& place, const std::string& display) {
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

std::string keptName(const BeneathRoot::Place& place, const std::string& relative) {
    const std::filesystem::path name(place.name());
    const Date now = Date::now();
    return NoteStore::conflictTitle(NoteFile(place.path(), relative, now), now) + name.extension().string();
}

}  // namespace tovu::vault_file_calls
