/*
 * Records versions of a vault's notes as files in its history folder. Typed saves and shared edits
 * wait in `pending_`, one text per path, until a timer, a flush or a version with other text
 * writes them out; other causes go straight to writing. A version is planned against the note's
 * last one, encoded into a pending file, given its name and only then entered in the state held in
 * memory. `pending_`, `lastSeen_` and `notes_` are used on `queue_`, which stands in for a lock,
 * so new code must reach them there too.
 */
#include "TovuCore/History/NoteHistory.h"

#include "TovuPlatform/text/CaseMapping.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/History/HistoryDevice.h"
#include "TovuCore/History/HistoryVaultFolder.h"
#include "TovuCore/Vault/TovuDevice.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuPlatform/queues/ConcurrentPerform.h"
#include "TovuPlatform/text/CharacterClasses.h"
#include "TovuPlatform/uuid/Uuid.h"

namespace tovu {

namespace {

// The static inside the function is created on first use, whichever thread comes first, and gives
// the whole process one switch rather than one per history.
Locked<bool>& captureFlag() {
    static Locked<bool> enabled(true);
    return enabled;
}

// Goes up with each construction and is not lowered by the destructor, so it counts histories ever
// made, not those alive.
std::atomic<std::int64_t> madeCount{0};

bool hasVisibleText(std::string_view text) {
    return !platform::trimming(text, platform::CharacterClass::whitespaceAndNewlines).empty();
}

}  // namespace

// Later members are built from earlier ones: the history folder and the default local folder from
// `rootURL_`, and the default device id from the parent of `localURL_`. Members are initialized in
// declaration order, so the class must declare them in this sequence. With the default local
// folder that parent is shared by all vaults.
NoteHistory::NoteHistory(const std::filesystem::path& root, std::optional<std::filesystem::path> localURL,
                         std::optional<std::string> device, std::string deviceName, DateSource clock,
                         std::shared_ptr<platform::Clock> queueClock)
    : rootURL_(standardized(root)),
      historyURL_(rootURL_ / ".tovu" / "history"),
      localURL_(localURL ? std::move(*localURL) : localDirectory(rootURL_)),
      device_(device ? std::move(*device) : HistoryDevice::identifier(localURL_.parent_path())),
      deviceName_(std::move(deviceName)),
      clock_(std::move(clock)),
      queue_("app.tovu.history", std::move(queueClock)) {
    ++madeCount;
}

NoteHistory::~NoteHistory() {
    // The timer's callback holds a bare `this`, so it must not go on firing for a destroyed
    // object.
    if (timer_) {
        timer_->cancel();
    }
}

std::shared_ptr<NoteHistory> NoteHistory::make(const std::filesystem::path& vault) {
    return std::make_shared<NoteHistory>(standardized(vault), std::nullopt, std::nullopt, TovuDevice::name());
}

// Given a folder, the local state goes into a subfolder named after the vault's path, so several
// vaults can share that folder. Without one, each call gets a random temporary folder and a
// history with capturing turned off.
std::shared_ptr<NoteHistory> NoteHistory::makeSeparate(const std::filesystem::path& vault,
                                                       const std::optional<std::filesystem::path>& folder) {
    const std::filesystem::path root = standardized(vault);
    if (folder) {
        return std::make_shared<NoteHistory>(root,
                                             standardized(*folder) / VaultIdentity::ofPath(root.string()).uuidString(),
                                             std::nullopt, TovuDevice::name());
    }
    // A reader's local state is thrown away: it keeps nothing of its own.
    auto reader = std::make_shared<NoteHistory>(
        root, platform::temporaryDirectory() / ("tovu-history-reader-" + platform::Uuid::random().uuidString()),
        std::nullopt, TovuDevice::name());
    reader->capturing_ = false;
    return reader;
}

bool NoteHistory::isCaptureEnabled() {
    return captureFlag().withLock([](bool enabled) { return enabled; });
}

void NoteHistory::setCaptureEnabled(bool enabled) {
    captureFlag().withLock([enabled](bool& flag) { flag = enabled; });
}

// The path is standardized before it is hashed into an id, so "/notes" and "/notes/" lead to the
// same folder. Moving the vault gives it another one.
std::filesystem::path NoteHistory::localDirectory(const std::filesystem::path& vault) {
    const std::filesystem::path base = TovuNetwork::isRunningTests()
                                           ? platform::temporaryDirectory() / "Tovu-Test-History"
                                           : platform::applicationSupportDirectory() / "app.tovu.mac" / "history";
    return base / VaultIdentity::ofPath(standardized(vault).string()).uuidString();
}

std::string NoteHistory::contentHash(std::string_view text) { return HistoryHash::hex(text); }

std::int64_t NoteHistory::instancesMade() { return madeCount.load(); }

// Works on the text of the path and does not resolve symbolic links. "/notes/a/../b/" first
// becomes "/notes/b/", whose file name is empty, and then "/notes/b". The root "/" is left alone.
std::filesystem::path NoteHistory::standardized(const std::filesystem::path& path) {
    std::filesystem::path normal = std::filesystem::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

NoteHistory::Counts NoteHistory::operationCounts() {
    return counts_.withLock([](const Counts& counts) { return counts; });
}

// `field` is a pointer to a member, so one locked function serves every counter.
void NoteHistory::count(std::int64_t Counts::*field, std::int64_t amount) {
    counts_.withLock([&](Counts& counts) { counts.*field += amount; });
}

void NoteHistory::logFailure(const std::string& what, const std::string& path) {
    TovuLog::vault().error("Could not keep a version of {}: {}", platform::publicValue(path),
                           platform::publicValue(what));
}

// Histories are spread over subfolders by the first two characters of their id: "ab12..." lives in
// "ab/ab12...".
std::filesystem::path NoteHistory::folderOf(const std::string& historyID) const {
    return historyURL_ / historyID.substr(0, 2) / historyID;
}

std::int64_t NoteHistory::nowMilliseconds() const { return historyMilliseconds(clock_()); }

// MARK: Capturing versions

void NoteHistory::willWrite(const std::string& path, const std::optional<std::string>& current,
                            const std::string& expected) {
    // No file on disk yet means there is nothing the save could overwrite.
    if (!current) {
        return;
    }
    // The disk holds what the saver expected, so the text is only a baseline and can be queued
    // with a copy of its own. In the other case the captures are references, and the call has to
    // finish before the saver goes on.
    if (*current == expected) {
        queue_.async([this, path, text = *current] { baseline(path, text); });
        return;
    }
    // The change found on disk becomes a version before the saver overwrites it.
    onQueue([&] { writeLogged(*current, path, VersionCause::outside, std::nullopt); });
}

void NoteHistory::baseline(const std::string& path, const std::string& text) {
    const std::string hash = contentHash(text);
    if (const auto seen = lastSeen_.find(path); seen != lastSeen_.end() && seen->second == hash) {
        return;
    }
    // Noted before the test for visible text, so a blank note is remembered as seen although it
    // gets no version.
    lastSeen_[path] = hash;
    if (hasVisibleText(text)) {
        writeLogged(text, path, VersionCause::found, std::nullopt);
    }
}

void NoteHistory::didWrite(const std::string& path, std::string text, VersionCause cause) {
    queue_.async([this, path, text = std::move(text), cause]() mutable {
        const std::string hash = contentHash(text);
        lastSeen_[path] = hash;
        if (cause == VersionCause::typing) {
            // Both times start at this save. If the text joins one already waiting, fold takes
            // over only the later time.
            const Date since = clock_();
            fold({path, {}, hash, cause, since, clock_(), std::nullopt}, std::move(text));
            return;
        }
        pending_.erase(path);
        writeLogged(text, path, cause, std::nullopt);
    });
}

// Marking the text as seen makes observedOutsideChange ignore the same text when it is later
// noticed on disk. `by` takes part in the match in fold, so edits by two people do not merge into
// one version.
void NoteHistory::sharedEditArrived(const std::string& text, const std::string& path, const std::string& by) {
    queue_.async([this, text, path, by] {
        const std::string hash = contentHash(text);
        lastSeen_[path] = hash;
        const Date now = clock_();
        fold({path, {}, hash, VersionCause::collaborator, now, now, by}, text);
    });
}

void NoteHistory::setSharedPaths(std::set<std::string> paths) {
    queue_.async([this, paths = std::move(paths)]() mutable { sharedPaths_ = std::move(paths); });
}

void NoteHistory::observedOutsideChange(const std::string& text, const std::string& path) {
    queue_.async([this, text, path] {
        const std::string hash = contentHash(text);
        // A text that matches the last one seen is the echo of a write already known here, not a
        // change from outside.
        if (const auto seen = lastSeen_.find(path); seen != lastSeen_.end() && seen->second == hash) {
            return;
        }
        // Returns before `lastSeen_` is updated, so the text of a shared note does not count as
        // seen through this route.
        if (sharedPaths_.contains(path)) {
            return;
        }
        lastSeen_[path] = hash;
        writeLogged(text, path, VersionCause::outside, std::nullopt);
    });
}

// Explains where the text about to be changed came from. A text other than the last one seen is
// `found`; otherwise it takes the cause of the version still waiting for the path, and `typing` if
// none waits.
VersionCause NoteHistory::causeBeforeChange(const Recording& recording) const {
    if (const auto seen = lastSeen_.find(recording.path);
        seen == lastSeen_.end() || seen->second != contentHash(recording.text)) {
        return VersionCause::found;
    }
    if (const auto waiting = pending_.find(recording.path); waiting != pending_.end()) return waiting->second.cause;
    return VersionCause::typing;
}

HistoryVersionRef NoteHistory::recordBeforeChange(const std::string& text, const std::string& path) {
    return onQueue([&] { return writeVersion(text, path, causeBeforeChange({text, path}), std::nullopt); });
}

// Unlike writeLogged, this does not catch a failed write: the caller asked for a reference and
// must not be given one to a version that was never stored.
HistoryVersionRef NoteHistory::record(const std::string& text, const std::string& path, VersionCause cause) {
    return onQueue([&] {
        lastSeen_[path] = contentHash(text);
        return writeVersion(text, path, cause, std::nullopt);
    });
}

void NoteHistory::flush(const std::optional<std::string>& path) {
    onQueue([&] { flushOnQueue(path); });
}

void NoteHistory::flushOnQueue(const std::optional<std::string>& path) {
    if (path) {
        if (pending_.contains(*path)) {
            writePending(*path);
        }
    } else {
        // writePending changes the map, so the loop takes the first entry afresh each time instead
        // of holding an iterator. It ends even when writes fail, because each entry is removed
        // before its write.
        while (!pending_.empty()) {
            writePending(pending_.begin()->first);
        }
    }
    processDeletions();
}

// Consecutive edits with the same cause and author become one version holding the latest text. A
// waiting version that differs in either is written out first, so one entry per path is enough.
void NoteHistory::fold(Pending next, std::string text) {
    const auto waiting = pending_.find(next.path);
    if (waiting != pending_.end() && waiting->second.cause == next.cause && waiting->second.by == next.by) {
        Pending& pending = waiting->second;
        pending.text.replace(std::move(text), localURL_);
        pending.hash = std::move(next.hash);
        // `since` keeps the time of the first edit. That lets checkpointTick write a version after
        // its maximum interval even when the edits never pause.
        pending.last = next.last;
        startTimerIfNeeded();
        return;
    }
    if (waiting != pending_.end()) {
        writePending(next.path);
    }
    next.text = PendingText(std::move(text), localURL_);
    const std::string path = next.path;
    pending_[path] = std::move(next);
    startTimerIfNeeded();
}

void NoteHistory::writePending(const std::string& path) {
    const auto waiting = pending_.find(path);
    if (waiting == pending_.end()) {
        return;
    }
    // Removed first, so a write that fails is not retried for ever.
    const Pending pending = std::move(waiting->second);
    // `path` may refer to the key of this very entry, as it does when flushing, so from here on
    // only `pending.path` may be used. Removing the entry first also stops planVersion, reached
    // again through writeLogged, from finding it and calling back here.
    pending_.erase(waiting);
    std::string text;
    try {
        text = pending.text.read();
    } catch (const std::exception& error) {
        logFailure(error.what(), pending.path);
        return;
    }
    writeLogged(text, pending.path, pending.cause, pending.by);
}

// For work with no caller left to receive an error: a failure ends in the log and the queue
// carries on with its next task.
void NoteHistory::writeLogged(const std::string& text, const std::string& path, VersionCause cause,
                              const std::optional<std::string>& by) {
    try {
        writeVersion(text, path, cause, by);
    } catch (const std::exception& error) {
        logFailure(error.what(), path);
    }
}

// A large text goes to a file opened with O_TMPFILE, which has no name and disappears once its
// last descriptor closes. If the folder, the open or the write fails, the text simply stays in
// memory, which is why the folder's error can be ignored.
NoteHistory::PendingText::PendingText(std::string text, const std::filesystem::path& folder) : size_(text.size()) {
    if (text.size() >= pendingTextInMemoryLimit) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        platform::FileDescriptor file(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (file && file.writeAll(text) == 0) {
            file_ = std::make_shared<const platform::FileDescriptor>(std::move(file));
            return;
        }
    }
    text_ = std::move(text);
}

// Copies of a PendingText share one descriptor, so the file is reused only while this is its sole
// owner; otherwise a copy's text would change too. The final truncation cuts off what a longer
// earlier text left behind the new one.
void NoteHistory::PendingText::replace(std::string text, const std::filesystem::path& folder) {
    // Written over in place: the pages the last text took are used again rather than given up and
    // taken afresh on every save. A failed write leaves only the text being replaced spoilt.
    if (file_ && file_.use_count() == 1 && text.size() >= pendingTextInMemoryLimit &&
        ::lseek(file_->get(), 0, SEEK_SET) == 0 && file_->writeAll(text) == 0 &&
        ::ftruncate(file_->get(), static_cast<off_t>(text.size())) == 0) {
        size_ = text.size();
        return;
    }
    *this = PendingText(std::move(text), folder);
}

// `pread` leaves the shared file position alone and may return less than asked, hence the loop. An
// interrupted read is tried again, and a file that ends before `size_` bytes is reported as EIO
// rather than returned short.
std::string NoteHistory::PendingText::read() const {
    if (!file_) return text_;
    std::string text(size_, '\0');
    std::size_t done = 0;
    while (done < size_) {
        const ssize_t got = ::pread(file_->get(), text.data() + done, size_ - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            throw platform::FileError::fromErrno(got < 0 ? errno : EIO, "read", "pending version", true);
        }
        done += static_cast<std::size_t>(got);
    }
    return text;
}

void NoteHistory::startTimerIfNeeded() {
    if (timer_) {
        return;
    }
    // A quarter of the idle time, held between 1 and 30 seconds: an idle time of 60 would give a
    // tick every 15 seconds, one of 200 every 30 instead of 50.
    const double seconds = std::clamp(checkpointIdle * 0.25, 1.0, 30.0);
    const auto interval = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
    timer_ = queue_.repeating(interval, [this] { checkpointTick(); });
}

void NoteHistory::checkpointTick() {
    const Date now = clock_();
    std::vector<std::string> due;
    // The due paths are collected before anything is written, since writePending erases from the
    // map this loop walks.
    for (const auto& [path, pending] : pending_) {
        if (now.secondsSince(pending.last) >= checkpointIdle ||
            now.secondsSince(pending.since) >= checkpointMaxInterval) {
            due.push_back(path);
        }
    }
    for (const std::string& path : due) {
        writePending(path);
    }
    // With nothing waiting the timer is dropped, and the next fold starts a new one. Without the
    // reset, startTimerIfNeeded would take the cancelled timer for a running one.
    if (pending_.empty() && timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

// MARK: Writing a version

NoteHistory::StagedVersion NoteHistory::stageVersion(std::string_view bytes, const std::string& path,
                                                     VersionCause cause, const std::optional<std::string>& by) {
    // `planned` comes back false when the text equals the note's last version; the result then
    // carries that version's reference and no file.
    auto staged = planVersion(bytes, path, cause, by);
    if (staged.planned) {
        settlePending(staged.meta.path, staged.meta.hash);
        writeStaged(staged, bytes);
    }
    return staged;
}

// The hash is compared so that a waiting text other than the one now stored stays in the map.
void NoteHistory::settlePending(const std::string& path, const std::string& hash) {
    if (const auto waiting = pending_.find(path); waiting != pending_.end() && waiting->second.hash == hash) {
        pending_.erase(waiting);
    }
}

NoteHistory::StagedVersion NoteHistory::planVersion(std::string_view bytes, const std::string& path, VersionCause cause,
                                                    const std::optional<std::string>& by) {
    const std::string hash = HistoryHash::hex(bytes);
    // Settle the note's pending version: a different text is written first, the same text is
    // stood for by this version (settlePending, once its file is written).
    if (const auto waiting = pending_.find(path); waiting != pending_.end() && waiting->second.hash != hash) {
        writePending(path);
    }
    const std::string historyID = historyIDForRecording(path);
    StagedVersion staged;
    // Loaded only after the pending version is written, because that write moves the note's last
    // version on, and the new version must name it as its parent.
    staged.state = loadState(historyID);
    NoteState& state = staged.state;
    // Storing the same text twice in a row adds no file: the caller gets the reference of the
    // version that already holds it.
    if (state.lastHash == hash && state.lastVersionID) {
        settlePending(path, hash);
        staged.ref = {historyID, *state.lastVersionID};
        return staged;
    }

    // This device's versions of a note get strictly increasing times, whatever the clock does.
    double floorSeconds = 0.001;
    // If the newest own version is at 5000 ms and the clock has gone back to 4000 ms, the floor is
    // 5.001 seconds and the new version gets 5001 ms.
    if (!state.ownLoose.empty()) {
        const auto newest = std::max_element(state.ownLoose.begin(), state.ownLoose.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
        floorSeconds = static_cast<double>(newest->second) / 1000.0 + 0.001;
    }
    const std::int64_t time = historyMilliseconds(std::max(clock_(), Date::fromUnix(floorSeconds)));

    std::vector<std::string> parents;
    // The id covers the time, device, cause and parent besides the content, so returning to an old
    // text still makes a version with an id of its own.
    std::string idText = hash + "|" + std::to_string(time) + "|" + device_ + "|" + std::string(rawValue(cause));
    if (state.lastVersionID) {
        parents.push_back(*state.lastVersionID);
        idText += "|" + *state.lastVersionID;
    }
    staged.meta = {HistoryHash::hex(idText),
                   parents,
                   hash,
                   path,
                   device_,
                   time,
                   cause,
                   static_cast<std::int64_t>(bytes.size()),
                   by};
    staged.ref = {historyID, staged.meta.id};
    staged.planned = true;
    return staged;
}

// May run on several pool threads at once, so it changes nothing but its own `staged` and leaves
// the history's shared state alone. The file name includes a digest of the encoded file, metadata
// included. Clearing `planned` at the end shows that the file is ready.
void NoteHistory::writeStaged(StagedVersion& staged, std::string_view bytes) const {
    const std::string file = HistoryFileFormat::encodeLoose(staged.meta, bytes);
    staged.name = HistoryFileName::loose(device_, staged.meta.time, HistoryHash::hex(file)).string();
    const std::filesystem::path folder = folderOf(staged.ref.historyID);
    HistoryVaultFolder::createInside(rootURL_, folder);
    staged.file = std::make_unique<platform::PendingFile>(folder, 0644);
    staged.file->write(file);
    staged.bytes = static_cast<std::int64_t>(file.size());
    staged.planned = false;
}

// Must follow the commit of the file: from here on the state names this version as the note's
// last, and the next one will take it as its parent.
void NoteHistory::keepVersion(StagedVersion& staged) {
    count(&Counts::writes);
    count(&Counts::bytesWritten, staged.bytes);
    NoteState& state = staged.state;
    metaCache_[staged.name] = {staged.meta};
    state.ownLoose[staged.name] = staged.meta.time;
    state.lastHash = staged.meta.hash;
    state.lastVersionID = staged.meta.id;
    notes_[staged.ref.historyID] = state;

    // `ownLoose` holds at least the version added above, so `oldest` can be dereferenced. Either
    // too many loose files or one that is too old is enough to schedule compaction.
    const auto oldest = std::min_element(state.ownLoose.begin(), state.ownLoose.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (state.ownLoose.size() >= static_cast<std::size_t>(looseLimit) ||
        clock_().secondsSince(historyDate(oldest->second)) >= looseMaxAge) {
        scheduleCompaction(staged.ref.historyID);
    }
}

HistoryVersionRef NoteHistory::writeVersion(const std::string& bytes, const std::string& path, VersionCause cause,
                                            const std::optional<std::string>& by) {
    auto staged = stageVersion(bytes, path, cause, by);
    // There is no file when the text was already the note's last version; the reference is valid
    // all the same.
    if (staged.file) {
        // A file of that name already holds these very bytes: its name is their digest.
        staged.file->commitIfFree(staged.name);
        keepVersion(staged);
    }
    return staged.ref;
}

// The order matters: contents are synced before the files get their names, and folders after, so a
// name that survives a power cut does not stand for missing contents. The state in memory follows
// last, once every step has succeeded.
void NoteHistory::keepTogether(std::vector<StagedVersion>& staged) {
    std::vector<platform::PendingFile*> files;
    for (auto& version : staged) {
        if (version.file) files.push_back(version.file.get());
    }
    if (files.empty()) return;
    platform::PendingFile::syncTogether(files);
    // Each note's versions have a folder of their own, and each note is staged once.
    for (auto& version : staged) {
        if (version.file) version.file->commitIfFreeLeavingFolderUnsynced(version.name);
    }
    platform::PendingFile::syncFoldersTogether(files);
    for (auto& version : staged) {
        if (version.file) keepVersion(version);
    }
}

std::vector<HistoryVersionRef> NoteHistory::recordTogether(
    const std::vector<Recording>& recordings, const std::function<VersionCause(const Recording&)>& causeOf) {
    std::vector<HistoryVersionRef> refs;
    // The notes new to the history are named first, with one save for all of them.
    bool namesToSave = false;
    // This pass also fills `idForPath_`, so the lookups further down find every path there and do
    // not save the names one by one.
    for (const auto& recording : recordings) (void)historyIDForRecording(recording.path, &namesToSave);
    if (namesToSave) saveOwnNames();
    // Each version's file is its own note's, in its own folder: a large batch (the notes a moved
    // note's links are carried into) plans every version in order, then compresses and writes
    // their files on the pool. A few are staged one after another, where the hand-off would cost
    // more than it saves.
    const bool onThePool = recordings.size() >= versionsWrittenOnThePool;
    std::vector<StagedVersion> staged;
    // Views into `recordings`, which outlives the batch. Each must sit at the same index as its
    // entry in `staged`, since writeTogether pairs them by position.
    std::vector<std::string_view> texts;
    std::set<std::string> stagedIDs;
    const auto keepStaged = [&] {
        if (onThePool) writeTogether(staged, texts);
        keepTogether(staged);
        staged.clear();
        texts.clear();
        stagedIDs.clear();
    };
    for (const auto& recording : recordings) {
        // A note named twice is staged again only once its first version is kept, since its next
        // version follows that one.
        if (stagedIDs.contains(historyIDForRecording(recording.path))) keepStaged();
        // Asked before the version is planned, because planning may write out and remove the
        // pending entry that causeBeforeChange looks at.
        const VersionCause cause = causeOf(recording);
        staged.push_back(onThePool ? planVersion(recording.text, recording.path, cause, std::nullopt)
                                   : stageVersion(recording.text, recording.path, cause, std::nullopt));
        texts.push_back(recording.text);
        stagedIDs.insert(staged.back().ref.historyID);
        refs.push_back(staged.back().ref);
    }
    keepStaged();
    return refs;
}

// Each call touches only the element at its own index, so the pool needs no lock. `pending_` is
// not protected in that way and is changed only after all the calls are done.
void NoteHistory::writeTogether(std::vector<StagedVersion>& staged, const std::vector<std::string_view>& texts) {
    platform::concurrentPerform(staged.size(), [&](std::size_t index) {
        if (staged[index].planned) writeStaged(staged[index], texts[index]);
    });
    // Only a version whose file is written stands for the note's pending text.
    for (const auto& version : staged) {
        if (version.file) settlePending(version.meta.path, version.meta.hash);
    }
}

std::vector<HistoryVersionRef> NoteHistory::record(const std::vector<Recording>& recordings, VersionCause cause) {
    return onQueue([&] {
        return recordTogether(recordings, [&](const Recording& recording) {
            // The callback does double duty here: besides giving the cause, it marks each text as
            // seen just before its version is planned.
            lastSeen_[recording.path] = contentHash(recording.text);
            return cause;
        });
    });
}

std::vector<HistoryVersionRef> NoteHistory::recordBeforeChange(const std::vector<Recording>& recordings) {
    return onQueue([&] {
        return recordTogether(recordings, [&](const Recording& recording) { return causeBeforeChange(recording); });
    });
}

std::string NoteHistory::historyIDForRecording(const std::string& path, bool* namesToSave) {
    if (const auto known = idForPath_.find(path); known != idForPath_.end()) {
        return known->second;
    }
    const std::vector<std::string> ids = historyIDs(path);
    std::string id;
    if (!ids.empty()) {
        id = ids.front();
    } else {
        // A UUID has 36 characters, four of them dashes; lower-cased and without those it has the
        // 32-digit form that isHistoryIdentifier accepts.
        std::string uuid = platform::lowercasedASCII(platform::Uuid::random().uuidString());
        std::erase(uuid, '-');
        id = uuid;
    }
    // An id found for the path may still be missing from this device's own names, so it is entered
    // here whether it is new or not.
    if (!ownNames_->notes.contains(id)) {
        ownNames_->notes[id] = {{path, nowMilliseconds()}};
        // A batch passes the pointer and saves once for all its notes; a single recording passes
        // none and saves at once.
        if (namesToSave != nullptr) {
            *namesToSave = true;
        } else {
            saveOwnNames();
        }
    }
    idForPath_[path] = id;
    return id;
}

}  // namespace tovu
