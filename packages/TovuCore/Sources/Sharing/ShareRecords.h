#pragma once

#include "TovuNetwork/URLLoading/URL.h"
#include "TovuPlatform/base/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// A vault's own list of the notes it has published as web links, kept in ".tovu/shares.json" so
// that it travels with the vault. Each record holds the share's id and key (the link), its revoke
// secret (to update or stop it) and when it lapses.
//
// Contract:
// - The file is one JSON object, keys sorted, pretty-printed: "shares" (records in list order) and
//   "version" (1). Dates carry milliseconds ("2025-03-07T14:05:09.250Z"); a date in another form,
//   a missing key or a wrong type makes the whole file read as empty. Keys the format does not
//   name are dropped on the next save.
// - `load` never fails: a missing, unreadable or damaged file, or one of another version, reads as
//   no records. `save` refuses a vault root that is not an existing readable folder with FileError
//   `fileNoSuchFile` and touches nothing; otherwise it sets aside a file that exists but does not
//   load (so its keys and secrets are not lost), then replaces the file atomically, 0600, since it
//   holds every link's key and revoke secret. Keys and secrets never reach a log or an error text.
// - `update` is the one load, change and save cycle that callers on any thread or process use: it
//   holds the vault's VaultWriteLock throughout, so no two cycles lose each other's change. It
//   must not be called while that lock is held.
// - Paths and ids compare as text that is equal when canonically equivalent; case matters.
struct ShareRecords {
    struct Record {
        std::string id;
        std::string notePath;
        std::string key;
        std::string revokeSecret;
        Date createdAt;
        std::optional<Date> updatedAt;
        Date expiresAt;
        bool allowDownload = false;
        bool allowAddToTovu = false;

        // "https://<share site>/n/<id>#<key>"; nothing when an edited file's id or key makes no
        // valid address.
        std::optional<platform::URL> link() const;
        bool isExpired(Date at) const { return at.unixSeconds() >= expiresAt.unixSeconds(); }

        friend bool operator==(const Record&, const Record&) = default;
    };

    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::string_view fileName = "shares.json";

    std::int64_t version = currentVersion;
    std::vector<Record> shares;

    ShareRecords() = default;
    explicit ShareRecords(std::vector<Record> shares) : shares(std::move(shares)) {}
    static const ShareRecords& empty();

    static std::filesystem::path url(const std::filesystem::path& inVaultAt);
    static ShareRecords load(const std::filesystem::path& fromVaultAt);
    void save(const std::filesystem::path& toVaultAt) const;

    // Loads, lets `change` edit the records, and saves when it returns true; all under the vault's
    // write lock. Answers the records as they stand afterwards. Throws what `save` throws.
    static ShareRecords update(const std::filesystem::path& vault, const std::function<bool(ShareRecords&)>& change);

    // The list with every record of `from` naming `to`, in the same order; nothing when the paths
    // are equal or no record names `from`.
    std::optional<ShareRecords> followingNote(std::string_view from, std::string_view to) const;
    // Drops every record of the new record's note or id, appends it and sorts by note path in
    // the file browser's order (stable); answers the note's first record before, if any.
    std::optional<Record> replace(Record record);
    void remove(std::string_view id);
    // The list without the records expired at `at`; nothing when none is.
    std::optional<ShareRecords> pruned(Date at) const;
    std::optional<Record> record(std::string_view forNoteAt) const;

    friend bool operator==(const ShareRecords&, const ShareRecords&) = default;
};

}  // namespace tovu
