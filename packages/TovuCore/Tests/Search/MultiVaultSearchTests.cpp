#include "TovuCore/Search/MultiVaultSearch.h"

#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "FailingSearchIndex.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

SearchHit hit(const std::string& path, double score) { return {platform::Uuid::fromSHA256(path), path, path, {}, "", {}, score}; }

std::vector<std::string> paths(const std::vector<VaultSearchHit>& hits) {
    std::vector<std::string> result;
    for (const auto& merged : hits) result.push_back(merged.vaultID + ":" + merged.hit.relativePath);
    return result;
}


TEST(MultiVaultSearch, InterleavesVaultsByRankNotByScore) {
    const std::vector<std::pair<std::string, std::string>> vaults{{"A", "Vault A"}, {"B", "Vault B"}};
    const std::vector<std::vector<SearchHit>> lists{{hit("a1", 1), hit("a2", 0.5), hit("a3", 0.1)}, {hit("b1", 90)}};
    EXPECT_EQ(paths(MultiVaultSearch::merge(lists, vaults, 3)), (std::vector<std::string>{"A:a1", "B:b1", "A:a2"}));
    EXPECT_EQ(paths(MultiVaultSearch::merge(lists, vaults, 10)), (std::vector<std::string>{"A:a1", "B:b1", "A:a2", "A:a3"}));
    EXPECT_TRUE(MultiVaultSearch::merge(lists, vaults, 0).empty());
    EXPECT_TRUE(MultiVaultSearch::merge(lists, vaults, -1).empty());

    auto three = lists;
    three.push_back({hit("c1", 5)});
    EXPECT_EQ(paths(MultiVaultSearch::merge(three, vaults, 10)).size(), 4u);

    const auto merged = MultiVaultSearch::merge(lists, {{"work", "Work"}}, 1);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].vaultName, "Work");
    EXPECT_EQ(merged[0].hit.score, 1);
    EXPECT_EQ(merged[0].id(), "work|" + platform::Uuid::fromSHA256("a1").uuidString());
}

TEST(MultiVaultSearch, SearchesEveryVaultAndSkipsOnesThatFail) {
    testing::TemporaryDirectory directory;
    auto first = std::make_shared<SQLiteSearchIndex>(directory / "one.sqlite");
    auto second = std::make_shared<SQLiteSearchIndex>(directory / "two.sqlite");
    const auto document = [](const std::string& path, const std::string& body) {
        return SearchDocument{platform::Uuid::fromSHA256(path), path, path, body, {}, {}, {}, {}, {1, 1}, {}};
    };
    first->index({document("x.md", "budget budget budget"), document("y.md", "budget plan")});
    second->index({document("z.md", "the budget")});

    const std::vector<VaultSearchSource> sources{
        {"one", "One", first}, {"broken", "Broken", std::make_shared<testing::FailingSearchIndex>()}, {"two", "Two", second}};
    EXPECT_EQ(paths(MultiVaultSearch::search(SearchQuery::parse("budget "), sources, 5, 10)),
              (std::vector<std::string>{"one:x.md", "two:z.md", "one:y.md"}));
    EXPECT_EQ(paths(MultiVaultSearch::search(SearchQuery::parse("budget "), sources, 1, 10)),
              (std::vector<std::string>{"one:x.md", "two:z.md"}));
}

}  // namespace
}  // namespace tovu
