#pragma once

#include "TovuCore/History/HistoryVersion.h"
#include "TovuCore/NoteStore/IndexFeed.h"
#include "TovuCore/NoteStore/ItemErrors.h"
#include "TovuCore/NoteStore/NoteError.h"
#include "TovuCore/NoteStore/NoteMoveResults.h"
#include "TovuCore/NoteStore/NoteWriteRecords.h"
#include "TovuCore/NoteStore/RecentlyDeleted.h"
#include "TovuCore/NoteStore/RestoreError.h"
#include "TovuCore/NoteStore/WikilinkRewriteResult.h"
#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Notes/NoteRowSummary.h"
#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuCore/Search/SearchIndex.h"
#include "TovuCore/Search/WikilinkCandidates.h"
#include "TovuCore/Vault/DailyNoteSettings.h"
#include "TovuCore/Vault/VaultFolderListing.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/base/ThreadSafety.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/queues/CancellationToken.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tovu {

class NoteHistory;
class NoteStoreIndexing;
class VaultAttachmentIndex;
class VaultLayoutCache;

// What the vault session hands each store of its vault. Without a history no versions are kept;
// without an attachment index there is none to keep current; without a layout cache the layout
// file is read whenever it is needed.
struct NoteStoreServices {
    std::shared_ptr<NoteHistory> history = {};
    std::shared_ptr<VaultAttachmentIndex> attachmentIndex = {};
    std::shared_ptr<VaultLayoutCache> layouts = {};
    // Told of every note the store writes, renames, moves or deletes; none tells nobody.
    std::shared_ptr<NoteStoreIndexing> indexing = {};
};

// The one object per vault through which notes and folders are listed, read, written, created,
// renamed, moved and deleted. It keeps nothing of the vault but its layout: every listing, lookup
// and write goes to the file system. Its operations run one at a time; the link pass lets other
// calls in between two notes. Callbacks it is given (listing progress, a favorites transform) run
// during its turn and must not call it. Every vault-relative path or note a caller passes is
// placed beneath the vault root, and one that could lead elsewhere (absolute, "..", NUL, a
// symbolic link on the way) is refused before anything is touched; so is a name or title that
// holds a NUL, and every create, write, rename, move or delete of the vault's state folder ".tovu"
// or of anything in it (NoteError notANote): the components that own those files write them directly.
class NoteStore {
public:
    using NoteError = tovu::NoteError;
    using WriteOutcome = tovu::WriteOutcome;
    using RestoreError = tovu::RestoreError;
    using FileError = NoteStoreFileError;
    using FolderError = NoteStoreFolderError;

    static constexpr std::string_view didWriteNote = "NoteStore.didWriteNote";
    static constexpr std::string_view didReplaceNoteText = "NoteStore.didReplaceNoteText";
    static constexpr std::string_view writtenNoteKey = "writtenNote";
    static constexpr std::string_view replacedNoteKey = "replacedNote";

    // Without a layout, the vault's own layout is loaded and kept for the life of the store.
    explicit NoteStore(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout = std::nullopt,
                       NoteStoreServices services = {});
    NoteStore(const NoteStore&) = delete;
    NoteStore& operator=(const NoteStore&) = delete;

    const std::filesystem::path& rootURL() const { return rootURL_; }
    const VaultLayout& layout() const { return layout_; }

    // Ends in ".md" (any letter case) and lies in no folder the layout keeps for other files.
    static bool isNote(std::string_view relativePath, const VaultLayout& layout);
    bool isNote(std::string_view relativePath) const { return isNote(relativePath, layout_); }

    // Whether a file exists under exactly this name (letter case counting), or its placeholder.
    static bool fileExists(const std::filesystem::path& url);

    // The note at the path, when it is a note and a regular file (or the placeholder of one) is
    // there; never fails.
    std::optional<NoteFile> noteAtRelativePath(std::string_view relativePath);
    // The note at a file inside the vault, whether or not it exists. Throws NoteError missingFile
    // for a file outside the vault and notANote for one that is no note.
    NoteFile noteAt(const std::filesystem::path& url);
    // Nothing for the vault folder itself and anything outside it; symbolic links are not resolved.
    std::optional<std::string> relativePath(const std::filesystem::path& url) const;

    struct ListingProgress {
        // The notes found by one pass, in discovery order; may be called on any thread's behalf.
        std::function<void(const std::vector<NoteFile>&)> arrived;
        // The number of folders about to be read by a pass.
        std::function<void(std::size_t)> rounds;
    };

    // Every note of the vault, newest first, read level by level so the first notes arrive after
    // one listing of the root. Equal dates keep discovery order.
    std::vector<NoteFile> listNotes(bool excludingArchive, const ListingProgress& progress = {});
    // Every note at any depth under the folder ("" is the vault root), archive included.
    std::vector<NoteFile> listNotesInFolder(std::string_view folder);

    // A note as the listing read it, before the note is made.
    struct ListedNote {
        std::string relativePath;
        Date modifiedAt;
        std::optional<Date> createdAt;
        std::optional<std::int64_t> fileSize;
        friend bool operator==(const ListedNote&, const ListedNote&) = default;
    };
    // What listNotes lists, in its order, without making the notes: a fraction of their cost, for
    // a search reconcile, which needs only the fingerprints unless something changed.
    struct NoteEntries {
        std::filesystem::path rootURL;
        std::vector<ListedNote> listed;
        // The notes listNotes gives for these entries, equal to its own and in the same order.
        std::vector<NoteFile> notes() const;
        // Each listed path, in order, with the fingerprint SearchIndexer::listedFingerprint takes
        // of its note; the paths are viewed in `listed`.
        std::vector<ListedFingerprint> fingerprints() const;
    };
    NoteEntries listNoteEntries(bool excludingArchive);

    struct NotesAndFolders {
        std::vector<NoteFile> notes;
        VaultFolderListing folders;
    };
    // The notes, newest first, and the folder listing, from one walk of the vault.
    NotesAndFolders listNotesAndFolders(bool excludingArchive);
    // The vault's folders with the notes and other items directly in each, without building notes.
    static VaultFolderListing folderListing(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout,
                                            bool excludingArchive);
    // The same for the vault root and its top-level folders only, cheaply enough for a sidebar.
    static VaultFolderListing topLevelListing(const std::filesystem::path& rootURL, std::optional<VaultLayout> layout);

    // The note's text, downloading a cloud-only note first. Runs outside the store's turn, so a
    // slow download holds up no other call. Throws NoteError missingFile when the note is gone,
    // the file error when it cannot be read or is not UTF-8, CancellationError once cancelled.
    std::string read(const NoteFile& note, const platform::CancellationToken& cancellation = {}) const;
    // Asks for the download, waits for it and reads the text of the file placed beneath the
    // vault root, never through a link. Throws NoteError missingFile when it is gone or does not
    // come down, the file error when it cannot be read or is not UTF-8.
    static std::string downloadAndRead(const platform::BeneathRoot::Place& file);
    static std::string downloadAndRead(const std::filesystem::path& url, const std::filesystem::path& inVaultAt);
    // Returns once the file's content is local; at once for a local or missing file. Throws
    // NoteError missingFile when a cloud-only file does not come down.
    static void ensureDownloaded(const std::filesystem::path& url);

    // By note identity; a note that cannot be read is left out.
    std::unordered_map<platform::Uuid, std::string> previews(const std::vector<NoteFile>& notes);
    std::unordered_map<platform::Uuid, NoteRowSummary> rowSummaries(const std::vector<NoteFile>& notes);
    // The whole text, front matter included.
    std::unordered_map<platform::Uuid, std::string> bodies(const std::vector<NoteFile>& notes);

    // The plain write, for a writer that owns the text: with a cause, the text it overwrites is
    // kept as a version first. Throws the file error.
    void write(std::string_view text, const NoteFile& note, std::optional<VersionCause> cause);
    // The guarded write, for a writer that saves edits to its own copy of `expected`: when the file
    // changed underneath, its outside version goes into a conflict copy beside the note first.
    WriteOutcome write(std::string_view text, const NoteFile& note, std::string_view ifUnchangedFrom,
                       std::optional<VersionCause> cause);

    // What the vault's other writer (the agent's file store) put in place, told to the store's
    // indexing as the store's own changes are: queued while the vault's write lock is still held,
    // right after each change, so that changes reach the index in the order they were made; then
    // indexQueued() once the lock is let go, before the change is reported done. Paths are
    // vault-relative; what is no note is passed over. They take no turn, and never throw.
    void queueWrittenFile(const std::string& relativePath, std::string_view text, const platform::ItemInfo& written);
    void queueMovedFile(const std::string& from, const std::string& to);
    // A file made without its text at hand (a copy): its text is read where it is.
    void queueChangedFile(const std::string& relativePath);
    void queueRemovedFile(const std::string& relativePath);
    void indexQueued();
    // A note that writer moved or renamed (or moved back, undoing that): favorites, published
    // links and history follow it as they follow the store's own renames and moves, so that it
    // keeps its versions under its new path; its index entry follows through queueMovedFile.
    // Takes the store's turn: called once the vault's write lock is let go, before the move is
    // reported done. A move from or to a path that is no note is passed over. Never throws.
    void followMovedNote(const std::string& from, const std::string& to);
    // A note that writer deleted: its favorite mark goes, as after deleteNote. Takes the store's
    // turn, once the vault's write lock is let go. Never throws.
    void forgetDeletedNote(const std::string& relativePath);
    // Whether the vault's layout marks the note a favorite; false when it cannot be read.
    bool isFavoriteNote(const std::string& relativePath) const;
    // The favorite mark put back on a deleted note brought back (an undo). Never throws.
    void markFavoriteAgain(const std::string& relativePath);

    // "<title> (external change yyyy-MM-dd at HH.mm.ss)", at most 120 characters.
    static std::string conflictTitle(const NoteFile& note, Date now);

    // Whether two paths name one file on disk (a case-only rename on a volume that ignores case).
    static bool isSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

    // Posts "NoteStore.didReplaceNoteText" unless nobody observes it, the texts are canonically equal, the file
    // lies outside the vault, or the calling thread is inside a SharedSyncWrite.
    static void didReplace(std::string_view previous, std::string_view text, const std::filesystem::path& url,
                           const std::filesystem::path& inVaultAt);
    // Creates a new note file beneath the vault root, never replacing one: written and synced
    // beside it, then linked in under its name, so no reader ever sees it half-written. Tells the
    // index and posts "NoteStore.didWriteNote" before it returns. Throws NoteError notANote inside
    // the state folder, the file error (alreadyExists when anything has the name) otherwise.
    void writeNewNoteText(std::string_view text, const std::filesystem::path& url);

    struct DailyNote {
        NoteFile note;
        bool created = false;  // whether this call made the file
    };
    // The day's note, found or made from the settings' template (without settings, the vault's
    // own). Of two callers, in this process or another, that make the same day's note at once,
    // one makes it and the other finds it. Throws DailyNoteError for a format that names no
    // usable file, NoteError vaultUnavailable before anything is made in a vault that is not
    // there, FileError for a folder that leads out of the vault or a failed write.
    DailyNote dailyNote(Date day, std::optional<DailyNoteSettings> settings, const platform::Calendar& calendar);

    // Throws NoteError vaultUnavailable unless the vault folder is there and readable.
    void requireVault() const;
    // A folder named `name` (one path component, trimmed) in `inFolder` ("" is the vault root);
    // an existing one is fine. Returns its vault-relative path. Throws NoteError
    // invalidFolderName or vaultUnavailable, or the folder-creation error.
    std::string createFolder(std::string_view name, std::string_view inFolder);
    // A new note "<sanitized title>.md" (or the next free name) in the folder, which is created
    // when missing. Throws NoteError vaultUnavailable, notANote for a folder the layout keeps
    // for other files, or the folder or write error. The index reads the body where it is: a
    // new note of a shared book is not copied on its way there.
    NoteFile create(std::string_view title, const std::string& body, std::string_view inFolder);
    // A copy beside the note under the next free name of its title.
    NoteFile duplicate(const NoteFile& note);
    // Moves the note to the trash and records it in Recently Deleted; none when it was gone.
    std::optional<DeletedNote> deleteNote(const NoteFile& note);

    // Writes the record of a deleted note; trouble is logged and the entry returned anyway.
    DeletedNote recordDeletion(const NoteFile& note, const std::optional<std::filesystem::path>& trashedTo,
                               const std::optional<std::string>& bookmark, bool wasFavorite, Date now);
    // ".tovu/recently-deleted/<id>.json"; throws for an id that is no plain file name.
    std::filesystem::path recordURL(std::string_view id) const;
    // Every readable entry, newest first.
    std::vector<DeletedNote> recentlyDeleted();
    // The rows of this device's list, newest first; entries gone from the trash are dropped
    // together with their records.
    std::vector<RecentlyDeletedItem> recentlyDeletedItems();
    // Removes records at least 30 days old, and unreadable ones; returns how many.
    std::size_t purgeRecentlyDeleted(Date now);

    // What a restore put back.
    struct [[nodiscard]] Restored {
        enum class Kind { note, file, folder };
        Kind kind = Kind::note;
        // The restored note, looked up at its new place.
        std::optional<NoteFile> note;
        // The vault-relative path of the restored file or folder.
        std::string path;
        // The notes the restored folder holds now.
        std::vector<std::string> notePaths;
    };
    // Takes the item out of the trash into the folder it was deleted from, under a free name,
    // removes its record, and lets its favorites come back. Throws RestoreError, a file error,
    // or the look-up error of the restored note. A record's path that would lead outside the
    // vault is refused.
    Restored restoreItem(const DeletedNote& entry);
    NoteFile restore(const DeletedNote& entry);

    struct FolderContents {
        // Every note below the folder, sorted.
        std::vector<std::string> notePaths;
        // Whether any regular file below it is no note.
        bool holdsOtherFiles = false;
        std::size_t noteCount() const { return notePaths.size(); }
        friend bool operator==(const FolderContents&, const FolderContents&) = default;
    };
    // Never fails: an unreadable or missing folder holds nothing.
    FolderContents contents(std::string_view ofFolder);
    // Why the folder may not be renamed or deleted: it is, holds or lies in a folder the vault
    // keeps for recordings, attachments or chats. None when it may.
    std::optional<FolderError> refusal(std::string_view forChanging);
    // Gives the folder a new name (one path component, trimmed) beside where it is; the layout,
    // published links, history and the templates folder follow, its links do not yet. Throws
    // NoteError invalidFolderName or vaultUnavailable, FolderError, or the move error.
    FolderRename renameFolder(std::string_view folder, std::string_view to);
    // The same, then the links into the folder follow.
    std::pair<FolderRename, WikilinkRewriteResult> renameFolderUpdatingLinks(std::string_view folder,
                                                                             std::string_view to);
    // The link pass of a folder rename; `in` restricts it to those notes.
    WikilinkRewriteResult rewriteWikilinks(const FolderRename& after,
                                           const std::optional<std::unordered_set<platform::Uuid>>& in = std::nullopt);
    // Moves the folder to the trash with a Recently Deleted record; none when nothing is there.
    // Throws FolderError (missing for the vault root or for an item that is no folder) or the
    // trash error.
    std::optional<DeletedNote> deleteFolder(std::string_view folder);

    // Moves the file to the trash with a Recently Deleted record; none when nothing is there.
    std::optional<DeletedNote> deleteFile(std::string_view atRelativePath);
    // Renames the file within its folder; returns its new path. Throws FileError or a file error.
    std::string renameFile(std::string_view atRelativePath, std::string_view to);
    // The same, then every note's links and embeds of the file follow.
    std::pair<std::string, WikilinkRewriteResult> renameFileUpdatingEmbeds(std::string_view atRelativePath,
                                                                           std::string_view to);
    // The file name a new name gives: trimmed, the current extension added when it has none of
    // its own. Throws FileError invalidName.
    static std::string fileName(std::string_view newName, std::string_view keepingExtensionOf);

    // Gives the note the file name of `title` in its folder ("<title> 2.md" when that is taken),
    // keeping favorites, published links and history with it; links are not rewritten.
    // `requireExisting` refuses a note whose file is gone; `refusingTakenName` refuses a title
    // another file of the folder has instead of numbering it. Throws NoteError or the file error.
    NoteFile rename(const NoteFile& note, std::string_view title, bool requireExisting, bool refusingTakenName);
    // The same, then every link in the vault follows the note.
    NoteRenameResult renameUpdatingLinks(const NoteFile& note, std::string_view title, bool requireExisting,
                                         bool refusingTakenName);

    // Moves the note into another folder of the vault under the file name of its title, with
    // favorites, published links and history following; links are not rewritten. Throws NoteError
    // recordingInProgress while its recording is being made, notANote for a folder the layout
    // keeps for other files, or a file error.
    NoteFile relocate(const NoteFile& note, std::string_view toFolder);
    // The same, then every link in the vault follows the note, its own relative links included.
    NoteMoveResult moveUpdatingLinks(const NoteFile& note, std::string_view toFolder);
    // Into a folder of the vault whose store is `destination` (the store of that vault's own
    // session): for this vault a move as above; for another vault the note is made there by that
    // store (its free name, its write, its index) with its recording folder and takes copied
    // across, then removed here unless it was written in since it was read (then it stays in
    // both), and only its favorite mark follows. The two stores' turns are taken one after the
    // other, never one inside the other. Throws; a failure before the note is written leaves both
    // vaults as they were.
    NoteMoveResult move(const NoteFile& note, NoteStore& destination, std::string_view destinationFolder);
    // Several notes; each moves or fails on its own, and within this vault one link pass follows
    // them all. Never throws.
    NoteBatchMoveResult move(const std::vector<NoteFile>& notes, NoteStore& destination,
                             std::string_view destinationFolder);

    // A recording folder that a note embeds.
    struct SettledTake {
        std::filesystem::path directory;
        // The folder path as the note's embed names it.
        std::string embeddedPath;
        // Whether the take belongs to this note (and so moves with it).
        bool isOwned = false;
        friend bool operator==(const SettledTake&, const SettledTake&) = default;
    };
    // The recording folder a vault-relative path names, when it lies directly in one of the
    // vault's recording areas.
    std::optional<std::filesystem::path> recordingDirectory(std::string_view path) const;
    // The recording record in the folder of the vault, read beneath the vault root; none when
    // there is none that decodes.
    std::optional<VoiceMemo> memo(const std::filesystem::path& directory) const;
    // The recording the note was made from ("source_recording"), when it exists. Throws NoteError
    // recordingInProgress while it is being recorded or transcribed.
    std::optional<std::filesystem::path> settledRecording(const NoteFile& note);
    // The recording folders the note embeds, in text order, each once, `besides` left out.
    // Throws NoteError recordingInProgress while one of them is being made.
    std::vector<SettledTake> settledTakes(const NoteFile& note, const std::optional<std::filesystem::path>& besides);
    bool isOwnedTake(const std::optional<VoiceMemo>& memo, const NoteFile& note) const;
    // "<name>", else "<name>-2", "<name>-3" and so on: the first name nothing in `parent` has.
    static std::filesystem::path availableDirectory(std::string_view name, const std::filesystem::path& parent);

    // One note's old and new vault-relative paths, both with ".md".
    struct Move {
        std::string from;
        std::string to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    using LinkRewrite = std::function<std::string(std::string_view text, std::string_view notePath)>;

    // The vault's open search index, which narrows link passes; null clears it.
    void setLinkIndex(std::shared_ptr<const SearchIndex> index);
    std::shared_ptr<const SearchIndex> linkIndex() const;
    // How many notes the most recent link pass selected for reading.
    std::size_t lastLinkPassReads() const { return lastLinkPassReads_; }

    // Rewrites the vault's links after notes moved, in one pass; `in` restricts it to those notes.
    WikilinkRewriteResult rewriteWikilinks(std::string_view from, std::string_view to,
                                           const std::optional<std::unordered_set<platform::Uuid>>& in = std::nullopt);
    WikilinkRewriteResult rewriteWikilinks(const std::vector<Move>& moves,
                                           const std::optional<std::unordered_set<platform::Uuid>>& in = std::nullopt);

    // Reads the notes of the vault that may need it (exactly `in` when given; else those the
    // index finds for `narrowing`; else every note), plus `alsoReading`, applies `rewrite` and
    // writes back each text that changed. Other calls of the store may run between two notes.
    // Never throws: a note that cannot be downloaded or written is listed as a failure.
    WikilinkRewriteResult linkPass(std::string_view describing,
                                   const std::optional<std::unordered_set<platform::Uuid>>& in,
                                   const WikilinkCandidates::LinkPredicate& narrowing,
                                   const std::unordered_set<std::string>& alsoReading, const LinkRewrite& rewrite);

    // Loads the vault's layout afresh and saves what `transform` makes of it, if anything. A failed
    // save is logged, never thrown.
    void updateFavorites(const std::filesystem::path& inVaultAt,
                         const std::function<std::optional<VaultLayout>(const VaultLayout&)>& transform);
    // Published-link records and shared-note bindings follow one note. Never throws.
    void updateShareLinks(const std::filesystem::path& inVaultAt, std::string_view from, std::string_view to);

    // Marks the writes of the current thread, while it lives, as applying synchronized text of a
    // collaboratively shared note: they announce no replacement.
    class SharedSyncWrite {
    public:
        SharedSyncWrite();
        ~SharedSyncWrite();
        SharedSyncWrite(const SharedSyncWrite&) = delete;
        SharedSyncWrite& operator=(const SharedSyncWrite&) = delete;

    private:
        bool outer_;
    };
    static bool isSharedSyncWrite();

private:
    // The store's turn is a plain mutex: every public operation that takes it takes it once, and
    // the helpers it calls while holding it end in "Locked" and never take it themselves. The
    // notifications a thread posts while it holds a turn go out once it lets go, so that an
    // observer on the main thread may call the store.
    // Once it lets go, it also runs the index work queued on the store's feed meanwhile.
    class SCOPED_CAPABILITY Turn {
    public:
        Turn(Mutex& turn, IndexFeed& feed) ACQUIRE(turn);
        ~Turn() RELEASE();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        Mutex& turn_;
        IndexFeed& feed_;
    };

    // The public operations of the same names, with the turn already held.
    std::optional<NoteFile> noteAtRelativePathLocked(std::string_view relativePath) REQUIRES(turn_);
    NoteFile noteAtLocked(const std::filesystem::path& url) REQUIRES(turn_);
    std::vector<NoteFile> listNotesLocked(bool excludingArchive, const ListingProgress& progress = {}) REQUIRES(turn_);
    FolderContents contentsLocked(std::string_view ofFolder) REQUIRES(turn_);
    std::optional<FolderError> refusalLocked(std::string_view forChanging) REQUIRES(turn_);
    DeletedNote recordDeletionLocked(const NoteFile& note, const std::optional<std::filesystem::path>& trashedTo,
                                     const std::optional<std::string>& bookmark, bool wasFavorite, Date now)
        REQUIRES(turn_);
    std::vector<DeletedNote> recentlyDeletedLocked() REQUIRES(turn_);
    NoteFile restoreLocked(const DeletedNote& entry) REQUIRES(turn_);
    std::optional<std::filesystem::path> settledRecordingLocked(const NoteFile& note) REQUIRES(turn_);
    std::vector<SettledTake> settledTakesLocked(const NoteFile& note,
                                                const std::optional<std::filesystem::path>& besides) REQUIRES(turn_);
    // This vault's layout marks the note a favorite, unless it does already.
    void markFavoriteLocked(const std::string& relativePath) REQUIRES(turn_);
    void updateFavoritesLocked(const std::filesystem::path& inVaultAt,
                               const std::function<std::optional<VaultLayout>(const VaultLayout&)>& transform)
        REQUIRES(turn_);
    void updateShareLinksLocked(const std::filesystem::path& inVaultAt, std::string_view from, std::string_view to)
        REQUIRES(turn_);
    // What the store tells its indexing (NoteStoreServices::indexing), queued on the feed in the
    // turn and told once the turn is let go; a failure is logged. The text is copied, except by
    // indexWrittenViewLocked, whose caller keeps it alive until the turn ends (a parameter).
    void indexWrittenLocked(std::string_view text, const std::filesystem::path& url) REQUIRES(turn_);
    void indexWrittenViewLocked(const std::string& text, const std::filesystem::path& url) REQUIRES(turn_);
    void indexFromDiskLocked(const std::vector<std::string>& relativePaths) REQUIRES(turn_);
    void indexMovedLocked(const std::vector<FolderPathMove>& moves) REQUIRES(turn_);
    void indexRemovedLocked(const std::vector<std::string>& relativePaths) REQUIRES(turn_);
    // The same without the turn: they touch only the feed and what never changes after construction.
    void indexWritten(NoteFile note, std::string text);
    void indexMoved(const std::vector<FolderPathMove>& moves);
    void indexRemoved(const std::vector<std::string>& relativePaths);
    // The note a write just put in place, from the status of its new file (no second look at it).
    static NoteFile writtenNote(const std::filesystem::path& url, const std::string& relativePath,
                                const platform::ItemInfo& written);

    // Throws FileError invalidName for a title that holds a NUL, which no file name can.
    static void refuseNul(std::string_view title);
    // Throws NoteError notANote when the place is the vault's state folder or lies inside it.
    static void refuseStateFolder(const std::filesystem::path& url, const std::filesystem::path& root);
    void refuseStateFolder(const std::filesystem::path& url) const { refuseStateFolder(url, rootURL_); }

    // The note's file named beneath the vault root; throws when its path lies elsewhere. Only a
    // name: what it names is reached through placed() or heldFolder(), which refuse links.
    static std::filesystem::path located(const std::filesystem::path& url, const std::filesystem::path& root);
    std::filesystem::path located(const NoteFile& note) const { return located(note.url, rootURL_); }
    // The same checked where it is used: the item's folder is reached from the vault root held
    // open and is held in turn, so that a folder swapped for a symbolic link after the check is
    // never followed. The store's reads, writes, creates, moves and removals go through this.
    static platform::BeneathRoot::Place placed(
        const std::filesystem::path& url, const std::filesystem::path& root,
        platform::BeneathRoot::Folders folders = platform::BeneathRoot::Folders::mustExist);
    platform::BeneathRoot::Place placed(const NoteFile& note) const { return placed(note.url, rootURL_); }
    // The recording folder's record file, placed beneath the vault root; none when its folder is
    // gone or lies elsewhere.
    std::optional<platform::BeneathRoot::Place> recordFile(const std::filesystem::path& directory) const;
    // The same as placed() where a folder on the way that is gone means the item is: none.
    static std::optional<platform::BeneathRoot::Place> placedIfThere(const std::filesystem::path& url,
                                                                     const std::filesystem::path& root);
    // The same where a folder on the way that is gone means the note is: NoteError missingFile.
    static platform::BeneathRoot::Place placedNote(const NoteFile& note, const std::filesystem::path& root);
    // A folder of the vault, made with any missing folders on its way, and held open.
    static platform::FileDescriptor heldFolder(const std::filesystem::path& url, const std::filesystem::path& root);
    // What is at `relativePath` beneath `root`, else its cloud placeholder beside it, as the folder
    // held beneath the root sees it: no link is followed, the last name included. None when neither
    // is there; throws the platform's FileError for a path that is refused or whose folder is missing.
    static std::optional<platform::ItemInfo> itemOrPlaceholderBeneath(const std::filesystem::path& root,
                                                                      std::string_view relativePath);
    // The move step for VaultMove between two places of the vault, never replacing anything.
    static std::function<void(const std::filesystem::path&, const std::filesystem::path&)> movingBeneath(
        const std::filesystem::path& root);
    // Removes an item of the vault and everything in it, never following a link; failures are ignored.
    static void removeQuietly(const std::filesystem::path& url, const std::filesystem::path& root);

    static NotesAndFolders walk(const std::filesystem::path& rootURL, const VaultLayout& layout, bool excludingArchive,
                                bool collectingNotes);

    // Reads each note's file once and keeps what `make` makes of its text; unreadable notes are left out.
    template <typename Value, typename Make>
    std::unordered_map<platform::Uuid, Value> batch(const std::vector<NoteFile>& notes, Make make);

    struct RecordFile {
        std::filesystem::path url;
        std::optional<DeletedNote> entry;
    };
    // Every record file, in listing order, with its entry when it decodes.
    std::vector<RecordFile> records() const;
    // Writes the entry's record under its id; a failure is logged, never thrown.
    void writeRecord(const DeletedNote& entry) const;
    // Removes the record of that id, if any; true when one went.
    bool removeRecord(std::string_view id) const;
    // A new entry of this device for an item deleted now.
    DeletedNote deletionEntry(std::string originalPath, const std::optional<std::filesystem::path>& trashedTo,
                              const std::optional<std::string>& bookmark, Date now) const;
    // A relative path from outside named beneath `root` (the root itself for ""): invalidPath for
    // an absolute one or one with "..". Only a name, as located().
    static std::filesystem::path beneath(const std::filesystem::path& root, std::string_view relative);
    // The folder beneath the vault root, as beneath() names it.
    std::filesystem::path folderURL(std::string_view folder) const { return beneath(rootURL_, folder); }

    // The common steps of every restore: the item's place in the trash is found and `move` puts it
    // into the folder it was deleted from (created when missing); then the record goes.
    using RestoringMove = std::function<std::filesystem::path(const std::filesystem::path& source, int folder,
                                                              const std::filesystem::path& folderPath)>;
    std::filesystem::path restoring(const DeletedNote& entry, const RestoringMove& move);

    NoteMoveResult moveIntoOtherVault(const NoteFile& note, NoteStore& destination, std::string_view folder)
        EXCLUDES(turn_);
    // Whether a note other than `except` names the recording folder as its recording or embeds from it.
    bool isRecordingReferencedLocked(const std::filesystem::path& directory, const NoteFile& except) REQUIRES(turn_);

    // Published links and shared-note bindings follow the notes of a renamed folder.
    void followNotes(const std::vector<FolderPathMove>& moves);

    // Favorites, published links and history follow one note to its new path.
    void followNoteLocked(std::string_view from, std::string_view to) REQUIRES(turn_);
    // The same without telling the index.
    void carryNoteLocked(std::string_view from, std::string_view to) REQUIRES(turn_);

    // The history to record in: none while capture is off or the store was given none.
    std::shared_ptr<NoteHistory> capturingHistory() const;
    // This vault's layout file, through the session's cache when there is one.
    VaultLayout loadLayout() const;
    void saveLayout(const VaultLayout& layout) const;

    // The guarded write with the telemetry of its outcome, recording in `history` when given.
    // `written` gets the status of the new file when one was put in place.
    static WriteOutcome guardedWrite(NoteHistory* history, std::string_view text, const NoteFile& note,
                                     std::string_view ifUnchangedFrom, const std::filesystem::path& root,
                                     std::optional<VersionCause> cause, std::optional<platform::ItemInfo>* written);
    static WriteOutcome attemptWrite(NoteHistory* history, std::string_view text, const NoteFile& note,
                                     std::string_view expected, const std::filesystem::path& root,
                                     std::optional<VersionCause> cause, std::optional<platform::ItemInfo>* written);
    // writeNewNoteText into a place already checked beneath the vault root, with the turn held;
    // the index is told once the turn is let go.
    void writeNewNoteLocked(std::string_view text, const platform::BeneathRoot::Place& file) REQUIRES(turn_);
    // free_note_name::write under the vault's write lock; where the note went.
    std::filesystem::path writeToFreeNoteName(int folder, const std::filesystem::path& folderPath,
                                              std::string_view base, std::string_view body) const;
    // The link pass's change of one note, `text` as the pass read it and `rewritten` what its
    // rewrite made of it: under the vault's write lock the note is read again, and when another
    // writer saved it since, `rewrite` is applied to what it holds now, so that its save stays in
    // the note; the text replaced is kept as a version, and the new text is exchanged with the
    // note and the exchange checked: a save that lands after the second read is kept as a
    // conflict copy beside the note. The index is told of both. False when the note no longer
    // needs the change (or is no longer text). Throws the file error; nothing is replaced then.
    bool rewriteNoteLocked(const NoteFile& note, const platform::BeneathRoot::Place& file, const std::string& text,
                           std::string rewritten, const std::function<std::string(const std::string&)>& rewrite)
        REQUIRES(turn_);
    // Writes the conflict copy beside the note; its path. Posts nothing.
    static std::filesystem::path preserve(std::string_view bytes, const NoteFile& note,
                                          const platform::BeneathRoot::Place& file);
    // Posts "NoteStore.didWriteNote" when anyone observes it, its fingerprint from `written`, the
    // new file's status, when given (else the file is looked at).
    static void didWrite(std::string_view text, const std::filesystem::path& url, const std::filesystem::path& root,
                         const std::optional<platform::ItemInfo>& written = std::nullopt);

    std::filesystem::path rootURL_;
    NoteStoreServices services_;
    VaultLayout layout_;
    mutable Mutex turn_;
    mutable IndexFeed feed_;
    std::shared_ptr<const SearchIndex> linkIndex_;
    std::atomic<std::size_t> lastLinkPassReads_{0};
};

}  // namespace tovu
