/*
 * Checks how diagnostic payloads are summarised, stored and handed on as crash reports, first
 * inside one process and then across real crashes. The in-process tests build small JSON payloads
 * and compare the summary text, the stored files and the count of host callbacks. For real
 * crashes, a parent test runs one test of this same program in child processes that share a
 * temporary folder, so what one run leaves on disk is found by the next. Environment variables
 * tell the child its folder, step and service address, and the child reports back through
 * seen.txt. A loopback server run by the parent answers the uploads.
 */
#include "TovuCore/Diagnostics/CrashDiagnostics.h"

#include "ReadElf.h"
#include "TovuCore/Diagnostics/CrashReports.h"
#include "TovuCore/Diagnostics/DiagnosticsStore.h"
#include "TovuCore/Diagnostics/DurabilityJournal.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <mutex>

namespace tovu {
namespace {

using testing::TemporaryDirectory;

// The result of parse is dereferenced at once, so this helper is only for JSON that parse accepts.
DiagnosticPayload payload(const nlohmann::json& object) { return *DiagnosticPayload::parse(object.dump()); }

const nlohmann::json period = {{"timeStampBegin", "2025-03-14T09:00:00.000Z"},
                               {"timeStampEnd", "2025-03-14T09:26:53.589Z"}};

// Takes the object by value, so the shared period constant stays as it is. Members already present
// are replaced, which lets a test move timeStampEnd while keeping timeStampBegin.
nlohmann::json with(nlohmann::json object, const nlohmann::json& members) {
    object.update(members);
    return object;
}

TEST(CrashDiagnosticsSummary, namesEachCrashAndHangOnALineOfItsOwn) {
    const auto hang = with(
        period, {{"hangDiagnostics", {{{"diagnosticMetaData", {{"hangDuration", 2.54}, {"appVersion", "1.2"}}}}}}});
    // The duration is shown with one decimal, so 2.54 becomes 2.5s.
    EXPECT_EQ(CrashDiagnostics::summary(payload(hang)),
              "2025-03-14T09:00:00.000Z to 2025-03-14T09:26:53.589Z\n  hang: 2.5s in 1.2");

    // The three crashes walk through the fallbacks for the text after "crash:". A termination
    // reason is shown when there is one, the second crash falls back to its composed message even
    // though it also has an exception type, and the empty third one is named by its type. A value
    // that is absent appears as "?".
    const auto crashes = with(period, {{"crashDiagnostics",
                                        {{{"diagnosticMetaData",
                                           {{"terminationReason", "SIGSEGV (segmentation fault)"},
                                            {"signal", 11},
                                            {"exceptionCode", 1},
                                            {"exceptionType", 1},
                                            {"appVersion", "1.2"}}}},
                                         {{"diagnosticMetaData",
                                           {{"exceptionReason", {{"composedMessage", "index out of range"}}},
                                            {"exceptionType", 10},
                                            {"appVersion", "1.3"}}}},
                                         {{"diagnosticMetaData", nlohmann::json::object()}}}}});
    EXPECT_EQ(CrashDiagnostics::summary(payload(crashes)),
              "2025-03-14T09:00:00.000Z to 2025-03-14T09:26:53.589Z\n"
              "  crash: SIGSEGV (segmentation fault) (signal 11, code 1) in 1.2\n"
              "  crash: index out of range (signal ?, code ?) in 1.3\n"
              "  crash: exception type ? (signal ?, code ?) in ?");

    EXPECT_EQ(CrashDiagnostics::summary(payload(period)),
              "2025-03-14T09:00:00.000Z to 2025-03-14T09:26:53.589Z\n  (no diagnostics in this payload)");
}

// The diagnostics folder and the crash reports of one test, in temporary folders.
struct CrashDiagnosticsTest : ::testing::Test {
    // Each test gets a fresh folder, so no file or waiting report carries over from the test
    // before.
    TemporaryDirectory temporary;
    int offers = 0;
    // The journal directory and CrashReports::shared() belong to the whole process, so both are
    // pointed at this test's folders before its body runs. The callback counts how often the host
    // is told of a report.
    void SetUp() override {
        DurabilityJournal::setDirectory(temporary / "Diagnostics");
        CrashReports::shared().configure(temporary / "Reports", TovuNetwork::shared(), "http://127.0.0.1:1/v1",
                                         [this] { ++offers; });
    }
};

TEST_F(CrashDiagnosticsTest, storesAndOffersEachPayloadWithACrashOrHangOnce) {
    const auto crash = payload(with(period, {{"crashDiagnostics", {{{"diagnosticMetaData", {{"signal", 6}}}}}}}));
    // The end time is moved because the file name is built from it: 09:30:00.000 gives
    // diagnostic-2025-03-14T09-30-00.000Z.json, apart from the crash's 09-26-53.589 file.
    const auto hang = payload(with(with(period, {{"timeStampEnd", "2025-03-14T09:30:00.000Z"}}),
                                   {{"hangDiagnostics", {{{"diagnosticMetaData", {{"hangDuration", 3}}}}}}}));
    // An empty crash array does not count as a crash. With the latest end time, this payload would
    // show up as files[0] if it were stored.
    const auto metricsOnly =
        payload(with(with(period, {{"timeStampEnd", "2025-03-14T10:00:00.000Z"}}),
                     {{"cpuMetrics", {{"cumulativeCPUTime", 12}}}, {"crashDiagnostics", nlohmann::json::array()}}));

    CrashDiagnostics::didReceive({crash, hang, metricsOnly});
    // Delivering the same payload again must add neither a file nor an offer.
    CrashDiagnostics::didReceive({crash});

    const auto files = DiagnosticsStore::payloadFiles();
    ASSERT_EQ(files.size(), 2U);
    // The newest payload comes first, so the hang ending at 09:30 precedes the crash ending at
    // 09:26.
    EXPECT_EQ(files[0].filename(), "diagnostic-2025-03-14T09-30-00.000Z.json");
    EXPECT_EQ(files[1].filename(), "diagnostic-2025-03-14T09-26-53.589Z.json");
    EXPECT_EQ(testing::readFile(files[1]), crash.json);
    // Both were offered; only the crash is kept to be sent.
    EXPECT_EQ(offers, 1);
    ASSERT_EQ(CrashReports::shared().waiting().size(), 1U);
    EXPECT_EQ(testing::readFile(CrashReports::shared().waiting()[0]), crash.json);
}

// A run of the program in a child process, told what to do by STEP:
//   "crash-segv", "crash-abort": starts the diagnostics and crashes;
//   "next-start": starts them again, as the next launch does, and sends what waits.
TEST(CrashDiagnosticsChild, runs) {
    // In an ordinary run of the suite this test has no folder or step to work with, and the crash
    // steps would end the whole test program.
    if (!testing::isTestChild()) {
        GTEST_SKIP() << "runs in a child process of the crash tests";
    }
    // DIAGNOSTICS, STEP and SERVICE must all be set, since the results of getenv are used without
    // a null check. The parent's run helper sets the three together.
    const std::filesystem::path folder = std::getenv("DIAGNOSTICS");
    const std::string step = std::getenv("STEP");
    DurabilityJournal::setDirectory(folder / "Diagnostics");
    int offers = 0;
    // Reports are configured before the diagnostics start, because a payload offered to an
    // unconfigured CrashReports is dropped.
    CrashReports::shared().configure(folder / "Reports", TovuNetwork::shared(), std::getenv("SERVICE"),
                                     [&] { ++offers; });
    CrashDiagnostics::start();
    if (step == "crash-segv") {
        // A page mapped with PROT_NONE allows no access, so the write below raises SIGSEGV. The
        // volatile access keeps the compiler from removing a store whose value is not read.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (step == "crash-abort") {
        std::abort();
    }
    // Starting again changes nothing.
    CrashDiagnostics::start();
    // What this run saw, for the parent to check.
    testing::writeFile(folder / "seen.txt", "offers=" + std::to_string(offers) +
                                                " stored=" + std::to_string(DiagnosticsStore::payloadFiles().size()) +
                                                " waiting=" + std::to_string(CrashReports::shared().waiting().size()));
    // Sending comes after seen.txt is written, so the waiting count there is the one before the
    // service accepts or refuses anything.
    CrashReports::shared().send();
}

TEST(CrashDiagnostics, aCrashOfOneRunIsStoredOnceAtTheNextStartAndSentOnRequest) {
    TemporaryDirectory temporary;
    testing::LoopbackServer service;
    // The handler runs on the server's side while the test thread reads and changes the same data,
    // so this mutex guards both targets and status.
    std::mutex mutex;
    std::vector<std::string> targets;
    int status = 500;
    service.routes().Post("/v1/telemetry/crashes", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        targets.push_back(request.target);
        response.status = status;
    });
    service.start();
    // Every run gets the same folder, which is how a later child finds what a crashed one left
    // behind.
    const auto run = [&](const std::string& step) {
        return testing::runTestInChild(
            "CrashDiagnosticsChild.runs",
            {{"DIAGNOSTICS", temporary.path().string()}, {"STEP", step}, {"SERVICE", service.url("/v1")}});
    };
    const auto reports = temporary / "Reports";
    const auto reportCount = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(reports)) {
            // The comparison adds 1 for a .json file and 0 for anything else.
            count += entry.path().extension() == ".json";
        }
        return count;
    };

    // The signal itself is checked: the child must still die of it with the diagnostics started,
    // not exit normally.
    EXPECT_EQ(run("crash-segv").signal, SIGSEGV);
    EXPECT_EQ(run("crash-abort").signal, SIGABRT);

    // The next start stores both payloads and offers them; the service fails, so both stay.
    ASSERT_EQ(run("next-start").exitStatus, 0);
    EXPECT_EQ(testing::readFile(temporary / "seen.txt"), "offers=2 stored=2 waiting=2");
    std::vector<std::string> stored;
    for (const auto& entry : std::filesystem::directory_iterator(temporary / "Diagnostics")) {
        if (entry.path().filename().string().starts_with("diagnostic-")) {
            stored.push_back(entry.path().filename().string());
        }
    }
    EXPECT_EQ(stored.size(), 2U);
    // Once the payloads are stored, nothing may be left in Pending.
    EXPECT_TRUE(std::filesystem::is_empty(temporary / "Diagnostics" / "Pending"));
    EXPECT_EQ(reportCount(), 2U);
    {
        // The lock is held in a block of its own because the handler needs the same mutex. Holding
        // it during the next run would stall the child's upload while the parent waits for the
        // child.
        std::lock_guard lock(mutex);
        ASSERT_EQ(targets.size(), 2U);
        // The children run this same executable, so the build ID read from its file must match the
        // binary named in each upload.
        const std::string buildID = testing::readelfBuildID(platform::ProcessInfo::executablePath());
        ASSERT_FALSE(buildID.empty());
        for (const auto& target : targets) {
            EXPECT_EQ(target, "/v1/telemetry/crashes?platform=mac&kind=crash&binary=" + buildID);
        }
        status = 413;
    }

    // A later start stores nothing new and tells the host once that reports wait; the service
    // refuses them for good, so they go.
    ASSERT_EQ(run("next-start").exitStatus, 0);
    EXPECT_EQ(testing::readFile(temporary / "seen.txt"), "offers=1 stored=2 waiting=2");
    EXPECT_EQ(reportCount(), 0U);
    std::lock_guard lock(mutex);
    // Two reports were tried in each of the two sending runs: 2 answered with 500, then the same 2
    // answered with 413.
    EXPECT_EQ(targets.size(), 4U);
}

}  // namespace
}  // namespace tovu
