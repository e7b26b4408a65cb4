/*
 * Tests an ordered map whose copies share nodes, so that a change builds new nodes and leaves
 * earlier copies as they were. The inspector reads the tree from its root to check order, balance
 * and cached numbers. The tests change maps through set(), where an empty optional removes the
 * key, and read from lastAllocatedNodes() how many nodes the latest set() built. Small trees of
 * known shape come first, then 100,000 random operations run in step with std::map.
 */
#include "TovuCore/Search/PersistentOrderedMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tovu {

// Reads the tree shape that the public interface hides.
template <typename Map>
struct PersistentOrderedMapInspector {
    static std::int64_t height(const Map& map) { return map.root_ ? map.root_->height : 0; }
    static const auto& rootKey(const Map& map) { return map.root_->key; }

    // Checks order, balance and the cached height and count of every node; returns the height.
    template <typename Node>
    static std::int64_t check(const Node* node, const auto* low, const auto* high) {
        // low and high are exclusive bounds handed down from the ancestors, null where there is
        // none. In the tree of 1 to 7 with root 4, node 3 is held between 2 and 4, which a
        // comparison with its parent alone would not cover.
        if (!node) return 0;
        if (low) {
            EXPECT_LT(*low, node->key);
        }
        if (high) {
            EXPECT_LT(node->key, *high);
        }
        const std::int64_t left = check(node->left.get(), low, &node->key);
        const std::int64_t right = check(node->right.get(), &node->key, high);
        EXPECT_LE(std::abs(left - right), 1);
        EXPECT_EQ(node->height, 1 + std::max(left, right));
        EXPECT_EQ(node->count, 1 + (node->left ? node->left->count : 0) + (node->right ? node->right->count : 0));
        return node->height;
    }
    static void checkInvariants(const Map& map) {
        using KeyType = std::remove_cvref_t<decltype(map.root_->key)>;
        // The casts give the null bounds a type, since const auto* cannot be deduced from a bare
        // nullptr.
        check(map.root_.get(), static_cast<const KeyType*>(nullptr), static_cast<const KeyType*>(nullptr));
    }
};

namespace {

using IntMap = PersistentOrderedMap<int, int>;
using Inspector = PersistentOrderedMapInspector<IntMap>;

std::vector<std::pair<int, int>> contents(const IntMap& map) {
    std::vector<std::pair<int, int>> pairs;
    for (const auto& [key, value] : map) pairs.emplace_back(key, value);
    return pairs;
}

TEST(PersistentOrderedMap, EmptyMapAndSingleAssignments) {
    IntMap map;
    EXPECT_EQ(map.count(), 0);
    EXPECT_TRUE(map.isEmpty());
    EXPECT_FALSE(map.first());
    EXPECT_EQ(map[3], std::nullopt);
    EXPECT_TRUE(contents(map).empty());

    map.set(3, std::nullopt);
    // Removing from an empty tree has no path to copy, so no node is built.
    EXPECT_EQ(map.lastAllocatedNodes(), 0);
    EXPECT_TRUE(map.isEmpty());

    map.set(3, 30);
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(map.lastAllocatedNodes(), 1);
    EXPECT_EQ(map[3], 30);
}

TEST(PersistentOrderedMap, ReplacementsAndAbsentRemovalsRebuildOnlyTheSearchPath) {
    IntMap map;
    for (int key : {2, 1, 3}) map.set(key, key * 10);
    // 2 is the root, so its copy is the whole path. Changing 3, its child, copies the root as well
    // and so builds two nodes.
    map.set(2, 21);
    EXPECT_EQ(map.lastAllocatedNodes(), 1);
    map.set(3, 31);
    EXPECT_EQ(map.lastAllocatedNodes(), 2);
    EXPECT_EQ(map.count(), 3);

    // The search for 4 passes 2 and 3 and ends below 3; those two are rebuilt although nothing is
    // removed.
    map.set(4, std::nullopt);
    EXPECT_EQ(map.lastAllocatedNodes(), 2);
    EXPECT_EQ(contents(map), (std::vector<std::pair<int, int>>{{1, 10}, {2, 21}, {3, 31}}));
}

TEST(PersistentOrderedMap, StaysBalancedThroughAscendingInsertsAndTwoChildRemovals) {
    IntMap map;
    for (int key = 1; key <= 7; ++key) map.set(key, key);
    // Seven keys fill three levels exactly, so ascending order, which would make a chain of an
    // unbalanced tree, must end with the middle key 4 at the root.
    EXPECT_EQ(Inspector::height(map), 3);
    EXPECT_EQ(Inspector::rootKey(map), 4);
    EXPECT_EQ(contents(map).size(), 7u);
    EXPECT_EQ(map.first()->key, 1);

    map.set(4, std::nullopt);
    // A removed node with two children gives its place to its successor, here 5, the smallest key
    // on its right.
    EXPECT_EQ(Inspector::rootKey(map), 5);
    EXPECT_EQ(contents(map), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 6}, {7, 7}}));
    Inspector::checkInvariants(map);
}

TEST(PersistentOrderedMap, OldVersionsAndIteratorsKeepTheirContents) {
    IntMap a;
    for (int key = 0; key < 10; ++key) a.set(key, key);
    a.set(5, 50);
    const std::int64_t allocated = a.lastAllocatedNodes();
    const auto before = contents(a);

    IntMap b = a;
    EXPECT_EQ(b.lastAllocatedNodes(), allocated);
    b.set(5, std::nullopt);
    b.set(100, 100);
    EXPECT_EQ(contents(a), before);
    EXPECT_EQ(a.lastAllocatedNodes(), allocated);
    EXPECT_EQ(b.count(), 10);
    EXPECT_EQ(b[100], 100);

    // An iterator alone keeps the version it was made from.
    auto iterator = a.begin();
    // The first change builds a new tree beside the iterator's, and the assignment then drops the
    // map's own hold on its nodes.
    a.set(3, std::nullopt);
    a = IntMap();
    std::vector<std::pair<int, int>> seen;
    for (; iterator != std::default_sentinel; ++iterator) seen.emplace_back((*iterator).key, (*iterator).value);
    EXPECT_EQ(seen, before);
}

TEST(PersistentOrderedMap, TextKeysCompareCanonicallyAndKeepTheNewSpelling) {
    PersistentOrderedMap<std::string, int> map;
    const std::string composed = "caf\u00e9";
    const std::string decomposed = "cafe\u0301";
    map.set(composed, 1);
    map.set("cafe", 2);
    // The two spellings are canonically equal, so this replaces the first entry instead of adding
    // a third.
    map.set(decomposed, 3);
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(map[composed], 3);
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cafe", decomposed}));
}

TEST(PersistentOrderedMap, AgreesWithStdMapUnderRandomOperations) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> keys(0, 5000);
    std::uniform_int_distribution<int> action(0, 9);
    IntMap map;
    std::map<int, int> reference;
    std::vector<std::pair<IntMap, std::map<int, int>>> snapshots;
    for (int step = 0; step < 100000; ++step) {
        const int key = keys(random);
        if (action(random) < 4) {
            // Whether the key was there is learned from the reference, as removing an absent key
            // must leave the count alone.
            const bool present = reference.erase(key) > 0;
            const auto before = map.count();
            map.set(key, std::nullopt);
            EXPECT_EQ(map.count(), before - (present ? 1 : 0));
        } else {
            reference[key] = step;
            map.set(key, step);
            EXPECT_GE(map.lastAllocatedNodes(), 1);
        }
        // An assignment builds at most one node per level plus two per rotation.
        EXPECT_LE(map.lastAllocatedNodes(), 3 * (Inspector::height(map) + 2));
        const int probe = keys(random);
        const auto found = reference.find(probe);
        ASSERT_EQ(map[probe], found == reference.end() ? std::nullopt : std::optional<int>(found->second));
        if (step % 10000 == 0) {
            Inspector::checkInvariants(map);
            // Ten snapshots, from steps 0, 10,000 and so on to 90,000, are compared after the last
            // step, so a node changed in place by a later operation would show.
            snapshots.emplace_back(map, reference);
        }
    }
    Inspector::checkInvariants(map);
    EXPECT_EQ(map.count(), static_cast<std::int64_t>(reference.size()));
    EXPECT_EQ(contents(map), (std::vector<std::pair<int, int>>(reference.begin(), reference.end())));
    EXPECT_EQ(map.first()->key, reference.begin()->first);
    for (const auto& snapshot : snapshots) {
        EXPECT_EQ(contents(snapshot.first),
                  (std::vector<std::pair<int, int>>(snapshot.second.begin(), snapshot.second.end())));
    }
}

}  // namespace
}  // namespace tovu
