#pragma once

#include "TovuCore/AgentFiles/PDFTextRead.h"
#include "TovuCore/NoteStore/NoteFileRoad.h"
#include "TovuCore/Vault/VaultLayout.h"
#include "TovuPlatform/base/Date.h"
#include "TovuPlatform/base/Error.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/uuid/Uuid.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovu {

class NoteStore;

// The content revision of a file: the lower-case hex SHA-256 of its complete bytes.
struct VaultFileRevision {
    std::string rawValue;

    static VaultFileRevision bytes(std::string_view data);
    const std::string& description() const { return rawValue; }
    friend bool operator==(const VaultFileRevision&, const VaultFileRevision&) = default;
};

enum class VaultFileKind { file, directory, symbolicLink };
std::string_view rawValue(VaultFileKind kind);

struct VaultFileInfo {
    std::string path;
    VaultFileKind kind = VaultFileKind::file;
    std::int64_t size = 0;
    std::optional<Date> modifiedAt;
    std::optional<Date> createdAt;
    bool isReadable = true;
    bool isTextEditable = false;
    bool isManageable = false;
    std::optional<VaultFileRevision> revision;

    friend bool operator==(const VaultFileInfo&, const VaultFileInfo&) = default;
};

// The start of one folder level in listing order: the first entries described, the name (as
// shown, below the folder) of the entry after them when there is one, and how many there are.
struct VaultDirectoryListing {
    std::vector<VaultFileInfo> entries;
    std::optional<std::string> next;
    std::size_t total = 0;
};

struct VaultTextRead {
    std::string path;
    std::string content;
    int startLine = 1;
    int endLine = 0;
    int totalLines = 0;
    VaultFileRevision revision;
    bool isTruncated = false;

    friend bool operator==(const VaultTextRead&, const VaultTextRead&) = default;
};

struct VaultTextMatch {
    std::string path;
    int line = 0;
    std::string text;
    friend bool operator==(const VaultTextMatch&, const VaultTextMatch&) = default;
};

struct VaultTextSearchResult {
    std::vector<VaultTextMatch> matches;
    bool isTruncated = false;
    int filesSearched = 0;
    bool stoppedAtReadBound = false;
    std::vector<std::string> skippedFolders;
    int cloudOnlyFiles = 0;
    std::vector<std::string> missingPaths;
    // Text files over maximumSearchFileBytes, which are not read: their matches are unknown, so an
    // answer must name them rather than read as "nothing matched there". In the order found.
    std::vector<std::string> tooLargeFiles;
    // The file on which a regular expression ran past searchRegexTimeLimit or
    // searchRegexStackBytes, which ended the search there: its matches are unknown, and so are
    // those of the files not yet searched. `matches` are then those found before it.
    std::optional<std::string> gaveUpOn;
    // Which of the two bounds it ran past.
    bool gaveUpOnMemory = false;
    friend bool operator==(const VaultTextSearchResult&, const VaultTextSearchResult&) = default;
};

struct VaultFileSnapshot {
    std::string path;
    std::string data;
    VaultFileRevision revision;

    friend bool operator==(const VaultFileSnapshot&, const VaultFileSnapshot&) = default;
};

struct VaultFileStoreOptions {
    // The vault's layout; loaded from the vault when none is given.
    std::optional<VaultLayout> layout = {};
    // Whether a file's content is not on this device; by default, a cloud placeholder beside it
    // and no file. Called from the calling thread.
    std::function<bool(const std::filesystem::path&)> isCloudOnly = {};
    // Asks for a cloud-only file's content; by default CloudFiles::requestDownload. Reading text
    // or PDF text of a cloud-only file asks once and waits up to `downloadWait`.
    std::function<void(const std::filesystem::path&)> requestDownload = {};
    std::chrono::milliseconds downloadWait{2000};
    // Reads PDF text for readPDFText (PDFTextReader::reading() where the program links it). With
    // none, no file reads as a PDF: readPDFText still checks the path and answers none.
    PDFTextReading readPDF = {};
    // The vault's note store, whose road (NoteFileRoad) tells it of every text the store puts in
    // place and every file it moves, copies or removes, so that its index finds an agent's change
    // as soon as the change returns, a moved note's history, favorite mark and published links
    // follow it, and a deleted note's favorite mark goes; none tells nobody. It outlives the file
    // store.
    NoteStore* notes = nullptr;
};

// The agent's only door to the files of one vault. Every path is untrusted vault-relative text.
//
// Contract:
// - Resolution: "" and "/" are the root. A leading "/" or a NUL is outsideVault; an empty, "." or
//   ".." component is invalidPath; a component beginning with "." is protectedPath; for a change,
//   a path inside the recordings or chats folder (or a legacy recordings folder) is protectedPath,
//   compared component by component and case-sensitively, and also when one of its folders is
//   one of those folders by device and inode (a volume that ignores case, a bind mount). A
//   symbolic link on the way (or as the
//   last component, when its target exists) is symbolicLink naming the link's own path; a missing
//   folder on the way is missing, naming the path, or the path's folder where a new name is to be
//   made there (a write, a new folder, a copy's or move's destination). A copy checks its source as a change too:
//   nothing is copied out of a protected folder.
// - Everything is done on descriptors of the vault root held open (BeneathRoot): the folder of a
//   path is opened beneath the root without following any link, and the last name is acted on
//   inside that folder with *at() calls. A folder swapped for a link at any moment is never
//   followed out of the vault.
// - Revisions are computed from the one descriptor that is then used: the bytes hashed are the
//   bytes read, copied or checked.
// - Every change of a file is a step of the note store's road (NoteFileRoad), which holds
//   VaultWriteLock from the revision check to the rename. A replacement writes and
//   syncs a temporary file first, then under the lock checks the file, exchanges the temporary with
//   it (RENAME_EXCHANGE) and checks that what it swapped out is the very file that was hashed, with
//   the same bytes (PendingFile::commitChecked); otherwise it swaps back and throws fileChanged, so
//   a file an outside program replaced or wrote meanwhile keeps its content. An outside version
//   that another save displaced while the new text had the name is kept beside the file.
//   Deletions and moves likewise set the file aside or move it, check, and put it back on a
//   mismatch (a deletion also when the file set aside cannot be removed). New names are taken
//   only with RENAME_NOREPLACE: nothing existing is overwritten. A copy is written as a
//   PendingFile; every step goes through the calls of FileCalls.h.
// - File and folder are synced before a change is reported done.
class VaultFileStore {
public:
    static constexpr std::int64_t maximumReadBytes = 10485760;
    static constexpr std::int64_t maximumReadChunkBytes = 262144;
    // No text is written that the reads could not give back.
    static constexpr std::int64_t maximumWriteBytes = maximumReadBytes;
    static constexpr std::int64_t maximumSearchFileBytes = 4194304;
    static constexpr std::int64_t maximumSearchBytes = 67108864;
    static constexpr int maximumSearchFiles = 5000;
    static constexpr int maximumSearchLineCharacters = 500;
    // A search's regular expression on one file: processor time, and backtracking memory (held by
    // each thread that matches at once).
    static constexpr std::chrono::milliseconds searchRegexTimeLimit{500};
    static constexpr std::int32_t searchRegexStackBytes = 1024 * 1024;
    static constexpr std::int64_t maximumAutomaticSnapshotBytes = 20971520;
    static constexpr std::chrono::milliseconds defaultDownloadWait{2000};

    enum class StoreErrorCode {
        invalidPath,
        outsideVault,
        protectedPath,
        symbolicLink,
        missing,
        alreadyExists,
        notAFile,
        notADirectory,
        notEditableText,
        unreadableText,
        tooLarge,
        expectedRevisionRequired,
        fileChanged,
        invalidPattern,
        notDownloaded,
    };

    // A refusal. message() (and what(), which is the same text) is the whole sentence the model
    // reads; a NUL in the path is shown as "\0" in it, so no reader cuts the sentence short.
    // path() keeps the bytes as given.
    class StoreError : public Error {
    public:
        StoreError(StoreErrorCode code, std::string path, std::int64_t limit = 0,
                   std::optional<VaultFileRevision> currentRevision = std::nullopt);
        StoreErrorCode code() const { return code_; }
        const std::string& message() const { return message_; }
        const std::string& path() const { return path_; }
        std::int64_t limit() const { return limit_; }
        const std::optional<VaultFileRevision>& currentRevision() const { return currentRevision_; }
        friend bool operator==(const StoreError& a, const StoreError& b) {
            return a.code_ == b.code_ && a.path_ == b.path_ && a.limit_ == b.limit_ &&
                   a.currentRevision_ == b.currentRevision_;
        }

    private:
        StoreErrorCode code_;
        std::string message_;
        std::string path_;
        std::int64_t limit_;
        std::optional<VaultFileRevision> currentRevision_;
    };

    using Options = VaultFileStoreOptions;

    // Throws FileError when the root cannot be opened as a folder.
    explicit VaultFileStore(const std::filesystem::path& root, Options options = {});

    const std::filesystem::path& rootURL() const { return root_.path(); }
    // The sentence of a failure of the file system, with a path in this vault quoted as the
    // store's own refusals quote it (vault-relative, shortened: shownPathInMessage) in place of
    // the absolute one the system call was told; other failures' sentences unchanged.
    std::string describedInVault(const std::exception& error) const;
    // A copy: updateLayout may replace it at any time.
    VaultLayout layout() const;
    // Replaces the layout and with it the protected folders (the recordings and chats folders the
    // layout names, and the legacy recording folders), under a lock: a change that starts after
    // it returns is judged by the new folders, one under way by the folders it began with.
    void updateLayout(const VaultLayout& layout);

    static bool isEditableTextPath(std::string_view path);

    VaultFileRevision revision(const std::string& path, bool mutation) const;
    bool pathsNameOneFile(const std::string& a, const std::string& b) const;
    std::string availablePath(const std::string& preferredFileName, const std::string& folder) const;

    VaultFileInfo fileInfo(const std::string& path) const;
    VaultFileSnapshot snapshot(const std::string& path, std::int64_t maximumBytes, bool mutation) const;
    // Lines of an editable text file: from `startLine` (1-based), at most `lineCount` (1 to 2,000)
    // and 256 KiB. CR LF is one line break; the other Unicode line breaks count too.
    VaultTextRead readText(const std::string& path, int startLine, int lineCount) const;
    // The visible children of a folder (cloud placeholders as their files), sorted by path as
    // the Finder sorts names.
    std::vector<VaultFileInfo> listDirectory(const std::string& path) const;
    // The same listing with only its first `describedAtMost` entries described: the others are
    // counted but not looked at, nor put in order, so that showing the start of a large folder
    // costs what is shown and the names' order.
    VaultDirectoryListing listDirectory(const std::string& path, std::size_t describedAtMost) const;
    // Files below a folder whose path below it matches a glob ("*", "?", "**/"; case-insensitive),
    // at most `limit` (1 to 1,000) in walk order, then sorted. Throws CancellationError once
    // `cancellation` is cancelled, looked at between two entries.
    std::vector<VaultFileInfo> globFiles(const std::string& pattern, const std::string& path, int limit,
                                         const platform::CancellationToken& cancellation = {}) const;
    // The bounded text search: at most 5,000 files, 64 MiB, 4 MiB a file and `limit` (1 to 500)
    // matching lines; newest files first unless `paths` names them. Throws CancellationError once
    // `cancellation` is cancelled, looked at between two entries of the walk and before each file
    // is read, and by a regular expression as often as its time. A regular expression past its
    // bounds on one file ends the search at once, the files matched meanwhile stopped too
    // (gaveUpOn): its cost is one file's bound, not one for every file.
    VaultTextSearchResult searchTextResult(const std::string& query, const std::string& path,
                                           const std::optional<std::vector<std::string>>& paths,
                                           const std::optional<std::string>& glob, bool isRegex, bool caseSensitive,
                                           int limit, const platform::CancellationToken& cancellation = {}) const;
    // The text of a PDF from a page on; none when the file is no readable PDF.
    std::optional<PDFTextRead> readPDFText(const std::string& path, int startPage, int maximumCharacters) const;

    // The changes that write or set aside a file take `change`, the id of the journaled change they
    // carry out: their temporary file is then first tried under pendingName(change) beside the
    // target, so that recovery of that change can remove what a kill left (removePendingFile).

    // Replaces (expected revision given) or creates (none) a text file of at most
    // maximumWriteBytes (else tooLarge); returns the new revision.
    VaultFileRevision commitText(std::string_view text, const std::string& path,
                                 const std::optional<VaultFileRevision>& expectedRevision,
                                 const std::optional<platform::Uuid>& change = std::nullopt) const;
    struct TextCommit {
        std::string path;
        std::string_view text;
        std::optional<VaultFileRevision> expectedRevision;
        std::optional<platform::Uuid> change;
    };
    // At most this many texts of a batch are held open at once: a round of commitTexts.
    static constexpr std::size_t textsPerRound = 64;
    // commitText() of each, in order, with the batch paying for durability once a round rather
    // than once a file: under one hold of the write lock, each file is checked and its temporary
    // written; the temporaries are synced together; then each is put in place (checked as
    // commitText checks it). Each folder is synced once, under the last round's hold (the rounds
    // before a failing one are synced before it is passed on). Returns the new revisions.
    // `committed` is set to the number of leading texts that are in place, also when it throws: a
    // failure leaves the texts after them as they were (a failed folder sync, the texts in place
    // but perhaps not yet durable).
    std::vector<VaultFileRevision> commitTexts(const std::vector<TextCommit>& commits, std::size_t& committed) const;
    // Writes bytes at a free path (alreadyExists otherwise); `asFavorite` marks the note a
    // favorite again (a deleted favorite brought back).
    void restoreFile(const std::string& path, std::string_view data,
                     const std::optional<platform::Uuid>& change = std::nullopt, bool asFavorite = false) const;
    // Whether the note store marks the note at `path` (vault-relative, as the store reports it) a
    // favorite; false without a store.
    bool isFavorite(const std::string& path) const;
    // Writes bytes over a file still at `expectedRevision`, as commitText does, for any file kind.
    VaultFileRevision replaceBytes(const std::string& path, std::string_view data,
                                   const VaultFileRevision& expectedRevision,
                                   const std::optional<platform::Uuid>& change = std::nullopt) const;
    void createDirectory(const std::string& path) const;
    void copyFile(const std::string& from, const std::string& to, const VaultFileRevision& expectedRevision,
                  const std::optional<platform::Uuid>& change = std::nullopt) const;
    void moveFile(const std::string& from, const std::string& to, const VaultFileRevision& expectedRevision) const;
    void deleteFile(const std::string& path, const VaultFileRevision& expectedRevision,
                    const std::optional<platform::Uuid>& change = std::nullopt) const;
    void removeEmptyDirectory(const std::string& path) const;

    // The hidden name (".tovu-pending-" and 16 hex digits taken from the id) of a change's temporary.
    static std::string pendingName(const platform::Uuid& change);
    // Removes the change's pending file from the folder of `path` when one is there (a process
    // killed between writing or setting aside a file and renaming or removing it). Never throws.
    bool removePendingFile(const std::string& path, const platform::Uuid& change) const;

    // The vault-relative form the store reports for an accepted path ("" for the root).
    std::string normalizedPath(const std::string& path) const;

private:
    struct Resolved {
        std::string relative;                               // normalized; "" for the root
        std::string display;                                // as given, "/" for empty
        std::optional<platform::BeneathRoot::Place> place;  // none for the root
        bool exists = false;
    };

    Resolved resolve(const std::string& path, bool mutation, bool allowsMissingLeaf) const;
    // The folder at `path` opened to be listed, when resolve() would take the path and it leads to
    // a folder by no link; otherwise none, and resolve() says why.
    platform::FileDescriptor openFolderToList(const std::string& path) const;
    bool isProtected(const std::vector<std::string_view>& components) const;
    struct Folders;
    // The same against folders taken once, for a caller that asks about many paths.
    static bool isProtectedIn(const Folders& folders, const std::vector<std::string_view>& components);
    // Whether the path reaches a protected folder under another name: its own folders (and
    // itself) are compared with the protected folders by device and inode, as a volume that
    // ignores letter case or a bind mount reaches them.
    bool reachesProtectedFolder(const std::vector<std::string_view>& components) const;
    // Before a read: a file whose content is not on this device is asked for and waited for, a
    // tenth of a second at a time, up to the download wait; then notDownloaded.
    void waitForDownload(const std::string& path) const;
    bool isCloudOnly(const Resolved& resolved) const;
    // A link on the way whose target is missing is a missing folder, shown as `missingShown`.
    [[noreturn]] void throwSymbolicLink(const std::vector<std::string_view>& components, const std::string& display,
                                        const std::string& missingShown) const;
    bool hasPlaceholder(const platform::BeneathRoot::Place& place) const;
    VaultFileInfo describe(const Resolved& resolved) const;
    struct WalkedFile {
        std::string relative;
        std::int64_t size = 0;
        Date modifiedAt;
        bool cloudOnly = false;
    };
    // Every regular file below `relative` (hidden items, links and `skip` folders left out; a
    // cloud placeholder stands for its file), by descriptors only; `visit` answers whether to go on.
    void walk(const std::string& relative, const std::vector<std::string>& skip,
              const std::function<bool(const WalkedFile&)>& visit) const;
    VaultFileInfo describeWalked(const WalkedFile& file) const;
    VaultFileRevision replaceLocked(const Resolved& target, std::string_view data,
                                    const VaultFileRevision& expectedRevision, std::string* previous,
                                    const std::optional<platform::Uuid>& change) const;
    void createLocked(const Resolved& target, std::string_view data, StoreErrorCode whenTaken,
                      const std::optional<platform::Uuid>& change) const;
    // What commitText refuses before it locks: a path that is no editable text, a text of more
    // than maximumWriteBytes, a missing file with an expected revision (or only its cloud
    // placeholder), an existing one without.
    static void checkTextTarget(const Resolved& target, bool placeholder,
                                const std::optional<VaultFileRevision>& expectedRevision, std::size_t size);
    // A file replaced by commitText: the note store learns of the text it had.
    void didReplace(const std::string& relative, const std::string& previous, std::string_view text) const;
    struct Settling;
    // Syncs the folders a batch's rounds have put texts in, then tells the note store of the
    // texts they replaced.
    void settle(Settling& settling) const;
    // One round of commitTexts; its folders are synced with the later rounds' (at the last one).
    void commitRound(const TextCommit* commits, std::size_t count, std::size_t& committed, Settling& settling,
                     bool last) const;

    platform::BeneathRoot root_;
    struct Folders {
        VaultLayout layout;
        std::vector<std::vector<std::string>> protectedFolders;
    };
    static std::shared_ptr<const Folders> foldersOf(VaultLayout layout);
    std::shared_ptr<const Folders> folders() const;
    mutable std::mutex foldersMutex_;
    std::shared_ptr<const Folders> folders_;
    // The collation keys of each folder's names as last listed, in the order they were read: a
    // folder whose names are read again as they were is put in order without the collator, nor a
    // look-up a name. Emptied when it would hold more than sortKeysLimit names.
    struct FolderKeys {
        std::vector<std::string> names;
        std::vector<std::string> keys;
    };
    static constexpr std::size_t sortKeysLimit = 65536;
    mutable std::mutex sortKeysMutex_;
    mutable std::unordered_map<std::string, std::shared_ptr<const FolderKeys>> sortKeys_;
    mutable std::size_t sortKeyNames_ = 0;
    Options options_;
    // Every change of a file goes through the note store's road.
    NoteFileRoad road_;
};

std::string_view describe(VaultFileStore::StoreErrorCode code);

// A path (or any caller's text) as a refusal sentence shows it: a NUL becomes the two characters
// "\0", everything else stays as given.
std::string shownInMessage(std::string_view text);

// A path as a refusal quotes it: as shownInMessage, and one of more than 100 characters (grapheme
// clusters) shortened to its first 60 and last 30 around "…", so that a name of thousands of
// characters does not fill the answer, and its start and extension still say which it was. Any
// other text of the caller's that an answer quotes back (a query, a pattern, a note's name) is
// shown the same way.
std::string shownPathInMessage(std::string_view path);

}  // namespace tovu
