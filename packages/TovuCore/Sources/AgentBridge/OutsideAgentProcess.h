#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tovu {

// The per-user state of the helper processes that serve outside agents, in a folder outside every
// vault: numbered history slots, one journal folder per run, and the clean-up of runs that ended.
// The plug-in installer keeps its files ("bin", "plugin", "upload", "plugin-…") in the same folder.
//
// Layout under baseURL:
//   history/slot-N/slot.lock   N from 0; an exclusive flock on the open lock file holds the slot
//   journal/<pid>-<UUID>/      one run's agent journals, one subfolder per vault
//
// Contract:
// - Folders this type makes are 0700 and the lock file 0600 (opened O_CLOEXEC|O_NOFOLLOW, so a
//   link planted in its place is not followed and a child process never inherits the lock).
//   Folders that already exist keep their permissions. Nothing here logs.
// - claimHistorySlot takes the lowest free slot below the limit. Between processes only the flock
//   guards the slots; the lock belongs to the descriptor, released when the HistorySlot goes or
//   the process ends. A slot folder that cannot be made fails at once with its FileError; a lock
//   file that cannot be opened skips that slot; none free (or limit 0) throws SlotsTakenError
//   and makes no folder when the limit is 0.
// - The clean-up removes a run folder whose process has ended unless a journal in it still holds
//   a prepared action, or holds a journal that cannot be read (kept so that no prepared change is
//   lost: the file is unreadable, not a folder, or was set aside as undecodable). Removal never
//   follows links. Errors are never reported; a later clean-up tries again.
// - Calls block their caller; several processes may clean up at once.
class OutsideAgentProcess {
public:
    // The file-locking code of the error a claim fails with when every slot is held.
    static constexpr int fileLockingErrorCode = 255;

    class SlotsTakenError : public std::runtime_error {
    public:
        SlotsTakenError() : std::runtime_error("Every history slot is held by another process.") {}
        int code() const { return fileLockingErrorCode; }
    };

    // One held slot; destroying it releases the lock.
    class HistorySlot {
    public:
        HistorySlot(std::filesystem::path directory, int descriptor)
            : directory_(std::move(directory)), descriptor_(descriptor) {}
        ~HistorySlot();
        HistorySlot(const HistorySlot&) = delete;
        HistorySlot& operator=(const HistorySlot&) = delete;

        const std::filesystem::path& directory() const { return directory_; }
        int descriptor() const { return descriptor_; }

    private:
        std::filesystem::path directory_;
        int descriptor_;
    };

    // The folder, made absolute with "." and ".." resolved lexically.
    explicit OutsideAgentProcess(const std::filesystem::path& baseURL);

    // "app.tovu.mac/agents" in the user's data folder (XDG data home); computed anew on every call,
    // nothing is made on disk.
    static OutsideAgentProcess standard();

    const std::filesystem::path& baseURL() const { return baseURL_; }

    std::unique_ptr<HistorySlot> claimHistorySlot(int limit) const;

    // journal/<pid>-<random upper-case UUID>; a new name on every call, nothing is made.
    std::filesystem::path journalDirectory(pid_t pid) const;

    void removeJournalIfFinished(const std::filesystem::path& runFolder) const;
    void removeFinishedJournalsOfEndedRuns(const std::function<bool(pid_t)>& isRunning) const;

    // Signal 0: delivered, or refused for another user's process, means running.
    static bool isRunning(pid_t pid);

private:
    std::filesystem::path baseURL_;
};

}  // namespace tovu
