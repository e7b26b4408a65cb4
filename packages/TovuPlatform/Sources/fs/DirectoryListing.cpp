#include "TovuPlatform/fs/DirectoryListing.h"

#include "TovuPlatform/fs/FileError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tovu::platform {
namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

ItemKind kindOf(int folder, const char* name, unsigned char type) {
    switch (type) {
    case DT_REG: return ItemKind::regularFile;
    case DT_DIR: return ItemKind::directory;
    case DT_LNK: return ItemKind::symbolicLink;
    case DT_UNKNOWN: break;
    default: return ItemKind::other;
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
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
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
    const int fd = folder.get();
    std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(fd));
    if (!directory) {
        throw FileError::fromErrno(errno, "list", path, true);
    }
    folder.release();  // closed with the directory stream now
    std::vector<DirectoryEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) throw FileError::fromErrno(errno, "list", path, true);
            return entries;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), kindOf(fd, entry->d_name, entry->d_type)});
    }
}

}  // namespace tovu::platform
