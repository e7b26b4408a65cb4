#pragma once

#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/Files.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

class NoteStore;

namespace platform {
class PendingFile;
}

// The one road by which a note file is created, exchanged, copied, moved or deleted: the note
// store's own saves (plain, guarded, the link pass's rewrites, new notes) and the writers that act
// on a vault's files by places held open beneath its root (the agent's file store) make every
// change of a file as one of these steps, so that none of them replaces, links, renames or
// removes a file itself.
//
// Contract:
// - Each change holds the vault's write lock (VaultWriteLock) from the check of the file it acts
//   on to the rename or exchange it makes; a Hold lets a caller put several under one hold, the
//   whole operations take it themselves. Never taken twice by one thread: a Hold is never nested.
// - What is acted on is checked first: either read as the note store reads a note (read: a link
//   to a note is the note), or checked as the regular file at the place (check: a link is never
//   followed), holding the expected revision (the lower-case hex SHA-256 of its bytes, computed
//   from the one descriptor then used). A replacement exchanges its new file with the checked one
//   (PendingFile::commitChecked). When what it swapped out is not that file unchanged, the
//   exchange's WhenChanged says what happens: putBack puts the other writer's version back and
//   refuses (one that another save displaced meanwhile is kept beside the note under a conflict
//   name); keepNew leaves the new bytes in place, answers replacedChanged and holds what it swapped
//   out for the caller to keep (Bytes::swappedOut, keepSwappedOut). A move or delete moves or sets
//   the file aside, checks it again, and puts it back on a mismatch (a delete also when the file
//   set aside cannot be removed). New names are taken only while free: nothing existing is
//   overwritten. Kept copies take the first free name by the store's rule (free_note_name), which
//   passes over cloud placeholders.
// - A refusal is Refused with its reason (and, for `changed`, the revision found); a failure of
//   the file system is a platform::FileError. Either leaves the vault as it was.
// - With a note store, each change is queued on the store's indexing while the lock is held (what
//   is no note is passed over) and indexed once the lock is let go, before the step returns; a
//   move or rename then has the store carry the note's history, favorite mark and share links
//   (NoteStore::followMovedNote), and a delete has it forget the note's favorite mark. Without one
//   (the store's own saves, which index and record versions in their turn), nobody is told.
// - `step`, when given, is told the name of each durable step as it passes ("store.checked",
//   "store.exchanged", "store.linked", "store.moved", "store.setAside"), for crash tests.
class NoteFileRoad {
public:
    enum class Refusal { missing, symbolicLink, notAFile, changed, taken };
    class Refused : public std::runtime_error {
    public:
        explicit Refused(Refusal reason, std::optional<std::string> currentRevision = std::nullopt);
        Refusal reason() const { return reason_; }
        const std::optional<std::string>& currentRevision() const { return currentRevision_; }

    private:
        Refusal reason_;
        std::optional<std::string> currentRevision_;
    };
    using Step = void (*)(std::string_view);

    // What an exchange does when the file it swapped out is not the one checked: another program
    // saved the note meanwhile without taking the lock.
    enum class WhenChanged {
        // The other writer's file goes back under the name, and the exchange is Refused `changed`.
        putBack,
        // The new bytes stay; the exchange answers replacedChanged and what it swapped out is held
        // in the Bytes until they go.
        keepNew,
    };
    enum class Exchanged { replaced, replacedChanged };

    // New bytes for a place, written beside it under a hidden temporary name (`preferredName` when
    // free) before any lock is taken, so that under the lock the check and the exchange follow
    // each other as closely as can be. Removed when it goes unless it was put in place. `data`
    // must outlive it.
    class Bytes {
    public:
        Bytes(const platform::BeneathRoot::Place& place, std::string_view data, const std::string& preferredName);
        ~Bytes();
        Bytes(Bytes&&) noexcept;
        Bytes& operator=(Bytes&&) noexcept;
        // Syncs the files of several at once (one device flush for a batch).
        static void syncTogether(const std::vector<Bytes*>& all);
        std::string_view data() const { return data_; }
        // The file as it was synced, once it is in place.
        const std::optional<platform::ItemInfo>& written() const;
        // After a keepNew exchange answered replacedChanged: the bytes of the file it swapped out,
        // when that was a readable regular file.
        const std::optional<std::string>& swappedOut() const;

    private:
        friend class NoteFileRoad;
        std::unique_ptr<platform::PendingFile> pending_;
        std::string_view data_;
    };

    // The file a replacement is to replace, checked under the lock: its descriptor, status, every
    // byte read and its revision (read leaves the descriptor and revision empty).
    struct Checked {
        platform::FileDescriptor file;
        struct stat status {};
        std::string bytes;
        std::string revision;
    };

    // The vault's write lock, held; once let go, the note store indexes what the steps taken
    // under it queued.
    class Hold {
    public:
        explicit Hold(const NoteFileRoad& road);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        const NoteFileRoad& road_;
        std::optional<VaultWriteLock> lock_;
    };

    NoteFileRoad(std::filesystem::path root, NoteStore* notes, Step step = nullptr);

    const std::filesystem::path& root() const { return root_; }
    NoteStore* notes() const { return notes_; }

    // --- Steps under a hold ---

    Checked check(const Hold& hold, const platform::BeneathRoot::Place& place, std::string_view expectedRevision) const;
    // The note at the place as it is now, its status and bytes, for an exchange. Throws FileError
    // (isMissing when there is none).
    static Checked read(const Hold& hold, const platform::BeneathRoot::Place& place);
    // Puts `bytes` in place of the checked file (see the contract). With putBack the folder is
    // left to the caller to sync, and a file changed meanwhile is Refused `changed` with the
    // revision found; with keepNew the folder is synced before it returns.
    Exchanged exchange(const Hold& hold, const platform::BeneathRoot::Place& place, const std::string& relative,
                       const Checked& checked, Bytes& bytes, WhenChanged whenChanged = WhenChanged::putBack) const;
    // Gives what a keepNew exchange swapped out the first free name of `name` beside the place,
    // so that it stays; returns its path. Throws FileError when it cannot be kept so.
    static std::filesystem::path keepSwappedOut(const platform::BeneathRoot::Place& place, Bytes& bytes,
                                                std::string_view name);
    // Gives `bytes` the place's name, which must be free (Refused `taken`); the folder is left to
    // the caller to sync.
    void link(const Hold& hold, const platform::BeneathRoot::Place& place, const std::string& relative,
              Bytes& bytes) const;

    // --- Whole operations, each under its own hold, synced before they return ---

    // Replaces the file still at `expectedRevision` with `bytes`; returns the bytes it replaced.
    std::string replace(const platform::BeneathRoot::Place& place, const std::string& relative, Bytes& bytes,
                        std::string_view expectedRevision) const;
    // Puts `bytes` in place under the place's name, which must be free (Refused `taken`).
    void create(const platform::BeneathRoot::Place& place, const std::string& relative, Bytes& bytes) const;
    // Copies the regular file at `from`, still at `expectedRevision`, to the free place `to`
    // (written under `preferredName` first); the copy's mode is the source's, less the umask.
    void copy(const platform::BeneathRoot::Place& from, const platform::BeneathRoot::Place& to,
              const std::string& toRelative, std::string_view expectedRevision, const std::string& preferredName) const;
    // Moves or renames the regular file at `from`, still at `expectedRevision`, to `to`, which must
    // be free or that very file (a case-only rename); Refused `taken` otherwise.
    void move(const platform::BeneathRoot::Place& from, const std::string& fromRelative,
              const platform::BeneathRoot::Place& to, const std::string& toRelative,
              std::string_view expectedRevision) const;
    // Deletes the regular file still at `expectedRevision`, set aside under `preferredName` (when
    // free) while it is checked again.
    void remove(const platform::BeneathRoot::Place& place, const std::string& relative,
                std::string_view expectedRevision, const std::string& preferredName) const;
    // Removes the regular file `name` of the place's folder, a temporary a killed change left;
    // false when there is none or it cannot be removed.
    bool removeLeftover(const platform::BeneathRoot::Place& place, const std::string& name) const;
    // Removes the empty folder at the place; the system's errno when it cannot (ENOENT, ENOTDIR,
    // ENOTEMPTY, ...), 0 once removed.
    int removeEmptyFolder(const platform::BeneathRoot::Place& place) const;

    // Tells the note store's observers of a text that replaced `previous` (NoteStore::didReplace).
    void didReplace(const std::string& relative, std::string_view previous, std::string_view text) const;
    // The name under which an outside version that could not stay at `place` is kept beside it.
    static std::string keptName(const platform::BeneathRoot::Place& place, const std::string& relative);
    // Every byte of the file from its start, resuming after short reads. Throws FileError.
    static std::string readAll(int descriptor, const std::filesystem::path& path);

private:
    void told(std::string_view name) const {
        if (step_ != nullptr) step_(name);
    }
    void movedLocked(const platform::BeneathRoot::Place& from, const std::string& fromRelative,
                     const platform::BeneathRoot::Place& to, const std::string& toRelative,
                     std::string_view expectedRevision) const;
    void removedLocked(const platform::BeneathRoot::Place& place, const std::string& relative,
                       std::string_view expectedRevision, const std::string& preferredName) const;

    std::filesystem::path root_;
    NoteStore* notes_;
    Step step_;
};

}  // namespace tovu
