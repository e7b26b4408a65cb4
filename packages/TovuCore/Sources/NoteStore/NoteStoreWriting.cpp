#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Diagnostics/DeveloperTelemetry.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/NoteStore/FreeNoteName.h"
#include "TovuCore/NoteStore/NoteFileRoad.h"
#include "TovuCore/Notes/NoteFileName.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/dates/DateFormatter.h"
#include "TovuPlatform/fs/FileCallsAt.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuPlatform/text/Normalization.h"
#include "TovuPlatform/text/Utf.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace tovu {

namespace {

thread_local bool sharedSyncWrite = false;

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

NoteStore::Turn::Turn(Mutex& turn, IndexFeed& feed) : turn_(turn), feed_(feed) {
    turn_.lock();
    ++turnsHeld;
}

NoteStore::Turn::~Turn() {
    turn_.unlock();
    // The index follows outside the turn, so that a save never waits behind another's index.
    feed_.runAll();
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
    Turn turn(turn_, feed_);
    const platform::BeneathRoot::Place file = placed(note);
    const std::filesystem::path& url = file.path();
    refuseStateFolder(url);
    const auto history = cause ? capturingHistory() : nullptr;
    const auto keepVersion = [&](const std::string& version) {
        if (!history || platform::nfcEqual(version, text)) return;
        try {
            history->recordBeforeChange(version, note.relativePath);
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not keep the version before rewriting {}: {}",
                                   platform::publicValue(note.relativePath), platform::publicValue(error.what()));
        }
    };
    // From the read of the text it replaces to the exchange, against the agent's revision-checked
    // changes: the version kept as the previous text is the one replaced.
    const NoteFileRoad road(rootURL_, nullptr);
    const NoteFileRoad::Hold hold(road);
    NoteFileRoad::Checked read;
    std::optional<std::string> previous;
    try {
        read = NoteFileRoad::read(hold, file);
        // A note that is not text has no version to keep.
        if (platform::isWellFormedUTF8(read.bytes)) previous = read.bytes;
    } catch (const platform::FileError& error) {
        // A note that is gone is written afresh; a note that exists but cannot be read is never
        // written over.
        if (!error.isMissing()) throw;
    }
    if (previous) keepVersion(*previous);
    NoteFileRoad::Bytes pending(file, text, {});
    // Another program may have replaced or written the note since it was read: what it wrote is
    // then the text replaced, and it is kept as the version before this one too.
    if (road.exchange(hold, file, note.relativePath, read, pending, NoteFileRoad::WhenChanged::keepNew) ==
            NoteFileRoad::Exchanged::replacedChanged &&
        pending.swappedOut() && platform::isWellFormedUTF8(*pending.swappedOut())) {
        previous = *pending.swappedOut();
        keepVersion(*previous);
    }
    indexWritten(writtenNote(url, note.relativePath, *pending.written()), std::string(text));
    didWrite(text, url, rootURL_, pending.written());
    if (previous) didReplace(*previous, text, url, rootURL_);
    if (history) history->didWrite(note.relativePath, std::string(text), *cause);
}

WriteOutcome NoteStore::write(std::string_view text, const NoteFile& note, std::string_view ifUnchangedFrom,
                              std::optional<VersionCause> cause) {
    Turn turn(turn_, feed_);
    std::optional<platform::ItemInfo> written;
    WriteOutcome outcome =
        guardedWrite(capturingHistory().get(), text, note, ifUnchangedFrom, rootURL_, cause, &written);
    // Indexed once the turn is let go (the Turn runs the feed).
    if (services_.indexing) {
        if (written) indexWritten(writtenNote(located(note), note.relativePath, *written), std::string(text));
        if (outcome.kind == WriteOutcome::Kind::wroteOverExternalChange) indexFromDiskLocked({outcome.conflictCopy});
    }
    return outcome;
}

WriteOutcome NoteStore::guardedWrite(NoteHistory* history, std::string_view text, const NoteFile& note,
                                     std::string_view ifUnchangedFrom, const std::filesystem::path& root,
                                     std::optional<VersionCause> cause, std::optional<platform::ItemInfo>* written) {
    auto& cockpit = DeveloperTelemetry::shared();
    try {
        WriteOutcome outcome = attemptWrite(history, text, note, ifUnchangedFrom, root, cause, written);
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
                                     std::optional<VersionCause> cause, std::optional<platform::ItemInfo>* written) {
    const platform::BeneathRoot::Place file = placedNote(note, root);
    const std::filesystem::path& url = file.path();
    refuseStateFolder(url, root);
    if (CloudFiles::presence(url) == CloudFiles::Presence::absent) throw NoteError::missingFile(note.url);
    ensureDownloaded(url);
    // The check against `expected` and the replacement it allows are one step against the
    // agent's revision-checked changes, which take the same lock: an agent change that lands
    // first is seen here and kept in the conflict copy, one that comes later finds our text.
    // Notifications go out after it is let go, so that an observer may write.
    NoteFileRoad::Checked read;
    std::string& bytes = read.bytes;
    bool isText = false;
    std::optional<std::filesystem::path> copy;
    std::optional<std::string> lateText;
    std::optional<platform::ItemInfo> writtenInfo;
    {
        const NoteFileRoad road(root, nullptr);
        const NoteFileRoad::Hold hold(road);
        read = NoteFileRoad::read(hold, file);
        isText = platform::isWellFormedUTF8(bytes);
        if (isText && platform::nfcEqual(bytes, text)) return WriteOutcome::written();
        if (history && isText) history->willWrite(note.relativePath, bytes, std::string(expected));
        // Changed outside (or no longer text): the outside version is kept before anything is replaced.
        if (!isText || !platform::nfcEqual(bytes, expected)) copy = preserve(bytes, note, file);
        // The new text is exchanged with the note, so that what it replaced can be checked: a
        // writer that does not take the lock above (another login's, another machine's, another
        // program) may have replaced or written the note since it was read. Its text is then
        // what was swapped out, and it goes into a conflict copy instead of being lost.
        NoteFileRoad::Bytes pending(file, text, {});
        if (road.exchange(hold, file, note.relativePath, read, pending, NoteFileRoad::WhenChanged::keepNew) ==
                NoteFileRoad::Exchanged::replacedChanged &&
            pending.swappedOut()) {
            const std::string& swapped = *pending.swappedOut();
            const bool same = swapped == bytes ||
                              (isText && platform::isWellFormedUTF8(swapped) && platform::nfcEqual(swapped, bytes));
            if (!same) {
                const auto late = preserve(swapped, note, file);
                if (platform::isWellFormedUTF8(swapped)) lateText = swapped;
                if (!copy) {
                    copy = late;
                    isText = lateText.has_value();
                    if (lateText) bytes = *lateText;
                } else if (lateText) {
                    didWrite(*lateText, late, root);
                }
            }
        }
        writtenInfo = pending.written();
    }
    if (written) *written = writtenInfo;
    if (copy && isText) didWrite(bytes, *copy, root);
    didWrite(text, url, root, writtenInfo);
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
    // Wide characters fill a file name's bytes before its characters: the title gives way there
    // too, so the copy's file name keeps the suffix that tells it from the note.
    const std::size_t room = NoteFileName::maximumBytes - std::min(suffix.size(), NoteFileName::maximumBytes - 1);
    if (base.size() > room) base = std::string(note_text::trimWhitespace(platform::graphemePrefixWithin(base, room)));
    return base + suffix;
}

bool NoteStore::isSameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
    try {
        return platform::itemInfo(first).identity == platform::itemInfo(second).identity;
    } catch (const platform::FileError&) {
        return false;
    }
}

void NoteStore::didWrite(std::string_view text, const std::filesystem::path& url, const std::filesystem::path& root,
                         const std::optional<platform::ItemInfo>& written) {
    // The notice carries a copy of the text: none is made while nobody listens.
    if (!platform::NotificationCenter::defaultCenter().isObserved(didWriteNote)) return;
    const SearchFingerprint fingerprint = written ? SearchFingerprint{written->modifiedAt.referenceDateSeconds(),
                                                                      static_cast<std::int64_t>(written->size)}
                                                  : SearchIndexer::fingerprint(url, Date::distantPast());
    const std::filesystem::path standardizedRoot = platform::standardizedPath(root);
    auto path = platform::relativePathBelow(url, standardizedRoot);
    if (!path) return;
    post(didWriteNote, writtenNoteKey, WrittenNote{standardizedRoot, std::move(*path), std::string(text), fingerprint});
}

void NoteStore::didReplace(std::string_view previous, std::string_view text, const std::filesystem::path& url,
                           const std::filesystem::path& inVaultAt) {
    if (isSharedSyncWrite() || !platform::NotificationCenter::defaultCenter().isObserved(didReplaceNoteText) ||
        platform::nfcEqual(previous, text)) {
        return;
    }
    const std::filesystem::path standardizedRoot = platform::standardizedPath(inVaultAt);
    auto path = platform::relativePathBelow(url, standardizedRoot);
    if (!path) return;
    post(didReplaceNoteText, replacedNoteKey,
         ReplacedNote{standardizedRoot, std::move(*path), std::string(text), std::string(previous)});
}

void NoteStore::writeNewNoteText(std::string_view text, const std::filesystem::path& url) {
    Turn turn(turn_, feed_);
    writeNewNoteLocked(text, placed(url, rootURL_));
}

void NoteStore::writeNewNoteLocked(std::string_view text, const platform::BeneathRoot::Place& file) {
    const std::filesystem::path& url = file.path();
    refuseStateFolder(url);
    const std::string relativePath = platform::relativePathBelow(url, rootURL_).value_or(file.name());
    // Written and synced beside its name, then linked in only while the name is free, under the
    // vault's write lock: a note another writer made meanwhile is never replaced. The store indexes
    // it itself, in its turn.
    NoteFileRoad::Bytes bytes(file, text, {});
    NoteFileRoad::Bytes::syncTogether({&bytes});
    try {
        NoteFileRoad(rootURL_, nullptr).create(file, relativePath, bytes);
    } catch (const NoteFileRoad::Refused&) {
        throw platform::FileError::fromErrno(EEXIST, "create", url);
    }
    indexWritten(writtenNote(url, relativePath, *bytes.written()), std::string(text));
    didWrite(text, url, rootURL_, bytes.written());
}

bool NoteStore::rewriteNoteLocked(const NoteFile& note, const platform::BeneathRoot::Place& file,
                                  const std::string& text, std::string rewritten,
                                  const std::function<std::string(const std::string&)>& rewrite) {
    const std::filesystem::path& url = file.path();
    const auto history = capturingHistory();
    const auto keepVersion = [&](const std::string& version) {
        if (!history) return;
        try {
            history->recordBeforeChange(version, note.relativePath);
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not keep the version before updating links in {}: {}",
                                   platform::publicValue(note.relativePath), platform::publicValue(error.what()));
        }
    };
    // The text read under the lock, which the exchange checks that it replaces.
    NoteFileRoad::Checked read;
    const std::string& previous = read.bytes;
    std::optional<std::filesystem::path> copy;
    std::optional<std::string> copyText;
    std::optional<platform::ItemInfo> written;
    {
        // From the second read to the exchange, against the vault's other writers that take the
        // lock; the checked exchange covers those that do not.
        const NoteFileRoad road(rootURL_, nullptr);
        const NoteFileRoad::Hold hold(road);
        read = NoteFileRoad::read(hold, file);
        if (previous != text) {
            // Saved by another writer since the pass read it: its text is the one to rewrite.
            if (!platform::isWellFormedUTF8(previous)) return false;
            rewritten = rewrite(previous);
            if (rewritten == previous) return false;
        }
        keepVersion(previous);
        NoteFileRoad::Bytes pending(file, rewritten, {});
        if (road.exchange(hold, file, note.relativePath, read, pending, NoteFileRoad::WhenChanged::keepNew) ==
                NoteFileRoad::Exchanged::replacedChanged &&
            pending.swappedOut() && *pending.swappedOut() != previous) {
            // A save that landed after the second read: kept whole under the conflict copy's name,
            // else written afresh there from the bytes read back.
            const std::string& swapped = *pending.swappedOut();
            const std::string title = NoteFileName::sanitize(conflictTitle(note, Date::now()));
            try {
                copy = NoteFileRoad::keepSwappedOut(file, pending, title + ".md");
            } catch (const platform::FileError&) {
                copy = preserve(swapped, note, file);
            }
            if (platform::isWellFormedUTF8(swapped)) copyText = swapped;
            if (copyText) keepVersion(*copyText);
        }
        written = pending.written();
    }
    indexWritten(writtenNote(url, note.relativePath, *written), rewritten);
    if (copy) {
        if (const auto copyPath = platform::relativePathBelow(*copy, rootURL_)) indexFromDiskLocked({*copyPath});
        if (copyText) didWrite(*copyText, *copy, rootURL_);
        DeveloperTelemetry::shared().count(DeveloperCounter::conflictCopies);
    }
    didWrite(rewritten, url, rootURL_, written);
    didReplace(previous, rewritten, url, rootURL_);
    return true;
}

}  // namespace tovu
