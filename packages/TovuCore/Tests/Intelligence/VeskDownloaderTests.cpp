/*
 * Runs a VeskDownloader against a fake model hub on the loopback interface and checks what it
 * leaves on disk, what it asked for and how it reports the end. FakeHub serves generated files and
 * can cut, hold, misplace or refuse a body; VeskDownloaderRig joins one hub, one temporary support
 * folder and one downloader, and records outcomes and progress. Most tests set a fault on the hub,
 * run to the end, look at the folders, then run again through rerunFetchingWhole, which compares
 * digests with the hub's content. The hub's lock covers its files and request log, and the rig's
 * own lock covers the recorded callbacks, so the two kinds of state are locked separately.
 */
#include "TovuCore/Intelligence/VeskDownloader.h"

#include "ScriptedProvider.h"
#include "VeskDownloaderTestSupport.h"

#include "TovuCore/Intelligence/IntelligenceRouter.h"
#include "TovuCore/Intelligence/VeskProvider.h"

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; posix_spawn below gets it so that the child runs
// with the test's own environment.
extern char** environ;

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

using downloadtest::expectNeedsSetup;
using downloadtest::messageOf;
using downloadtest::randomBytes;

// A model hub on 127.0.0.1: every file answers through a redirect, with a strong entity tag,
// ranges guarded by If-Range, and faults the test switches on per file. A HEAD request is
// answered as its GET would be, without a body, and is neither counted nor meets a fault.
class FakeHub {
public:
    // What the hub serves under one name, and how. A status other than 200 gets an HTML page
    // instead of the content. The two offsets count from the start of the body being sent, not of
    // the file, so they are relative to the range when one is answered. linkedDigest goes out as
    // the X-Linked-Etag header, and without it that header is absent.
    struct File {
        std::string content;
        std::string etag;
        int status = 200;
        std::optional<std::size_t> dropAfter;  // the connection is cut after this many bytes, once
        std::optional<std::size_t> holdAfter;  // the body stops here until released
        std::optional<std::string> linkedDigest;
        bool wrongRangeStart = false;  // answers a range from a byte other than the one asked for
    };
    // One GET that reached the blob route, with the two headers that decide a resume. A header the
    // client did not send is an empty string here, which is how the tests recognise a request for
    // the whole file.
    struct Seen {
        std::string file;
        std::string range;
        std::string ifRange;
    };

    // Fills the hub with one file for each required name. Contents differ because the index is the
    // seed, and sizes too: index 0 gets 20,000 bytes, index 1 gets 3,000,000 and index 2 gets
    // 20,000 + 2 * 777 = 21,554. The big one leaves room to cut or hold a transfer midway.
    FakeHub() {
        for (std::size_t i = 0; i < VeskDownloader::required.size(); ++i) {
            const std::string name(VeskDownloader::required[i]);
            File file;
            file.content = randomBytes(i == 1 ? 3'000'000 : 20'000 + i * 777, static_cast<unsigned>(i));
            file.etag = "\"v1-" + name + "\"";
            files[name] = std::move(file);
        }
        // This route only redirects and records nothing, so a file fetched once appears once in
        // the log, by its blob request.
        server.routes().Get(R"(/mlx-community/Vesk-MLX-8bit/resolve/main/(.+))",
                            [](const httplib::Request& request, httplib::Response& response) {
                                response.set_redirect("/blobs/" + request.matches[1].str(), 302);
                            });
        server.routes().Get(R"(/blobs/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            // The server library would cut every body to the asked range itself, also where this
            // hub answers 200 for a changed version; the hub decides, so the library must not.
            // (The request object is the server's own, not a constant.)
            const_cast<httplib::Request&>(request).ranges.clear();
            answer(request.matches[1].str(), request, response);
        });
        // The port is known only once the server runs, so configuration() and the tests read it
        // after this point.
        server.start();
    }
    // Wakes a body that is still held, so that its server thread does not have to sit out the 30
    // seconds of its wait.
    ~FakeHub() { release(); }

    // The metered state is handed over as a function that reads the flag at each call, so a test
    // can change the kind of connection after the downloader was built, even between two runs.
    VeskDownloader::Configuration configuration(const fs::path& support) {
        return {*platform::URL::parse("http://127.0.0.1:" + std::to_string(server.port())), support,
                [this] { return metered.load(); }, false, 20};
    }

    // Returns a copy, taken under the lock, because the server's threads may append while the test
    // reads.
    std::vector<Seen> seen() {
        std::lock_guard guard(lock);
        return requests;
    }
    // The same, with `lock` held by the caller.
    const std::vector<Seen>& requestsLocked() const { return requests; }
    std::vector<Seen> seenFor(const std::string& file) {
        std::vector<Seen> matching;
        for (auto& request : seen()) {
            if (request.file == file) matching.push_back(request);
        }
        return matching;
    }
    // Stays in force for the rest of the hub's life: `released` is not set back, so a body that
    // reaches a holding point later ends at once instead of waiting.
    void release() {
        std::lock_guard guard(lock);
        released = true;
        releasedChanged.notify_all();
    }
    // Waits (up to generous seconds) until a held body has reached its holding point.
    bool waitUntilHeld() {
        std::unique_lock guard(lock);
        // `held` is not set back either, so this answers for the first hold of a hub; a second
        // hold in the same test could not be told from the first.
        return heldChanged.wait_for(guard, std::chrono::seconds(30), [this] { return held; });
    }

    // Public because tests change `files` while the server is running; they take this lock for
    // that, as answer() holds it while it reads the entry. It is not recursive, so seen() must not
    // be called with it held.
    std::mutex lock;
    std::map<std::string, File> files;
    // Atomic rather than under `lock`, since the downloader's check reads it without touching the
    // hub's lock.
    std::atomic<bool> metered = false;
    testing::LoopbackServer server;

private:
    // Chooses status, headers and body for one blob request. All that the body needs is copied out
    // of the entry under the lock, so a test may replace the file while the old body is still
    // being sent.
    void answer(const std::string& name, const httplib::Request& request, httplib::Response& response) {
        std::unique_lock guard(lock);
        const bool head = request.method == "HEAD";
        // Logged before the lookup, so a request that ends in 404 or 416 counts too.
        if (!head) requests.push_back({name, request.get_header_value("Range"), request.get_header_value("If-Range")});
        const auto found = files.find(name);
        if (found == files.end() || found->second.status != 200) {
            response.status = found == files.end() ? 404 : found->second.status;
            response.set_content("<html>Not here</html>", "text/html");
            return;
        }
        File& file = found->second;
        std::size_t start = 0;
        const auto range = request.get_header_value("Range");
        const auto ifRange = request.get_header_value("If-Range");
        // A range is honoured without If-Range, or when If-Range names the current tag. Otherwise
        // `start` stays 0 and the whole new content goes out with 200, which tells the client that
        // its earlier bytes belong to another version.
        if (!range.empty() && (ifRange.empty() || ifRange == file.etag) && range.starts_with("bytes=")) {
            // stoull stops at the dash, so "bytes=1000-" gives 1000. An end position is not read:
            // the answer runs to the end of the file.
            start = std::stoull(range.substr(6));
            // A range that begins at or past the end has no bytes to send. This also catches
            // "bytes=0-" on an empty file.
            if (start >= file.content.size()) {
                response.status = 416;
                return;
            }
            const auto announced = file.wrongRangeStart ? start + 1 : start;
            response.status = 206;
            // For start 1000 in a file of 20,000 bytes this reads "bytes 1000-19999/20000"; the
            // last position is inclusive, hence the size less one.
            response.set_header("Content-Range", "bytes " + std::to_string(announced) + "-" +
                                                     std::to_string(file.content.size() - 1) + "/" +
                                                     std::to_string(file.content.size()));
            // The body moves along with the header, so the answer is consistent in itself and only
            // its Content-Range reveals that it does not join the client's bytes.
            if (file.wrongRangeStart) start = announced;
        }
        response.set_header("ETag", file.etag);
        if (file.linkedDigest) response.set_header("X-Linked-Etag", "\"" + *file.linkedDigest + "\"");
        auto body = std::make_shared<std::string>(file.content.substr(start));
        // exchange takes the fault out of the entry, so it strikes one GET and the next run meets
        // a healthy file. A HEAD leaves it in place, or a size query before the transfer would use
        // it up.
        const auto dropAfter = head ? std::nullopt : std::exchange(file.dropAfter, std::nullopt);
        const auto holdAfter = head ? std::nullopt : std::exchange(file.holdAfter, std::nullopt);
        guard.unlock();
        response.set_content_provider(
            body->size(), "application/octet-stream",
            [this, body, dropAfter, holdAfter](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Returning false ends the connection short of the announced length. With a cut at
                // 1,000,000 the body goes out as 15 pieces of 65,536 bytes (983,040) and one of
                // 16,960; the next call arrives with offset 1,000,000 and stops here.
                if (dropAfter && offset >= *dropAfter) return false;
                if (holdAfter && offset >= *holdAfter) {
                    // Reports the hold, then sleeps until release() or for 30 seconds at most.
                    // Either way the body ends unfinished: a held transfer has to be resumed, it
                    // does not go on.
                    std::unique_lock wait(lock);
                    held = true;
                    heldChanged.notify_all();
                    releasedChanged.wait_for(wait, std::chrono::seconds(30), [this] { return released; });
                    return false;
                }
                // Pieces of at most 64 KiB make the offset come back here often; the two limits
                // below shorten the last piece so that the fault falls on the exact byte.
                auto size = std::min<std::size_t>(length, 64 * 1024);
                if (dropAfter) size = std::min(size, *dropAfter - offset);
                if (holdAfter) size = std::min(size, *holdAfter - offset);
                return sink.write(body->data() + offset, size);
            });
    }

    std::vector<Seen> requests;
    std::condition_variable heldChanged;
    std::condition_variable releasedChanged;
    bool held = false;
    bool released = false;
};

// A downloader on a fake hub that records its outcomes and progress.
struct VeskDownloaderRig {
    // The hub and the support folder are declared before the downloader because its configuration
    // is made from both, and members are built in the order of their declaration.
    VeskDownloaderRig() : downloader(hub.configuration(support.path())) {
        downloader.onFinished = [this](std::exception_ptr error) {
            std::lock_guard guard(lock);
            outcomes.push_back(error);
        };
        downloader.onProgress = [this](double fraction) {
            std::lock_guard guard(lock);
            progress.push_back(fraction);
            progressed.notify_all();
        };
    }
    // Returns after success, failure or a start that had nothing to do; which of them it was shows
    // only in `outcomes`.
    void runToEnd(VeskDownloader::Network network = VeskDownloader::Network::any) {
        downloader.start(network);
        downloader.waitUntilIdle();
    }
    std::string modelFile(const std::string& name) { return platform::readFile(downloader.directory() / name); }
    // Runs the next start to its end, which must succeed with `file` whole in the model folder
    // (and every other file the hub has, when `all`); returns every request the hub saw for `file`.
    std::vector<FakeHub::Seen> rerunFetchingWhole(const std::string& file, bool all = false) {
        // Outcomes of earlier runs remain in the list, so the new one is recognised by the count
        // growing by exactly one.
        const auto before = finished().size();
        runToEnd();
        EXPECT_EQ(finished().size(), before + 1);
        EXPECT_EQ(finished().back(), nullptr) << lastMessage();
        // Held over the comparison and the log below, which is why the log is read through
        // requestsLocked(): seen() would lock the same mutex again.
        std::lock_guard guard(hub.lock);
        for (const auto& [name, served] : hub.files) {
            if (name == file || all) {
                EXPECT_EQ(platform::sha256Hex(modelFile(name)), platform::sha256Hex(served.content)) << name;
            }
        }
        // The log reaches back to the hub's creation, so the result includes the requests of
        // earlier runs. After one interrupted run and one resume, a caller expects two entries.
        std::vector<FakeHub::Seen> seen;
        for (auto& request : hub.requestsLocked()) {
            if (request.file == file) seen.push_back(request);
        }
        return seen;
    }
    // Waits (up to generous seconds) until the downloader reports a fraction in [low, high).
    bool waitForProgress(double low, double high) {
        std::unique_lock guard(lock);
        // Only the latest fraction is looked at. A value that passes through the range between two
        // wake-ups is missed, so the range should be one where the transfer comes to rest, such as
        // at a held body.
        return progressed.wait_for(guard, std::chrono::seconds(60), [&] {
            return !progress.empty() && progress.back() >= low && progress.back() < high;
        });
    }
    std::vector<std::exception_ptr> finished() {
        std::lock_guard guard(lock);
        return outcomes;
    }
    // Empty both before the first outcome and after a success, so a test that must tell them apart
    // checks finished() as well.
    std::string lastMessage() {
        const auto all = finished();
        return all.empty() ? "" : messageOf(all.back());
    }

    FakeHub hub;
    TemporaryDirectory support;
    VeskDownloader downloader;
    std::mutex lock;
    std::vector<std::exception_ptr> outcomes;
    std::vector<double> progress;
    std::condition_variable progressed;
};

TEST(VeskDownloader, FetchesEveryFileThroughTheHubsRedirect) {
    VeskDownloaderRig rig;
    EXPECT_EQ(rig.downloader.remoteURL("config.json").absoluteString(),
              "http://127.0.0.1:" + std::to_string(rig.hub.server.port()) +
                  "/mlx-community/Vesk-MLX-8bit/resolve/main/config.json");
    EXPECT_FALSE(rig.downloader.isComplete());
    rig.runToEnd();
    ASSERT_EQ(rig.finished().size(), 1U);
    EXPECT_EQ(rig.finished()[0], nullptr) << rig.lastMessage();
    for (const auto& [name, file] : rig.hub.files) {
        EXPECT_EQ(platform::sha256Hex(rig.modelFile(name)), platform::sha256Hex(file.content)) << name;
    }
    EXPECT_TRUE(rig.downloader.isComplete());
    EXPECT_FALSE(rig.downloader.hasResumeData());
    EXPECT_FALSE(rig.downloader.isRunning());
    ASSERT_FALSE(rig.progress.empty());
    // Every size is known before the first transfer: the fraction rises over the whole download
    // and is 1 only at its end.
    EXPECT_TRUE(std::is_sorted(rig.progress.begin(), rig.progress.end()));
    EXPECT_GE(rig.progress.front(), 0.0);
    EXPECT_EQ(std::count(rig.progress.begin(), rig.progress.end(), 1.0), 1);
    EXPECT_EQ(rig.progress.back(), 1.0);

    // Nothing missing: a second start asks for nothing and reports no progress.
    const auto requests = rig.hub.seen().size();
    rig.progress.clear();
    rig.runToEnd();
    EXPECT_EQ(rig.hub.seen().size(), requests);
    EXPECT_TRUE(rig.progress.empty());
    // A run that finds all files in place still reports one outcome, so a caller waiting for
    // onFinished is not left hanging.
    EXPECT_EQ(rig.finished().size(), 2U);
}

TEST(VeskDownloader, AnInterruptedFileGoesOnFromItsDurableBytes) {
    VeskDownloaderRig rig;
    // Cuts the weights at a third of their 3,000,000 bytes; the second run meets no fault, as the
    // cut is used up by the first.
    rig.hub.files["model.safetensors"].dropAfter = 1'000'000;
    rig.runToEnd();
    ASSERT_EQ(rig.finished().size(), 1U);
    EXPECT_NE(rig.finished()[0], nullptr);
    EXPECT_FALSE(platform::itemExists(rig.downloader.directory() / "model.safetensors"))
        << "half a weights file must never be where the model is loaded from";
    EXPECT_TRUE(platform::itemExists(rig.downloader.resumeDirectory() / "model.safetensors.resume"));
    EXPECT_TRUE(rig.downloader.hasResumeData());

    const auto requests = rig.rerunFetchingWhole("model.safetensors");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_TRUE(requests[1].range.starts_with("bytes="));
    // A range from 0 would fetch the whole file again while looking like a resume, so it is ruled
    // out explicitly.
    EXPECT_NE(requests[1].range, "bytes=0-");
    // The tag of the first answer has to be kept with the partial bytes, for the hub can refuse to
    // continue a changed file only if the client names the version it holds.
    EXPECT_EQ(requests[1].ifRange, "\"v1-model.safetensors\"");
    EXPECT_FALSE(rig.downloader.hasResumeData());
}

// Uses a separate process because SIGKILL gives it no chance to save anything on the way out: what
// the second run can use is only what was already on disk.
TEST(VeskDownloader, AKilledDownloaderResumesAtItsLastDurableBytes) {
    VeskDownloaderRig rig;
    {
        std::lock_guard guard(rig.hub.lock);
        // A checkpoint falls at 16 MiB = 16,777,216 bytes, which the usual 3,000,000 would not
        // reach. The hold at 38,000,000 lies beyond the second one at 33,554,432 and still short
        // of the end.
        rig.hub.files["model.safetensors"].content = randomBytes(40'000'000, 7);
        rig.hub.files["model.safetensors"].holdAfter = 38'000'000;
    }
    const std::string program = TOVU_VESK_DOWNLOADER_PROBE;
    const std::string hub = "http://127.0.0.1:" + std::to_string(rig.hub.server.port());
    const std::string support = rig.support.path().string();
    // posix_spawn takes an array of non-const pointers ended by a null one. The pointers lead into
    // the three strings above, which must therefore outlive the call.
    std::vector<char*> arguments{const_cast<char*>(program.c_str()), const_cast<char*>(hub.c_str()),
                                 const_cast<char*>(support.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ), 0);
    // The kill comes once the child made at least one checkpoint (every 16 MiB) mid-file.
    const auto record = rig.support / "models" / "vesk.resume" / "model.safetensors.resume";
    bool held = rig.hub.waitUntilHeld();
    // The hub has sent its bytes, but the child may not have recorded them yet, so the record is
    // polled: 6000 tries 10 ms apart, about a minute. A record that is absent or cannot be parsed
    // throws and counts as not yet there.
    for (int tries = 0; held && tries < 6000; ++tries) {
        try {
            if (nlohmann::json::parse(platform::readFile(record)).at("bytes").get<std::int64_t>() >= (16 << 20)) break;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    // Reaps the child, so that it has surely gone before the rig's downloader works in the same
    // support folder, and keeps how it ended.
    int status = 0;
    ::waitpid(child, &status, 0);
    rig.hub.release();
    // Checked only now, since an ASSERT leaves the test at once: any earlier and a failure would
    // leave the child running.
    ASSERT_TRUE(held);
    // Had the child ended by itself before the kill, this would be false and the test would prove
    // nothing about a sudden death.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(platform::itemExists(rig.downloader.directory() / "model.safetensors"));
    EXPECT_TRUE(platform::itemExists(rig.downloader.directory() / "config.json"));
    expectNeedsSetup(TOVU_VESK_HELPER, rig.downloader.directory());

    // The rig's own downloader, which did not take part in the first run, continues from the
    // record the child left.
    const auto requests = rig.rerunFetchingWhole("model.safetensors", true);
    ASSERT_EQ(requests.size(), 2U);
    ASSERT_TRUE(requests[1].range.starts_with("bytes=")) << requests[1].range;
    EXPECT_GE(std::stoll(requests[1].range.substr(6)), 16 << 20) << "a checkpoint came before the kill";
    EXPECT_EQ(requests[1].ifRange, "\"v1-model.safetensors\"");
}

// The old tag no longer matches, so the hub answers the range with 200 and all 2,000,000 new
// bytes. Appending them to the bytes kept from the old version would give a mixed file, which the
// digest comparison in the rerun would show.
TEST(VeskDownloader, AFileReplacedBetweenRunsComesWhole) {
    VeskDownloaderRig rig;
    rig.hub.files["model.safetensors"].dropAfter = 1'500'000;
    rig.runToEnd();
    {
        std::lock_guard guard(rig.hub.lock);
        auto& file = rig.hub.files["model.safetensors"];
        file.content = randomBytes(2'000'000, 99);
        file.etag = "\"v2\"";
    }
    rig.rerunFetchingWhole("model.safetensors");
}

TEST(VeskDownloader, ARangeThatDoesNotContinueOursStartsOver) {
    VeskDownloaderRig rig;
    rig.hub.files["tokenizer.json"].dropAfter = 10'000;
    rig.runToEnd();
    rig.hub.files["tokenizer.json"].wrongRangeStart = true;
    const auto requests = rig.rerunFetchingWhole("tokenizer.json");
    // The first request was cut, the second asked for a range and got one that begins a byte too
    // late, and the third asks for the whole file. The last two belong to one run: the retry needs
    // no new start.
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[2].range, "");
}

TEST(VeskDownloader, AMissingFileIsReportedOnceAndNeverWritten) {
    VeskDownloaderRig rig;
    rig.hub.files["tokenizer.json"].status = 404;
    rig.runToEnd();
    ASSERT_EQ(rig.finished().size(), 1U);
    EXPECT_EQ(rig.lastMessage(), "Hugging Face returned 404 for tokenizer.json.");
    EXPECT_FALSE(platform::itemExists(rig.downloader.directory() / "tokenizer.json"));
    EXPECT_EQ(rig.modelFile("config.json"), rig.hub.files["config.json"].content);
    // One refused file does not stop the others, so a later run has only the missing one left to
    // fetch.
    EXPECT_TRUE(platform::itemExists(rig.downloader.directory() / "chat_template.jinja"));
    EXPECT_FALSE(rig.downloader.isComplete());
    // The HTML page that came with the 404 must not be kept as the beginning of the file, or a
    // later resume would build on it.
    EXPECT_FALSE(platform::itemExists(rig.downloader.resumeDirectory() / "tokenizer.json.part"));
}

TEST(VeskDownloader, ADamagedFileIsRefused) {
    VeskDownloaderRig rig;
    // Well formed as a SHA-256 digest, 64 hex digits, but not that of the content. tokenizer.json
    // gets its true digest, so the test also shows that a matching one is accepted.
    rig.hub.files["config.json"].linkedDigest = std::string(64, 'a');
    rig.hub.files["tokenizer.json"].linkedDigest = platform::sha256Hex(rig.hub.files["tokenizer.json"].content);
    rig.runToEnd();
    EXPECT_EQ(rig.lastMessage(), "The downloaded config.json is damaged. Try again.");
    EXPECT_FALSE(platform::itemExists(rig.downloader.directory() / "config.json"));
    EXPECT_TRUE(platform::itemExists(rig.downloader.directory() / "tokenizer.json"));
}

TEST(VeskDownloader, PauseKeepsTheBytesAndTheNextStartGoesOn) {
    VeskDownloaderRig rig;
    rig.hub.files["model.safetensors"].holdAfter = 2'000'000;
    rig.downloader.start(VeskDownloader::Network::wifiOnly);
    ASSERT_TRUE(rig.hub.waitUntilHeld());
    // config.json and most of the 2 MB sent of the weights are in (config.json alone is 1.0,
    // the weights held after 2 of their 3 MB at most 0.67).
    ASSERT_TRUE(rig.waitForProgress(0.5, 0.99));
    EXPECT_EQ(rig.downloader.activeNetwork(), VeskDownloader::Network::wifiOnly);
    // A run that may now use any network goes on; nothing starts twice.
    rig.downloader.start(VeskDownloader::Network::any);
    EXPECT_EQ(rig.downloader.activeNetwork(), VeskDownloader::Network::any);
    // The hub still holds the body here, so the pause has to end a transfer on which nothing
    // arrives. Releasing the body first would let the connection fail, and that could be taken for
    // an error instead of a pause.
    rig.downloader.cancel();
    rig.downloader.waitUntilIdle();
    rig.hub.release();
    EXPECT_TRUE(rig.finished().empty()) << "a pause is no outcome";
    EXPECT_TRUE(platform::itemExists(rig.downloader.resumeDirectory() / "model.safetensors.part"));
    EXPECT_TRUE(platform::itemExists(rig.downloader.resumeDirectory() / "model.safetensors.resume"));
    EXPECT_FALSE(platform::itemExists(rig.downloader.directory() / "model.safetensors"));

    const auto requests = rig.rerunFetchingWhole("model.safetensors");
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_NE(requests[1].range, "");
    // Across the pause the fraction only rose, and was 1 once, at the end.
    std::lock_guard guard(rig.lock);
    EXPECT_TRUE(std::is_sorted(rig.progress.begin(), rig.progress.end()));
    EXPECT_EQ(std::count(rig.progress.begin(), rig.progress.end(), 1.0), 1);
    EXPECT_EQ(rig.progress.back(), 1.0);
}

TEST(VeskDownloader, DiscardForgetsTheTransferButKeepsFinishedFiles) {
    VeskDownloaderRig rig;
    rig.hub.files["model.safetensors"].holdAfter = 1'000'000;
    rig.downloader.start(VeskDownloader::Network::any);
    ASSERT_TRUE(rig.hub.waitUntilHeld());
    // No wait for idleness follows: the checks right below rely on discard() having ended the
    // transfer and removed its partial data by the time it returns.
    rig.downloader.discard();
    rig.hub.release();
    EXPECT_TRUE(rig.finished().empty());
    EXPECT_FALSE(rig.downloader.hasResumeData());
    EXPECT_TRUE(platform::itemExists(rig.downloader.directory() / "config.json"));
    rig.downloader.removeAll();
    EXPECT_FALSE(fs::exists(rig.support / "models" / "vesk" / "config.json"));
    EXPECT_FALSE(fs::exists(rig.support / "models" / "vesk.resume"));
}

TEST(VeskDownloader, WiFiOnlyOnAMeteredConnectionWaits) {
    VeskDownloaderRig rig;
    rig.hub.metered = true;
    rig.runToEnd(VeskDownloader::Network::wifiOnly);
    EXPECT_EQ(rig.lastMessage(), "Waiting for Wi-Fi.");
    EXPECT_TRUE(VeskDownloader::isWaitingForWiFi(rig.finished().back()));
    // The connection is checked before any file is requested, so not even a small one is fetched
    // over a metered connection.
    EXPECT_TRUE(rig.hub.seen().empty());
    EXPECT_FALSE(
        VeskDownloader::isWaitingForWiFi(std::make_exception_ptr(VeskDownloader::DownloadError::incomplete())));
    rig.runToEnd(VeskDownloader::Network::any);
    EXPECT_EQ(rig.finished().back(), nullptr);
}

TEST(VeskDownloader, TheOutcomesHandlerMayStartTheNextRun) {
    VeskDownloaderRig rig;
    rig.hub.metered = true;
    std::vector<std::exception_ptr> outcomes;
    // Replaces the rig's handler, so the outcomes go into the local list and rig.finished() stays
    // empty in this test.
    rig.downloader.onFinished = [&](std::exception_ptr error) {
        outcomes.push_back(error);
        if (VeskDownloader::isWaitingForWiFi(error)) {
            // Cleared before the new start; otherwise that run would also end waiting for Wi-Fi
            // and the handler would start runs without end.
            rig.hub.metered = false;
            rig.downloader.start(VeskDownloader::Network::wifiOnly);
        }
    };
    rig.runToEnd(VeskDownloader::Network::wifiOnly);
    // Waits again so that the run started inside the handler is over, too, before the outcomes are
    // counted.
    rig.downloader.waitUntilIdle();
    ASSERT_EQ(outcomes.size(), 2U);
    EXPECT_TRUE(VeskDownloader::isWaitingForWiFi(outcomes[0]));
    EXPECT_EQ(outcomes[1], nullptr);
    EXPECT_TRUE(rig.downloader.isComplete());
}

TEST(VeskDownloader, TheIndexIsFetchedButNotNeeded) {
    VeskDownloaderRig rig;
    // Files put there by hand are vouched for by nobody: the run fetches them all.
    fs::create_directories(rig.downloader.directory());
    for (auto name : VeskDownloader::required) {
        if (name != "model.safetensors.index.json")
            platform::writeFileAtomically(rig.downloader.directory() / std::string(name), "x");
    }
    EXPECT_FALSE(rig.downloader.isComplete());
    // No file has an empty name, so the returned requests are of no use here; `all` makes the
    // helper compare the whole folder.
    rig.rerunFetchingWhole("", true);
    // One request for each file shows that the files of a single "x" were neither accepted nor
    // resumed from.
    EXPECT_EQ(rig.hub.seen().size(), VeskDownloader::required.size());

    fs::remove(rig.downloader.directory() / "model.safetensors.index.json");
    // Without the index the folder still counts as complete, yet the next start fetches it: what
    // makes the model usable is a smaller set than what a run brings in.
    EXPECT_TRUE(rig.downloader.isComplete());
    rig.runToEnd();
    ASSERT_EQ(rig.hub.seen().size(), VeskDownloader::required.size() + 1);
    EXPECT_EQ(rig.hub.seen().back().file, "model.safetensors.index.json");
}

// Each way a run can leave the model folder short: the local model needs setup, and the router
// passes a clean-up to the next provider; once the hub is healed, the next start makes it whole.
TEST(VeskDownloader, AFolderLeftIncompleteNeedsSetupAndTheRouterPassesOn) {
    // One way to spoil a run: `spoil` changes the hub's entry for `file` before the first run, and
    // `name` labels the failures of that round.
    struct Case {
        const char* name;
        std::function<void(FakeHub::File&)> spoil;
        const char* file;
    };
    const std::vector<Case> cases{
        {"weights cut at half", [](FakeHub::File& f) { f.dropAfter = f.content.size() / 2; }, "model.safetensors"},
        {"404", [](FakeHub::File& f) { f.status = 404; }, "tokenizer_config.json"},
        {"wrong digest", [](FakeHub::File& f) { f.linkedDigest = std::string(64, 'a'); }, "model.safetensors"},
        {"empty file the hub vouches for",
         [](FakeHub::File& f) {
             // The digest is that of the empty content, so the digest check alone would pass; the
             // file must be refused for being empty.
             f.content.clear();
             f.linkedDigest = platform::sha256Hex("");
         },
         "config.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VeskDownloaderRig rig;
        FakeHub::File healthy;
        {
            std::lock_guard guard(rig.hub.lock);
            // Copied before the fault is set, so that putting it back also restores content,
            // status and digest, which unlike a cut do not wear off after one request.
            healthy = rig.hub.files[c.file];
            c.spoil(rig.hub.files[c.file]);
        }
        rig.runToEnd();
        ASSERT_EQ(rig.finished().size(), 1U);
        EXPECT_NE(rig.finished()[0], nullptr);
        // In the last case config.json is itself the spoiled file, so only the other cases can
        // expect it in the folder.
        if (std::string(c.file) != "config.json") {
            EXPECT_TRUE(platform::itemExists(rig.downloader.directory() / "config.json"));
        }
        EXPECT_FALSE(rig.downloader.isComplete());
        expectNeedsSetup(TOVU_VESK_HELPER, rig.downloader.directory());
        {
            std::lock_guard guard(rig.hub.lock);
            rig.hub.files[c.file] = healthy;
        }
        rig.rerunFetchingWhole(c.file);
        // A fresh runtime on the same folder, so the answer comes from the files as they are now.
        EXPECT_TRUE(VeskProcessRuntime(TOVU_VESK_HELPER, rig.downloader.directory()).availability().isAvailable());
    }
}

TEST(VeskDownloader, AFileChangedAfterItsVerificationIsNoLongerVouchedFor) {
    VeskDownloaderRig rig;
    rig.runToEnd();
    ASSERT_TRUE(rig.downloader.isComplete());
    const auto tokenizer = rig.downloader.directory() / "tokenizer_config.json";
    const auto content = rig.modelFile("tokenizer_config.json");
    // Moved away and back: another inode, the same bytes, still vouched for by its digest.
    fs::rename(tokenizer, rig.support / "aside");
    platform::writeFileAtomically(tokenizer, content);
    EXPECT_TRUE(rig.downloader.isComplete());
    std::string changed = content;
    // Flips the lowest bit of one byte: the length stays the same, so a check of the size alone
    // would not notice it.
    changed[100] ^= 1;
    // Three kinds of damage: same length with one bit changed, one byte short, and empty. Each is
    // written over the one before, and none may be covered by the verification of the first run.
    for (const auto& spoiled : {changed, content.substr(0, content.size() - 1), std::string()}) {
        platform::writeFileAtomically(tokenizer, spoiled);
        EXPECT_FALSE(rig.downloader.isComplete()) << spoiled.size();
        expectNeedsSetup(TOVU_VESK_HELPER, rig.downloader.directory());
    }
    // The next start fetches that file alone again.
    rig.rerunFetchingWhole("tokenizer_config.json", true);
    EXPECT_TRUE(rig.downloader.isComplete());
}

// The disk fills in the middle of the weights: a downloader in a child process whose files may
// not grow past 2 MB (and which ignores the signal, so its writes fail as on a full disk).
TEST(VeskDownloader, AFullDiskLeavesTheFolderNeedingSetup) {
    VeskDownloaderRig rig;
    // An ignored signal stays ignored across exec, so the probe outlives the limit and sees its
    // write fail instead. The limit of 2,000,000 bytes holds for each file: the small ones of some
    // 20 KB fit, the weights of 3,000,000 do not.
    const auto result = testing::runCommand(
        "trap '' XFSZ; exec prlimit --fsize=2000000 '" TOVU_VESK_DOWNLOADER_PROBE "' 'http://127.0.0.1:" +
        std::to_string(rig.hub.server.port()) + "' '" + rig.support.path().string() + "' 2>&1");
    EXPECT_FALSE(result.succeeded);
    // The error output is merged in by 2>&1, so an exact match also shows that the probe printed
    // nothing besides this sentence.
    EXPECT_EQ(result.output, "The model's files could not be written.\n");
    EXPECT_TRUE(platform::itemExists(rig.downloader.directory() / "config.json"));
    EXPECT_FALSE(platform::itemExists(rig.downloader.directory() / "model.safetensors"));
    expectNeedsSetup(TOVU_VESK_HELPER, rig.downloader.directory());
    // The limit was the child's alone; the rig's downloader runs without it in the same folder and
    // can finish the weights.
    rig.rerunFetchingWhole("model.safetensors", true);
}

// A downloader built without a configuration must neither start a run nor report an outcome here,
// so code that creates one under test does not reach for the network.
TEST(VeskDownloader, StandardConfigurationIdlesUnderTests) {
    VeskDownloader downloader;
    bool called = false;
    downloader.onFinished = [&](std::exception_ptr) { called = true; };
    downloader.start(VeskDownloader::Network::any);
    EXPECT_FALSE(downloader.isRunning());
    downloader.waitUntilIdle();
    EXPECT_FALSE(called);
}

TEST(VeskDownloader, LegacyAdoptionMovesOnlyFilesInsideTheLegacyFolder) {
    TemporaryDirectory root;
    const auto legacy = root / "legacy";
    const auto into = root / "vesk";
    fs::create_directories(legacy / "blobs");
    fs::create_directories(legacy / "snapshots" / "one");
    fs::create_directories(root / "elsewhere");
    platform::writeFileAtomically(legacy / "blobs" / "aaa", "config");
    platform::writeFileAtomically(root / "elsewhere" / "secret", "outside");
    // A relative link is resolved from the folder it lies in, so from snapshots/one this leads to
    // legacy/blobs/aaa, inside the legacy folder.
    fs::create_symlink("../../blobs/aaa", legacy / "snapshots" / "one" / "config.json");
    // Leads out of the legacy folder, so it must not be adopted, and its target must remain
    // untouched even when the legacy folder is deleted.
    fs::create_symlink(root / "elsewhere" / "secret", legacy / "snapshots" / "one" / "tokenizer.json");
    // Stays inside the legacy folder but leads to a directory, which cannot stand in for a model
    // file.
    fs::create_symlink("../../blobs", legacy / "snapshots" / "one" / "chat_template.jinja");
    fs::create_directories(into);
    platform::writeFileAtomically(into / "generation_config.json", "mine");
    platform::writeFileAtomically(legacy / "snapshots" / "one" / "generation_config.json", "theirs");

    EXPECT_TRUE(VeskDownloader::adoptLegacyDownload(legacy, into));
    // The legacy folder is gone by now, so reading the content proves that the file itself was
    // moved and not just its link.
    EXPECT_EQ(platform::readFile(into / "config.json"), "config");
    // A file already in the new folder wins over the legacy one of the same name.
    EXPECT_EQ(platform::readFile(into / "generation_config.json"), "mine");
    EXPECT_FALSE(platform::itemExists(into / "tokenizer.json"));
    EXPECT_FALSE(platform::itemExists(into / "chat_template.jinja"));
    EXPECT_EQ(platform::readFile(root / "elsewhere" / "secret"), "outside");
    EXPECT_FALSE(fs::exists(legacy));

    // Nothing to move: the folder stays.
    fs::create_directories(legacy / "snapshots" / "two");
    platform::writeFileAtomically(legacy / "snapshots" / "two" / "config.json", "again");
    // config.json is already in place from the first adoption, so nothing moves. The result is
    // false, and the legacy folder is deleted only when something was adopted.
    EXPECT_FALSE(VeskDownloader::adoptLegacyDownload(legacy, into));
    EXPECT_TRUE(fs::exists(legacy));
    EXPECT_FALSE(VeskDownloader::adoptLegacyDownload(root / "absent", into));
}

}  // namespace
}  // namespace tovu
