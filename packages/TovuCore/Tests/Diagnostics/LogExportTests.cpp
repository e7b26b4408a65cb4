/*
 * Builds the text of a log report and writes it to a file named after its time. The LogReport
 * tests pass each section in directly and compare the result with golden files or the running
 * system. The LogExportTest fixture goes through LogExport::write, which merges archived and live
 * entries, adds failed saves and crash diagnostics, and archives the live entries as well.
 * Journal, archive and diagnostics share one folder there, so what a test records first turns up
 * in the report it exports next.
 */
#include "TovuCore/Diagnostics/LogExport.h"

#include "TovuCore/Diagnostics/DiagnosticsStore.h"
#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuPlatform/bundle/MainBundle.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovu {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;
using Entry = LogReport::Entry;

const Date generated = Date::fromUnix(1767608430.123);  // 2026-01-05T10:20:30.123Z

// Starts from the source root, so the result does not depend on the directory the tests run in.
std::filesystem::path golden(const std::string& name) {
    return testing::sourceRoot() / "packages/TovuCore/Tests/Diagnostics/Golden" / name;
}

// The whole text is compared, so a change to a heading, a blank line or the order of sections also
// needs a new golden file.
TEST(LogReport, theTextWithEverySectionMatchesTheGoldenReport) {
    const std::string text = LogReport::text(
        generated, {"Version: 1.4 (212)", "System: Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"},
        "[2026-01-05T09:12:00.000Z] RECOVERED Plan -> /home/ada/Plan (unsaved).md\n"
        "[2026-01-05T09:13:00.000Z] LOST Draft: disk full",
        "[2026-01-05T10:25:01.002Z]\n2026-01-05T10:00:00.000Z to 2026-01-05T10:20:30.123Z\n"
        "  crash: SIGSEGV (segmentation fault) (signal 11, code 1) in 1.4\n"
        "  payload: diagnostic-2026-01-05T10-20-30.123Z.json",
        {"diagnostic-2026-01-05T10-20-30.123Z.json", "diagnostic-2026-01-04T08-00-00.000Z.json"},
        {{Date::fromUnix(1767607142.511), "error", "vault", "Could not save Plan.md"},
         {Date::fromUnix(1767607200), "notice", "llm", "Model ready"}});
    EXPECT_EQ(text, readFile(golden("report-full.txt")));
}

TEST(LogReport, emptySectionsSayWhatIsMissing) {
    // Durability and diagnostics are both absent while a payload name is still passed; the golden
    // file fixes the output for that mix too.
    const std::string text = LogReport::text(generated, {"Version: ? (?)", "System: Linux"}, std::nullopt, std::nullopt,
                                             {"diagnostic-2026-01-05T10-20-30.123Z.json"}, {});
    EXPECT_EQ(text, readFile(golden("report-empty.txt")));
    // Diagnostics text without payload files lists none.
    const std::string withoutFiles = LogReport::text(generated, {}, std::nullopt, "a crash", {}, {});
    EXPECT_EQ(withoutFiles.find("Full payloads"), std::string::npos);
}

TEST(LogReport, environmentLinesComeFromTheBundleAndTheSystem) {
    // The bundle info belongs to the whole process. It is emptied first to get the question marks,
    // and again at the end so that later tests do not see version 1.4.
    platform::MainBundle::setInfo({});
    EXPECT_EQ(LogReport::environmentLines(),
              (std::vector<std::string>{"Version: ? (?)",
                                        "System: " + platform::ProcessInfo::operatingSystemVersionString()}));
    platform::MainBundle::setInfo({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "212"}});
    EXPECT_EQ(LogReport::environmentLines()[0], "Version: 1.4 (212)");
    platform::MainBundle::setInfo({});
}

// The three paths depend on temporary, which therefore has to be declared first.
struct LogExportTest : ::testing::Test {
    TemporaryDirectory temporary;
    std::filesystem::path diagnostics = temporary / "Diagnostics";
    std::filesystem::path reports = temporary / "Reports";
    std::vector<Entry> live;

    // Entries recorded through the journal and DiagnosticsStore name no folder, so the journal has
    // to point at this test's folder before the test body runs.
    void SetUp() override { DurabilityJournal::setDirectory(diagnostics); }

    // The reader ignores the window it is given and returns live as it is at the moment of the
    // call, so a test sets live before it exports.
    std::filesystem::path exportReport(Date now = generated) {
        return LogExport::write(reports, 3600, now, diagnostics, [this](double) { return live; });
    }
};

TEST_F(LogExportTest, archivedEntriesBeforeTheLiveLogAreShownOnceAndTheLiveOnesArchived) {
    const Date ten = Date::fromUnix(1767607200);  // 10:00:00
    LogArchive::record(
        {{ten.addingSeconds(-1), "info", "vault", "archived before"}, {ten, "info", "vault", "archived at ten"}},
        diagnostics, generated);
    // The first live entry equals the last archived one and must appear once in the report. The
    // export is made at 10:20:30 with a window of one hour, so the entry from 09:59:59 is inside
    // it.
    live = {{ten, "info", "vault", "archived at ten"}, {ten.addingSeconds(5), "error", "llm", "live later"}};

    const auto file = exportReport();
    EXPECT_EQ(file, reports / "tovu-2026-01-05T10-20-30.123Z.log");
    const std::string text = readFile(file);
    // Takes everything from the heading to the end, so the comparison also shows that the log is
    // the last section and ends without a line feed. If the heading were missing, substr would
    // throw and the test would fail.
    const auto log = text.substr(text.find("== Log ==\n"));
    EXPECT_EQ(log,
              "== Log ==\n"
              "2026-01-05T09:59:59.000Z [info] [vault] archived before\n"
              "2026-01-05T10:00:00.000Z [info] [vault] archived at ten\n"
              "2026-01-05T10:00:05.000Z [error] [llm] live later");
    // The export itself has put the live entries into the archive, which the second half of this
    // test relies on.
    EXPECT_EQ(LogArchive::entries(diagnostics, 3600, generated).back().message, "live later");
    EXPECT_EQ(platform::itemInfo(file).permissions & 0777, 0600U);

    // Without a live log, every archived entry of the window is shown.
    live.clear();
    // One second later gives another file name, so this is a separate report. "live later" can now
    // come only from the archive.
    const std::string again = readFile(exportReport(generated.addingSeconds(1)));
    EXPECT_NE(again.find("[vault] archived before\n2026-01-05T10:00:00.000Z [info] [vault] archived at ten\n"
                         "2026-01-05T10:00:05.000Z [error] [llm] live later"),
              std::string::npos);
}

TEST_F(LogExportTest, nothingToReportWritesNothing) {
    try {
        exportReport();
        // Reached only if the export returns normally; FAIL records the failure and leaves the
        // test.
        FAIL() << "expected nothingToReport";
    } catch (const LogExport::ExportError& error) {
        EXPECT_EQ(error.code(), LogExport::ExportErrorCode::nothingToReport);
        EXPECT_STREQ(error.what(), "There is nothing to report yet: no log entries, no failed saves, and no crashes.");
    }
    // The check for content comes before the folder is created, so a refused export leaves nothing
    // on disk.
    EXPECT_FALSE(std::filesystem::exists(reports));
}

TEST_F(LogExportTest, aFailedSaveAloneMakesAReportWithItsPayloadsListed) {
    DurabilityJournal::recordRescueFailure("Plan", std::runtime_error("disk full"));
    DiagnosticsStore::record("{}", "a hang", generated);
    // The journal stamps the failed save itself, as no time is passed to it. The searches below
    // therefore stop at the opening bracket and go on after the closing one.
    const std::string text = readFile(exportReport());
    EXPECT_NE(text.find("== Durability ==\nSaves that failed, and where the text went instead:\n\n["),
              std::string::npos);
    EXPECT_NE(text.find("] LOST Plan: disk full\n"), std::string::npos);
    EXPECT_NE(text.find("a hang\n  payload: diagnostic-2026-01-05T10-20-30.123Z.json\n"
                        "Full payloads, beside this file: diagnostic-2026-01-05T10-20-30.123Z.json\n"),
              std::string::npos);
    // live is empty, so the log section holds a sentence instead of entries.
    EXPECT_TRUE(text.ends_with("== Log ==\nNo log entries for this session."));
}

TEST_F(LogExportTest, theLiveReaderIsTheProcessLog) {
    const Date before = Date::now();
    TovuLog::collab().notice("joined {}", platform::publicValue(std::string("the shared note")));
    // An argument not wrapped in publicValue is stored as <private>, while the text around it
    // stays readable.
    TovuLog::collab().notice("secret {}", std::string("kept private"));
    const auto entries = LogExport::entries(60);
    std::vector<Entry> mine;
    for (const auto& entry : entries) {
        // Other tests in this process may have written to the same log, so only entries of this
        // category made since the start of the test count.
        if (entry.date >= before && entry.category == "collab") {
            mine.push_back(entry);
        }
    }
    ASSERT_EQ(mine.size(), 2U);
    EXPECT_EQ(mine[0].level, "notice");
    EXPECT_EQ(mine[0].message, "joined the shared note");
    EXPECT_EQ(mine[1].message, "secret <private>");
}

}  // namespace
}  // namespace tovu
