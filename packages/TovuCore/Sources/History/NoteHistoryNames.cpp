// Names files: for every history id a device knows, the paths the note had. Each device writes
// its own file in ".tovu/history/names" and reads everyone's, so a note keeps its history when it
// moves and every device finds the histories the others started.
#include <algorithm>

#include "TovuCore/History/HistoryDevice.h"
#include "TovuCore/History/HistoryVaultFolder.h"
#include "TovuCore/History/NoteHistory.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/json/JsonParsing.h"

namespace tovu {

void to_json(nlohmann::json& json, const NoteHistory::NameEntry& entry) {
    json = {{"path", entry.path}, {"time", entry.time}};
}

void from_json(const nlohmann::json& json, NoteHistory::NameEntry& entry) {
    json.at("path").get_to(entry.path);
    entry.time = integerFromJson(json.at("time"));
}

void to_json(nlohmann::json& json, const NoteHistory::NamesFile& file) {
    json = {{"device", file.device}, {"deviceName", file.deviceName}, {"notes", file.notes}};
}

// Each key is read with at(), so a file that lacks one, or holds a value of the wrong type, throws
// instead of giving half a result. The callers that parse names files catch this and treat the
// file as unreadable.
void from_json(const nlohmann::json& json, NoteHistory::NamesFile& file) {
    json.at("device").get_to(file.device);
    json.at("deviceName").get_to(file.deviceName);
    json.at("notes").get_to(file.notes);
    // The file may come from another device of a synced vault: an id becomes a folder name
    // only when it has the form of one.
    std::erase_if(file.notes, [](const auto& note) { return !isHistoryIdentifier(note.first); });
}

namespace {

constexpr std::string_view placeholderPrefix = ".";
constexpr std::string_view placeholderSuffix = ".icloud";
constexpr std::string_view namesSuffix = ".json";

// For a names file "x.json" the placeholder is ".x.json.icloud". The size check keeps out the bare
// name ".icloud", which both starts with the prefix and ends with the suffix but stands for no
// file.
bool isPlaceholder(std::string_view name) {
    return name.size() > placeholderSuffix.size() && name.starts_with(placeholderPrefix) &&
           name.ends_with(placeholderSuffix);
}

}  // namespace

// Runs its body once: after that ownNames_ holds a value, so callers may dereference it without a
// check. Other devices' files are read here too, but only on that first call; a caller that wants
// later changes has to call refreshOtherNames itself.
void NoteHistory::loadNames() {
    if (ownNames_) {
        return;
    }
    const std::filesystem::path file = namesFolder() / (device_ + std::string(namesSuffix));
    try {
        ownNames_ = platform::parseJson(platform::readFile(file)).get<NamesFile>();
        count(&Counts::reads);
    } catch (const std::exception& error) {
        const auto* fileError = dynamic_cast<const platform::FileError*>(&error);
        // The own file counts as missing only when its placeholder is absent too. A placeholder
        // means that the file exists and has merely not been downloaded, and a parse error is no
        // FileError at all, so both cases leave ownNamesUnread_ set.
        const bool missing = fileError != nullptr && fileError->isMissing() &&
                             !platform::itemExists(namesFolder() / ("." + file.filename().string() + ".icloud"));
        // A file that exists but cannot be read yet is never written over: saves wait for it and
        // then merge what it holds (saveOwnNames).
        ownNamesUnread_ = !missing;
        // Names given from here on gather in this empty set, so moves can be recorded in memory
        // even while the stored file is unreadable.
        ownNames_ = NamesFile{device_, deviceName_, {}};
    }
    refreshOtherNames();
}

// Writes the whole set from memory, not just the change. A failure is logged and not thrown; the
// names stay in ownNames_, so the next successful save includes them.
void NoteHistory::saveOwnNames() {
    if (!ownNames_) {
        return;
    }
    const std::filesystem::path file = namesFolder() / (device_ + std::string(namesSuffix));
    try {
        if (ownNamesUnread_ && !mergeUnreadOwnNames(file)) {
            return;
        }
        HistoryVaultFolder::createInside(rootURL_, namesFolder());
        // The device name is taken from deviceName_ and not from the loaded file, so a changed
        // device name reaches the others with the next save.
        const std::string bytes = nlohmann::json(NamesFile{device_, deviceName_, ownNames_->notes}).dump();
        platform::writeFileAtomically(file, bytes);
        count(&Counts::writes);
        count(&Counts::bytesWritten, static_cast<std::int64_t>(bytes.size()));
    } catch (const std::exception& error) {
        logFailure(error.what(), "names");
    }
}

// Returns true when the save may go on and false when it must wait. Stored entries stay in front
// and those made in memory are appended, which matters because latestName looks only at the last
// entry of each list.
bool NoteHistory::mergeUnreadOwnNames(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = platform::readFile(file);
    } catch (const platform::FileError& error) {
        if (!error.isMissing() || platform::itemExists(namesFolder() / ("." + file.filename().string() + ".icloud"))) {
            logFailure("this device's names file cannot be read yet; saving waits for it", "names");
            return false;
        }
        ownNamesUnread_ = false;
        return true;
    }
    count(&Counts::reads);
    try {
        NamesFile stored = platform::parseJson(bytes).get<NamesFile>();
        for (auto& [id, entries] : ownNames_->notes) {
            auto& kept = stored.notes[id];
            for (const NameEntry& entry : entries) {
                // Path and time must both match, so a note that returned to an earlier path keeps
                // an entry for each stay.
                const bool known = std::any_of(kept.begin(), kept.end(), [&](const NameEntry& other) {
                    return other.path == entry.path && other.time == entry.time;
                });
                if (!known) {
                    kept.push_back(entry);
                }
            }
        }
        // Replaced only once the merge is complete; if parsing throws, the names in memory are
        // still whole and are what gets saved.
        ownNames_->notes = std::move(stored.notes);
    } catch (const std::exception&) {
        // Damaged beyond reading: kept aside under another name rather than written over.
        platform::moveToFreeName(file, namesFolder(), file.filename().string() + ".damaged");
    }
    // Reached after a merge or after the damaged file was moved aside. If that move throws, the
    // flag stays set and saveOwnNames gives up without writing.
    ownNamesUnread_ = false;
    return true;
}

// Reads again just those files whose modification date differs from the recorded one, which keeps
// repeated listings cheap. A names file that disappears leaves its last read contents in
// otherNames_.
void NoteHistory::refreshOtherNames() {
    count(&Counts::listings);
    std::error_code error;
    std::filesystem::directory_iterator items(namesFolder(), error);
    if (error) {
        return;
    }
    for (const auto& item : items) {
        const std::string name = item.path().filename().string();
        if (isPlaceholder(name) || !name.ends_with(namesSuffix)) {
            // No cloud provider here to ask for a download; the file is read once it is there.
            continue;
        }
        const std::string device = name.substr(0, name.size() - namesSuffix.size());
        // The own file is skipped because ownNames_ may hold names that are not saved yet.
        if (device == device_ || !HistoryDevice::isValid(device)) {
            continue;
        }
        std::optional<Date> modified;
        try {
            modified = platform::itemInfo(item.path()).modifiedAt;
        } catch (const std::exception&) {
        }
        const auto recorded = namesModified_.find(device);
        const std::optional<Date> known = recorded == namesModified_.end() ? std::nullopt : recorded->second;
        // Any difference counts, not only a later date, since a synced file can arrive with an
        // older one.
        if (modified == known) {
            continue;
        }
        try {
            otherNames_[device] = platform::parseJson(platform::readFile(item.path())).get<NamesFile>();
            count(&Counts::reads);
            // The date was taken before the read and is recorded only after a successful parse. A
            // file that changes in between, or fails to parse, therefore still differs at the next
            // refresh, and the names read earlier stay in use meanwhile.
            if (modified) {
                namesModified_[device] = modified;
            } else {
                namesModified_.erase(device);
            }
        } catch (const std::exception&) {
            // Half written or not synced yet: tried again at the next refresh.
        }
    }
}

// Compares the last entry of each device's list and takes the latest time. With "a.md" at 100 here
// and "b.md" at 101 elsewhere the note is at "b.md"; on equal times this device's name wins.
std::optional<NoteHistory::NameEntry> NoteHistory::latestName(const std::string& historyID) const {
    std::optional<NameEntry> latest;
    const auto consider = [&](const NamesFile& file) {
        const auto found = file.notes.find(historyID);
        if (found != file.notes.end() && !found->second.empty() &&
            (!latest || found->second.back().time > latest->time)) {
            latest = found->second.back();
        }
    };
    if (ownNames_) {
        consider(*ownNames_);
    }
    for (const auto& [device, file] : otherNames_) {
        consider(file);
    }
    return latest;
}

// An id belongs to the path only if its latest name is that path, so a history whose note has
// moved away is left out.
std::vector<std::string> NoteHistory::historyIDs(const std::string& path) {
    loadNames();
    std::set<std::string> all;
    for (const auto& [id, entries] : ownNames_->notes) {
        all.insert(id);
    }
    for (const auto& [device, file] : otherNames_) {
        for (const auto& [id, entries] : file.notes) {
            all.insert(id);
        }
    }
    struct Candidate {
        std::string id;
        bool own;
        std::int64_t time;
    };
    std::vector<Candidate> candidates;
    const auto candidate = [&](const std::string& id) {
        const auto latest = latestName(id);
        const auto own = ownNames_->notes.find(id);
        return Candidate{id, own != ownNames_->notes.end() && !own->second.empty(), latest ? latest->time : 0};
    };
    for (const std::string& id : all) {
        if (const auto latest = latestName(id); latest && latest->path == path) {
            candidates.push_back(candidate(id));
        }
    }
    // The id mapped to this path in memory is added even when no names entry leads to it, unless
    // it is a candidate already.
    if (const auto known = idForPath_.find(path);
        known != idForPath_.end() &&
        std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.id == known->second; })) {
        candidates.push_back(candidate(known->second));
    }
    // Own histories come first, then later times. Own at 50, other at 90 and own at 70 come out as
    // own 70, own 50, other 90.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.own != b.own ? a.own : a.time > b.time; });
    std::vector<std::string> ids;
    for (const Candidate& c : candidates) {
        ids.push_back(c.id);
    }
    return ids;
}

void NoteHistory::notesMoved(std::vector<Move> moves) {
    if (moves.empty()) {
        return;
    }
    // The task owns the list, as the caller's may be gone when it runs.
    queue_.async([this, moves = std::move(moves)] { moveOnQueue(moves); });
}

void NoteHistory::noteMoved(const std::string& from, const std::string& to) { notesMoved({{from, to}}); }

// Moves are applied in order, so "a" to "b" followed by "b" to "c" works: the second finds the
// entry the first has just added. The file is written once, after the last move.
void NoteHistory::moveOnQueue(const std::vector<Move>& moves) {
    loadNames();
    const std::int64_t now = nowMilliseconds();
    bool changed = false;
    for (const Move& move : moves) {
        if (move.from == move.to) {
            continue;
        }
        // A waiting version carries its path inside as well as in the key, and both must change.
        if (const auto waiting = pending_.find(move.from); waiting != pending_.end()) {
            Pending pending = std::move(waiting->second);
            pending_.erase(waiting);
            pending.path = move.to;
            pending_[move.to] = std::move(pending);
        }
        if (const auto seen = lastSeen_.find(move.from); seen != lastSeen_.end()) {
            std::string hash = std::move(seen->second);
            lastSeen_.erase(seen);
            lastSeen_[move.to] = std::move(hash);
        }
        for (const std::string& id : historyIDs(move.from)) {
            const auto latest = latestName(id);
            // A millisecond past every name any device gave the note, so the new path wins
            // everywhere even when clocks disagree.
            const std::int64_t time = std::max(now, (latest ? latest->time : 0) + 1);
            // With now at 1000 and a latest name at 5000 the entry gets 5001; with the latest at
            // 900 it gets 1000. It goes into this device's list even if another device started the
            // history.
            ownNames_->notes[id].push_back({move.to, time});
            idForPath_[move.to] = id;
            changed = true;
        }
        // Erased after the loop because historyIDs reads this mapping. If it stayed, a new note at
        // the old path would be given the moved note's history.
        idForPath_.erase(move.from);
    }
    if (changed) {
        saveOwnNames();
    }
}

}  // namespace tovu
