#include "TovuCore/Search/SearchIndexLocation.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

TEST(SearchIndexLocation, PathIdentityIsTheVersion8DigestOfTheText) {
    EXPECT_EQ(SearchIndexLocation::identity("/Users/example/Notes").uuidString(), "E65CAF45-0A63-87EF-9340-F5CCEBBC6A78");
    EXPECT_NE(SearchIndexLocation::identity("/Users/a/Vault"), SearchIndexLocation::identity("/Users/a/vault"));
    EXPECT_NE(SearchIndexLocation::identity("/Users/a/Vault"), SearchIndexLocation::identity("/Users/a/Vault/"));
}

}  // namespace
}  // namespace tovu
