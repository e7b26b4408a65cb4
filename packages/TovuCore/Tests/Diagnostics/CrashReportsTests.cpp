/*
 * Exercises the folder of waiting crash reports from offer to upload: which payloads are kept, how
 * many, when the host is told, and which answers from the service drop a report. Most tests offer
 * a generated payload, set the status a loopback service will answer with, call send and then look
 * at the files still waiting and the requests received. Because results are checked right after
 * send returns, send has to finish its uploads before returning. The last tests call the query and
 * holdsCrash functions directly on JSON text, without a folder or service.
 */
#include "TovuCore/Diagnostics/CrashReports.h"

#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuPlatform/process/ProcessInfo.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace tovu {
namespace {

using testing::TemporaryDirectory;

// A payload with one crash whose call-stack tree names `binaryName` deep inside.
std::string crashPayload(const std::string& binaryName, const std::string& marker = "") {
    // The outer frame belongs to another binary with its own UUID, so a search that stopped at the
    // root frames would miss the wanted one in subFrames.
    nlohmann::json frame = {{"binaryName", "libc.so.6"}, {"binaryUUID", "aaaa"}, {"address", 1}};
    frame["subFrames"] = {{{"binaryName", binaryName}, {"binaryUUID", "0123abcd"}, {"address", 2}}};
    const nlohmann::json payload = {
        {"crashDiagnostics",
         {{{"diagnosticMetaData", {{"signal", 11}, {"marker", marker}}},
           {"callStackTree", {{"callStacks", {{{"callStackRootFrames", {frame}}}}}}}}}},
        {"timeStampBegin", "2026-01-05T10:00:00.000Z"},
        {"timeStampEnd", "2026-01-05T10:20:30.123Z"},
    };
    // Equal arguments give equal text, so a test can call this again to get the expected content
    // of a file or upload.
    return payload.dump();
}

const std::string hangPayload =
    R"({"hangDiagnostics":[{"diagnosticMetaData":{"hangDuration":2.5}}],"timeStampEnd":"2026-01-05T10:20:30.123Z"})";

// The telemetry service on loopback: answers every upload with `status` and keeps what it got.
struct TelemetryService {
    testing::LoopbackServer server;
    // Atomic because the test sets it between sends while the server's handler reads it.
    std::atomic<int> status = 201;
    std::mutex mutex;
    std::vector<httplib::Request> uploads;

    TelemetryService() {
        server.routes().Post("/v1/telemetry/crashes",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 {
                                     std::lock_guard lock(mutex);
                                     uploads.push_back(request);
                                 }
                                 response.status = status;
                             });
        server.start();
    }
    std::string baseURL() const { return server.url("/v1"); }
};

struct CrashReportsTest : ::testing::Test {
    TemporaryDirectory temporary;
    // Built from temporary, which must therefore be declared first, as members are initialised in
    // the order of their declaration. It names a subfolder that does not exist yet, so a test can
    // see whether anything creates it.
    std::filesystem::path folder = temporary / "CrashReports";
    TelemetryService service;
    // An instance of the test's own, not CrashReports::shared(), so settings do not leak from one
    // test to the next.
    CrashReports reports;
    int offers = 0;

    // Called by the tests themselves rather than from SetUp, since one test needs the unconfigured
    // state and others use a different session or address.
    void configure() {
        reports.configure(folder, TovuNetwork::shared(), service.baseURL(), [this] { ++offers; });
    }
};

TEST_F(CrashReportsTest, keepsNothingBeforeItIsConfiguredAndNeverAHangAlone) {
    reports.offer(crashPayload("TovuCoreTests"));
    EXPECT_TRUE(reports.waiting().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));

    configure();
    reports.offer(hangPayload);
    reports.offer("not json");
    // This also shows that the crash offered before configuring was dropped, not held back and
    // written later.
    EXPECT_TRUE(reports.waiting().empty());
    EXPECT_EQ(offers, 0);
}

// The limit removes the oldest reports but does not silence the callback: six offers give six
// calls, though only four files remain.
TEST_F(CrashReportsTest, keepsTheFourNewestOfSixAndTellsTheHostEachTime) {
    configure();
    for (int i = 0; i < 6; ++i) {
        reports.offer(crashPayload("TovuCoreTests", std::to_string(i)));
        // Names order reports by the millisecond they were kept in.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(offers, 6);
    const auto waiting = reports.waiting();
    ASSERT_EQ(waiting.size(), 4U);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // Reports are listed oldest first. Markers 0 and 1 were dropped, so waiting[0] holds
        // marker 2 and waiting[3] holds marker 5.
        EXPECT_EQ(testing::readFile(waiting[i]), crashPayload("TovuCoreTests", std::to_string(i + 2)));
        // 2026-01-05T10-20-30.123Z-1A2B3C4D.json
        const std::string name = waiting[i].filename().string();
        // The time and the ending of the name differ from run to run, so the length is compared
        // and not the text. The colons of the time must be replaced by hyphens.
        EXPECT_EQ(name.size(), std::string("2026-01-05T10-20-30.123Z-1A2B3C4D.json").size()) << name;
        EXPECT_EQ(name.find(':'), std::string::npos);
    }
    // Only the owner may read, write or enter the folder. The mask leaves out bits other than the
    // ordinary permissions, such as set-group-ID.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(CrashReportsTest, configuringTellsTheHostOnceWhenReportsAlreadyWait) {
    configure();
    EXPECT_EQ(offers, 0);
    reports.offer(crashPayload("a"));
    reports.offer(crashPayload("b"));
    // A second instance on the same folder acts like the next launch: it knows of the two reports
    // only through their files. Its callback runs once for the folder, not once for each file.
    CrashReports later;
    int laterOffers = 0;
    later.configure(folder, TovuNetwork::shared(), service.baseURL(), [&] { ++laterOffers; });
    EXPECT_EQ(laterOffers, 1);
}

TEST_F(CrashReportsTest, sendingDropsAcceptedAndRefusedReportsAndKeepsTheRest) {
    configure();
    reports.offer(crashPayload("TovuCoreTests"));
    const auto kept = reports.waiting();

    struct Case {
        int status;
        bool dropped;
    };
    // The order lets one report serve all three cases: it survives 500 and 404 and is dropped at
    // 201. Even a 404 keeps the report for a later try.
    for (const Case c : {Case{500, false}, Case{404, false}, Case{201, true}}) {
        SCOPED_TRACE(c.status);
        if (reports.waiting().empty()) {
            reports.offer(crashPayload("TovuCoreTests"));
        }
        service.status = c.status;
        reports.send();
        EXPECT_EQ(reports.waiting().empty(), c.dropped);
    }

    // A refusal for good (400 or 413) is logged and the report is gone.
    for (const int status : {400, 413}) {
        reports.offer(crashPayload("TovuCoreTests"));
        service.status = status;
        // Taken just before sending, so the entries read below start with this send and not with
        // the refusal of the previous round.
        const Date before = Date::now();
        reports.send();
        EXPECT_TRUE(reports.waiting().empty());
        const auto entries = platform::LogStore::shared().entries("app.tovu.mac", before);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().category, "performance");
        EXPECT_EQ(entries.back().level, platform::LogLevel::error);
        EXPECT_EQ(entries.back().message, "Crash report refused with " + std::to_string(status));
    }
    // Three sends in the first loop and two in the second, one report each time.
    EXPECT_EQ(service.uploads.size(), 5U);
}

TEST_F(CrashReportsTest, postsTheReportAsJSONWithPlatformKindAndThisProgramsBuildID) {
    configure();
    // Named after the running program, so the UUID of its frame, 0123abcd, is sent as the binary.
    const std::string named = crashPayload(platform::ProcessInfo::executableName());
    reports.offer(named);
    reports.offer(crashPayload("SomeOtherProgram"));
    reports.send();
    ASSERT_EQ(service.uploads.size(), 2U);
    const auto& first = service.uploads[0];
    EXPECT_EQ(first.body, named);
    EXPECT_EQ(first.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(first.target, "/v1/telemetry/crashes?platform=mac&kind=crash&binary=0123abcd");
    // No frame of the second report names this program, so the binary parameter is left out
    // altogether rather than sent without a value.
    EXPECT_EQ(service.uploads[1].target, "/v1/telemetry/crashes?platform=mac&kind=crash");
}

TEST_F(CrashReportsTest, filesWithAnotherExtensionAreNeitherCountedSentNorDiscarded) {
    configure();
    // Names starting with 0000 sort before those of reports, which start with a year. If these two
    // files counted towards the limit of four, they would be the first to go.
    testing::writeFile(folder / "0000-first.txt", crashPayload("TovuCoreTests"));
    // The extension is compared with regard to case, so .JSON is not a report.
    testing::writeFile(folder / "0000-second.JSON", crashPayload("TovuCoreTests"));
    for (int i = 0; i < 4; ++i) {
        reports.offer(crashPayload("TovuCoreTests", std::to_string(i)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(reports.waiting().size(), 4U);
    service.status = 500;
    reports.send();
    // Four uploads for six files in the folder. The 500 keeps the reports, so discard below still
    // has something to remove.
    EXPECT_EQ(service.uploads.size(), 4U);
    reports.discard();
    EXPECT_TRUE(reports.waiting().empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "0000-first.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder / "0000-second.JSON"));
}

TEST_F(CrashReportsTest, anUnreachableServiceKeepsTheReports) {
    // Expects nothing to listen on port 1, so the connection fails and no status arrives. That
    // must be treated like a temporary failure, not a refusal.
    reports.configure(folder, TovuNetwork::shared(), "http://127.0.0.1:1/v1", [] {});
    reports.offer(crashPayload("TovuCoreTests"));
    reports.send();
    EXPECT_EQ(reports.waiting().size(), 1U);
}

TEST_F(CrashReportsTest, theUploadSessionFollowsNoRedirect) {
    testing::LoopbackServer elsewhere;
    // Answers 201 so that a followed redirect would show twice: as a request counted here and as a
    // report dropped.
    elsewhere.routes().Post(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 201; });
    elsewhere.start();
    testing::LoopbackServer redirecting;
    const std::string target = elsewhere.url("/v1/telemetry/crashes", "localhost");
    // A 307 asks the client to repeat the same POST with its body at the new address, so following
    // it would hand the whole report to another host.
    redirecting.routes().Post(
        ".*", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(target, 307); });
    redirecting.start();

    // Uses the session made for uploads, as the rule against redirects is a property of that
    // session.
    reports.configure(folder, CrashReports::uploadSession(), redirecting.url("/v1"), [] {});
    reports.offer(crashPayload("TovuCoreTests"));
    reports.send();
    EXPECT_EQ(redirecting.requestCount(), 1);
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(reports.waiting().size(), 1U);
}

TEST_F(CrashReportsTest, reportsGoOnlyToHttpsOrPlainHttpOnLoopback) {
    configure();
    reports.offer(crashPayload("TovuCoreTests"));
    // Each address fails for a different reason: plain http to a host that is not loopback, a
    // scheme other than http even though the host is loopback, and text that is no URL.
    for (const char* base : {"http://example.com/v1", "ftp://127.0.0.1/v1", "not a url"}) {
        SCOPED_TRACE(base);
        reports.configure(folder, TovuNetwork::shared(), base, [] {});
        const auto refusedBefore = TovuNetwork::refusedRequests().size();
        reports.send();
        // The network layer records the requests it refuses, so an unchanged count shows that send
        // stopped before making one.
        EXPECT_EQ(TovuNetwork::refusedRequests().size(), refusedBefore) << "no request was even tried";
        EXPECT_EQ(reports.waiting().size(), 1U);
    }
    // An https service's request is made, and under the test runner refused offline.
    reports.configure(folder, "https://service.invalid/v1", [] {});
    const auto refusedBefore = TovuNetwork::refusedRequests().size();
    reports.send();
    // One waiting report makes one request. Being refused offline counts as a failed try, so the
    // report stays.
    EXPECT_EQ(TovuNetwork::refusedRequests().size(), refusedBefore + 1);
    EXPECT_EQ(reports.waiting().size(), 1U);
}

TEST_F(CrashReportsTest, noRequestHeaderOrTokenReachesTheLog) {
    platform::URLSessionConfiguration configuration;
    // Set on the session, so it goes out with each upload without CrashReports handling it.
    configuration.httpAdditionalHeaders.setValue("Bearer secret-token-123", "Authorization");
    const auto session = TovuNetwork::session(configuration);
    const Date before = Date::now();
    reports.configure(folder, *session, service.baseURL(), [] {});
    // The report kept after the 500 is sent again together with the second one and both are
    // refused with 413, so the log is searched after failed as well as refused uploads.
    for (const int status : {500, 413}) {
        reports.offer(crashPayload("TovuCoreTests"));
        service.status = status;
        reports.send();
    }
    reports.configure(folder, *session, "http://example.com/v1", [] {});
    reports.offer(crashPayload("TovuCoreTests"));
    reports.send();

    ASSERT_FALSE(service.uploads.empty());
    // Proves that the header really was sent. Without this, the search of the log would pass even
    // if the header had never been in use.
    EXPECT_EQ(service.uploads[0].get_header_value("Authorization"), "Bearer secret-token-123");
    for (const auto& entry : platform::LogStore::shared().entries("app.tovu.mac", before)) {
        EXPECT_EQ(entry.message.find("secret-token"), std::string::npos) << entry.message;
    }
}

TEST(CrashReportsQuery, findsTheBinaryAnywhereInTheFirstCrashesTree) {
    const std::string exe = platform::ProcessInfo::executableName();
    using Items = CrashReports::QueryItems;
    EXPECT_EQ(CrashReports::query(crashPayload(exe)),
              (Items{{"platform", "mac"}, {"kind", "crash"}, {"binary", "0123abcd"}}));
    EXPECT_EQ(CrashReports::query(crashPayload("other")), (Items{{"platform", "mac"}, {"kind", "crash"}}));
    // JSON that is not an object still gives the two fixed items, and the missing crash is no
    // error.
    EXPECT_EQ(CrashReports::query("[1,2]"), (Items{{"platform", "mac"}, {"kind", "crash"}}));
    // Only the first crash counts, and a frame needs both fields as text.
    const nlohmann::json two = {{"crashDiagnostics",
                                 {{{"callStackTree", {{"binaryName", exe}, {"binaryUUID", 7}}}},
                                  {{"callStackTree", {{"binaryName", exe}, {"binaryUUID", "second"}}}}}}};
    // The first crash names this program but its UUID is the number 7, so it gives no binary. The
    // search does not move on to the second crash, whose fields are both text.
    EXPECT_EQ(CrashReports::query(two.dump()), (Items{{"platform", "mac"}, {"kind", "crash"}}));
}

// Only the shape is judged: an array with one empty object counts as holding a crash, while an
// object with a member, or a payload whose root is an array, does not.
TEST(CrashReportsQuery, holdsCrashWantsANonEmptyArray) {
    EXPECT_TRUE(CrashReports::holdsCrash(R"({"crashDiagnostics":[{}]})"));
    EXPECT_FALSE(CrashReports::holdsCrash(R"({"crashDiagnostics":[]})"));
    EXPECT_FALSE(CrashReports::holdsCrash(R"({"crashDiagnostics":{"a":1}})"));
    EXPECT_FALSE(CrashReports::holdsCrash(hangPayload));
    EXPECT_FALSE(CrashReports::holdsCrash("[]"));
    EXPECT_FALSE(CrashReports::holdsCrash(""));
}

}  // namespace
}  // namespace tovu
