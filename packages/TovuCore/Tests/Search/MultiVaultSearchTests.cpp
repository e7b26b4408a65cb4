/*
 * Checks how hits from several vaults become one list, and how the vaults are searched. Merging is
 * tried on hand-made hit lists, and searching on real SQLite indexes with a failing one between
 * them. A third test uses indexes that share one meeting object: each search blocks inside it
 * until the others have arrived, so hits come back only if the searches overlap. The same object
 * gathers the ids of the threads used over repeated calls, which shows whether threads are reused.
 */
#include "TovuCore/Search/MultiVaultSearch.h"

#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "FailingSearchIndex.h"

#include "TovuPlatform/queues/ThreadPool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tovu {
namespace {

// Vaults whose searches wait for one another: each search returns one hit once all `expected`
// searches are running at once, or none after a timeout. It notes the kernel id of the thread it
// ran on, which a new thread does not share with an ended one as soon as a pthread handle would.
class MeetingIndexes {
public:
    explicit MeetingIndexes(std::size_t expected) : expected_(expected) {}

    // Blocks the calling search until enough others have arrived, and tells whether they met.
    // Every caller adds one to waiting_ on entry and one to left_ on exit, whether it met the
    // others or timed out.
    bool arrive() {
        std::unique_lock lock(mutex_);
        threads_.insert(gettid());
        ++waiting_;
        // The predicate is tested before any sleeping, so the last search to arrive passes
        // straight through. The lock is released during the wait, which is what lets the others
        // enter and count themselves.
        const bool met = arrived_.wait_for(lock, tovu::testing::scaled(std::chrono::seconds(5)),
                                           [&] { return waiting_ >= expected_; });
        // Wakes the searches that arrived earlier. The mutex is still held here, so they go on one
        // by one as each caller returns.
        arrived_.notify_all();
        // The last to leave makes the meeting ready for the next call.
        if (++left_ == expected_) {
            // Both counts stay up until everyone has left. Were waiting_ cleared by the first to
            // leave, a search waking later would find the predicate false and sleep on until its
            // timeout.
            waiting_ = 0;
            left_ = 0;
        }
        return met;
    }

    std::size_t threadCount() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    std::size_t expected_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::size_t waiting_ = 0;
    std::size_t left_ = 0;
    std::set<pid_t> threads_;
};

// Searches through the meeting; everything else fails, as nothing else is asked of it.
class MeetingIndex final : public SearchIndex {
public:
    MeetingIndex(MeetingIndexes& meeting, std::string path) : meeting_(meeting), path_(std::move(path)) {}
    // A const method may still change the meeting, because it is held by reference. An empty
    // result means that the others did not come in time.
    std::vector<SearchHit> search(const SearchQuery&, std::int64_t) const override {
        if (!meeting_.arrive()) return {};
        return {{platform::Uuid::fromSHA256(path_), path_, path_, {}, "", {}, 1}};
    }
    std::unordered_map<std::string, SearchFingerprint> indexedFingerprints() const override { return {}; }
    void index(const std::vector<SearchDocument>&) override { testing::FailingSearchIndex::fail(); }
    void remove(const std::set<std::string>&) override { testing::FailingSearchIndex::fail(); }
    void reset() override { testing::FailingSearchIndex::fail(); }
    std::vector<NoteIndex::Entry> entries() const override { testing::FailingSearchIndex::fail(); }
    std::map<std::string, std::int64_t> propertyValues(std::string_view) const override {
        testing::FailingSearchIndex::fail();
    }
    std::map<std::string, std::int64_t> propertyNames() const override { testing::FailingSearchIndex::fail(); }

private:
    // Not owned: the meeting has to outlive each index that refers to it.
    MeetingIndexes& meeting_;
    std::string path_;
};

// The id is derived from the path, so equal paths give equal ids and a test can work out the id it
// expects.
SearchHit hit(const std::string& path, double score) {
    return {platform::Uuid::fromSHA256(path), path, path, {}, "", {}, score};
}

std::vector<std::string> paths(const std::vector<VaultSearchHit>& hits) {
    std::vector<std::string> result;
    for (const auto& merged : hits) result.push_back(merged.vaultID + ":" + merged.hit.relativePath);
    return result;
}

// Scores of different vaults are not compared: b1 with 90 still comes after a1 with 1. The merge
// takes the first hit of each vault in vault order, then the second of each, and goes on with A
// alone once B has run out.
TEST(MultiVaultSearch, InterleavesVaultsByRankNotByScore) {
    const std::vector<std::pair<std::string, std::string>> vaults{{"A", "Vault A"}, {"B", "Vault B"}};
    const std::vector<std::vector<SearchHit>> lists{{hit("a1", 1), hit("a2", 0.5), hit("a3", 0.1)}, {hit("b1", 90)}};
    EXPECT_EQ(paths(MultiVaultSearch::merge(lists, vaults, 3)), (std::vector<std::string>{"A:a1", "B:b1", "A:a2"}));
    EXPECT_EQ(paths(MultiVaultSearch::merge(lists, vaults, 10)),
              (std::vector<std::string>{"A:a1", "B:b1", "A:a2", "A:a3"}));
    EXPECT_TRUE(MultiVaultSearch::merge(lists, vaults, 0).empty());
    EXPECT_TRUE(MultiVaultSearch::merge(lists, vaults, -1).empty());

    // The third list has no vault to name it, so its hit is left out: three hits of A and one of B
    // make four.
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

    // The failing index stands in the middle, so the test also shows that a vault after it is
    // still searched.
    const std::vector<VaultSearchSource> sources{{"one", "One", first},
                                                 {"broken", "Broken", std::make_shared<testing::FailingSearchIndex>()},
                                                 {"two", "Two", second}};
    EXPECT_EQ(paths(MultiVaultSearch::search(SearchQuery::parse("budget "), sources, 5, 10)),
              (std::vector<std::string>{"one:x.md", "two:z.md", "one:y.md"}));
    // The first number limits the hits of each vault, the second the merged list. With one hit per
    // vault, y.md is cut before the merge although the total would have room for it.
    EXPECT_EQ(paths(MultiVaultSearch::search(SearchQuery::parse("budget "), sources, 1, 10)),
              (std::vector<std::string>{"one:x.md", "two:z.md"}));
}

TEST(MultiVaultSearch, SearchesTheVaultsAtOnceOnThreadsThatOutliveTheCall) {
    // Declared before the sources, so it is destroyed after the indexes that hold a reference to
    // it.
    MeetingIndexes meeting(3);
    const std::vector<VaultSearchSource> sources{{"a", "A", std::make_shared<MeetingIndex>(meeting, "a.md")},
                                                 {"b", "B", std::make_shared<MeetingIndex>(meeting, "b.md")},
                                                 {"c", "C", std::make_shared<MeetingIndex>(meeting, "c.md")}};
    constexpr std::size_t calls = 20;
    for (std::size_t call = 0; call < calls; ++call) {
        // Searched one after another, no search would meet the others and none would give its hit.
        ASSERT_EQ(paths(MultiVaultSearch::search(SearchQuery::parse("budget "), sources, 5, 10)),
                  (std::vector<std::string>{"a:a.md", "b:b.md", "c:c.md"}))
            << "call " << call;
    }
    // A thread started per vault and call would make sixty.
    EXPECT_LE(meeting.threadCount(), platform::ThreadPool::shared().threadCount() + 1);
}

}  // namespace
}  // namespace tovu
