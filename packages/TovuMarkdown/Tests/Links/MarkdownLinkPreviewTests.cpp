/*
 * Tests how preview answers are remembered, with made-up sources and explicit dates in place of a
 * network and a clock. A source installed through setSource is asked on a miss, and its answer,
 * even an empty one, is then kept per address. The tests look at when an answer expires, which one
 * is dropped when the table is full, how simultaneous callers share a fetch and what a change of
 * source clears. The fixture restores the source that was there before.
 */
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovu {
namespace {

using MarkdownLinkPreview::Preview;

platform::URL url(const std::string& text) { return *platform::URL::parse(text); }

// A source that counts its fetches per address and answers "title N" for the Nth fetch, none for
// addresses with "fail" in them.
struct CountingSource {
    // Shared pointers let the function made by source() and this object work on one map, even when
    // either of them is copied.
    std::shared_ptr<std::map<std::string, int>> counts = std::make_shared<std::map<std::string, int>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();

    MarkdownLinkPreview::Source source() const {
        return [counts = counts, lock = lock](const platform::URL& address) -> std::optional<Preview> {
            const std::lock_guard guard(*lock);
            const int n = ++(*counts)[address.absoluteString()];
            if (address.absoluteString().find("fail") != std::string::npos) return std::nullopt;
            // The explicit length keeps the leading zero byte; a plain C string would end there
            // and the picture would be empty.
            return Preview{"title " + std::to_string(n), std::string("\0bytes", 6)};
        };
    }
    int count(const std::string& address) const {
        const std::lock_guard guard(*lock);
        // Looking up an address that was never fetched inserts it with a count of 0.
        return (*counts)[address];
    }
};

struct PreviewTables : ::testing::Test {
    MarkdownLinkPreview::Source previous;
    // Runs after a failed assertion too, so one test's source does not leak into the next. Each
    // test stores only what its first setSource call returned.
    void TearDown() override { MarkdownLinkPreview::setSource(previous); }
};

TEST_F(PreviewTables, answersAreFreshForTenMinutesFailuresIncluded) {
    CountingSource counting;
    previous = MarkdownLinkPreview::setSource(counting.source());
    const auto start = Date::fromUnix(1'000'000);
    struct Step {
        const char* address;
        double at;  // seconds after start
        std::optional<std::string> title;
        int fetches;
    };
    // The steps build on each other and must stay in order. An answer expires at exactly 600
    // seconds, and the refetch starts a new period: at 1199 the second answer is 599 seconds old
    // and still good.
    const Step steps[] = {
        {"https://a.example/", 0, "title 1", 1},         {"https://a.example/", 599.9, "title 1", 1},
        {"https://a.example/", -50, "title 1", 1},  // a clock set back still counts as fresh
        {"https://a.example/", 600, "title 2", 2},  // fetched again, remembered from 600
        {"https://a.example/", 1199, "title 2", 2},      {"https://fail.example/", 0, std::nullopt, 1},
        {"https://fail.example/", 599, std::nullopt, 1},  // a failure is remembered too
        {"https://fail.example/", 600, std::nullopt, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.address << " at +" << step.at);
        const auto answer = MarkdownLinkPreview::preview(url(step.address), start.addingSeconds(step.at));
        EXPECT_EQ(answer ? answer->title : std::nullopt, step.title);
        if (answer) {
            EXPECT_EQ(answer->imageData, std::string("\0bytes", 6));
        }
        EXPECT_EQ(counting.count(step.address), step.fetches);
    }
}

TEST_F(PreviewTables, theThirtyThirdAddressEvictsTheEarliest) {
    CountingSource counting;
    previous = MarkdownLinkPreview::setSource(counting.source());
    const auto start = Date::fromUnix(2'000'000);
    auto address = [](int i) { return "https://site" + std::to_string(i) + ".example/"; };
    // Stored at start+1 ... start+32; number 7 is the earliest.
    for (int i = 0; i < 32; ++i) MarkdownLinkPreview::preview(url(address(i)), start.addingSeconds(i == 7 ? 0 : i + 1));
    // The table is full with 32 addresses, so this one pushes out number 7. Number 7 was not the
    // first one added, so it is the date that decides and not the order of insertion.
    MarkdownLinkPreview::preview(url(address(32)), start.addingSeconds(40));
    // Number 7 is fetched again and in turn pushes out number 0, which the loop has already
    // passed, so no other count rises. Dropping by last use instead would hit number 8 next.
    for (int i = 0; i <= 32; ++i) MarkdownLinkPreview::preview(url(address(i)), start.addingSeconds(50));
    for (int i = 0; i <= 32; ++i) EXPECT_EQ(counting.count(address(i)), i == 7 ? 2 : 1) << i;
}

TEST_F(PreviewTables, callersOfOneAddressShareOneFetch) {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> fetches = 0;
    previous = MarkdownLinkPreview::setSource([&](const platform::URL&) -> std::optional<Preview> {
        ++fetches;
        std::unique_lock guard(lock);
        // The condition is checked before waiting, so a fetch that starts after the release goes
        // straight through instead of missing the notification.
        changed.wait(guard, [&] { return released; });
        return Preview{std::string("shared"), std::nullopt};
    });
    const auto now = Date::fromUnix(3'000'000);
    // Sized before the threads start, so the references they hold stay valid, and each thread
    // writes to its own element without a lock.
    std::vector<std::optional<Preview>> answers(8);
    std::vector<std::thread> callers;
    for (auto& answer : answers) {
        callers.emplace_back(
            [&answer, now] { answer = MarkdownLinkPreview::preview(url("https://one.example/"), now); });
    }
    // Let every caller reach the tables before the one fetch ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        const std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    // The answers may be read only after every writer has been joined.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(fetches.load(), 1);
    for (const auto& answer : answers) EXPECT_EQ(answer, (Preview{std::string("shared"), std::nullopt}));
}

TEST_F(PreviewTables, aNewSourceForgetsTheOldAnswersAndTheDefaultGivesNone) {
    previous = MarkdownLinkPreview::setSource([](const platform::URL&) {
        return Preview{std::string("old"), std::nullopt};
    });
    const auto now = Date::fromUnix(4'000'000);
    EXPECT_EQ(MarkdownLinkPreview::preview(url("https://x.example/"), now)->title, "old");
    MarkdownLinkPreview::setSource([](const platform::URL&) { return Preview{std::string("new"), std::nullopt}; });
    // Address and time are the same as before, so without the clearing the remembered "old" would
    // come back.
    EXPECT_EQ(MarkdownLinkPreview::preview(url("https://x.example/"), now)->title, "new");
    MarkdownLinkPreview::setSource(nullptr);
    // The "new" answer would still be fresh by its date, so this shows that setting no source
    // empties the table as well.
    EXPECT_EQ(MarkdownLinkPreview::preview(url("https://x.example/"), now), std::nullopt);
}

}  // namespace
}  // namespace tovu
