/*
 * Converts a vault's folder snapshot to and from JSON and keeps it in one file per vault. Saving,
 * reading and forgetting all find that file through snapshotURL(), so they agree on it as long as
 * the vault path standardizes to the same text.
 */
#include "TovuCore/Sidebar/VaultFolderCache.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Vault/VaultIdentity.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/paths/StandardPaths.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace tovu {

namespace fs = std::filesystem;
using nlohmann::json;

// The member starts as an empty vector rather than none, so the loop has a vector to fill and a
// vault without favorites is written as an empty list.
VaultFolderSnapshot::VaultFolderSnapshot(VaultFolderListing listing, std::int64_t noteCount,
                                         const std::vector<VaultFavorite>& favorites)
    : listing(std::move(listing)), noteCount(noteCount), favorites(std::vector<std::string>()) {
    for (const auto& favorite : favorites) this->favorites->push_back(favorite.stored());
}

std::vector<VaultFavorite> VaultFolderSnapshot::vaultFavorites() const {
    std::vector<VaultFavorite> result;
    for (const auto& stored : favorites.value_or(std::vector<std::string>())) {
        if (auto favorite = VaultFavorite::fromStored(stored)) result.push_back(std::move(*favorite));
    }
    return result;
}

void to_json(json& object, const VaultFolderSnapshot& snapshot) {
    object = {{"listing", snapshot.listing}, {"noteCount", snapshot.noteCount}};
    if (snapshot.favorites) object["favorites"] = *snapshot.favorites;
}

void from_json(const json& object, VaultFolderSnapshot& snapshot) {
    const auto& count = object.at("noteCount");
    // get<std::int64_t>() alone would quietly turn 2.5 into 2. The exception thrown here ends in
    // snapshot() as "no snapshot".
    if (!count.is_number_integer()) throw json::type_error::create(302, "noteCount is a whole number", &count);
    snapshot.listing = object.at("listing").get<VaultFolderListing>();
    snapshot.noteCount = count.get<std::int64_t>();
    // The target may already hold favorites. A missing or null entry leaves none, while one of the
    // wrong type throws.
    snapshot.favorites.reset();
    if (const auto found = object.find("favorites"); found != object.end() && !found->is_null()) {
        snapshot.favorites = found->get<std::vector<std::string>>();
    }
}

VaultFolderCache::VaultFolderCache(std::optional<fs::path> directory)
    : directory_(directory ? std::move(*directory)
                           : platform::applicationSupportDirectory() / "app.tovu.mac" / "folders") {}

fs::path VaultFolderCache::snapshotURL(const fs::path& vault) const {
    const auto identity = VaultIdentity::ofPath(platform::standardizedPath(vault).native());
    return directory_ / (identity.uuidString() + ".json");
}

std::optional<VaultFolderSnapshot> VaultFolderCache::snapshot(const fs::path& vault) const {
    try {
        // A missing key or a wrong type found by from_json arrives as json::exception, the last of
        // the three handlers.
        return platform::parseJson(platform::readFile(snapshotURL(vault))).get<VaultFolderSnapshot>();
    } catch (const platform::FileError&) {
    } catch (const platform::JsonError&) {
    } catch (const json::exception&) {
    }
    return std::nullopt;
}

void VaultFolderCache::save(const VaultFolderSnapshot& snapshot, const fs::path& vault) const {
    try {
        // Folder names of the user's vaults: private to the user, like every cache outside a vault.
        platform::createDirectories(directory_, 0700);
        // dump() throws on text that is not valid UTF-8, which a folder name may be. It runs
        // before the write begins, so an earlier snapshot then stays as it was.
        platform::writeFileAtomically(snapshotURL(vault), json(snapshot).dump(), 0600);
    } catch (const std::exception& error) {
        TovuLog::vault().error("The folder list could not be cached: {}", std::string(error.what()));
    }
}

// The result is ignored, so forgetting a vault that has no snapshot does nothing.
void VaultFolderCache::forget(const fs::path& vault) const { ::unlink(snapshotURL(vault).c_str()); }

}  // namespace tovu
