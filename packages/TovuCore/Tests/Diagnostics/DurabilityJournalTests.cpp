/*
 * Exercises the journal that notes when a note's text was rescued or lost after a failed save. The
 * tests cover where it lives by default, the exact lines it appends, reading back its tail,
 * resetting, failing to open and writing from many threads. A record call writes to the journal
 * file and to the platform log, and the tests check the two separately. The folder setting belongs
 * to the whole process, so each test sets it before recording; the probe program is used where a
 * process without test variables is needed.
 */
#include "TovuCore/Diagnostics/DiagnosticsPaths.h"
#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace DurabilityJournal = tovu::DurabilityJournal;
using tovu::testing::readFile;
using tovu::testing::ScopedEnvironment;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;

namespace {

// Ends with the space after the bracket, so the text of a line can follow it directly in a
// pattern.
const std::string stamp = R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] )";

// Whether the journal's text is exactly these lines, each after its own time stamp.
void expectLines(const std::string& text, const std::vector<std::string>& lines) {
    std::string pattern;
    for (const std::string& line : lines) {
        // Characters special to regular expressions get a backslash, so "Trip.md" becomes
        // "Trip\.md" and the dot matches only a dot. The newline is part of the pattern: a last
        // line without one doesn't match.
        pattern += stamp + std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n";
    }
    // regex_match has to cover the whole text, so an extra or missing line fails too.
    EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << text;
}

// The log store is shared by all tests of the process, so entries are limited by time and by
// category. The level is put in front, giving for example "error Save failed for ...", which lets
// one comparison check both.
std::vector<std::string> durabilityMessages(tovu::Date since) {
    std::vector<std::string> messages;
    for (const auto& entry : tovu::platform::LogStore::shared().entries(tovu::TovuLog::subsystem, since)) {
        if (entry.category == "durability") {
            messages.push_back(std::string(tovu::platform::levelName(entry.level)) + " " + entry.message);
        }
    }
    return messages;
}

mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    // Keeps the permission bits with set-id and sticky, and drops the file type. If stat fails,
    // the expectation reports it and the zeroed struct gives 0.
    return status.st_mode & 07777;
}

// First in this file: the folder override, once set, stays for the whole process.
TEST(DurabilityJournalDefaultTest, UnderTheTestRunnerTheJournalLivesInTheTemporaryFolder) {
    TemporaryDirectory temporary;
    // Put back even when an assertion ends the test early: a TMPDIR left at the removed folder
    // would fail every later test of the process.
    const ScopedEnvironment environment({{"TMPDIR", temporary.path().native()}});
    // The default is what is read here, whatever folder an earlier test of the process chose.
    DurabilityJournal::setDirectory({});

    const fs::path expected = temporary / "Tovu-Test-Diagnostics";
    // Asserted, not just expected: with a wrong default the test ends before recordRescue writes
    // into some other folder.
    ASSERT_EQ(tovu::DiagnosticsPaths::directory(), expected);
    ASSERT_EQ(DurabilityJournal::fileURL(), expected / "durability.log");
    EXPECT_FALSE(fs::exists(expected));  // nothing is made before the first line
    DurabilityJournal::recordRescue("Groceries", "/v/Groceries recovered.md");
    expectLines(readFile(expected / "durability.log"), {"RECOVERED Groceries -> /v/Groceries recovered.md"});
}

TEST(DurabilityJournalDefaultTest, OutsideTestsTheFirstRescueMakesLibraryLogsTovuUnderHome) {
    TemporaryDirectory home;
    // Runs the probe as its own process with the test runner's variables removed and HOME moved to
    // a temporary folder. In this process the journal would take the test default instead.
    const std::string command = fmt::format(
        "env -u XCTestConfigurationFilePath -u XCTestSessionIdentifier -u XCTestBundlePath HOME='{}' "
        "'{}' 'Trip: Rome' '/v/.rescue/Trip.md' 2>/dev/null",
        home.path().string(), TOVU_JOURNAL_PROBE);
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path folder = home / "Library/Logs/Tovu";
    expectLines(readFile(folder / "durability.log"), {"RECOVERED Trip: Rome -> /v/.rescue/Trip.md"});
    // Titles and paths of notes are private, so folder and file are open to the owner only.
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(permissionsOf(folder / "durability.log"), 0600u);

    // A second process finds the folder and file already there and must append. Equal records are
    // kept, not merged.
    ASSERT_EQ(std::system(command.c_str()), 0);
    expectLines(readFile(folder / "durability.log"),
                {"RECOVERED Trip: Rome -> /v/.rescue/Trip.md", "RECOVERED Trip: Rome -> /v/.rescue/Trip.md"});
}

// Gives each test a journal path of its own, in a subfolder that this fixture doesn't create.
// folder must stay declared before journal, whose initial value is built from it.
class DurabilityJournalTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    fs::path journal = folder / "diagnostics" / "durability.log";

    void SetUp() override { DurabilityJournal::setDirectory(folder / "diagnostics"); }
};

TEST_F(DurabilityJournalTest, RecordsLogAndAppendLinesExactlyInCallOrder) {
    EXPECT_EQ(DurabilityJournal::directory(), folder / "diagnostics");
    EXPECT_EQ(DurabilityJournal::fileURL(), journal);
    const tovu::Date before = tovu::Date::now();

    DurabilityJournal::recordRescue("Weekly plan", "/home/u/Notes/.rescue/Weekly plan.md");
    const std::string first = readFile(journal);
    DurabilityJournal::recordRescueFailure("Weekly plan", std::runtime_error("No space left on device"));
    const std::string both = readFile(journal);

    // The earlier bytes must be untouched: the second record is appended and the file isn't
    // rewritten.
    EXPECT_TRUE(both.starts_with(first));
    expectLines(both, {"RECOVERED Weekly plan -> /home/u/Notes/.rescue/Weekly plan.md",
                       "LOST Weekly plan: No space left on device"});
    // Skips the opening bracket and takes the 24 characters of the stamp, from the year to the Z.
    const auto stampedAt = tovu::platform::parseIso8601(both.substr(1, 24));
    ASSERT_TRUE(stampedAt.has_value());
    // Five seconds leave room for a slow machine and still catch a stamp in the wrong time zone.
    EXPECT_LE(std::abs(stampedAt->secondsSince(before)), 5.0);

    // A rescue is logged as an error, since the text still exists, and a lost text as a fault.
    EXPECT_EQ(durabilityMessages(before),
              (std::vector<std::string>{
                  "error Save failed for Weekly plan; text recovered at /home/u/Notes/.rescue/Weekly plan.md",
                  "fault Save and recovery both failed for Weekly plan: No space left on device"}));
}

TEST_F(DurabilityJournalTest, RecentTextGivesTheLastNonEmptyLines) {
    EXPECT_EQ(DurabilityJournal::recentText(200), std::nullopt);

    std::string text;
    for (int line = 1; line <= 250; ++line) {
        text += fmt::format("line {}\n", line);
    }
    writeFile(journal, text);
    std::string expected;
    // The last 200 of 250 lines are 51 to 250. The line break after the last one is not part of
    // the answer.
    for (int line = 51; line <= 250; ++line) {
        expected += fmt::format("line {}{}", line, line < 250 ? "\n" : "");
    }
    EXPECT_EQ(DurabilityJournal::recentText(200), expected);
    EXPECT_EQ(DurabilityJournal::recentText(1), "line 250");
    // Zero lines of a journal that has text give an empty string. A journal without text gives no
    // value at all, even for zero, as checked below.
    EXPECT_EQ(DurabilityJournal::recentText(0), "");

    writeFile(journal, "\n\n\n");
    EXPECT_EQ(DurabilityJournal::recentText(200), std::nullopt);
    EXPECT_EQ(DurabilityJournal::recentText(0), std::nullopt);
    // A lone E9 byte is not valid UTF-8, and then the whole answer is empty, not just the damaged
    // line.
    writeFile(journal, "[t] LOST caf\xE9\n");
    EXPECT_EQ(DurabilityJournal::recentText(200), std::nullopt);

    // A title with a line break is written as is and reads back as two lines.
    DurabilityJournal::reset();
    DurabilityJournal::recordRescue("Line one\nline two", "/v/r.md");
    const std::string recent = DurabilityJournal::recentText(200).value();
    EXPECT_TRUE(std::regex_match(recent, std::regex(stamp + "RECOVERED Line one\nline two -> /v/r.md"))) << recent;
    // Reading counts line breaks and not records, so the last line here is the second half of the
    // title, without a stamp.
    EXPECT_EQ(DurabilityJournal::recentText(1), "line two -> /v/r.md");
}

TEST_F(DurabilityJournalTest, ResetDeletesTheJournalAndTheNextRecordStartsAnew) {
    DurabilityJournal::recordRescue("A", "/v/a.md");
    DurabilityJournal::reset();
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(DurabilityJournal::recentText(200), std::nullopt);
    DurabilityJournal::reset();  // no journal: nothing happens

    DurabilityJournal::recordRescue("B", "/v/b.md");
    // Only B may appear; a line of A would mean that the old text came back after the reset.
    expectLines(readFile(journal), {"RECOVERED B -> /v/b.md"});
}

TEST_F(DurabilityJournalTest, AJournalThatCannotBeOpenedIsNeverReplaced) {
    // Something that exists under the journal's name but cannot take an append stays as it is.
    fs::create_directories(journal);
    writeFile(journal / "kept.txt", "earlier lines");
    const tovu::Date before = tovu::Date::now();
    DurabilityJournal::recordRescue("Trip", "/v/trip.md");
    EXPECT_TRUE(fs::is_directory(journal));
    EXPECT_EQ(readFile(journal / "kept.txt"), "earlier lines");
    const auto messages = durabilityMessages(before);
    // The rescue is logged first and the journal error after it, so a failing journal doesn't lose
    // the rescue message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].starts_with("error Could not write the durability journal: ")) << messages[1];

    // A folder that cannot be made: logged, nothing written, the caller carries on.
    writeFile(folder / "plain-file", "x");
    // The parent is a regular file, so no folder can be created below it.
    DurabilityJournal::setDirectory(folder / "plain-file" / "diagnostics");
    DurabilityJournal::recordRescueFailure("Trip", std::runtime_error("gone"));
    EXPECT_EQ(readFile(folder / "plain-file"), "x");
    // Counted from the same start time: two messages from the first record and two more from this
    // one.
    EXPECT_EQ(durabilityMessages(before).size(), 4u);
}

TEST_F(DurabilityJournalTest, RecordsFromManyThreadsNeverInterleave) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([thread] {
            for (int record = 0; record < 50; ++record) {
                DurabilityJournal::recordRescue(fmt::format("Note {}-{}", thread, record),
                                                fmt::format("/v/.rescue/{}-{}.md", thread, record));
            }
        });
    }
    for (std::thread& thread : threads) {
        // All writers must be finished before the journal is read, or the count below could fall
        // short.
        thread.join();
    }
    const std::string text = readFile(journal);
    // The back references demand that the path repeats the thread and record number of the title,
    // so a line joined from two records fails.
    const std::regex line(stamp + R"(RECOVERED Note (\d)-(\d+) -> /v/\.rescue/\1-\2\.md)");
    std::size_t count = 0;
    // Walks from line break to line break; an unfinished last line ends the test at the assertion.
    for (std::size_t start = 0; start < text.size(); ++count) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line)) << text.substr(start, end - start);
        start = end + 1;
    }
    // 8 threads with 50 records each: a lower number means that lines were lost.
    EXPECT_EQ(count, 400u);
}

}  // namespace
