#include "TovuShareCapture/Capture/SharedCaptureInbox.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileCopy.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/paths/StandardPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace tovu {
namespace {

using platform::publicValue;

constexpr mode_t privateFolder = 0700;
constexpr mode_t privateFile = 0600;

// A name that stands for itself in one folder: not empty, no "/", no NUL, not "." or "..".
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Copies a file or a folder with its contents; the copy is new and private. A failure to read
// names the shared file, which is the one the user knows.
void copyItem(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::error_code error;
    const auto status = std::filesystem::status(source, error);
    if (error) throw platform::FileError::fromErrno(error.value(), "read", source, true);
    if (std::filesystem::is_directory(status)) {
        std::filesystem::copy(source, destination, std::filesystem::copy_options::recursive, error);
        if (error) throw platform::FileError::fromErrno(error.value(), "read", source, true);
        return;
    }
    // In bounded chunks with holes kept: a large shared file costs no more memory than a small one.
    platform::copyFileExclusively(source, destination, privateFile);
}

// Whether the regular file holds exactly these bytes, compared a piece at a time.
bool fileHolds(const std::filesystem::path& file, std::string_view bytes) {
    const platform::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!descriptor || ::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) != bytes.size()) {
        return false;
    }
    char piece[64 * 1024];
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t read = ::read(descriptor.get(), piece, std::min(sizeof piece, bytes.size() - offset));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0 || bytes.substr(offset, static_cast<std::size_t>(read)) !=
                             std::string_view(piece, static_cast<std::size_t>(read))) {
            return false;
        }
        offset += static_cast<std::size_t>(read);
    }
    return true;
}

// Where a capture's folder goes on its way out: a hidden name no listing takes, so a removal cut
// short leaves nothing that looks like a capture, and the next start finishes it.
constexpr std::string_view discardPrefix = ".discard-";
// A folder without a capture file or a lock file is left this long before it counts as a share
// window's that ended before it wrote either, for a window that is only just making them.
constexpr auto abandonedAfter = std::chrono::minutes(1);
// Where a new capture's folder is made, its lock file made and held there, before the folder takes
// the capture's name: a window killed while making it leaves only this hidden folder, which no
// listing takes and the sweep clears as it clears a capture folder whose window is gone.
constexpr std::string_view makingPrefix = ".making-";

// FOLDER made with its lock file already held; none when FOLDER is there already or the hidden
// folder it is made in cannot be.
std::shared_ptr<SharedCaptureLease> makeHeldFolder(const std::filesystem::path& folder) {
    if (platform::itemExists(folder)) return nullptr;
    const auto making = folder.parent_path() / (std::string(makingPrefix) + folder.filename().string() + "-" +
                                                platform::Uuid::random().uuidString());
    try {
        platform::createDirectories(making, privateFolder);
    } catch (const platform::FileError&) {
        return nullptr;
    }
    platform::FileDescriptor lock(::open((making / SharedCaptureInbox::lockFileName).c_str(),
                                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 &&
        ::renameat2(AT_FDCWD, making.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) {
        return std::make_shared<SharedCaptureLease>(std::move(lock));
    }
    std::error_code ignored;
    std::filesystem::remove_all(making, ignored);
    return nullptr;
}

}  // namespace

std::optional<std::filesystem::path> StagedCapture::url(const SharedCaptureFile& file) const {
    if (!isPlainName(file.stagedName)) return std::nullopt;
    const auto path = directoryURL / SharedCaptureInbox::filesFolderName / file.stagedName;
    try {
        if (platform::itemInfo(directoryURL / SharedCaptureInbox::filesFolderName).kind !=
            platform::ItemKind::directory) {
            return std::nullopt;
        }
        if (platform::itemInfo(path).kind != platform::ItemKind::regularFile) return std::nullopt;
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> SharedCaptureInbox::appGroup() { return platform::MainBundle::object("TovuAppGroup"); }

std::optional<std::filesystem::path> SharedCaptureInbox::groupContainer(std::string_view appGroup) {
    auto container = platform::appGroupContainer(appGroup);
    if (!container) return std::nullopt;
    try {
        platform::createDirectories(*container, privateFolder);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    return container;
}

std::optional<SharedCaptureInbox> SharedCaptureInbox::open(const std::optional<std::string>& appGroup) {
    if (!appGroup) return std::nullopt;
    const auto container = groupContainer(*appGroup);
    if (!container) {
        TovuLog::capture().error("The Tovu app group {} is not available to this process", publicValue(*appGroup));
        return std::nullopt;
    }
    return SharedCaptureInbox(*container / folderName);
}

std::filesystem::path SharedCaptureInbox::directory(const platform::Uuid& id) const {
    return directoryURL_ / id.uuidString();
}

std::filesystem::path SharedCaptureInbox::audioURL(const platform::Uuid& id) const {
    const auto folder = directory(id);
    platform::createDirectories(folder, privateFolder);
    return folder / SharedCapture::audioFileName;
}

std::shared_ptr<SharedCaptureLease> SharedCaptureInbox::holdOpen(const platform::Uuid& id) const {
    const auto folder = directory(id);
    // A new capture's folder never shows under its name without its lock held, so the sweep of
    // another start never takes it for one whose window is gone, nor leaves a killed window's
    // folder for a minute as one that may still be in the making.
    if (auto lease = makeHeldFolder(folder)) return lease;
    try {
        platform::createDirectories(folder, privateFolder);
    } catch (const platform::FileError& error) {
        TovuLog::capture().error("A shared capture's directory could not be made: {}",
                                 publicValue(std::string(error.what())));
        return nullptr;
    }
    const auto lockFile = folder / lockFileName;
    platform::FileDescriptor descriptor(::open(lockFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!descriptor && errno == ENOENT) {
        // A new lock file is locked before it takes its name, so that the sweep of abandoned
        // captures never finds the lock file of a window that is only starting unheld.
        const auto fresh = folder / (std::string(lockFileName) + "-" + platform::Uuid::random().uuidString());
        platform::FileDescriptor made(::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (made && ::flock(made.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, lockFile.c_str(), RENAME_NOREPLACE) == 0) {
            return std::make_shared<SharedCaptureLease>(std::move(made));
        }
        ::unlink(fresh.c_str());
        descriptor =
            platform::FileDescriptor(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    }
    if (!descriptor) return nullptr;
    // The notes application's probe holds the lock for a moment only; wait that out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return nullptr;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::make_shared<SharedCaptureLease>(std::move(descriptor));
}

void SharedCaptureInbox::write(const SharedCapture& capture) const {
    const auto folder = directory(capture.id);
    platform::createDirectories(folder, privateFolder);
    // nlohmann keeps object keys sorted, so every object of the file is in key order.
    nlohmann::json json;
    if (capture.sharedText && capture.sharedText->size() > SharedCapture::inlineSharedTextLimit) {
        // The text's file is complete before a capture file names it; a capture rewritten for a
        // remark or a destination finds it holding the text already and leaves it be.
        const auto textFile = folder / SharedCapture::sharedTextFileName;
        if (!fileHolds(textFile, *capture.sharedText))
            platform::writeFileAtomically(textFile, *capture.sharedText, privateFile);
        json = jsonWithSharedTextIn(capture, SharedCapture::sharedTextFileName);
    } else {
        json = capture;
    }
    platform::writeFileAtomically(folder / SharedCapture::manifestFileName, json.dump(2), privateFile);
}

void SharedCaptureInbox::writeNamingSharedTextFile(const SharedCapture& capture) const {
    const auto folder = directory(capture.id);
    const auto textFile = folder / SharedCapture::sharedTextFileName;
    // A record never names a text file that is not there: the capture would no longer read.
    if (platform::itemInfo(textFile).kind != platform::ItemKind::regularFile) {
        throw platform::FileError::fromErrno(ENOENT, "read", textFile, true);
    }
    const nlohmann::json json = jsonWithSharedTextIn(capture, SharedCapture::sharedTextFileName);
    platform::writeFileAtomically(folder / SharedCapture::manifestFileName, json.dump(2), privateFile);
}

std::string SharedCaptureInbox::stage(const std::filesystem::path& source, std::string_view preferredName,
                                      const platform::Uuid& id) const {
    const auto files = directory(id) / filesFolderName;
    platform::createDirectories(directory(id), privateFolder);
    platform::createDirectories(files, privateFolder);
    std::string_view stem = preferredName;
    std::optional<std::string_view> extension;
    if (const auto dot = preferredName.rfind('.'); dot != std::string_view::npos) {
        const auto candidate = preferredName.substr(dot + 1);
        // An extension that could lead elsewhere is no extension: the whole name is cleaned.
        if (candidate.find('/') == std::string_view::npos && candidate.find('\0') == std::string_view::npos) {
            stem = preferredName.substr(0, dot);
            extension = candidate;
        }
    }
    const std::string cleaned = NoteFileName::sanitize(stem);
    const std::string dotted = extension ? "." + std::string(*extension) : std::string();
    std::string name = platform::fittedName(cleaned, {}, dotted);
    for (int counter = 2; platform::itemExists(files / name); ++counter) {
        name = platform::fittedName(cleaned, " " + std::to_string(counter), dotted);
    }
    copyItem(source, files / name);
    return name;
}

std::optional<StagedCapture> SharedCaptureInbox::stagedIn(const std::filesystem::path& folder) {
    auto json = readSharedJsonFile(folder / SharedCapture::manifestFileName);
    if (!json) return std::nullopt;
    StagedCapture staged;
    try {
        staged.capture = json->get<SharedCapture>();
        const auto textFile = sharedTextFileOf(*json);
        json.reset();
        if (textFile) {
            // Only a plain file of the capture's own folder: the record could name anything.
            if (!isPlainName(*textFile)) return std::nullopt;
            const auto path = folder / *textFile;
            const auto info = platform::itemInfo(path);
            if (info.kind != platform::ItemKind::regularFile || info.size > sharedFileReadLimit) return std::nullopt;
            staged.capture.sharedText = platform::readFile(path);
            staged.sharedTextInItsFile = true;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    staged.directoryURL = folder;
    try {
        const auto audio = folder / SharedCapture::audioFileName;
        if (platform::itemInfo(audio).size >= 1) staged.audioURL = audio;
    } catch (const platform::FileError&) {
    }
    return staged;
}

std::optional<StagedCapture> SharedCaptureInbox::staged(const platform::Uuid& id) const {
    const auto folder = directory(id);
    try {
        // Only a real folder: a link in the inbox could point anywhere.
        if (platform::itemInfo(folder).kind != platform::ItemKind::directory) return std::nullopt;
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    auto staged = stagedIn(folder);
    if (staged && staged->id() != id) return std::nullopt;
    return staged;
}

std::vector<StagedCapture> SharedCaptureInbox::staged() const {
    std::vector<StagedCapture> captures;
    std::vector<platform::DirectoryEntry> entries;
    try {
        entries = platform::directoryEntries(directoryURL_);
    } catch (const platform::FileError&) {
        return captures;
    }
    for (const auto& entry : entries) {
        // Only real folders: a link in the inbox could point anywhere.
        if (entry.name.starts_with('.') || entry.kind != platform::ItemKind::directory) continue;
        if (auto staged = stagedIn(directoryURL_ / entry.name)) captures.push_back(std::move(*staged));
    }
    std::stable_sort(captures.begin(), captures.end(), [](const StagedCapture& a, const StagedCapture& b) {
        return a.capture.createdAt < b.capture.createdAt;
    });
    return captures;
}

bool SharedCaptureInbox::isHeldOpen(const StagedCapture& staged) const {
    const platform::FileDescriptor descriptor(
        ::open((staged.directoryURL / lockFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!descriptor) return false;
    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    ::flock(descriptor.get(), LOCK_UN);
    return false;
}

bool SharedCaptureInbox::isReadyToIngest(const StagedCapture& staged) const {
    return staged.capture.state == SharedCapture::State::ready || !isHeldOpen(staged);
}

void SharedCaptureInbox::discard(const StagedCapture& staged) const {
    std::error_code error;
    // Renamed first, as one step, so that a removal cut short never leaves a capture folder
    // without its capture file.
    auto leaving =
        staged.directoryURL.parent_path() / (std::string(discardPrefix) + staged.directoryURL.filename().string() +
                                             "-" + platform::Uuid::random().uuidString());
    std::filesystem::rename(staged.directoryURL, leaving, error);
    if (error) leaving = staged.directoryURL;
    // remove_all never follows a symbolic link: a linked folder loses only the link.
    std::filesystem::remove_all(leaving, error);
    if (error) {
        TovuLog::capture().error("Could not clear an ingested shared capture: {}", publicValue(error.message()));
    }
}

std::size_t SharedCaptureInbox::sweep() const {
    std::vector<platform::DirectoryEntry> entries;
    try {
        entries = platform::directoryEntries(directoryURL_);
    } catch (const platform::FileError&) {
        return 0;
    }
    std::size_t removed = 0;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : entries) {
        const auto folder = directoryURL_ / entry.name;
        std::error_code error;
        if (entry.name.starts_with(discardPrefix)) {
            std::filesystem::remove_all(folder, error);
            removed += error ? 0 : 1;
            continue;
        }
        const bool making = entry.name.starts_with(makingPrefix);
        if ((!making && entry.name.starts_with('.')) || entry.kind != platform::ItemKind::directory) continue;
        if (!making && platform::itemExists(folder / SharedCapture::manifestFileName)) continue;
        StagedCapture staged;
        staged.directoryURL = folder;
        if (isHeldOpen(staged)) continue;
        // A lock file that nobody holds is a window's that is gone: a live one holds its lock from
        // the moment the file has its name. A folder without one waits a while, for a window
        // that is still making it.
        if (!platform::itemExists(folder / lockFileName)) {
            const auto changed = std::filesystem::last_write_time(folder, error);
            if (error || now - changed < abandonedAfter) continue;
        }
        std::filesystem::remove_all(folder, error);
        removed += error ? 0 : 1;
    }
    return removed;
}

}  // namespace tovu
