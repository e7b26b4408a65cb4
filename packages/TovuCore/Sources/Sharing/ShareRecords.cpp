/*
 * Keeps a vault's share records in one JSON file under ".tovu". Reading goes through load and
 * decoded, which accept a document whole or not at all; writing goes through encoded and save,
 * which sets an undecodable file aside first. A change that depends on what is stored belongs in
 * update, since load and save take no lock themselves. The remaining methods work on records in
 * memory, comparing note paths and ids in Unicode NFC form, and reach the disk only when a caller
 * saves.
 */
#include "TovuCore/Sharing/ShareRecords.h"

#include "TovuCore/Recording/VaultStateFile.h"
#include "TovuCore/Sharing/ShareDates.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuCore/Vault/VaultAvailability.h"
#include "TovuCore/Vault/VaultWriteLock.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/text/Collation.h"
#include "TovuPlatform/text/Normalization.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tovu {

namespace {

// A records file is a few hundred bytes a link; anything near this is not ours.
constexpr platform::JsonLimits fileLimits{8 * 1024 * 1024, 32};

// Throws when the key is missing or holds another type, which decoded turns into a refusal. The
// reference points into the document and lives no longer than it.
const std::string& text(const nlohmann::json& object, const char* key) {
    return object.at(key).get_ref<const std::string&>();
}

Date date(const nlohmann::json& object, const char* key) {
    const auto parsed = ShareDates::parseMilliseconds(text(object, key));
    // Thrown for decoded to catch, so one bad date refuses the whole file.
    if (!parsed) throw std::invalid_argument("date in another form");
    return *parsed;
}

bool flag(const nlohmann::json& object, const char* key) { return object.at(key).get<bool>(); }

ShareRecords::Record decodedRecord(const nlohmann::json& object) {
    ShareRecords::Record record;
    record.id = text(object, "id");
    record.notePath = text(object, "notePath");
    record.key = text(object, "key");
    record.revokeSecret = text(object, "revokeSecret");
    record.createdAt = date(object, "createdAt");
    record.expiresAt = date(object, "expiresAt");
    // A missing or null "updatedAt" leaves the field unset; a value of another type still throws.
    if (const auto updated = object.find("updatedAt"); updated != object.end() && !updated->is_null()) {
        record.updatedAt = date(object, "updatedAt");
    }
    record.allowDownload = flag(object, "allowDownload");
    record.allowAddToTovu = flag(object, "allowAddToTovu");
    return record;
}

// The records the document holds, or nothing when it is not a records file of this version.
std::optional<ShareRecords> decoded(const nlohmann::json& document) {
    try {
        if (!document.is_object() || !document.at("version").is_number_integer()) return std::nullopt;
        ShareRecords records;
        records.version = document.at("version").get<std::int64_t>();
        if (records.version != ShareRecords::currentVersion || !document.at("shares").is_array()) return std::nullopt;
        for (const auto& object : document.at("shares")) {
            // One bad entry refuses the document instead of being skipped: a shortened list would
            // pass as complete, and the next save would then drop the entry for good.
            if (!object.is_object()) return std::nullopt;
            records.shares.push_back(decodedRecord(object));
        }
        return records;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::json encoded(const ShareRecords& records) {
    nlohmann::json shares = nlohmann::json::array();
    for (const auto& record : records.shares) {
        nlohmann::json object{
            {"allowAddToTovu", record.allowAddToTovu},
            {"allowDownload", record.allowDownload},
            {"createdAt", ShareDates::millisecondsText(record.createdAt)},
            {"expiresAt", ShareDates::millisecondsText(record.expiresAt)},
            {"id", record.id},
            {"key", record.key},
            {"notePath", record.notePath},
            {"revokeSecret", record.revokeSecret},
        };
        // Left out when unset, not written as null; the reader takes both the same way.
        if (record.updatedAt) object["updatedAt"] = ShareDates::millisecondsText(*record.updatedAt);
        shares.push_back(std::move(object));
    }
    return nlohmann::json{{"shares", std::move(shares)}, {"version", records.version}};
}

}  // namespace

std::optional<platform::URL> ShareRecords::Record::link() const {
    std::string text = "https://";
    text += ShareSite::host();
    text += "/n/";
    text += id;
    text += '#';
    text += key;
    return platform::URL::parse(text);
}

// Allocated once and never destroyed, so the reference stays valid even while other statics are
// torn down at exit.
const ShareRecords& ShareRecords::empty() {
    static const ShareRecords& none = *new ShareRecords();
    return none;
}

std::filesystem::path ShareRecords::url(const std::filesystem::path& inVaultAt) {
    return platform::standardizedPath(inVaultAt) / ".tovu" / fileName;
}

// A document that is absent or refused gives empty records, so the caller cannot tell "no shares"
// from "unreadable"; save reads the file again to find out.
ShareRecords ShareRecords::load(const std::filesystem::path& fromVaultAt) {
    const auto reading = VaultStateFile::read(url(fromVaultAt), fileLimits);
    if (!reading.document) return empty();
    return decoded(*reading.document).value_or(empty());
}

void ShareRecords::save(const std::filesystem::path& toVaultAt) const {
    const std::filesystem::path file = url(toVaultAt);
    // Must come before the directories are created, which could otherwise make a new folder where
    // an unavailable vault belongs.
    if (!VaultAvailability::check(toVaultAt).isAvailable()) {
        throw platform::FileError(platform::FileErrorCode::noSuchFile, toVaultAt, ENOENT,
                                  std::system_category().message(ENOENT));
    }
    platform::createDirectories(file.parent_path());
    const std::string bytes = encoded(*this).dump(2) + "\n";
    // What could not be read may still hold keys and secrets that a person can recover.
    const auto present = VaultStateFile::read(file, fileLimits);
    if (present.exists && !(present.document && decoded(*present.document))) VaultStateFile::setAside(file);
    // Readable and writable by the owner alone, because the records hold keys and revoke secrets.
    platform::writeFileAtomically(file, bytes, 0600);
}

ShareRecords ShareRecords::update(const std::filesystem::path& vault,
                                  const std::function<bool(ShareRecords&)>& change) {
    // Held across load, change and save, so that another holder of the lock cannot write in
    // between and have its records overwritten. When change returns false nothing is written, yet
    // the returned records still show whatever it altered.
    const VaultWriteLock lock(vault);
    ShareRecords records = load(vault);
    if (change(records)) records.save(vault);
    return records;
}

// Answers a changed copy and leaves this object alone; nothing means there is nothing to save.
// Only a whole path matches: moving "a" does not touch "a/b.md". Two spellings of "é", composed
// and decomposed, count as the same path.
std::optional<ShareRecords> ShareRecords::followingNote(std::string_view from, std::string_view to) const {
    if (platform::nfcEqual(from, to)) return std::nullopt;
    ShareRecords moved = *this;
    bool changed = false;
    for (auto& record : moved.shares) {
        if (!platform::nfcEqual(record.notePath, from)) continue;
        record.notePath = std::string(to);
        changed = true;
    }
    if (!changed) return std::nullopt;
    return moved;
}

std::optional<ShareRecords::Record> ShareRecords::replace(Record record) {
    // Looked up before the erase, which removes it.
    auto before = this->record(record.notePath);
    std::erase_if(shares, [&](const Record& present) {
        // A path and an id each appear once afterwards, so two records can go: with A under id 1
        // and B under id 2, replacing B by a record with id 1 removes both but returns only the
        // old B.
        return platform::nfcEqual(present.notePath, record.notePath) || platform::nfcEqual(present.id, record.id);
    });
    shares.push_back(std::move(record));
    std::stable_sort(shares.begin(), shares.end(), [](const Record& a, const Record& b) {
        return platform::localizedStandardCompare(a.notePath, b.notePath) < 0;
    });
    return before;
}

void ShareRecords::remove(std::string_view id) {
    std::erase_if(shares, [&](const Record& present) { return platform::nfcEqual(present.id, id); });
}

std::optional<ShareRecords> ShareRecords::pruned(Date at) const {
    // Nothing expired answers nothing, which lets a caller skip the write.
    if (std::none_of(shares.begin(), shares.end(), [&](const Record& r) { return r.isExpired(at); }))
        return std::nullopt;
    ShareRecords kept = *this;
    std::erase_if(kept.shares, [&](const Record& r) { return r.isExpired(at); });
    return kept;
}

std::optional<ShareRecords::Record> ShareRecords::record(std::string_view forNoteAt) const {
    for (const auto& present : shares) {
        if (platform::nfcEqual(present.notePath, forNoteAt)) return present;
    }
    return std::nullopt;
}

}  // namespace tovu
