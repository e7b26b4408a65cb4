// Listing a note's versions from every device and every history id its path has had, and reading
// one version back from a loose file or a pack.
#include <algorithm>

#include "TovuCore/History/NoteHistory.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {

namespace {

// A cloud placeholder stands for a file that is not here yet. Without a cloud provider every
// other file counts as downloaded.
bool isDownloaded(std::string_view name) { return !(name.starts_with(".") && name.ends_with(".icloud")); }

// Versions of equal content in a row show once, at the oldest date; a run that begins with a
// version found on disk shows the first cause that says more.
std::vector<HistoryEntry> collapsed(std::vector<HistoryEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.date != b.date ? a.date < b.date : a.id < b.id;
    });
    const auto isWeak = [](VersionCause cause) {
        return cause == VersionCause::outside || cause == VersionCause::found;
    };
    std::vector<HistoryEntry> result;
    for (HistoryEntry& entry : entries) {
        if (result.empty() || result.back().contentHash != entry.contentHash) {
            result.push_back(std::move(entry));
            continue;
        }
        HistoryEntry& shown = result.back();
        if (isWeak(shown.cause) && !isWeak(entry.cause)) {
            shown.cause = entry.cause;
            shown.deviceName = std::move(entry.deviceName);
            shown.isThisDevice = entry.isThisDevice;
            shown.by = std::move(entry.by);
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

}  // namespace

HistoryListing NoteHistory::listing(const std::string& path) {
    return onQueue([&] { return makeListing(path); });
}

HistoryListing NoteHistory::makeListing(const std::string& path) {
    // The first load reads the other devices' files already; later listings look for changes.
    const bool loaded = ownNames_.has_value();
    loadNames();
    if (loaded) {
        refreshOtherNames();
    }
    std::map<std::string, std::string> deviceNames;
    for (const auto& [device, file] : otherNames_) {
        deviceNames[device] = file.deviceName;
    }
    std::map<std::string, HistoryEntry> entries;
    int downloading = 0;
    for (const std::string& historyID : historyIDs(path)) {
        count(&Counts::listings);
        std::error_code error;
        std::filesystem::directory_iterator items(folderOf(historyID), error);
        if (error) {
            continue;
        }
        for (const auto& item : items) {
            const std::string itemName = item.path().filename().string();
            const auto parsed = HistoryFileName::parse(itemName);
            if (!parsed) {
                continue;
            }
            const std::string name = parsed->string();
            if (!metaCache_.contains(name) && !isDownloaded(itemName)) {
                ++downloading;
                continue;
            }
            const auto records = metas(name, historyID);
            if (!records) {
                continue;
            }
            for (const VersionMeta& meta : *records) {
                if (entries.contains(meta.id)) {
                    continue;
                }
                const bool mine = meta.device == device_;
                const auto known = deviceNames.find(meta.device);
                entries[meta.id] = HistoryEntry{
                    meta.id,
                    historyID,
                    historyDate(meta.time),
                    meta.cause,
                    mine                         ? deviceName_
                    : known != deviceNames.end() ? known->second
                                                 : "another device",
                    mine,
                    meta.by,
                    meta.size,
                    meta.hash,
                    historyID.substr(0, 2).append("/").append(historyID).append("/").append(name),
                };
            }
        }
    }
    std::vector<HistoryEntry> list;
    list.reserve(entries.size());
    for (auto& [id, entry] : entries) {
        list.push_back(std::move(entry));
    }
    return {collapsed(std::move(list)), downloading};
}

std::optional<std::vector<VersionMeta>> NoteHistory::metas(const std::string& fileName, const std::string& historyID) {
    if (const auto cached = metaCache_.find(fileName); cached != metaCache_.end()) {
        return cached->second;
    }
    std::string bytes;
    try {
        bytes = platform::readFile(folderOf(historyID) / fileName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    count(&Counts::reads);
    const auto name = HistoryFileName::parse(fileName);
    // A file still being written or synced does not match its name yet; it is tried again later.
    if (!name || HistoryHash::hex(bytes) != name->hash) {
        return std::nullopt;
    }
    std::vector<VersionMeta> records;
    try {
        records = name->isPack() ? HistoryFileFormat::packMetas(bytes)
                                 : std::vector<VersionMeta>{HistoryFileFormat::looseMeta(bytes)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
    metaCache_[fileName] = records;
    return records;
}

std::string NoteHistory::textIn(const std::string& versionID, const std::string& file) const {
    // The relative path is "<two characters>/<history id>/<file name>"; anything else names no
    // history file.
    const auto first = file.find('/');
    const auto second = first == std::string::npos ? std::string::npos : file.find('/', first + 1);
    if (second == std::string::npos) {
        throw HistoryFileError(HistoryFileErrorCode::malformed);
    }
    const std::string historyID = file.substr(first + 1, second - first - 1);
    const std::string name = file.substr(second + 1);
    if (!isHistoryIdentifier(historyID) || file.substr(0, first) != historyID.substr(0, 2) ||
        name.find('/') != std::string::npos || !HistoryFileName::parse(name)) {
        throw HistoryFileError(HistoryFileErrorCode::malformed);
    }
    const std::string bytes = platform::readFile(folderOf(historyID) / name);
    std::vector<HistoryFileFormat::Version> versions;
    if (name.ends_with(".thp")) {
        versions = HistoryFileFormat::decodePack(bytes);
    } else {
        versions.push_back(HistoryFileFormat::decodeLoose(bytes));
    }
    for (HistoryFileFormat::Version& version : versions) {
        if (version.meta.id == versionID) {
            if (!platform::isWellFormedUTF8(version.content)) {
                break;
            }
            return std::move(version.content);
        }
    }
    throw HistoryFileError(HistoryFileErrorCode::malformed);
}

std::optional<std::string> NoteHistory::data(const HistoryVersionRef& ref) const {
    // References come from stored journals; only a well-formed id becomes a folder name.
    if (!isHistoryIdentifier(ref.historyID)) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator items(folderOf(ref.historyID), error), end; !error && items != end;
         items.increment(error)) {
        names.push_back(items->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Packs ("P.") come before loose files ("L.").
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!HistoryFileName::parse(*name)) {
            continue;
        }
        try {
            return textIn(ref.versionID, ref.historyID.substr(0, 2) + "/" + ref.historyID + "/" + *name);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::string NoteHistory::text(const HistoryEntry& entry) const {
    try {
        return textIn(entry.id, entry.file);
    } catch (const std::exception&) {
        if (auto bytes = data({entry.historyID, entry.id})) {
            return std::move(*bytes);
        }
        throw;
    }
}

}  // namespace tovu
