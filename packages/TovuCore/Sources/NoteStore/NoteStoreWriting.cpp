#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Diagnostics/DeveloperTelemetry.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/FreeNoteName.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace tovu {

namespace {

thread_local bool sharedSyncWrite = false;

// Whether a file's status is that of the same file, with the same size and modification time:
// what a rename cannot change and any write does.
bool isSameUnchanged(const struct stat& now, const struct stat& before) {
    return now.st_dev == before.st_dev && now.st_ino == before.st_ino && now.st_size == before.st_size &&
           now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// A conflict title is at most this many characters, unless the note's own title part would
// have to fall below minimumTitleCharacters.
constexpr std::size_t maximumConflictTitleCharacters = 120;
constexpr std::size_t minimumTitleCharacters = 8;

std::string fileTimestamp(Date date) {
    return platform::DateFormatter("yyyy-MM-dd 'at' HH.mm.ss", "en_US_POSIX", platform::TimeZone::current())
        .string(date);
}

// How many store turns this thread holds, and what it posted meanwhile.
thread_local int turnsHeld = 0;
thread_local std::vector<platform::Notification> postsDuringTurn;

void deliver(platform::Notification notification) {
    platform::NotificationCenter::defaultCenter().post(std::move(notification));
}

void post(std::string_view name, std::string_view key, nlohmann::json record) {
    platform::Notification notification{std::string(name), nullptr, {{std::string(key), std::move(record)}}};
    if (turnsHeld > 0) {
        postsDuringTurn.push_back(std::move(notification));
        return;
    }
    deliver(std::move(notification));
}

}  // namespace

NoteStore::Turn::Turn(Mutex& turn) : turn_(turn) {
    turn_.lock();
    ++turnsHeld;
}

NoteStore::Turn::~Turn() {
    turn_.unlock();
    if (--turnsHeld > 0 || postsDuringTurn.empty()) return;
    for (auto& notification : std::exchange(postsDuringTurn, {})) {
        const std::string name = notification.name;
        try {
            deliver(std::move(notification));
        } catch (const std::exception& error) {
            // An observer's failure must not escape a destructor; the write itself succeeded.
            TovuLog::vault().fault("An observer of {} failed: {}", platform::publicValue(name),
                                   platform::publicValue(error.what()));
        }
    }
}

NoteStore::SharedSyncWrite::SharedSyncWrite() : outer_(std::exchange(sharedSyncWrite, true)) {}
NoteStore::SharedSyncWrite::~SharedSyncWrite() { sharedSyncWrite = outer_; }
bool NoteStore::isSharedSyncWrite() { return sharedSyncWrite; }

void NoteStore::write(std::string_view text, const NoteFile& note, std::optional<VersionCause> cause) {
    Turn turn(turn_);
    const platform::BeneathRoot::Place file = placed(note);
    const std::filesystem::path& url = file.path();
    refuseStateFolder(url);
    const auto history = cause ? capturingHistory() : nullptr;
    // From the read of the text it replaces to the rename, against the agent's revision-checked
    // changes: the version kept as the previous text is the one replaced.
    const VaultWriteLock lock(rootURL_);
    std::optional<std::string> previous;
    try {
        previous = file.readTextFile();
    } catch (const platform::FileError& error) {
        // A note that is gone is written afresh, and one that is not text has no version to keep;
        // a note that exists but cannot be read is never written over.
        if (!error.isMissing() && error.errorNumber() != EILSEQ) throw;
    }
    if (history && previous && !platform::nfcEqual(*previous, text)) {
        try {
            history->recordBeforeChange(*previous, note.relativePath);
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not keep the version before rewriting {}: {}",
                                   platform::publicValue(note.relativePath), platform::publicValue(error.what()));
        }
    }
    file.writeFileAtomically(text);
    didWrite(text, url, rootURL_);
    indexWrittenLocked(text, url);
    if (previous) didReplace(*previous, text, url, rootURL_);
    if (history) history->didWrite(note.relativePath, std::string(text), *cause);
}

WriteOutcome NoteStore::write(std::string_view text, const NoteFile& note, std::string_view ifUnchangedFrom,
                              std::optional<VersionCause> cause) {
    Turn turn(turn_);
    WriteOutcome outcome = guardedWrite(capturingHistory().get(), text, note, ifUnchangedFrom, rootURL_, cause);
    // Only a store with an indexing places the note again, so a store without one makes no call more.
    if (services_.indexing) {
        indexWrittenLocked(text, located(note));
        if (outcome.kind == WriteOutcome::Kind::wroteOverExternalChange) indexFromDiskLocked({outcome.conflictCopy});
    }
    return outcome;
}

WriteOutcome NoteStore::write(std::string_view text, const NoteFile& note, std::string_view ifUnchangedFrom,
                              const std::filesystem::path& inVaultAt, std::optional<VersionCause> cause) {
    return guardedWrite(nullptr, text, note, ifUnchangedFrom, platform::standardizedPath(inVaultAt), cause);
}

WriteOutcome NoteStore::guardedWrite(NoteHistory* history, std::string_view text, const NoteFile& note,
                                     std::string_view ifUnchangedFrom, const std::filesystem::path& root,
                                     std::optional<VersionCause> cause) {
    auto& cockpit = DeveloperTelemetry::shared();
    try {
        WriteOutcome outcome = attemptWrite(history, text, note, ifUnchangedFrom, root, cause);
        cockpit.recordNoteWrite();
        if (outcome.kind == WriteOutcome::Kind::wroteOverExternalChange) {
            cockpit.count(DeveloperCounter::conflictCopies);
        }
        return outcome;
    } catch (const std::exception& error) {
        cockpit.recordNoteWrite(error.what());
        throw;
    }
}

WriteOutcome NoteStore::attemptWrite(NoteHistory* history, std::string_view text, const NoteFile& note,
                                     std::string_view expected, const std::filesystem::path& root,
                                     std::optional<VersionCause> cause) {
    const platform::BeneathRoot::Place file = placedNote(note, root);
    const std::filesystem::path& url = file.path();
    refuseStateFolder(url, root);
    if (CloudFiles::presence(url) == CloudFiles::Presence::absent) throw NoteError::missingFile(note.url);
    ensureDownloaded(url);
    // The check against `expected` and the replacement it allows are one step against the
    // agent's revision-checked changes, which take the same lock: an agent change that lands
    // first is seen here and kept in the conflict copy, one that comes later finds our text.
    // Notifications go out after it is let go, so that an observer may write.
    std::string bytes;
    bool isText = false;
    std::optional<std::filesystem::path> copy;
    std::optional<std::string> lateText;
    {
        const VaultWriteLock lock(root);
        platform::FileDescriptor opened = file.open(O_RDONLY);
        struct stat read {};
        if (::fstat(opened.get(), &read) != 0) throw platform::FileError::fromErrno(errno, "read", url, true);
        bytes = platform::detail::readWholeFile(std::move(opened), url);
        isText = platform::isWellFormedUTF8(bytes);
        if (isText && platform::nfcEqual(bytes, text)) return WriteOutcome::written();
        if (history && isText) history->willWrite(note.relativePath, bytes, std::string(expected));
        // Changed outside (or no longer text): the outside version is kept before anything is replaced.
        if (!isText || !platform::nfcEqual(bytes, expected)) copy = preserve(bytes, note, file);
        // The new text is exchanged with the note, so that what it replaced can be checked: a
        // writer that does not take the lock above (another login's, another machine's, another
        // program) may have replaced or written the note since it was read. Its text is then
        // what was swapped out, and it goes into a conflict copy instead of being lost.
        platform::PendingFile pending(file.folder(), url.parent_path(), 0644);
        pending.write(text);
        if (const auto replaced = pending.commitExchanging(file.name());
            replaced && !isSameUnchanged(*replaced, read)) {
            std::string swapped = pending.readSwappedOut();
            const bool same = swapped == bytes ||
                              (isText && platform::isWellFormedUTF8(swapped) && platform::nfcEqual(swapped, bytes));
            if (!same) {
                const auto late = preserve(swapped, note, file);
                if (platform::isWellFormedUTF8(swapped)) lateText = std::move(swapped);
                if (!copy) {
                    copy = late;
                    isText = lateText.has_value();
                    if (lateText) bytes = *lateText;
                } else if (lateText) {
                    didWrite(*lateText, late, root);
                }
            }
        }
    }
    if (copy && isText) didWrite(bytes, *copy, root);
    didWrite(text, url, root);
    didReplace(expected, text, url, root);
    if (!copy) {
        if (history && cause) history->didWrite(note.relativePath, std::string(text), *cause);
        return WriteOutcome::written();
    }
    if (history) history->didWrite(note.relativePath, std::string(text), VersionCause::conflict);
    return WriteOutcome::wroteOverExternalChange(
        platform::relativePathBelow(*copy, root).value_or(copy->filename().string()));
}

std::filesystem::path NoteStore::preserve(std::string_view bytes, const NoteFile& note,
                                          const platform::BeneathRoot::Place& file) {
    // The copy holds the note's own text: it is no more readable than the note.
    mode_t mode = 0644;
    try {
        mode = file.info().permissions & 0777;
    } catch (const platform::FileError&) {
    }
    // Beside the note, in the folder held since its file was read.
    return free_note_name::write(file.folder(), file.path().parent_path(),
                                 NoteFileName::sanitize(conflictTitle(note, Date::now())), bytes, mode);
}

std::string NoteStore::conflictTitle(const NoteFile& note, Date now) {
    const std::string suffix = " (external change " + fileTimestamp(now) + ")";
    const std::size_t suffixLength = platform::graphemeCount(suffix);
    const std::size_t limit =
        std::max(maximumConflictTitleCharacters - std::min(suffixLength, maximumConflictTitleCharacters),
                 minimumTitleCharacters);
    std::string base = NoteFileName::sanitize(note.title);
    if (platform::graphemeCount(base) > limit) {
        base = std::string(note_text::trimWhitespace(platform::graphemePrefix(base, limit)));
    }
    return base + suffix;
}

bool NoteStore::isSameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
    try {
        return platform::itemInfo(first).identity == platform::itemInfo(second).identity;
    } catch (const platform::FileError&) {
        return false;
    }
}

void NoteStore::didWrite(std::string_view text, const std::filesystem::path& url, const std::filesystem::path& root) {
    const SearchFingerprint fingerprint = SearchIndexer::fingerprint(url, Date::distantPast());
    const std::filesystem::path standardizedRoot = platform::standardizedPath(root);
    auto path = platform::relativePathBelow(url, standardizedRoot);
    if (!path) return;
    post(didWriteNote, writtenNoteKey, WrittenNote{standardizedRoot, std::move(*path), std::string(text), fingerprint});
}

void NoteStore::didReplace(std::string_view previous, std::string_view text, const std::filesystem::path& url,
                           const std::filesystem::path& inVaultAt) {
    if (isSharedSyncWrite() || platform::nfcEqual(previous, text)) return;
    const std::filesystem::path standardizedRoot = platform::standardizedPath(inVaultAt);
    auto path = platform::relativePathBelow(url, standardizedRoot);
    if (!path) return;
    post(didReplaceNoteText, replacedNoteKey,
         ReplacedNote{standardizedRoot, std::move(*path), std::string(text), std::string(previous)});
}

void NoteStore::writeNewNoteText(std::string_view text, const std::filesystem::path& url,
                                 const std::filesystem::path& inVaultAt) {
    writeNewNoteText(text, placed(url, platform::standardizedPath(inVaultAt)), inVaultAt);
}

void NoteStore::writeNewNoteText(std::string_view text, const platform::BeneathRoot::Place& file,
                                 const std::filesystem::path& inVaultAt) {
    refuseStateFolder(file.path(), platform::standardizedPath(inVaultAt));
    file.createFileExclusively(text);
    didWrite(text, file.path(), inVaultAt);
}

}  // namespace tovu
