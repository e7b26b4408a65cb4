#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovuCore/History/HistoryFiles.h"
#include "TovuCore/History/HistoryVersion.h"
#include "TovuPlatform/base/Locked.h"
#include "TovuPlatform/fs/FileDescriptor.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/SerialQueue.h"

namespace tovu {

// The per-vault store of earlier versions of the vault's notes. Versions live in the vault
// (".tovu/history") so they travel with it; what belongs to this machine lives in a local folder
// outside it. Each device writes single-version files, later packs its own into delta packs and
// deletes what the packs replaced once that is safe; every device reads everyone's versions.
//
// All state lives on one serial queue. Queued operations return at once; synchronous ones wait
// for the queue and must not be called from work running on it.
class NoteHistory {
public:
    using DateSource = std::function<Date()>;

    struct Counts {
        std::int64_t listings = 0;
        std::int64_t reads = 0;
        std::int64_t writes = 0;
        std::int64_t bytesWritten = 0;
        std::int64_t deletions = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    struct Move {
        std::string from;
        std::string to;
    };

    static constexpr int looseLimit = 8;
    static constexpr double looseMaxAge = 86400;
    static constexpr double checkpointIdle = 120;
    static constexpr double checkpointMaxInterval = 600;
    static constexpr double deletionDelayUploaded = 3600;
    static constexpr double deletionDelayUnconfirmed = 604800;
    static constexpr double compactionDelay = 5;
    static constexpr std::int64_t perNoteByteCap = 4194304;
    // Packs at or above this size are final; new packs are cut to about this size.
    static constexpr std::int64_t packSizeThreshold = 524288;

    // `localURL` defaults to localDirectory(root); `device` to the id kept beside the local folder.
    // `queueClock` drives the checkpoint timer and delayed compactions (tests pass a manual clock).
    NoteHistory(const std::filesystem::path& root, std::optional<std::filesystem::path> localURL,
                std::optional<std::string> device, std::string deviceName, DateSource clock = Date::now,
                std::shared_ptr<platform::Clock> queueClock = platform::Clock::system());
    ~NoteHistory();
    NoteHistory(const NoteHistory&) = delete;
    NoteHistory& operator=(const NoteHistory&) = delete;

    // The history of a vault as this machine's own device keeps it, in the local folder of the
    // vault; never fails. The vault session makes the one instance of its vault; nothing else should.
    static std::shared_ptr<NoteHistory> make(const std::filesystem::path& vault);
    // The same for a secondary process beside the program that keeps the vault (an outside agent's
    // helper): recorded as a device of its own, whose local state is a folder of the vault's own
    // below `folder`; with no folder, the history is only read (isCapturing() is false).
    static std::shared_ptr<NoteHistory> makeSeparate(const std::filesystem::path& vault,
                                                     const std::optional<std::filesystem::path>& folder);
    // Whether writers record versions in this history: not in one that is only read, nor while
    // capture is off in the whole process (setCaptureEnabled, for tests).
    bool isCapturing() const { return capturing_ && isCaptureEnabled(); }
    static bool isCaptureEnabled();
    static void setCaptureEnabled(bool enabled);
    static std::filesystem::path localDirectory(const std::filesystem::path& vault);
    static std::string contentHash(std::string_view text);
    static std::int64_t instancesMade();
    // The vault path without ".", "..", or a trailing separator, made absolute.
    static std::filesystem::path standardized(const std::filesystem::path& path);

    const std::filesystem::path& rootURL() const { return rootURL_; }
    const std::filesystem::path& localURL() const { return localURL_; }
    const std::string& device() const { return device_; }
    Counts operationCounts();

    // Capturing versions. Paths are vault-relative note paths; texts are whole note texts.
    void willWrite(const std::string& path, const std::optional<std::string>& current, const std::string& expected);
    // A typing save's text waits as the note's pending version until the note has been idle for
    // checkpointIdle; a text of at least pendingTextInMemoryLimit bytes waits in an unnamed file of
    // the local folder rather than in memory (in memory when no such file can be made).
    void didWrite(const std::string& path, std::string text, VersionCause cause);
    HistoryVersionRef recordBeforeChange(const std::string& text, const std::string& path);
    HistoryVersionRef record(const std::string& text, const std::string& path, VersionCause cause);
    struct Recording {
        std::string_view text;
        std::string path;
    };
    // A batch of at least this many has its version files compressed and written on the pool.
    static constexpr std::size_t versionsWrittenOnThePool = 16;
    // record() of each, in order, made durable together: the notes new to the history are named
    // with one save, every version file is written, all are synced at once, then each is put in
    // place and each folder synced once, so that a batch pays for its durability once rather than
    // once per version. Returns what record() returns for each; the first failure is thrown, and
    // the versions not in place by then are not kept.
    std::vector<HistoryVersionRef> record(const std::vector<Recording>& recordings, VersionCause cause);
    // recordBeforeChange() of each, made durable together as record() of many is.
    std::vector<HistoryVersionRef> recordBeforeChange(const std::vector<Recording>& recordings);
    void sharedEditArrived(const std::string& text, const std::string& path, const std::string& by);
    void setSharedPaths(std::set<std::string> paths);
    void observedOutsideChange(const std::string& text, const std::string& path);
    void flush(const std::optional<std::string>& path = std::nullopt);

    // Versions that something on this machine still needs (the agent journal's prior texts, for
    // undo): compaction keeps a pinned version of this device whatever thinning and the byte cap
    // would drop, until it is unpinned. Pins are machine-local state beside the pending deletions,
    // saved before these return; a failed save is logged. Unknown references are fine.
    void pin(const HistoryVersionRef& ref);
    // pin() of each, with one save.
    void pin(const std::vector<HistoryVersionRef>& refs);
    void unpin(const HistoryVersionRef& ref);
    bool isPinned(const HistoryVersionRef& ref);

    // Renames and moves of notes, so they keep their history.
    void notesMoved(std::vector<Move> moves);
    void noteMoved(const std::string& from, const std::string& to);

    // Every version of the note that any device stored, newest first.
    HistoryListing listing(const std::string& path);
    // The bytes of the version a reference names, from whichever file of its history holds it.
    std::optional<std::string> data(const HistoryVersionRef& ref) const;
    // The text of a listed version; falls back to finding it by reference.
    std::string text(const HistoryEntry& entry) const;

    static constexpr std::size_t pendingTextInMemoryLimit = 65536;

private:
    // The text of a pending version: a long one is kept in an unnamed file, which the system
    // removes once it is closed, so nothing of it outlives the process on disk.
    class PendingText {
    public:
        PendingText() = default;
        PendingText(std::string text, const std::filesystem::path& folder);
        // Holds `text` instead, in the same file when it has one of its own.
        void replace(std::string text, const std::filesystem::path& folder);
        // Throws a FileError when a kept file cannot be read back whole.
        std::string read() const;

    private:
        std::string text_;
        std::shared_ptr<const platform::FileDescriptor> file_;
        std::size_t size_ = 0;
    };

    struct Pending {
        std::string path;
        PendingText text;
        std::string hash;
        VersionCause cause = VersionCause::typing;
        Date since;
        Date last;
        std::optional<std::string> by;
    };

    struct NoteState {
        std::optional<std::string> lastHash;
        std::optional<std::string> lastVersionID;
        std::map<std::string, std::int64_t> ownLoose;  // file name to time in milliseconds
    };

    struct NameEntry {
        std::string path;
        std::int64_t time = 0;
    };

    struct NamesFile {
        std::string device;
        std::string deviceName;
        std::map<std::string, std::vector<NameEntry>> notes;
    };

    struct DeletionBatch {
        std::string historyID;
        std::vector<std::string> sources;
        std::vector<std::string> outputs;
        Date created;
    };

    friend void to_json(nlohmann::json& json, const NameEntry& entry);
    friend void from_json(const nlohmann::json& json, NameEntry& entry);
    friend void to_json(nlohmann::json& json, const NamesFile& file);
    friend void from_json(const nlohmann::json& json, NamesFile& file);
    friend void to_json(nlohmann::json& json, const DeletionBatch& batch);
    friend void from_json(const nlohmann::json& json, DeletionBatch& batch);

    // Runs on the queue and waits; rethrows what the work throws.
    template <typename Body>
    auto onQueue(Body body) {
        return queue_.sync(std::move(body));
    }
    void logFailure(const std::string& what, const std::string& path);
    void count(std::int64_t Counts::*field, std::int64_t amount = 1);
    std::filesystem::path folderOf(const std::string& historyID) const;
    std::int64_t nowMilliseconds() const;

    // Capture (queue only).
    void baseline(const std::string& path, const std::string& text);
    // Folds `text` into the note's pending version, or makes it the note's pending version.
    void fold(Pending pending, std::string text);
    void writePending(const std::string& path);
    void writeLogged(const std::string& text, const std::string& path, VersionCause cause,
                     const std::optional<std::string>& by);
    void startTimerIfNeeded();
    void checkpointTick();
    void flushOnQueue(const std::optional<std::string>& path);

    // Writing a version (queue only): staged (its file written, not yet synced or named), then
    // kept once its file is in place.
    struct StagedVersion {
        HistoryVersionRef ref;
        // None when the note's last version already holds the text.
        std::unique_ptr<platform::PendingFile> file;
        std::string name;
        VersionMeta meta;
        NoteState state;
        std::int64_t bytes = 0;
        // Planned but its file not written yet (writeStaged).
        bool planned = false;
    };
    StagedVersion stageVersion(std::string_view bytes, const std::string& path, VersionCause cause,
                               const std::optional<std::string>& by);
    // stageVersion in two steps: what the note's state decides (queue only, one note at a time),
    // then the version's file, which touches nothing but its own note's folder.
    StagedVersion planVersion(std::string_view bytes, const std::string& path, VersionCause cause,
                              const std::optional<std::string>& by);
    void writeStaged(StagedVersion& staged, std::string_view bytes) const;
    void keepVersion(StagedVersion& staged);
    HistoryVersionRef writeVersion(const std::string& bytes, const std::string& path, VersionCause cause,
                                   const std::optional<std::string>& by);
    // Writes the files of planned versions of one batch (each note once) at once, on the pool.
    void writeTogether(std::vector<StagedVersion>& staged, const std::vector<std::string_view>& texts);
    // Drops the note's pending text when a version kept of it, or now written, holds the same text.
    void settlePending(const std::string& path, const std::string& hash);
    // Keeps the staged versions of one batch (each note once): synced together, then named.
    void keepTogether(std::vector<StagedVersion>& staged);
    std::vector<HistoryVersionRef> recordTogether(const std::vector<Recording>& recordings,
                                                  const std::function<VersionCause(const Recording&)>& causeOf);
    // The cause of a version kept before a change: found when the text is not what was last seen.
    VersionCause causeBeforeChange(const Recording& recording) const;
    // A note new to the history is named in this device's names file, saved at once unless
    // `namesToSave` is given: it is then set, and the caller saves once for many notes.
    std::string historyIDForRecording(const std::string& path, bool* namesToSave = nullptr);

    // Names files (queue only).
    std::filesystem::path namesFolder() const { return historyURL_ / "names"; }
    void loadNames();
    void saveOwnNames();
    // Reads this device's names file that could not be read at load and merges it into memory;
    // false while it still cannot be read, so that nothing overwrites it.
    bool mergeUnreadOwnNames(const std::filesystem::path& file);
    void refreshOtherNames();
    std::optional<NameEntry> latestName(const std::string& historyID) const;
    std::vector<std::string> historyIDs(const std::string& path);
    void moveOnQueue(const std::vector<Move>& moves);

    // Listing and reading.
    HistoryListing makeListing(const std::string& path);
    std::optional<std::vector<VersionMeta>> metas(const std::string& fileName, const std::string& historyID);
    std::string textIn(const std::string& versionID, const std::string& file) const;

    // Local state, delayed deletions and compaction (queue only).
    NoteState& loadState(const std::string& historyID);
    std::vector<DeletionBatch>& loadDeletions();
    std::set<std::string> pendingSources();
    void saveDeletions(std::vector<DeletionBatch> batches);
    void processDeletions();
    std::map<std::string, std::set<std::string>>& loadPins();
    void savePins();
    void scheduleCompaction(const std::string& historyID);
    void compact(const std::string& historyID);
    std::vector<std::string> encodePacks(const std::string& historyID,
                                         const std::vector<HistoryFileFormat::Version>& versions);

    bool capturing_ = true;  // false for a history that is only read
    const std::filesystem::path rootURL_;
    const std::filesystem::path historyURL_;
    const std::filesystem::path localURL_;
    const std::string device_;
    const std::string deviceName_;
    const DateSource clock_;
    Locked<Counts> counts_;

    // Everything below is touched only on the queue.
    std::optional<NamesFile> ownNames_;
    bool ownNamesUnread_ = false;  // this device's names file exists but could not be read yet
    std::map<std::string, std::optional<Date>> namesModified_;
    std::map<std::string, NamesFile> otherNames_;
    std::map<std::string, std::string> idForPath_;
    std::map<std::string, NoteState> notes_;
    std::map<std::string, std::string> lastSeen_;
    std::set<std::string> sharedPaths_;
    std::map<std::string, Pending> pending_;
    std::optional<std::vector<DeletionBatch>> deletions_;
    std::optional<std::map<std::string, std::set<std::string>>> pins_;  // history id to version ids
    std::set<std::string> compactionsScheduled_;
    std::optional<platform::CancellationToken> timer_;
    std::map<std::string, std::vector<VersionMeta>> metaCache_;

    // Declared last so it is destroyed first: its thread stops while the state above still exists.
    platform::SerialQueue queue_;
};

// Cuts the positions 0 ..< count into consecutive ranges for `parts` packs.
std::vector<std::pair<std::size_t, std::size_t>> packRanges(std::size_t count, std::size_t parts);

}  // namespace tovu
