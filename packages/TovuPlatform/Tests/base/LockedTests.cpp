/*
 * Runs `withLock` from eight threads at once and checks that closures run one at a time and hand
 * back their results, both for a box with a value and for an empty one guarding outside variables.
 */
#include "TovuPlatform/base/Locked.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using tovu::Locked;

namespace {

// Each thread gets its own copy of `body`, so shared state must be captured by reference.
template <typename Body>
void onEightThreads(Body body) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back(body);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST(LockedTest, GivesEachClosureTheValueAloneAndReturnsItsResult) {
    Locked<int> count(0);
    onEightThreads([&] {
        for (int step = 0; step < 10'000; ++step) {
            count.withLock([](int& value) { ++value; });
        }
    });
    EXPECT_EQ(count.withLock([](int& value) { return value; }), 80'000);

    Locked<std::optional<std::string>> directory;
    EXPECT_FALSE(directory.withLock([](auto& value) { return value.has_value(); }));
    directory.withLock([](auto& value) { value = "/tmp/elsewhere"; });
    EXPECT_EQ(directory.withLock([](auto& value) { return *value; }), "/tmp/elsewhere");
}

TEST(LockedTest, ABoxWithoutAValueSerialisesItsWork) {
    Locked<> writes;
    int inside = 0;
    int mostInside = 0;
    long total = 0;
    onEightThreads([&] {
        for (int step = 0; step < 10'000; ++step) {
            writes.withLock([&] {
                // These counters are plain variables that only the lock keeps right; a second
                // thread inside would raise `inside` to 2.
                mostInside = std::max(mostInside, ++inside);
                ++total;
                --inside;
            });
        }
    });
    EXPECT_EQ(mostInside, 1);
    EXPECT_EQ(total, 80'000);
}

}  // namespace
