#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/OwnChanges.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::platform {

// What tells a live writer's temporary files from those a killed writer left: while any file of
// the temporary name pattern may be in a folder because of it, a writer holds a shared flock on
// that folder (its own open description of it), taken before the file is created and let go of
// only once the name is gone (renamed, exchanged and removed, or unlinked). A sweep removes
// temporaries from a folder only while it holds the exclusive lock, which it takes without
// waiting: a folder in which a live writer works keeps every temporary until a later sweep, and a
// writer that starts during a sweep waits for it (one folder's unlinks). Locks go with their
// process, so a killed writer holds nothing. Where the file system cannot lock folders, writers go
// on unlocked and the sweep leaves the folder alone.
class PendingFolderLock {
public:
    PendingFolderLock() = default;
    // The shared lock on the folder held open (any descriptor of it, O_PATH will do); waits while
    // a sweep holds the folder.
    explicit PendingFolderLock(int folder);
    PendingFolderLock(PendingFolderLock&&) noexcept = default;
    PendingFolderLock& operator=(PendingFolderLock&&) noexcept = default;

    // Removes the regular files of the temporary name pattern from the folder when no live writer
    // holds it; how many went. Never follows a link, never fails: what cannot be removed stays.
    static std::size_t sweep(const std::filesystem::path& folder);

private:
    FileDescriptor lock_;
};

// A new file written under a hidden temporary name in its destination folder and renamed to its
// final name only once it is complete and synced, so nobody ever sees it half-written. Until it
// is committed, going away removes it. It holds its folder's PendingFolderLock for its life.
class PendingFile {
public:
    // Temporary names are this prefix and 16 lower-case hex digits.
    static constexpr std::string_view temporaryPrefix = ".tovu-pending-";
    // Whether `name` is such a temporary name: the file a writer killed mid-write leaves behind.
    static bool isTemporaryName(std::string_view name);

    // Creates the temporary file exclusively in `folder`; throws FileError.
    PendingFile(std::filesystem::path folder, mode_t mode);
    // The same in a folder held open (any descriptor of it, O_PATH will do), which every later
    // step acts on; `folderPath` names it in errors and own-change marks only. The temporary name
    // tried first is `preferredName` when given (a name a recovery looks for), then random ones.
    PendingFile(int folder, std::filesystem::path folderPath, mode_t mode, std::string_view preferredName = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(std::string_view bytes);

    // Makes written files durable together, as their commits would make each on its own, with
    // the syncs of a batch made as one step (detail::syncFilesTogether). Throws the first failure.
    static void syncTogether(const std::vector<PendingFile*>& files);

    // Puts the file in place as `name` in the folder, replacing whatever has that name. A regular
    // file it replaces hands on its permissions and, where this process may set them, its owner
    // and group; a file asked for without group or other bits keeps none of them.
    void commitReplacing(std::string_view name);

    // Puts the file in place as `name` unless something has that name: then returns false and
    // the file stays pending, so the caller may try another name.
    bool commitIfFree(std::string_view name);
    // The same without syncing the folder: the caller syncs it (syncFoldersTogether) before it
    // counts the file as kept.
    bool commitIfFreeLeavingFolderUnsynced(std::string_view name);
    // Syncs the folders of the files (their renames), as their commits do, each folder once.
    static void syncFoldersTogether(const std::vector<PendingFile*>& files);

    // The file that a checked commit may replace, as its writer read it: the status of the
    // descriptor it read through (fstat) and every byte it read.
    struct ReadFile {
        struct stat status {};
        std::string_view bytes;
    };
    // What a checked commit does when the item under the name is not the file read, unchanged:
    enum class WhenReplacedChanged {
        // the new file stays in place, and what it replaced is held under the temporary name
        // until this object goes, for the caller to keep (heldBytes, keepHeld);
        keepNew,
        // or the new file is taken out again and the changed item stays under the name.
        putBack,
    };
    enum class CheckedOutcome {
        // The new file replaced the file read.
        replaced,
        // keepNew: the new file replaced something else, now held; or nothing was there any more.
        replacedChanged,
        // putBack: the new file is gone again; the changed item has the name.
        putBack,
        // putBack: the new file is gone again, but the item that has the name now is a newer one
        // that another writer put there meanwhile, and the one it displaced is held.
        putBackHoldingOther,
        // putBack: the changed item could not be exchanged back: it is held, and the new file
        // keeps the name.
        notPutBack,
    };
    // Puts the file in place as `name` by exchanging it (RENAME_EXCHANGE) with the item that has
    // the name, then checks that what came out is `read`: the same file (device and inode) with
    // the same bytes. Whatever `policy`, no file other than the one read is ever dropped: a
    // changed item is held (keepNew), or exchanged back and the exchange checked in turn, since
    // another writer may have replaced the new file meanwhile (putBack). The replaced file's
    // permissions and owner are handed on as commitReplacing hands them on, taken from
    // `read.status`. The folder is synced unless `syncingFolder` is false (the caller syncs it).
    // Where the file system cannot exchange names, the name is checked and then replaced.
    CheckedOutcome commitChecked(std::string_view name, const ReadFile& read, WhenReplacedChanged policy,
                                 bool syncingFolder = true);
    // The bytes of the item held under the temporary name after replacedChanged, notPutBack or
    // putBackHoldingOther; none when nothing is held or it is no readable regular file.
    const std::optional<std::string>& heldBytes() const { return heldBytes_; }
    // Gives the held item the first free name of `name` in the folder ("a 2.md", ...), so it is
    // not removed with this object; returns its path. `options` says which names count as taken
    // besides those an item has.
    std::filesystem::path keepHeld(std::string_view name, const FreeNameOptions& options = {});

    // The new file as it was synced (statx of its descriptor): its date and size give its
    // fingerprint without looking at its path again. Set once the file is synced.
    const std::optional<ItemInfo>& written() const { return written_; }

private:
    void create(mode_t mode, std::string_view preferredName);
    void takeOverAttributes(const std::string& destinationName);
    void takeOverAttributes(const struct stat& replaced);
    // Whether the item under the temporary name is `identity`'s file (and, with `bytes`, holds them).
    bool holds(const struct stat& identity, const std::optional<std::string_view>& bytes) const;
    // Whether `name` in the folder is `identity`'s file (device and inode).
    bool nameHolds(const std::string& name, const struct stat& identity) const;
    // Exchanges the temporary name and `name`; the errno or 0.
    int exchange(const std::string& name) const;
    void readHeld();
    void finishWriting();
    void closeSynced();

    FileDescriptor folder_;
    PendingFolderLock folderLock_;
    std::filesystem::path folderPath_;
    mode_t mode_ = 0644;
    std::string temporaryName_;
    std::filesystem::path temporaryPath_;
    std::optional<OwnChangeMark> temporaryMark_;  // for as long as the temporary file may change
    FileDescriptor file_;
    bool committed_ = false;
    bool holdsSwappedOut_ = false;
    std::optional<ItemInfo> written_;
    std::optional<std::string> heldBytes_;
};

}  // namespace tovu::platform
