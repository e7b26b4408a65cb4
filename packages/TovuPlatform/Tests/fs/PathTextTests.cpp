/*
 * Checks path handling on plain strings that need not exist on disk: tidying a path, testing
 * whether it lies at or below another, and taking the part below.
 */
#include "TovuPlatform/fs/PathText.h"

#include <gtest/gtest.h>

namespace tovu::platform {
namespace {

TEST(PathText, StandardizedPathResolvesDotsAndDropsTheTrailingSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"/v/./Notes/../x.png", "/v/x.png"},
        {"/Users/a/Vault/", "/Users/a/Vault"},
        {"/Users/a//./Vault", "/Users/a/Vault"},
        {"/", "/"},
        {"/..", "/"},
        {"/a/b/..", "/a"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(standardizedPath(path).native(), expected) << path;
}

// Both sides are standardized first, so "/v/../w" is not below "/v". Comparing by component keeps
// "/vault" apart from "/v", and case counts. A path is the same as itself but has no relative path
// below itself, hence nullopt.
TEST(PathText, BelowTestsCompareWholeComponents) {
    EXPECT_TRUE(isSameOrBelow("/v", "/v/"));
    EXPECT_TRUE(isSameOrBelow("/v/a/../b", "/v"));
    EXPECT_FALSE(isSameOrBelow("/vault/a", "/v"));
    EXPECT_FALSE(isSameOrBelow("/v/../w", "/v"));
    EXPECT_FALSE(isSameOrBelow("/V/a", "/v"));
    EXPECT_TRUE(isSameOrBelow("/anything", "/"));

    EXPECT_EQ(relativePathBelow("/v/./a/b.png", "/v/"), "a/b.png");
    EXPECT_EQ(relativePathBelow("/v", "/v"), std::nullopt);
    EXPECT_EQ(relativePathBelow("/vault/a", "/v"), std::nullopt);
    EXPECT_EQ(relativePathBelow("/a", "/"), "a");
}

}  // namespace
}  // namespace tovu::platform
