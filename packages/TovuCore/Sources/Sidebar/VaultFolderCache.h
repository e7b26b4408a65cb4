#pragma once

#include "TovuCore/Vault/VaultFavorite.h"
#include "TovuCore/Vault/VaultFolderListing.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// A vault's folders as last listed, kept on the machine so the sidebar can show them before the
// vault has been listed again.
struct VaultFolderSnapshot {
    VaultFolderListing listing;
    std::int64_t noteCount = 0;
    // Stored forms, in the layout's order; none in a snapshot written without them.
    std::optional<std::vector<std::string>> favorites;

    VaultFolderSnapshot() = default;
    VaultFolderSnapshot(VaultFolderListing listing, std::int64_t noteCount,
                        const std::vector<VaultFavorite>& favorites);

    // The stored forms that still make favorites, in order.
    std::vector<VaultFavorite> vaultFavorites() const;

    friend bool operator==(const VaultFolderSnapshot&, const VaultFolderSnapshot&) = default;
};

// JSON: "listing" and "noteCount" required, "favorites" written only when present.
void to_json(nlohmann::json& json, const VaultFolderSnapshot& snapshot);
void from_json(const nlohmann::json& json, VaultFolderSnapshot& snapshot);

// One snapshot file per vault, "<identity of the standardized vault path>.json", in a private
// folder of the machine. Nothing here fails to its caller: a snapshot that cannot be read is
// none, and one that cannot be saved is logged.
class VaultFolderCache {
public:
    // By default "<Application Support>/app.tovu.mac/folders".
    explicit VaultFolderCache(std::optional<std::filesystem::path> directory = std::nullopt);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path snapshotURL(const std::filesystem::path& vault) const;

    std::optional<VaultFolderSnapshot> snapshot(const std::filesystem::path& vault) const;
    void save(const VaultFolderSnapshot& snapshot, const std::filesystem::path& vault) const;
    void forget(const std::filesystem::path& vault) const;

private:
    std::filesystem::path directory_;
};

}  // namespace tovu
