#include "TovuPlatform/fs/DirectoryListing.h"

#include "TovuPlatform/fs/FileCalls.h"
#include "TovuPlatform/fs/FileError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovu::platform {
namespace {

ItemKind kindOf(int folder, const char* name, unsigned char type) {
    switch (type) {
        case DT_REG:
            return ItemKind::regularFile;
        case DT_DIR:
            return ItemKind::directory;
        case DT_LNK:
            return ItemKind::symbolicLink;
        case DT_UNKNOWN:
            break;
        default:
            return ItemKind::other;
    }
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return ItemKind::other;
    if (S_ISREG(status.st_mode)) return ItemKind::regularFile;
    if (S_ISDIR(status.st_mode)) return ItemKind::directory;
    if (S_ISLNK(status.st_mode)) return ItemKind::symbolicLink;
    return ItemKind::other;
}

}  // namespace

std::vector<DirectoryEntry> directoryEntries(const std::filesystem::path& folder, SymbolicLinks links) {
    const int noFollow = links == SymbolicLinks::describe ? O_NOFOLLOW : 0;
    const int fd = calls::open(folder.c_str(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        // With O_DIRECTORY the kernel reports a refused link as "not a folder".
        struct stat status {};
        if (noFollow && error == ENOTDIR && ::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            error = ELOOP;
        }
        throw FileError::fromErrno(error, "list", folder, true);
    }
    return directoryEntries(FileDescriptor(fd), folder);
}

std::vector<DirectoryEntry> directoryEntries(FileDescriptor folder, const std::filesystem::path& path) {
    // Read straight into a buffer on the stack rather than through a directory stream: a stream
    // allocates 32 KiB for each folder, and so large a request makes the allocator first merge
    // every small block freed so far, which in a listing of thousands of folders cost more than
    // reading them.
    alignas(dirent64) char buffer[32 * 1024];
    const int fd = folder.get();
    std::vector<DirectoryEntry> entries;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got == 0) return entries;
        if (got < 0) {
            // A folder removed while it is read ends its listing, as POSIX has it for readdir.
            if (errno == ENOENT) return entries;
            throw FileError::fromErrno(errno, "list", path, true);
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            entries.push_back({std::string(name), kindOf(fd, entry->d_name, entry->d_type)});
        }
    }
}

}  // namespace tovu::platform
