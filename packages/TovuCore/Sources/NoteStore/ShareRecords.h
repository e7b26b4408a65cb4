#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tovu {

// A vault's published-link records, ".tovu/shares.json", as far as notes that move need them:
// each record names its note by vault-relative path under "notePath"; every other field of a
// record is carried through unchanged.
struct ShareRecords {
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    std::vector<nlohmann::json> shares;

    static std::filesystem::path fileURL(const std::filesystem::path& vaultRoot);

    // Records with no shares when the file is missing, unreadable, undecodable or of another
    // version. Never fails.
    static ShareRecords load(const std::filesystem::path& vaultRoot);

    // A copy in which every record of the note at `from` names `to`; nothing when the paths are
    // equal or no record names `from`.
    std::optional<ShareRecords> followingNote(std::string_view from, std::string_view to) const;

    // Writes the file atomically, creating the state folder; throws the write error.
    void save(const std::filesystem::path& vaultRoot) const;

    friend bool operator==(const ShareRecords&, const ShareRecords&) = default;
};

}  // namespace tovu
