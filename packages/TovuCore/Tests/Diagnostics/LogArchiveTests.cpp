/*
 * Records log entries into an archive file, one JSON object per line, and reads them back. A
 * capture asks a reader for the entries of a time window, which depends on the last archived line,
 * and appends those the file does not hold yet. Most tests work in the fixture's own temporary
 * folder at a fixed time and replace the live log with a lambda. The last one goes through the
 * process log and the folder set on DurabilityJournal, and has to wait for the result.
 */
#include "TovuCore/Diagnostics/LogArchive.h"

#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <chrono>
#include <thread>

namespace tovu {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;
using Entry = LogReport::Entry;

// Passed in place of the real clock, so entry ages and window edges come out the same on each run.
const Date now = Date::fromUnix(1'767'608'430.5);

// A negative age gives a date in the future: entry(-60, ...) is one minute after now.
Entry entry(double secondsBeforeNow, std::string message, std::string level = "error") {
    return {now.addingSeconds(-secondsBeforeNow), std::move(level), "vault", std::move(message)};
}

// The order of the members matters: folder is built from temporary, and file from folder.
// GoogleTest makes a new fixture for each test, so no archive carries over to the next one.
struct LogArchiveTest : ::testing::Test {
    TemporaryDirectory temporary;
    std::filesystem::path folder = temporary / "Logs";
    std::filesystem::path file = LogArchive::fileURL(folder);

    // Captures with a reader that notes the window it is asked for and answers `live`.
    double captureAsking(const std::vector<Entry>& live = {}) {
        // Stays -1 if the reader is not called, which matches none of the expected windows.
        double asked = -1;
        LogArchive::capture(folder, now, [&](double window) {
            asked = window;
            return live;
        });
        return asked;
    }

    // Reads ten times the retention period, so an old line missing from the result was removed
    // from the file and not just left out by the window.
    std::vector<std::string> messages() {
        std::vector<std::string> result;
        for (const auto& archived : LogArchive::entries(folder, LogArchive::retention * 10, now)) {
            result.push_back(archived.message);
        }
        return result;
    }
};

// The exact bytes matter here: keys in alphabetical order, slashes escaped as \/, the time as a
// plain number, and a line feed at the end. The fraction .125 has an exact binary form, so the
// date reads back equal.
TEST_F(LogArchiveTest, writesOneCompactObjectPerLineAsThePlatformsEncoderDoes) {
    LogArchive::record({{Date::fromUnix(1767608430.125), "notice", "vault", "moved a/b.md to \"c\""}}, folder, now);
    EXPECT_EQ(readFile(file), R"({"c":"vault","l":"notice","m":"moved a\/b.md to \"c\"","t":1767608430.125})"
                              "\n");
    EXPECT_EQ(LogArchive::entries(folder, 10, now),
              (std::vector<Entry>{{Date::fromUnix(1767608430.125), "notice", "vault", "moved a/b.md to \"c\""}}));
    EXPECT_EQ(platform::itemInfo(file).permissions & 0777, 0600U);
}

TEST_F(LogArchiveTest, theCaptureWindowReachesOneSecondBeforeTheLastLine) {
    EXPECT_EQ(captureAsking(), LogArchive::retention) << "an empty archive asks for three days";
    LogArchive::record({entry(10.4, "ten seconds ago")}, folder, now);
    // The last line is 10.4 s old and one second is added, which gives 11.4. Subtracting large
    // timestamps leaves a small floating-point error, hence the tolerance.
    EXPECT_NEAR(captureAsking(), 11.4, 1e-6);
    LogArchive::record({entry(-60, "in a minute: the clock moved back")}, folder, now);
    // The last line now lies 60 s ahead, so the same sum would give -59; the window does not go
    // below one second.
    EXPECT_EQ(captureAsking(), 1.0);
}

// The last archived line is three seconds old. In the second call the entry at four seconds is
// older and dropped, "at three" is already held, "new at three" has the same time but another
// message and is kept, and "later" is newer.
TEST_F(LogArchiveTest, keepsOnlyWhatItDoesNotHoldYet) {
    LogArchive::record({entry(5, "first"), entry(3, "at three"), entry(3, "also at three")}, folder, now);
    LogArchive::record(
        {entry(4, "older than the last line"), entry(3, "at three"), entry(3, "new at three"), entry(1, "later")},
        folder, now);
    EXPECT_EQ(messages(), (std::vector<std::string>{"first", "at three", "also at three", "new at three", "later"}));
}

TEST_F(LogArchiveTest, aCaptureWithNothingNewLeavesTheFileAloneButCounts) {
    LogArchive::record({entry(2, "kept")}, folder, now);
    // Dated back an hour, so that any rewrite would show in the modification time without waiting.
    const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), anHourAgo, 0), 0);
    const auto before = platform::itemInfo(file);
    // The counter may already have moved in this process, so the test compares it with a value
    // read just before the capture.
    const auto started = LogArchive::capturesStarted();
    // One entry equals the archived line and the other is older than it, so nothing is left to
    // write.
    captureAsking({entry(2, "kept"), entry(9, "old")});
    const auto after = platform::itemInfo(file);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modifiedAt, before.modifiedAt);
    EXPECT_EQ(after.identity, before.identity);
    EXPECT_EQ(LogArchive::capturesStarted(), started + 1);
}

TEST_F(LogArchiveTest, unreadableLinesAreSkippedAndTheirNeighboursRead) {
    // The second line lacks its message, the third is no JSON, the fourth is empty and the fifth
    // has a text for its time. The last one is read although its keys come in another order and it
    // has an extra member.
    writeFile(file,
              "{\"t\":1767608420,\"l\":\"info\",\"c\":\"vault\",\"m\":\"before\"}\n"
              "{\"t\":1767608421,\"l\":\"info\",\"c\":\"vault\"}\n"
              "not json at all\n"
              "\n"
              "{\"t\":\"soon\",\"l\":\"info\",\"c\":\"vault\",\"m\":\"t as text\"}\n"
              "{\"m\":\"after\",\"c\":\"llm\",\"l\":\"fault\",\"t\":1767608422.5,\"extra\":1}\n");
    EXPECT_EQ(LogArchive::entries(folder, 60, now),
              (std::vector<Entry>{{Date::fromUnix(1767608420), "info", "vault", "before"},
                                  {Date::fromUnix(1767608422.5), "fault", "llm", "after"}}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"before", "after"}));
    // The window starts at 1767608421.5, so the line at ...420 falls outside and the one at
    // ...422.5 inside.
    EXPECT_EQ(LogArchive::entries(folder, 9, now).size(), 1U) << "only lines inside the window";
}

TEST_F(LogArchiveTest, pastFourMebibytesAWriteKeepsOnlyTheLastThreeDays) {
    // 5 MiB of lines from four days ago.
    std::string old;
    const std::string line = R"({"c":"vault","l":"info","m":")" + std::string(200, 'x') +
                             R"(","t":1767262800}))"
                             "\n";
    while (old.size() < 5 * 1024 * 1024) {
        old += line;
    }
    writeFile(file, old);
    captureAsking({entry(1, "new")});
    EXPECT_EQ(messages(), std::vector<std::string>{"new"});
    // The single line left takes about fifty bytes, so the 5 MiB of old lines are gone from the
    // file and not merely hidden from the reader.
    EXPECT_LT(platform::itemInfo(file).size, 100U);

    // Below the limit, old lines stay and new ones are appended.
    LogArchive::record({entry(0.5, "newer")}, folder, now.addingSeconds(LogArchive::retention * 2));
    // The second write happens six days after now, when "new" is long past the retention period.
    // It stays because age alone removes nothing while the file is small.
    EXPECT_EQ(messages(), (std::vector<std::string>{"new", "newer"}));
}

TEST_F(LogArchiveTest, anArchiveThatCannotBeReadOrOpenedIsNeverReplaced) {
    // A directory in the file's place makes reading and opening fail for any user, root included,
    // which permission bits would not do.
    std::filesystem::create_directories(file);
    LogArchive::record({entry(1, "lost this time")}, folder, now);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_TRUE(LogArchive::entries(folder, 60, now).empty());
}

TEST_F(LogArchiveTest, startDoesNothingUnderTheTestRunner) {
    const auto started = LogArchive::capturesStarted();
    EXPECT_FALSE(LogArchive::start(std::chrono::milliseconds(1)));
    EXPECT_EQ(LogArchive::capturesStarted(), started);
}

TEST_F(LogArchiveTest, captureSoonCopiesTheProcessLogIntoTheDiagnosticsFolder) {
    DurabilityJournal::setDirectory(folder);
    // publicValue keeps the path readable in the stored message. The path also tells this entry
    // from others logged by the same process.
    TovuLog::vault().error("archived from the live log {}", platform::publicValue(folder.string()));
    LogArchive::captureSoon();
    const std::string wanted = "archived from the live log " + folder.string();
    // The entry may reach the file after captureSoon has returned, so the archive is read again
    // until it shows up. The live log stamps real times, hence Date::now() here instead of the
    // fixed moment.
    EXPECT_TRUE(testing::eventually([&] {
        for (const auto& archived : LogArchive::entries(folder, 60, Date::now())) {
            if (archived.message == wanted && archived.category == "vault" && archived.level == "error") return true;
        }
        return false;
    }));
}

}  // namespace
}  // namespace tovu
