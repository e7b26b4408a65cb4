/*
 * Checks the path of a log call: the level decides whether the message is composed at all,
 * arguments are redacted while composing, and the entry then goes to the store's ring, to stderr,
 * or to both. Loggers write into a store passed to them, and the tests read back with entries(),
 * which filters by subsystem and starting date. The ring and stderr have separate levels, so most
 * tests switch stderr off and look at the ring alone. Composed makes skipped work visible by
 * counting how often it is formatted.
 */
#include "TovuPlatform/log/Logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using tovu::Date;
using tovu::platform::levelName;
using tovu::platform::levelNamed;
using tovu::platform::LogEntry;
using tovu::platform::Logger;
using tovu::platform::LogLevel;
using tovu::platform::LogStore;
using tovu::platform::privateValue;
using tovu::platform::publicValue;

namespace {

// Counts how often the log composes it, to show that disabled levels compose nothing.
struct Composed {
    // Mutable because the formatter receives a const reference and still has to count.
    mutable int count = 0;
};

}  // namespace

// Stands between the two unnamed namespaces because a specialisation must be declared in a
// namespace that encloses fmt's, here the global one.
template <>
struct fmt::formatter<Composed> : fmt::formatter<int> {
    // Counts first and prints the new count, so the first composition reads "1". Parsing of the
    // format specification is inherited from the formatter for int.
    auto format(const Composed& value, format_context& context) const {
        return fmt::formatter<int>::format(++value.count, context);
    }
};

namespace {

std::vector<std::string> messages(const std::vector<LogEntry>& entries) {
    std::vector<std::string> result;
    for (const LogEntry& entry : entries) {
        result.push_back(entry.message);
    }
    return result;
}

class LoggerTest : public ::testing::Test {
protected:
    // Declared before the logger, which is constructed with it.
    LogStore store{100};
    Logger logger{"app.test", "vault", store};

    void SetUp() override { store.setStderrLevel(std::nullopt); }
    // Starting from Unix time 0 takes in whatever the ring still holds for this subsystem.
    std::vector<LogEntry> all() const { return store.entries("app.test", Date::fromUnix(0)); }
};

TEST_F(LoggerTest, ShowsPublicValuesAndNumbersAndRedactsTextAndPrivateValues) {
    const std::string title = "Groceries";
    const std::filesystem::path path = "/home/u/Notes/Groceries.md";
    logger.error("Save failed for {}; text recovered at {}", publicValue(title), publicValue(path.string()));
    logger.notice("The folder list could not be cached: {}", title);
    // Numbers and booleans show without a marker, while privateValue hides even a number. 0.25 is
    // an exact binary tie between 0.2 and 0.3 and rounds to the even digit, giving 0.2. The width
    // of 6 leaves no trace, as "<private>" is already nine characters long.
    logger.notice("{} notes, {} ok, ratio {:.1f}, secret {:>6}", 12, true, publicValue(0.25), privateValue(42));
    // A string literal in the call counts as text like any other and is redacted unless marked
    // public.
    logger.notice("literal {} and {}", publicValue("shown"), "hidden");

    EXPECT_EQ(messages(all()), (std::vector<std::string>{
                                   "Save failed for Groceries; text recovered at /home/u/Notes/Groceries.md",
                                   "The folder list could not be cached: <private>",
                                   "12 notes, true ok, ratio 0.2, secret <private>",
                                   "literal shown and <private>",
                               }));
    const LogEntry first = all().front();
    EXPECT_EQ(first.level, LogLevel::error);
    EXPECT_EQ(first.subsystem, "app.test");
    EXPECT_EQ(first.category, "vault");
    EXPECT_LE(std::abs(Date::now().secondsSince(first.date)), 5.0);
}

TEST_F(LoggerTest, DisabledLevelsComposeNothing) {
    Composed value;
    logger.debug("value {}", publicValue(value));
    // A new store's ring level lies above debug, and stderr is off, so nothing wants this message
    // and its argument is never formatted.
    EXPECT_EQ(value.count, 0);
    EXPECT_FALSE(logger.isEnabled(LogLevel::debug));
    EXPECT_TRUE(all().empty());

    // Changes the level under a logger that already exists; its next call must follow the new
    // level.
    store.setRingLevel(LogLevel::debug);
    logger.debug("value {}", publicValue(value));
    EXPECT_EQ(value.count, 1);
    EXPECT_EQ(messages(all()), std::vector<std::string>{"value 1"});

    store.setRingLevel(LogLevel::error);
    logger.notice("value {}", publicValue(value));
    logger.fault("fault");
    // Still 1: the notice fell below the error level before it was composed. Raising the level
    // does not remove "value 1", which was kept earlier.
    EXPECT_EQ(value.count, 1);
    EXPECT_EQ(messages(all()), (std::vector<std::string>{"value 1", "fault"}));
}

TEST(LogStoreTest, RingKeepsTheNewestEntriesOldestFirstByDateAndSubsystem) {
    // Room for three entries, shared by both subsystems. Five are logged, so "ours 1" and "ours 2"
    // drop out and the ring holds "ours 3", "theirs", "ours 4".
    LogStore store(3);
    store.setStderrLevel(std::nullopt);
    Logger ours("app.tovu.mac", "vault", store);
    Logger theirs("app.other", "vault", store);
    for (int index = 1; index <= 3; ++index) {
        ours.notice("ours {}", index);
    }
    theirs.notice("theirs");
    ours.notice("ours 4");

    EXPECT_EQ(messages(store.entries("app.tovu.mac", Date::fromUnix(0))),
              (std::vector<std::string>{"ours 3", "ours 4"}));
    EXPECT_EQ(messages(store.entries("app.other", Date::fromUnix(0))), std::vector<std::string>{"theirs"});
    // A starting date one minute ahead excludes entries that were logged before it.
    EXPECT_TRUE(store.entries("app.tovu.mac", Date::now().addingSeconds(60)).empty());
}

TEST(LogStoreTest, ManyThreadsLogWithoutLosingOrMixingEntries) {
    // Far more room than the 8 × 1000 entries logged, so a missing entry means a lost one, not one
    // pushed out of the ring.
    LogStore store(100'000);
    store.setStderrLevel(std::nullopt);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&store, thread] {
            Logger logger("app.test", "thread" + std::to_string(thread), store);
            for (int index = 0; index < 1000; ++index) {
                logger.notice("message {} of thread {}", index, thread);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const auto entries = store.entries("app.test", Date::fromUnix(0));
    ASSERT_EQ(entries.size(), 8000u);
    std::vector<int> nextIndex(8, 0);
    for (const LogEntry& entry : entries) {
        // "thread" has six letters, so the rest of the category is the thread's number: "thread3"
        // gives 3.
        const int thread = std::stoi(entry.category.substr(6));
        // Threads may interleave freely, but each one's messages must appear in its own order,
        // which the counter per thread checks. A text from one thread under another's category
        // would fail too.
        EXPECT_EQ(entry.message, fmt::format("message {} of thread {}", nextIndex[thread]++, thread));
    }
}

TEST(LogStoreTest, StderrEchoesFromItsLevelRedactedAndIsQuietUnderTestsUnlessAsked) {
    ::unsetenv("TOVU_LOG_STDERR");
    // Built while the variable is unset, so it has its default stderr level: info is not echoed,
    // error is.
    LogStore store;
    Logger logger("app.tovu.mac", "durability", store);
    ::testing::internal::CaptureStderr();
    logger.info("not echoed");
    logger.error("Could not write {}: {}", publicValue("durability.log"), "secret");
    store.quietStderrUnlessAsked();
    logger.fault("quiet now");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "app.tovu.mac[durability] error: Could not write durability.log: <private>\n");

    ::setenv("TOVU_LOG_STDERR", "info", 1);
    // Built while the variable says "info". The variable is unset again before the next call, so
    // the store must have remembered the request from its construction.
    LogStore asked;
    ::unsetenv("TOVU_LOG_STDERR");
    asked.quietStderrUnlessAsked();
    ::testing::internal::CaptureStderr();
    Logger("app.tovu.mac", "vault", asked).info("asked for");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "app.tovu.mac[vault] info: asked for\n");
}

TEST(LogLevelTest, NamesRoundTrip) {
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault}) {
        EXPECT_EQ(levelNamed(levelName(level)), level);
    }
    EXPECT_EQ(levelName(LogLevel::notice), "notice");
    // An unknown name gives no level rather than falling back to one.
    EXPECT_EQ(levelNamed("default"), std::nullopt);
}

}  // namespace
