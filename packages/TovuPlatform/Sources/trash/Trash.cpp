#include "TovuPlatform/trash/Trash.h"

#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/text/PercentEncoding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace tovu::platform {
namespace {

namespace fs = std::filesystem;

struct TrashFolder {
    fs::path root;
    // Where the item's original path is recorded relative to; empty for absolute paths.
    fs::path topDirectory;
};

struct stat statusOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) throw FileError::fromErrno(errno, "trash", path);
    return status;
}

// A trash folder of our own: a real folder, not a link someone put there, that only we can enter.
bool isUsableTrash(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) return false;
    try {
        createDirectories(folder / "files", 0700);
        createDirectories(folder / "info", 0700);
    } catch (const FileError&) {
        return false;
    }
    return true;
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
        if (isUsableTrash(home)) return TrashFolder{home, {}};
        return std::nullopt;
    }
    const fs::path top = topDirectoryOf(item, device);
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared ".Trash" counts only when it is a real folder with the sticky bit,
    // so that nobody can take another user's items out of it.
    struct stat shared {};
    if (::lstat((top / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        const fs::path own = top / ".Trash" / uid;
        if (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
            if (isUsableTrash(own)) return TrashFolder{own, top};
        }
    }
    const fs::path own = top / (".Trash-" + uid);
    if (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
        if (isUsableTrash(own)) return TrashFolder{own, top};
    }
    return std::nullopt;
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
    const struct stat status = statusOf(item);
    const auto trash = trashFor(item, status.st_dev);
    if (!trash) throw FileError(FileErrorCode::unwritable, item, EXDEV, "No trash can be had for “" + item.native() + "”");

    const std::string info = trashInfo(item, *trash);
    const fs::path infoFolder = trash->root / "info";
    // The info file claims the name; the item follows under the same name, or the claim is
    // given up and the next name tried.
    return claimFreeName(trash->root / "files", item.filename().native(), [&](const fs::path& candidate) {
        const fs::path infoFile = infoFolder / (candidate.filename().native() + ".trashinfo");
        try {
            createFileExclusively(infoFile, info, 0600);
        } catch (const FileError& error) {
            if (error.code() == FileErrorCode::alreadyExists) return false;
            throw;
        }
        try {
            if (moveItemIfFree(item, candidate)) return true;
        } catch (...) {
            ::unlink(infoFile.c_str());
            throw;
        }
        ::unlink(infoFile.c_str());
        return false;
    });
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
    const fs::path info = item.parent_path().parent_path() / "info" / (item.filename().native() + ".trashinfo");
    ::unlink(info.c_str());
}

bool isInsideTrash(const fs::path& item) {
    if (!itemExists(item)) return false;
    const auto folders = trashFolders(item);
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return relativePathBelow(item, folder).has_value(); });
}

}  // namespace tovu::platform
