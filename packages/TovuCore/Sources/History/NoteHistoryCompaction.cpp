// This device's local state of each note, compaction of its own version files into proven delta
// packs, and the delayed deletion of the files the packs replaced.
#include <algorithm>
#include <cmath>

#include "TovuCore/History/HistoryThinning.h"
#include "TovuCore/History/NoteHistory.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PendingFile.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu {

// The keys written here are the ones from_json looks up, so a renamed key has to change in both,
// or batches saved earlier no longer load.
void to_json(nlohmann::json& json, const NoteHistory::DeletionBatch& batch) {
    json = {{"historyID", batch.historyID},
            {"sources", batch.sources},
            {"outputs", batch.outputs},
            {"created", platform::iso8601String(batch.created, 0)}};
}

// Strict on purpose of the reader: at() throws for a missing key, and loadDeletions reads the list
// as a whole, so one bad batch discards all the saved ones.
void from_json(const nlohmann::json& json, NoteHistory::DeletionBatch& batch) {
    json.at("historyID").get_to(batch.historyID);
    json.at("sources").get_to(batch.sources);
    json.at("outputs").get_to(batch.outputs);
    const auto created = platform::parseIso8601(json.at("created").get<std::string>());
    if (!created) {
        throw nlohmann::json::other_error::create(501, "created is not an ISO 8601 date", &json);
    }
    batch.created = *created;
}

namespace {

// Both names are looked up in localURL_. A missing file counts as an empty list there, so under a
// changed name the batches or pins saved earlier would no longer be found.
constexpr std::string_view deletionsFileName = "pending-deletions.json";
constexpr std::string_view pinsFileName = "pinned-versions.json";

// A file name of a history folder that is safe to join to it: a history file name, no separator.
bool isPlainHistoryFileName(const std::string& name) {
    return name.find('/') == std::string::npos && HistoryFileName::parse(name).has_value() && !name.starts_with(".");
}

// Keeps the order of the versions, so comparing two results in compact checks the sequence as well
// as the membership.
std::vector<std::string> idsOf(const std::vector<HistoryFileFormat::Version>& versions) {
    std::vector<std::string> ids;
    for (const auto& version : versions) {
        ids.push_back(version.meta.id);
    }
    return ids;
}

}  // namespace

// Each range is a half-open pair of start and end, sized by count / parts rounded up. The rounding
// can give fewer ranges than parts: 5 positions in 4 parts have size 2 and become (0,2), (2,4),
// (4,5). Cutting 5 again into those 3 gives size 2 and the same ranges, which compact relies on.
// Zero parts count as one, and a count of zero gives no ranges.
std::vector<std::pair<std::size_t, std::size_t>> packRanges(std::size_t count, std::size_t parts) {
    const std::size_t size = (count + std::max<std::size_t>(parts, 1) - 1) / std::max<std::size_t>(parts, 1);
    const std::size_t step = std::max<std::size_t>(size, 1);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t start = 0; start < count; start += step) {
        ranges.emplace_back(start, std::min(count, start + size));
    }
    return ranges;
}

// MARK: Local state

NoteHistory::NoteState& NoteHistory::loadState(const std::string& historyID) {
    // The folder is scanned once per note. After that the cached state is returned, so code that
    // adds or retires this device's files must update notes_ itself.
    if (const auto known = notes_.find(historyID); known != notes_.end()) {
        return known->second;
    }
    NoteState state;
    count(&Counts::listings);
    // The names cover the batches of every note. Files waiting for deletion are already
    // represented by packs, so they must not be counted as loose again.
    const std::set<std::string> pending = pendingSources();
    std::optional<HistoryFileName> newest;
    std::string newestName;
    std::error_code error;
    // A folder that does not exist sets the error and skips the loop, which leaves the empty state
    // of a note without versions.
    for (std::filesystem::directory_iterator items(folderOf(historyID), error), end; !error && items != end;
         items.increment(error)) {
        const std::string name = items->path().filename().string();
        const auto parsed = HistoryFileName::parse(name);
        if (!parsed || parsed->device != device_ || pending.contains(name)) {
            continue;
        }
        if (!parsed->isPack()) {
            state.ownLoose[name] = parsed->time;
        }
        // A pack is ranked by its newest version and a loose file by its only one. With a pack
        // reaching to 4000 and a loose file at 5000, the loose file is the newest.
        const std::int64_t key = parsed->isPack() ? parsed->to : parsed->time;
        if (!newest || key > (newest->isPack() ? newest->to : newest->time)) {
            newest = parsed;
            newestName = name;
        }
    }
    if (newest) {
        if (const auto records = metas(newestName, historyID); records && !records->empty()) {
            // The newest file may be a pack of many versions, so its latest record is picked by
            // time rather than by position.
            const auto latest =
                std::max_element(records->begin(), records->end(),
                                 [](const VersionMeta& a, const VersionMeta& b) { return a.time < b.time; });
            state.lastHash = latest->hash;
            state.lastVersionID = latest->id;
        }
    }
    return notes_[historyID] = std::move(state);
}

// MARK: Delayed deletions

std::vector<NoteHistory::DeletionBatch>& NoteHistory::loadDeletions() {
    if (!deletions_) {
        // Filled before the file is read, so a failed read leaves an empty list that is not tried
        // again on the next call.
        deletions_.emplace();
        try {
            const auto batches = platform::parseJson(platform::readFile(localURL_ / deletionsFileName));
            for (const auto& batch : batches.get<std::vector<DeletionBatch>>()) {
                // The id is later turned into a folder from which files are deleted, so a batch
                // whose id is malformed is dropped here.
                if (isHistoryIdentifier(batch.historyID)) {
                    deletions_->push_back(batch);
                }
            }
        } catch (const std::exception&) {
            // Missing or damaged: no batches. Their sources stay on disk and are packed again later.
        }
    }
    return *deletions_;
}

// The union over all batches. Both loadState and compact skip these names, which keeps a replaced
// file from being packed a second time while it waits.
std::set<std::string> NoteHistory::pendingSources() {
    std::set<std::string> sources;
    for (const DeletionBatch& batch : loadDeletions()) {
        sources.insert(batch.sources.begin(), batch.sources.end());
    }
    return sources;
}

void NoteHistory::saveDeletions(std::vector<DeletionBatch> batches) {
    // Memory is updated before the disk. If the save fails, this process still treats the sources
    // as pending.
    deletions_ = std::move(batches);
    try {
        // Machine-local state outside the vault is private to the user.
        platform::createDirectories(localURL_, 0700);
        platform::writeFileAtomically(localURL_ / deletionsFileName, nlohmann::json(*deletions_).dump(), 0600);
    } catch (const std::exception& error) {
        logFailure(error.what(), "pending deletions");
    }
}

// Deletes the sources of each batch whose outputs have all been present for the full delay; a
// batch goes as a whole or not at all. Files are removed before the shortened list is saved, so if
// the process stops in between, the next run finds them gone, counts nothing and drops the batch
// then.
void NoteHistory::processDeletions() {
    const std::vector<DeletionBatch>& batches = loadDeletions();
    if (batches.empty()) {
        return;
    }
    const Date now = clock_();
    // batches refers to deletions_ itself, so the batches to keep are collected apart and handed
    // over only after the loop has ended.
    std::vector<DeletionBatch> remaining;
    for (const DeletionBatch& batch : batches) {
        const std::filesystem::path folder = folderOf(batch.historyID);
        const double age = now.secondsSince(batch.created);
        // No cloud provider can confirm an upload here, so every output waits the long delay.
        bool ready = true;
        for (const std::string& output : batch.outputs) {
            // The names come from a file on disk, so they are checked before being joined to the
            // folder. A missing output blocks the batch however old it is, because the sources may
            // then be the remaining copy. The delay is 604800 seconds, so a batch six days old
            // (518400) still waits.
            if (!isPlainHistoryFileName(output) || !platform::itemExists(folder / output) ||
                age < deletionDelayUnconfirmed) {
                ready = false;
                break;
            }
        }
        if (!ready) {
            remaining.push_back(batch);
            continue;
        }
        for (const std::string& source : batch.sources) {
            std::error_code error;
            // A source that is already gone returns false and is not counted. One that cannot be
            // removed leaves the batch all the same; no longer pending, it can be gathered by a
            // later compaction.
            if (isPlainHistoryFileName(source) && std::filesystem::remove(folder / source, error)) {
                count(&Counts::deletions);
            }
            metaCache_.erase(source);
        }
    }
    if (remaining.size() != batches.size()) {
        saveDeletions(std::move(remaining));
    }
}

// MARK: Pinned versions

std::map<std::string, std::set<std::string>>& NoteHistory::loadPins() {
    if (pins_) {
        return *pins_;
    }
    // Set before the file is read, so a missing or unreadable file means no pins and is not read
    // again by this instance.
    pins_.emplace();
    const std::filesystem::path file = localURL_ / pinsFileName;
    if (!platform::itemExists(file)) {
        return *pins_;
    }
    try {
        *pins_ = platform::parseJson(platform::readFile(file)).get<std::map<std::string, std::set<std::string>>>();
    } catch (const std::exception& error) {
        // Set aside rather than overwritten by the next pin, so that what it held can be looked at.
        logFailure(error.what(), "pinned versions");
        try {
            platform::moveToFreeName(file, localURL_, std::string(pinsFileName) + ".unreadable");
        } catch (const std::exception& moving) {
            logFailure(moving.what(), "pinned versions");
        }
    }
    return *pins_;
}

void NoteHistory::savePins() {
    try {
        platform::createDirectories(localURL_, 0700);
        platform::writeFileAtomically(localURL_ / pinsFileName, nlohmann::json(loadPins()).dump(), 0600);
    } catch (const std::exception& error) {
        logFailure(error.what(), "pinned versions");
    }
}

void NoteHistory::pin(const HistoryVersionRef& ref) {
    onQueue([&] {
        // Pinning a version that is already pinned inserts nothing and so costs no write.
        if (loadPins()[ref.historyID].insert(ref.versionID).second) {
            savePins();
        }
    });
}

void NoteHistory::pin(const std::vector<HistoryVersionRef>& refs) {
    onQueue([&] {
        bool added = false;
        // The insert stands before "|| added" because the operator short-circuits: the other way
        // round, every reference after the first new one would be skipped.
        for (const auto& ref : refs) added = loadPins()[ref.historyID].insert(ref.versionID).second || added;
        if (added) savePins();
    });
}

void NoteHistory::unpin(const HistoryVersionRef& ref) {
    onQueue([&] {
        auto& pins = loadPins();
        const auto found = pins.find(ref.historyID);
        if (found == pins.end() || found->second.erase(ref.versionID) == 0) {
            return;
        }
        // A history with no pins left is removed, so that empty entries do not pile up in the
        // saved file.
        if (found->second.empty()) {
            pins.erase(found);
        }
        savePins();
    });
}

bool NoteHistory::isPinned(const HistoryVersionRef& ref) {
    return onQueue([&] {
        const auto& pins = loadPins();
        const auto found = pins.find(ref.historyID);
        return found != pins.end() && found->second.contains(ref.versionID);
    });
}

// MARK: Compaction

void NoteHistory::scheduleCompaction(const std::string& historyID) {
    // Requests made while a run is waiting join it, so a burst of new versions leads to one
    // compaction.
    if (!compactionsScheduled_.insert(historyID).second) {
        return;
    }
    const auto delay =
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(compactionDelay));
    queue_.asyncAfter(delay, [this, historyID] {
        // Cleared before compacting, so that a request made from here on schedules a new run
        // instead of being swallowed by this one.
        compactionsScheduled_.erase(historyID);
        compact(historyID);
    });
}

// Encodes the versions as one pack when that fits the threshold, otherwise as several. 1300000
// bytes over 524288 rounds up to 3 parts, so 10 versions are split 4, 4 and 2. The cut is by
// number of versions, not by bytes, so a single pack can still exceed the threshold. The order
// given is kept across the packs.
std::vector<std::string> NoteHistory::encodePacks(const std::string& historyID,
                                                  const std::vector<HistoryFileFormat::Version>& versions) {
    std::string whole = HistoryFileFormat::encodePack(historyID, device_, versions);
    if (static_cast<std::int64_t>(whole.size()) <= packSizeThreshold || versions.size() < 2) {
        return {std::move(whole)};
    }
    const auto parts = std::min<std::size_t>(
        versions.size(), static_cast<std::size_t>(std::ceil(static_cast<double>(whole.size()) / packSizeThreshold)));
    std::vector<std::string> packs;
    for (const auto& [start, end] : packRanges(versions.size(), parts)) {
        packs.push_back(HistoryFileFormat::encodePack(
            historyID, device_,
            std::vector<HistoryFileFormat::Version>(versions.begin() + static_cast<std::ptrdiff_t>(start),
                                                    versions.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    return packs;
}

// Merges this device's loose files and small packs into new packs, in an order that never leaves a
// version without a file: gather, thin, encode, write, read back, and only then list the replaced
// files for deletion. A failure at any point before that list is saved leaves the sources where
// they are for a later run.
void NoteHistory::compact(const std::string& historyID) {
    const std::filesystem::path folder = folderOf(historyID);
    count(&Counts::listings);
    std::error_code error;
    std::filesystem::directory_iterator items(folder, error);
    if (error) {
        return;
    }
    const std::set<std::string> pending = pendingSources();

    // Gather this device's small files, each version once.
    std::map<std::string, HistoryFileFormat::Version> gathered;
    std::vector<std::string> sources;
    bool anyLoose = false;
    for (const auto& item : items) {
        const std::string name = item.path().filename().string();
        const auto parsed = HistoryFileName::parse(name);
        // Only files of this device are rewritten; those of other devices share the folder and are
        // left to them.
        if (!parsed || parsed->device != device_ || pending.contains(name) || name.starts_with(".")) {
            continue;
        }
        if (parsed->isPack()) {
            std::error_code sizeError;
            const auto size = item.file_size(sizeError);
            // A pack this large is final and stays out of the merge. When the size cannot be read,
            // the pack is treated as small.
            if (!sizeError && static_cast<std::int64_t>(size) >= packSizeThreshold) {
                continue;
            }
        }
        std::vector<HistoryFileFormat::Version> versions;
        try {
            const std::string bytes = platform::readFile(item.path());
            count(&Counts::reads);
            // The name carries the hash of the content. A file that does not match, or cannot be
            // decoded, is not added to sources, so it is never deleted on the strength of a pack
            // that lacks its versions.
            if (HistoryHash::hex(bytes) != parsed->hash) {
                continue;
            }
            if (parsed->isPack()) {
                versions = HistoryFileFormat::decodePack(bytes);
            } else {
                versions.push_back(HistoryFileFormat::decodeLoose(bytes));
            }
        } catch (const std::exception&) {
            continue;
        }
        sources.push_back(name);
        anyLoose = anyLoose || !parsed->isPack();
        for (auto& version : versions) {
            // The same version may sit in a loose file and in a pack, for example after an
            // interrupted run. The first copy is used, and both files still count as sources.
            gathered.try_emplace(version.meta.id, std::move(version));
        }
    }
    // A lone pack is not rewritten, even when thinning would drop some of its versions.
    if (gathered.empty() || (!anyLoose && sources.size() < 2)) {
        return;
    }

    const Date now = clock_();
    std::vector<HistoryThinning::Version> candidates;
    for (const auto& [id, version] : gathered) {
        candidates.push_back({id, historyDate(version.meta.time), version.meta.cause});
    }
    const std::set<std::string> kept = HistoryThinning::kept(candidates, now);
    // A copy, so the lookups below do not depend on the pin map. The subscript may leave an empty
    // set for this note in memory, for which isPinned still answers false.
    const std::set<std::string> pinned = loadPins()[historyID];
    std::vector<HistoryFileFormat::Version> survivors;
    for (auto& [id, version] : gathered) {
        if (kept.contains(id) || pinned.contains(id)) {
            survivors.push_back(std::move(version));
        }
    }
    // Newest first, with the id breaking ties between equal times. The code below depends on this:
    // the first survivor is the newest, and each range runs from newer to older. A fixed order
    // also keeps the pack content, and so its hashed name, from varying with ties.
    std::sort(survivors.begin(), survivors.end(), [](const auto& a, const auto& b) {
        return a.meta.time != b.meta.time ? a.meta.time > b.meta.time : a.meta.id > b.meta.id;
    });

    std::vector<std::string> outputs;
    try {
        std::vector<std::string> packs = encodePacks(historyID, survivors);
        const auto total = [](const std::vector<std::string>& encoded) {
            std::int64_t sum = 0;
            for (const auto& pack : encoded) {
                sum += static_cast<std::int64_t>(pack.size());
            }
            return sum;
        };
        // Over the byte cap, the oldest typing and found versions go first; other causes, pinned
        // versions and the newest version always stay.
        while (total(packs) > perNoteByteCap && survivors.size() >= 2) {
            // The search runs from the back, so it meets the oldest version first. base() points
            // one past the element found, hence the "- 1". With typing at 30, a version of another
            // cause at 20 and typing at 10, the one at 10 is dropped; the next candidate is the
            // one at 30, which is the newest, so the loop stops even if the total is still over
            // the cap.
            const auto oldest = std::find_if(survivors.rbegin(), survivors.rend(), [&](const auto& version) {
                return (version.meta.cause == VersionCause::typing || version.meta.cause == VersionCause::found) &&
                       !pinned.contains(version.meta.id);
            });
            if (oldest == survivors.rend() || oldest.base() - 1 == survivors.begin()) {
                break;
            }
            survivors.erase(oldest.base() - 1);
            // Encoded anew after each drop, since the size of a delta pack without one version is
            // not known beforehand.
            packs = encodePacks(historyID, survivors);
        }

        // Cutting by the number of packs returned gives the ranges encodePacks used, so packs[i]
        // holds exactly the survivors of ranges[i].
        const auto ranges = packRanges(survivors.size(), packs.size());
        for (std::size_t i = 0; i < packs.size(); ++i) {
            const auto [start, end] = ranges[i];
            // The oldest time comes first, taken from the end of the range, then the newest. The
            // hash ties the name to these bytes, so a file already there under this name needs no
            // second write.
            const std::string name = HistoryFileName::pack(device_, survivors[end - 1].meta.time,
                                                           survivors[start].meta.time, HistoryHash::hex(packs[i]))
                                         .string();
            const std::filesystem::path path = folder / name;
            if (!platform::itemExists(path)) {
                platform::PendingFile file(folder, 0644);
                file.write(packs[i]);
                file.commitIfFree(name);
                count(&Counts::writes);
                count(&Counts::bytesWritten, static_cast<std::int64_t>(packs[i].size()));
            }
            // Prove the pack by reading it back. A file of this name whose bytes fail (damaged on
            // disk, or cut short) is replaced as one step rather than failing every later run.
            std::vector<std::string> expected;
            for (std::size_t k = start; k < end; ++k) {
                expected.push_back(survivors[k].meta.id);
            }
            std::vector<HistoryFileFormat::Version> proven;
            try {
                proven = HistoryFileFormat::decodePack(platform::readFile(path));
            } catch (const std::exception&) {
            }
            // A pack that could not be read leaves proven empty, which fails this comparison as a
            // wrong or reordered list does.
            if (idsOf(proven) != expected) {
                platform::writeFileAtomically(path, packs[i]);
                count(&Counts::writes);
                count(&Counts::bytesWritten, static_cast<std::int64_t>(packs[i].size()));
                // Unlike the first read, this one is not caught here: a second failure ends the
                // run through the outer handler, before any source is listed for deletion.
                proven = HistoryFileFormat::decodePack(platform::readFile(path));
                if (idsOf(proven) != expected) {
                    throw HistoryFileError(HistoryFileErrorCode::malformed);
                }
            }
            std::vector<VersionMeta> records;
            for (const auto& version : proven) {
                records.push_back(version.meta);
            }
            metaCache_[name] = std::move(records);
            outputs.push_back(name);
        }
    } catch (const std::exception& failure) {
        logFailure(failure.what(), "history " + historyID);
        // Batches from earlier runs do not depend on this one, so those that are due are still
        // handled.
        processDeletions();
        return;
    }

    std::vector<std::string> replaced;
    for (const std::string& source : sources) {
        // A pack can come out under the name it already had, making it source and output at once.
        // Listing it as replaced would later delete the very file that holds its versions.
        if (std::find(outputs.begin(), outputs.end(), source) == outputs.end()) {
            replaced.push_back(source);
        }
    }
    if (!replaced.empty()) {
        // A copy is extended, because saveDeletions replaces the list that loadDeletions refers
        // to.
        std::vector<DeletionBatch> batches = loadDeletions();
        batches.push_back({historyID, replaced, outputs, now});
        saveDeletions(std::move(batches));
    }
    // Uses find rather than loadState, so that a note without cached state is not scanned for
    // nothing.
    if (const auto state = notes_.find(historyID); state != notes_.end()) {
        state->second.ownLoose.clear();
    }
    // Covers the batches of all notes. The one just added is still too young and stays.
    processDeletions();
}

}  // namespace tovu
