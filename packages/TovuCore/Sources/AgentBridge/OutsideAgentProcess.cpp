/*
 * Manages the folders that runs use below one base folder: numbered history slots, each held
 * through a file lock, and journal folders named after a process id. The name made by
 * journalDirectory is read back by the clean-up, which skips runs still alive and passes the
 * others to removeJournalIfFinished. That asks journalMustStay about each vault folder and deletes
 * the run only when none has to stay.
 */
#include "TovuCore/AgentBridge/OutsideAgentProcess.h"

#include "TovuCore/AgentBridge/StandardizedPath.h"
#include "TovuCore/AgentFiles/AgentJournal.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <system_error>

namespace tovu {

namespace fs = std::filesystem;

namespace {

// Makes every missing folder on the way, each 0700; existing ones are left as they are.
void makeFolders(const fs::path& folder) {
    fs::path prefix;
    for (const fs::path& part : folder) {
        // For /a/b the prefix is /, then /a, then /a/b, so each parent exists before its child is
        // made.
        prefix /= part;
        if (prefix == prefix.root_path()) {
            continue;
        }
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            continue;
        }
        // Saved at once because stat may overwrite errno. A folder made meanwhile by another
        // process, or a link to a folder, passes the check below; a plain file in the way is
        // reported as ENOTDIR.
        int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        throw platform::FileError::fromErrno(error == EEXIST ? ENOTDIR : error, "create the folder", prefix);
    }
}

bool isFolderNotLink(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// Whether a vault's journal folder must stay: a prepared change, or a journal we cannot read and so
// cannot tell about.
bool journalMustStay(const fs::path& folder) {
    const fs::path file = folder / AgentJournal::fileName;
    std::error_code error;
    fs::file_status status = fs::symlink_status(file, error);
    // A status that could not be read is neither not_found nor regular, so it keeps the folder.
    if (status.type() != fs::file_type::not_found) {
        if (status.type() != fs::file_type::regular) {
            return true;
        }
        // Opened only to learn whether the file can be read; O_NOFOLLOW refuses a link put there
        // after the status check.
        int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0) {
            return true;
        }
        ::close(descriptor);
    }
    try {
        AgentJournal journal(folder);
        if (!journal.preparedActions().empty()) {
            return true;
        }
    } catch (...) {
        return true;
    }
    // A file that did not decode was set aside by the journal; what it held is unknown.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(std::string(AgentJournal::fileName) + ".unreadable")) {
            return true;
        }
    }
    return false;
}

// Reads the process id at the front of a run folder's name: "123-AB" gives 123. "12a-AB" or a
// number beyond 32 bits gives nothing. Leading hyphens are skipped, so the result is never
// negative.
std::optional<pid_t> runProcess(const std::string& name) {
    std::size_t start = name.find_first_not_of('-');
    if (start == std::string::npos) {
        return std::nullopt;
    }
    std::size_t end = name.find('-', start);
    std::string_view piece = std::string_view(name).substr(start, end == std::string::npos ? end : end - start);
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
    }
    std::int32_t value = 0;
    auto [rest, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || rest != piece.data() + piece.size() || piece.empty()) {
        return std::nullopt;
    }
    return pid_t(value);
}

}  // namespace

// Closing the descriptor releases the lock and frees the slot; slot.lock itself stays on disk.
OutsideAgentProcess::HistorySlot::~HistorySlot() { ::close(descriptor_); }

OutsideAgentProcess::OutsideAgentProcess(const fs::path& baseURL) : baseURL_(standardizedPath(baseURL)) {}

OutsideAgentProcess OutsideAgentProcess::standard() {
    return OutsideAgentProcess(platform::applicationSupportDirectory() / "app.tovu.mac" / "agents");
}

// Takes the lowest free slot: with slot-0 held elsewhere the caller gets slot-1. A lock file that
// cannot be opened only skips its slot, while a folder that cannot be made throws at once.
std::unique_ptr<OutsideAgentProcess::HistorySlot> OutsideAgentProcess::claimHistorySlot(int limit) const {
    for (int number = 0; number < limit; ++number) {
        fs::path folder = baseURL_ / "history" / ("slot-" + std::to_string(number));
        makeFolders(folder);
        int descriptor = ::open((folder / "slot.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            continue;
        }
        // Does not wait for a holder. The lock belongs to this open of the file, so a second claim
        // within the same process is refused too and moves on.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return std::make_unique<HistorySlot>(std::move(folder), descriptor);
        }
        ::close(descriptor);
    }
    throw SlotsTakenError();
}

fs::path OutsideAgentProcess::journalDirectory(pid_t pid) const {
    // The id comes first for runProcess to find; the UUID keeps runs apart when the system reuses
    // an id. Nothing is created here.
    return baseURL_ / "journal" / (std::to_string(pid) + "-" + platform::Uuid::random().uuidString());
}

void OutsideAgentProcess::removeJournalIfFinished(const fs::path& runFolder) const {
    std::error_code error;
    if (isFolderNotLink(runFolder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(runFolder, error)) {
            // Only a folder can be a vault's journal; a link is removed as a link, never entered.
            if (isFolderNotLink(entry.path()) && journalMustStay(entry.path())) {
                // One vault that must stay keeps the whole run folder, finished vaults included.
                return;
            }
        }
    }
    // remove_all removes links themselves and does not descend through them.
    fs::remove_all(runFolder, error);
}

void OutsideAgentProcess::removeFinishedJournalsOfEndedRuns(const std::function<bool(pid_t)>& isRunning) const {
    std::error_code error;
    // The paths are collected first so that no entry is removed while the folder is being
    // iterated.
    std::vector<fs::path> runs;
    for (const fs::directory_entry& entry : fs::directory_iterator(baseURL_ / "journal", error)) {
        runs.push_back(entry.path());
    }
    for (const fs::path& run : runs) {
        std::optional<pid_t> pid = runProcess(run.filename().string());
        // A name without a readable id is left alone, since its run cannot be checked.
        if (!pid || isRunning(*pid)) {
            continue;
        }
        removeJournalIfFinished(run);
    }
}

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but may
// not be signalled. A reused id counts as running, which merely delays the removal.
bool OutsideAgentProcess::isRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace tovu
