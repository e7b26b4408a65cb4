/*
 * Checks how a vault gets its identity and how that identity picks the folder of its search index.
 * The identity is a UUID read from a file inside the vault, made and written there when none can
 * be parsed, and taken from the vault's path when the vault does not exist. Two folders can carry
 * the same UUID, so the order of copying, moving and looking up matters in these tests.
 */
#include "TovuCore/Search/SearchIndexLocation.h"

#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(SearchIndexLocation, PathIdentityIsTheVersion8DigestOfTheText) {
    EXPECT_EQ(SearchIndexLocation::identity("/Users/example/Notes").uuidString(),
              "E65CAF45-0A63-87EF-9340-F5CCEBBC6A78");
    // The digest is over the text as given: a change of case or a closing slash makes another
    // identity.
    EXPECT_NE(SearchIndexLocation::identity("/Users/a/Vault"), SearchIndexLocation::identity("/Users/a/vault"));
    EXPECT_NE(SearchIndexLocation::identity("/Users/a/Vault"), SearchIndexLocation::identity("/Users/a/Vault/"));
}

class SearchIndexLocationTest : public ::testing::Test {
protected:
    std::filesystem::path identityFile() const { return vault / ".tovu/vault-id"; }

    testing::TemporaryDirectory directory;
    std::filesystem::path vault = directory / "Vault";
    std::filesystem::path support = directory / "Support";
};

TEST_F(SearchIndexLocationTest, ReadsWritesAndStandsInForTheVaultIdentity) {
    const std::filesystem::path missing = directory / "Gone";
    // Gone/x/.. must come down to Gone with no closing slash, since the slash alone would change
    // the digest.
    EXPECT_EQ(SearchIndexLocation::vaultIdentity(missing / "x/.."), SearchIndexLocation::identity(missing.string()));
    EXPECT_FALSE(std::filesystem::exists(missing));

    std::filesystem::create_directories(vault);
    const auto made = SearchIndexLocation::vaultIdentity(vault);
    const std::string written = testing::readFile(identityFile());
    EXPECT_EQ(written, made.uuidString());
    // 32 hex digits and 4 hyphens, so no newline is written after them.
    EXPECT_EQ(written.size(), 36u);
    EXPECT_EQ(SearchIndexLocation::vaultIdentity(vault / "."), made);

    // Lower case and a final newline are accepted; the result comes back in upper case and the
    // file keeps its bytes.
    testing::writeFile(identityFile(), "e65caf45-0a63-87ef-9340-f5ccebbc6a78\n");
    EXPECT_EQ(SearchIndexLocation::vaultIdentity(vault).uuidString(), "E65CAF45-0A63-87EF-9340-F5CCEBBC6A78");
    EXPECT_EQ(testing::readFile(identityFile()), "e65caf45-0a63-87ef-9340-f5ccebbc6a78\n");

    // Only a parsed identity names anything: a path in the file is replaced.
    testing::writeFile(identityFile(), "../../elsewhere");
    const auto replaced = SearchIndexLocation::vaultIdentity(vault);
    EXPECT_NE(replaced, made);
    EXPECT_EQ(testing::readFile(identityFile()), replaced.uuidString());
}

TEST_F(SearchIndexLocationTest, NamesTheIndexByIdentityAndKeepsCopiesApart) {
    const auto id = *platform::Uuid::parse("e65caf45-0a63-87ef-9340-f5ccebbc6a78");
    EXPECT_EQ(SearchIndexLocation::indexURL(id, support),
              support / "app.tovu.mac/search/E65CAF45-0A63-87EF-9340-F5CCEBBC6A78/index-v1.sqlite");

    testing::writeFile(identityFile(), id.uuidString());
    const auto url = SearchIndexLocation::indexURL(vault, support);
    EXPECT_EQ(url, SearchIndexLocation::indexURL(id, support));
    std::filesystem::create_directories(url.parent_path());
    // Once the index's folder exists, the same vault must still be given it and not be taken for a
    // copy.
    EXPECT_EQ(SearchIndexLocation::indexURL(vault, support), url);

    // A copy carries the vault-id but gets an index of its own while the original is there.
    const std::filesystem::path copy = directory / "Copy";
    std::filesystem::copy(vault, copy, std::filesystem::copy_options::recursive);
    // Both folders hold the same id now, so the copy falls back to the digest of its own path.
    EXPECT_EQ(SearchIndexLocation::indexURL(copy, support),
              SearchIndexLocation::indexURL(SearchIndexLocation::identity(copy.string()), support));
    EXPECT_EQ(SearchIndexLocation::indexURL(vault, support), url);

    // A vault that moved takes its index along.
    const std::filesystem::path moved = directory / "Moved";
    std::filesystem::rename(vault, moved);
    // With nothing left at the old path, the renamed folder keeps the index that its id names,
    // while the copy stays with its own.
    EXPECT_EQ(SearchIndexLocation::indexURL(moved, support), url);
    EXPECT_EQ(SearchIndexLocation::indexURL(copy, support),
              SearchIndexLocation::indexURL(SearchIndexLocation::identity(copy.string()), support));
}

}  // namespace
}  // namespace tovu
