#include "TovuPlatform/trash/Trash.h"

#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace tovu::platform {
namespace {

namespace fs = std::filesystem;

// What an item's info file adds to the item's name in the trash.
constexpr std::string_view infoExtension = ".trashinfo";

struct TrashFolder {
    fs::path root;
    // Where the item's original path is recorded relative to; empty for absolute paths.
    fs::path topDirectory;
    // "files/" and "info/", held, so that nothing swapped in after the checks is written through.
    FileDescriptor files;
    FileDescriptor info;
};

// A folder of the trash, made when missing and opened without following a link.
FileDescriptor ownSubfolder(int trash, const char* name) {
    if (::mkdirat(trash, name, 0700) != 0 && errno != EEXIST) return {};
    return FileDescriptor(::openat(trash, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A trash folder of our own: a real folder, not a link someone put there, that only we can enter.
std::optional<TrashFolder> openTrash(int at, const char* name, fs::path root, fs::path top, dev_t device) {
    const FileDescriptor folder(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::getuid() || status.st_dev != device) {
        return std::nullopt;
    }
    FileDescriptor files = ownSubfolder(folder.get(), "files");
    FileDescriptor info = ownSubfolder(folder.get(), "info");
    if (!files || !info) return std::nullopt;
    return TrashFolder{std::move(root), std::move(top), std::move(files), std::move(info)};
}

// The topmost folder on the item's volume: the mount point.
fs::path topDirectoryOf(const fs::path& item, dev_t device) {
    fs::path top = item.parent_path();
    while (top.has_relative_path()) {
        struct stat status {};
        if (::stat(top.parent_path().c_str(), &status) != 0 || status.st_dev != device) break;
        top = top.parent_path();
    }
    return top;
}

std::optional<TrashFolder> trashFor(const fs::path& item, dev_t device) {
    const fs::path home = applicationSupportDirectory() / "Trash";
    createDirectories(home, 0700);
    struct stat homeStatus {};
    if (::stat(home.c_str(), &homeStatus) == 0 && homeStatus.st_dev == device) {
        return openTrash(AT_FDCWD, home.c_str(), home, {}, device);
    }
    const fs::path top = topDirectoryOf(item, device);
    const FileDescriptor topFolder(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFolder) return std::nullopt;
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared ".Trash" counts only when it is a real folder with the sticky bit,
    // so that nobody can take another user's items out of it.
    const FileDescriptor shared(::openat(topFolder.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sharedStatus {};
    if (shared && ::fstat(shared.get(), &sharedStatus) == 0 && (sharedStatus.st_mode & S_ISVTX)) {
        if (::mkdirat(shared.get(), uid.c_str(), 0700) == 0 || errno == EEXIST) {
            if (auto own = openTrash(shared.get(), uid.c_str(), top / ".Trash" / uid, top, device)) return own;
        }
    }
    const std::string ownName = ".Trash-" + uid;
    if (::mkdirat(topFolder.get(), ownName.c_str(), 0700) == 0 || errno == EEXIST) {
        return openTrash(topFolder.get(), ownName.c_str(), top / ownName, top, device);
    }
    return std::nullopt;
}

// Claims the name in "info/" by creating its record, which nobody else can then take.
bool createInfo(const TrashFolder& trash, const std::string& infoName, const std::string& info) {
    const fs::path infoFile = trash.root / "info" / infoName;
    FileDescriptor record(
        ::openat(trash.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!record) {
        if (errno == EEXIST) return false;
        throw FileError::fromErrno(errno, "create", infoFile);
    }
    int error = record.writeAll(info);
    if (const int closing = record.close(); error == 0) error = closing;
    if (error != 0) {
        ::unlinkat(trash.info.get(), infoName.c_str(), 0);
        throw FileError::fromErrno(error, "write", infoFile);
    }
    return true;
}

// The original path as a URL path: each component escaped, "/" kept.
std::string escapedPath(const fs::path& path) {
    std::string escaped;
    for (const auto& component : path) {
        if (component == "/") continue;
        if (!escaped.empty() || path.is_absolute()) escaped += '/';
        escaped += addingPercentEncoding(component.native());
    }
    return escaped;
}

std::string trashInfo(const fs::path& item, const TrashFolder& trash) {
    const fs::path recorded =
        trash.topDirectory.empty() ? item : fs::path(*relativePathBelow(item, trash.topDirectory));
    const DateFormatter localTime("yyyy-MM-dd'T'HH:mm:ss", "en_US_POSIX", TimeZone::current());
    return "[Trash Info]\nPath=" + escapedPath(recorded) + "\nDeletionDate=" + localTime.string(Date::now()) + "\n";
}

}  // namespace

fs::path moveToTrash(const fs::path& given) {
    const fs::path item = standardizedPath(fs::absolute(given));
    const FileDescriptor folder(::open(item.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw FileError::fromErrno(errno, "trash", item);
    return moveToTrash(folder.get(), item.filename().native(), item);
}

fs::path moveToTrash(int folder, const std::string& name, const fs::path& given) {
    const fs::path item = standardizedPath(fs::absolute(given));
    struct stat status {};
    if (name.empty() || ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throw FileError::fromErrno(name.empty() ? EINVAL : errno, "trash", item);
    }
    const auto trash = trashFor(item, status.st_dev);
    if (!trash)
        throw FileError(FileErrorCode::unwritable, item, EXDEV, "No trash can be had for “" + item.native() + "”");

    const std::string info = trashInfo(item, *trash);
    // The info file claims the name; the item follows under the same name, or the claim is
    // given up and the next name tried. The name leaves room for the info file's extension.
    FreeNameOptions options;
    options.largestName = largestNameBytes - infoExtension.size();
    return claimFreeName(
        trash->root / "files", name,
        [&](const fs::path& candidate) {
            const std::string infoName = candidate.filename().native() + std::string(infoExtension);
            if (!createInfo(*trash, infoName, info)) return false;
            try {
                if (detail::renameIfFree(folder, name.c_str(), trash->files.get(), candidate.filename().c_str(), item,
                                         candidate)) {
                    return true;
                }
            } catch (...) {
                ::unlinkat(trash->info.get(), infoName.c_str(), 0);
                throw;
            }
            ::unlinkat(trash->info.get(), infoName.c_str(), 0);
            return false;
        },
        options);
}

std::vector<fs::path> trashFolders(const fs::path& given) {
    fs::path existing = standardizedPath(fs::absolute(given));
    struct stat status {};
    while (::lstat(existing.c_str(), &status) != 0) {
        if (!existing.has_relative_path()) return {applicationSupportDirectory() / "Trash" / "files"};
        existing = existing.parent_path();
    }
    const std::string uid = std::to_string(::getuid());
    const fs::path top = existing.has_relative_path() ? topDirectoryOf(existing, status.st_dev) : existing;
    return {applicationSupportDirectory() / "Trash" / "files", top / ".Trash" / uid / "files",
            top / (".Trash-" + uid) / "files"};
}

void forgetTrashedItem(const fs::path& formerLocation) {
    const fs::path item = standardizedPath(fs::absolute(formerLocation));
    const auto folders = trashFolders(item.parent_path());
    if (std::find(folders.begin(), folders.end(), item.parent_path()) == folders.end()) return;
    const fs::path info =
        item.parent_path().parent_path() / "info" / (item.filename().native() + std::string(infoExtension));
    ::unlink(info.c_str());
}

bool isInsideTrash(const fs::path& item) {
    if (!itemExists(item)) return false;
    const auto folders = trashFolders(item);
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return relativePathBelow(item, folder).has_value(); });
}

}  // namespace tovu::platform
