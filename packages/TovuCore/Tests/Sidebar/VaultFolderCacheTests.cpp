/*
 * Checks the cache that keeps a snapshot of a vault's folders in a file of its own. Snapshots are
 * saved and read back under differently spelled vault paths, and files are written by hand to see
 * which shapes still read. Problems never reach the caller as exceptions here: an unreadable file
 * gives no snapshot, and a failed save leaves a log entry.
 */
#include "TovuCore/Sidebar/VaultFolderCache.h"

#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::ScopedEnvironment;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Fills each part of the listing and both kinds of favorite, so a part lost on the way to disk and
// back shows up as a difference. The 5 is the sum of the two note counts.
VaultFolderSnapshot sample() {
    VaultFolderListing listing;
    listing.folderPaths = {"Projects"};
    listing.noteCounts = {{"", 2}, {"Projects", 3}};
    listing.otherItemCounts = {{"Projects", 1}};
    listing.machineryFolderPaths = {"Chats"};
    return VaultFolderSnapshot(listing, 5, {VaultFavorite::folder("Projects"), VaultFavorite::note("a.md")});
}

TEST(VaultFolderCache, SavedSnapshotsReadBackPerStandardizedVaultPath) {
    TemporaryDirectory folder;
    const VaultFolderCache cache(folder / "folders");
    cache.save(sample(), "/Users/a/Vault");
    EXPECT_EQ(cache.snapshot("/Users/a/Vault"), sample());
    // A trailing slash or a "." in the path leads to the same snapshot, while another letter case
    // means another vault.
    EXPECT_EQ(cache.snapshot("/Users/a/Vault/"), sample());
    EXPECT_EQ(cache.snapshot("/Users/a/./Vault"), sample());
    EXPECT_EQ(cache.snapshot("/Users/a/vault"), std::nullopt);
    EXPECT_EQ(cache.snapshot("/Users/a/Vault")->vaultFavorites(),
              (std::vector<VaultFavorite>{VaultFavorite::folder("Projects"), VaultFavorite::note("a.md")}));

    const fs::path file = cache.snapshotURL("/Users/a/Vault");
    EXPECT_EQ(file.filename().native().size(), 41u);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Folder names and favorites are private to the user, so nobody else may read the file or
    // enter its folder. The mask drops the file type bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(cache.directory().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    cache.forget("/Users/a/Vault/");
    EXPECT_EQ(cache.snapshot("/Users/a/Vault"), std::nullopt);
    cache.forget("/Users/a/Vault");  // nothing there: nothing happens
}

TEST(VaultFolderCache, FilesOfAnotherShapeReadAsNone) {
    TemporaryDirectory folder;
    const VaultFolderCache cache(folder.path());
    const fs::path file = cache.snapshotURL("/v");
    const nlohmann::json listing = sample().listing;

    // Favorites may be absent. The snapshot still reads, with nullopt kept apart from an empty
    // list, though vaultFavorites() gives an empty list for it.
    writeFile(file, nlohmann::json{{"listing", listing}, {"noteCount", 5}}.dump());
    const auto withoutFavorites = cache.snapshot("/v");
    ASSERT_TRUE(withoutFavorites);
    EXPECT_EQ(withoutFavorites->favorites, std::nullopt);
    EXPECT_TRUE(withoutFavorites->vaultFavorites().empty());

    // A favorite that can't be understood is skipped on its own, without losing the others, and
    // duplicates are kept as they are.
    writeFile(file,
              nlohmann::json{{"listing", listing}, {"noteCount", 5}, {"favorites", {"ok.md", "/bad", "ok.md"}}}.dump());
    EXPECT_EQ(cache.snapshot("/v")->vaultFavorites(),
              (std::vector<VaultFavorite>{VaultFavorite::note("ok.md"), VaultFavorite::note("ok.md")}));

    // Unlike favorites, the listing and the note count are required with the right type, and the
    // whole file is given up without them.
    for (const std::string& text :
         {nlohmann::json{{"listing", listing}}.dump(), nlohmann::json{{"noteCount", 5}}.dump(),
          nlohmann::json{{"listing", listing}, {"noteCount", "5"}}.dump(), std::string("{")}) {
        writeFile(file, text);
        EXPECT_EQ(cache.snapshot("/v"), std::nullopt) << text;
    }
}

TEST(VaultFolderCache, FailedSavesAreLoggedWithoutTheReason) {
    TemporaryDirectory folder;
    // A plain file in the folder's place makes the save fail whichever user runs the test, which
    // taking away permissions wouldn't do for root.
    writeFile(folder / "folders", "a file where the folder should be");
    const VaultFolderCache cache(folder / "folders");
    const Date start = Date::now();
    cache.save(sample(), "/v");
    // Searching from start leaves out what other tests in this process have logged.
    const auto entries = platform::LogStore::shared().entries("app.tovu.mac", start);
    ASSERT_EQ(entries.size(), 1u);
    // The reason may contain the vault's path, so the log shows a placeholder for it.
    EXPECT_EQ(entries[0].message, "The folder list could not be cached: <private>");
    EXPECT_EQ(entries[0].category, "vault");
}

TEST(VaultFolderCache, DefaultsToTheApplicationSupportFolder) {
    TemporaryDirectory home;
    // Has to be set before the cache below is made, as its default directory is derived from this
    // variable.
    ScopedEnvironment environment({{"XDG_DATA_HOME", home.path().native()}});
    EXPECT_EQ(VaultFolderCache().directory(), home / "app.tovu.mac" / "folders");
}

}  // namespace
}  // namespace tovu
