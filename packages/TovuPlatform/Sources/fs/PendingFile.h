#pragma once

#include "TovuPlatform/fs/FileDescriptor.h"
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
    // step acts on; `folderPath` names it in errors and own-change marks only.
    PendingFile(int folder, std::filesystem::path folderPath, mode_t mode);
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

    // Puts the file in place as `name` by exchanging it with the item that has that name, so
    // that the replaced item stays whole under the temporary name, where the caller can check
    // what it replaced: returns its status. It is removed when this object goes. Where the file
    // system cannot exchange names, or nothing has the name, it replaces as commitReplacing does
    // and returns none.
    std::optional<struct stat> commitExchanging(std::string_view name);
    // The bytes of the regular file that commitExchanging swapped out; throws FileError.
    std::string readSwappedOut() const;

private:
    void create(mode_t mode);
    void takeOverAttributes(const std::string& destinationName);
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
};

}  // namespace tovu::platform
