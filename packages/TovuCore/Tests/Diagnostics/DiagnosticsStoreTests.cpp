/*
 * Checks how diagnostic payloads are stored as files named after the end of their period, with a
 * readable entry in a shared log. Each test points the process-wide diagnostics folder at its own
 * temporary directory, then records payloads or writes the log by hand and reads the files back.
 * Payload files are limited in number and the log keeps its entries. The last two tests block the
 * folder or the log and look for the failure in the platform log, from a time taken just before.
 */
#include "TovuCore/Diagnostics/DiagnosticsStore.h"

#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tovu {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

const Date periodEnd = Date::fromUnix(1767608430.123);  // 2026-01-05T10:20:30.123Z

// The store's functions are static and share one folder setting, so SetUp must run before a test
// touches them. The members are built in order: folder needs temporary to exist. The Diagnostics
// folder itself is not made here.
struct DiagnosticsStoreTest : ::testing::Test {
    TemporaryDirectory temporary;
    std::filesystem::path folder = temporary / "Diagnostics";
    void SetUp() override { DurabilityJournal::setDirectory(folder); }

    // Keeps the order payloadFiles gives, newest first, because the tests check that order too.
    std::vector<std::string> payloadNames() {
        std::vector<std::string> names;
        for (const auto& file : DiagnosticsStore::payloadFiles()) {
            names.push_back(file.filename().string());
        }
        return names;
    }
};

TEST_F(DiagnosticsStoreTest, storesAPayloadOnceUnderItsPeriodEndWithOneLogEntry) {
    EXPECT_TRUE(DiagnosticsStore::record(R"({"crashDiagnostics":[{}]})", "first\n  crash: x", periodEnd));
    // The same period end means the same file name. The second payload is refused although its
    // content differs, and neither the file nor the log may change.
    EXPECT_FALSE(DiagnosticsStore::record(R"({"other":1})", "again", periodEnd));

    EXPECT_EQ(payloadNames(), std::vector<std::string>{"diagnostic-2026-01-05T10-20-30.123Z.json"});
    EXPECT_EQ(readFile(folder / "diagnostic-2026-01-05T10-20-30.123Z.json"), R"({"crashDiagnostics":[{}]})");
    const std::string log = readFile(DiagnosticsStore::logURL());
    // "[2026-…Z]\n" + summary + "\n  payload: name\n\n", stamped when it was written.
    ASSERT_EQ(log.front(), '[');
    // Only the width of the stamp is checked, because it holds the time of writing: the bracket
    // and 24 characters put the closing bracket at position 25.
    const auto close = log.find("]\n");
    EXPECT_EQ(close, std::string("[2026-01-05T10:20:30.123Z").size());
    EXPECT_EQ(log.substr(close + 2), "first\n  crash: x\n  payload: diagnostic-2026-01-05T10-20-30.123Z.json\n\n");
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(DiagnosticsStoreTest, keepsTheTwentyNewestPayloadsAndEveryLogEntry) {
    // Period ends run from 10:20:30 to 10:20:50. The 21st payload pushes out the oldest, so the
    // names left run from second 50 down to 31, while the log still has entry 0.
    for (int i = 0; i < 21; ++i) {
        ASSERT_TRUE(DiagnosticsStore::record("{}", "entry " + std::to_string(i), periodEnd.addingSeconds(i)));
    }
    const auto names = payloadNames();
    ASSERT_EQ(names.size(), 20U);
    EXPECT_EQ(names.front(), "diagnostic-2026-01-05T10-20-50.123Z.json");
    EXPECT_EQ(names.back(), "diagnostic-2026-01-05T10-20-31.123Z.json");
    // Ascending when read backwards means the list itself runs from newest to oldest.
    EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend()));
    const auto text = DiagnosticsStore::recentText(100);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("entry 0\n"), std::string::npos);
    EXPECT_NE(text->find("entry 20\n"), std::string::npos);
}

TEST_F(DiagnosticsStoreTest, onlyDiagnosticJsonFilesArePayloads) {
    ASSERT_TRUE(DiagnosticsStore::record("{}", "kept", periodEnd));
    // Each name misses the pattern in one way: upper-case extension, other prefix, extra suffix,
    // or both prefix and extension. None may be listed, or deleted by prune.
    for (const char* name :
         {"diagnostic-2099.JSON", "crash-2099.json", "diagnostic-2099.json.part", "log-archive.jsonl"}) {
        writeFile(folder / name, "{}");
    }
    EXPECT_EQ(payloadNames(), std::vector<std::string>{"diagnostic-2026-01-05T10-20-30.123Z.json"});
    DiagnosticsStore::prune(0);
    EXPECT_TRUE(payloadNames().empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "diagnostic-2099.JSON"));
    EXPECT_TRUE(std::filesystem::exists(folder / "crash-2099.json"));
}

TEST_F(DiagnosticsStoreTest, recentTextGivesTheLastEntriesSeparatedByEmptyLines) {
    EXPECT_EQ(DiagnosticsStore::recentText(100), std::nullopt);
    EXPECT_TRUE(DiagnosticsStore::payloadFiles().empty());

    std::string log;
    // These 150 entries and the two pieces of the last summary make 152. The last 100 therefore
    // begin at piece 52, which is "entry 52" when counted from 0.
    for (int i = 0; i < 150; ++i) {
        log += "[2026-01-05T10:20:30.123Z]\nentry " + std::to_string(i) + "\n\n";
    }
    // A summary holding an empty line counts as two pieces; blank pieces are dropped.
    log += "[2026-01-05T10:20:31.000Z]\nfirst half\n\nsecond half\n\n \n\n\n";
    writeFile(DiagnosticsStore::logURL(), log);
    const auto text = DiagnosticsStore::recentText(100);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("[2026-01-05T10:20:30.123Z]\nentry 52\n\n[")) << text->substr(0, 80);
    EXPECT_TRUE(text->ends_with("entry 149\n\n[2026-01-05T10:20:31.000Z]\nfirst half\n\nsecond half"))
        << text->substr(text->size() - 80);

    // A log with nothing but blank pieces gives the same empty answer as a missing log, not an
    // empty string.
    writeFile(DiagnosticsStore::logURL(), "\n\n  \n\n");
    EXPECT_EQ(DiagnosticsStore::recentText(100), std::nullopt);
}

TEST_F(DiagnosticsStoreTest, aPayloadThatCannotBeWrittenIsReportedAndLeavesTheLogAlone) {
    // A file where the folder should be.
    writeFile(folder, "not a folder");
    // The log store is shared by the whole process; this time keeps entries of earlier tests out
    // of the counts below.
    const Date before = Date::now();
    EXPECT_FALSE(DiagnosticsStore::record("{}", "lost", periodEnd));
    EXPECT_EQ(readFile(folder), "not a folder");
    const auto entries = platform::LogStore::shared().entries("app.tovu.mac", before);
    // Exactly one entry: after the payload fails, no second error about the log may follow.
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].category, "durability");
    EXPECT_TRUE(entries[0].message.starts_with("Could not store a diagnostic payload: ")) << entries[0].message;
}

TEST_F(DiagnosticsStoreTest, aLogThatExistsButCannotBeOpenedIsNeverReplaced) {
    // Something has the log's name but cannot be appended to: a folder, a link to nowhere.
    const std::vector<std::function<void(const std::filesystem::path&)>> blockers{
        [](const auto& log) { std::filesystem::create_directories(log); },
        [this](const auto& log) { std::filesystem::create_symlink(temporary / "nowhere" / "log", log); },
    };
    int index = 0;
    for (const auto& block : blockers) {
        SCOPED_TRACE(index);
        std::filesystem::create_directories(folder);
        block(DiagnosticsStore::logURL());
        const Date before = Date::now();
        // Still true, because the payload itself was stored; a log that can't be written is only
        // reported.
        EXPECT_TRUE(DiagnosticsStore::record("{}", "summary", periodEnd.addingSeconds(index++)));
        // symlink_status looks at the link and doesn't follow it, so a link replaced by a regular
        // file would be noticed.
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(DiagnosticsStore::logURL())));
        const auto entries = platform::LogStore::shared().entries("app.tovu.mac", before);
        ASSERT_FALSE(entries.empty());
        EXPECT_TRUE(entries.back().message.starts_with("Could not write the diagnostics log: "))
            << entries.back().message;
        // Removes the blocker with the folder, so the next one can be put under the same name.
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
}  // namespace tovu
