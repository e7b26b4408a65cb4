// The downloader against a real web server: Debian's nginx on 127.0.0.1 serves the seven files
// behind the hub's redirect, its own entity tags, ranges and If-Range, with full fetches slowed by
// limit_rate so that a downloader killed mid-file is really mid-file. nginx's access log is the
// witness of what was asked.
#include "TovuCore/Intelligence/VeskDownloader.h"

#include "VeskDownloaderTestSupport.h"

#include "TovuPlatform/crypto/Sha256.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/NginxServer.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::NginxServer;
using testing::TemporaryDirectory;
using Logged = NginxServer::Logged;

constexpr const char* weights = "model.safetensors";
const std::string resolvePrefix = "/mlx-community/Vesk-MLX-8bit/resolve/main/";

using downloadtest::messageOf;
using downloadtest::randomBytes;

// The seven files in a folder that nginx serves as a model hub.
class NginxHub {
public:
    // Full fetches go at 8 MiB/s; a resumed range is not slowed.
    explicit NginxHub(std::size_t weightBytes = 1 << 20) {
        fs::create_directories(files());
        for (std::size_t i = 0; i < VeskDownloader::required.size(); ++i) {
            const std::string name(VeskDownloader::required[i]);
            put(name, randomBytes(name == weights ? weightBytes : 20'000 + i * 777, static_cast<unsigned>(i)));
        }
        server = std::make_unique<NginxServer>(folder / "nginx",
                                               fmt::format("        root {};\n"
                                                           "        location {} {{\n"
                                                           "            rewrite ^{}(.+)$ /blobs/$1 redirect;\n"
                                                           "        }}\n"
                                                           "        location /blobs/ {{\n"
                                                           "            limit_rate $hub_rate;\n"
                                                           "        }}\n",
                                                           (folder / "site").string(), resolvePrefix, resolvePrefix),
                                               "    map $http_range $hub_rate { \"\" 8m; default 0; }\n");
    }

    // Only /blobs/ is served from here; nginx's own folder lies beside it, out of reach.
    fs::path files() const { return folder / "site" / "blobs"; }
    // Writes a file as a new version: nginx's entity tag is its modification time and size, so
    // the time is moved on by a minute from whatever was there.
    void put(const std::string& name, const std::string& content) {
        const auto path = files() / name;
        struct stat before {};
        const bool existed = ::stat(path.c_str(), &before) == 0;
        platform::writeFileAtomically(path, content);
        if (existed) {
            const timespec times[2] = {{before.st_mtim.tv_sec + 60, 0}, {before.st_mtim.tv_sec + 60, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }
    std::string sha256(const std::string& name) const {
        return platform::sha256Hex(platform::readFile(files() / name));
    }
    // nginx's strong entity tag of a file as it is now.
    std::string etag(const std::string& name) const {
        struct stat status {};
        ::stat((files() / name).c_str(), &status);
        return fmt::format("\"{:x}-{:x}\"", status.st_mtim.tv_sec, status.st_size);
    }

    VeskDownloader::Configuration configuration(const fs::path& support) const {
        return {*platform::URL::parse(server->origin()), support, [] { return false; }, false, 30};
    }
    // The GET requests for a file's blob (behind the redirect), in order; a run asks each
    // file's size with a HEAD request first.
    std::vector<Logged> blobRequests(const std::string& name) const {
        std::vector<Logged> matching;
        for (auto& entry : server->accessLog()) {
            if (entry.uri == "/blobs/" + name && entry.method == "GET") matching.push_back(entry);
        }
        return matching;
    }
    bool waitForBlobRequests(const std::string& name, std::size_t count) const {
        return server->waitForLog([&](const std::vector<Logged>&) { return blobRequests(name).size() >= count; });
    }

    TemporaryDirectory folder;
    std::unique_ptr<NginxServer> server;
};

// A downloader in this process that keeps every outcome it is told.
struct Downloads {
    Downloads(const NginxHub& hub, const fs::path& support) : downloader(hub.configuration(support)) {
        downloader.onFinished = [this](std::exception_ptr error) {
            std::lock_guard guard(lock);
            outcomes.push_back(error);
        };
    }
    void runToEnd() {
        downloader.start(VeskDownloader::Network::any);
        downloader.waitUntilIdle();
    }
    std::vector<std::exception_ptr> finished() {
        std::lock_guard guard(lock);
        return outcomes;
    }

    VeskDownloader downloader;
    std::mutex lock;
    std::vector<std::exception_ptr> outcomes;
};

pid_t spawnProbe(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return child;
}

// Starts a downloader in a child process and kills it with SIGKILL once it has made the weights'
// first 16 MiB durable (its resume record says so), well before the slowed transfer can end.
// Returns the bytes the record held last.
std::int64_t killMidWeights(const NginxHub& hub, const TemporaryDirectory& support) {
    const pid_t child = spawnProbe({TOVU_VESK_DOWNLOADER_PROBE, hub.server->origin(), support.path().string()});
    const auto record = support / "models" / "vesk.resume" / (std::string(weights) + ".resume");
    std::int64_t durable = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (durable < (16 << 20) && std::chrono::steady_clock::now() < deadline) {
        try {
            durable = nlohmann::json::parse(platform::readFile(record)).at("bytes").get<std::int64_t>();
        } catch (const std::exception&) {
        }
        if (durable < (16 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
    EXPECT_GE(durable, 16 << 20);
    EXPECT_FALSE(platform::itemExists(support / "models" / "vesk" / weights));
    return durable;
}

#define SKIP_WITHOUT_NGINX() \
    if (NginxServer::binary().empty()) GTEST_SKIP() << "nginx is not installed here."

TEST(VeskDownloaderNginx, AKilledDownloaderResumesWithARangeOfTheSameVersion) {
    SKIP_WITHOUT_NGINX();
    NginxHub hub(48 << 20);
    TemporaryDirectory support;
    const auto durable = killMidWeights(hub, support);

    Downloads downloads(hub, support.path());
    downloads.runToEnd();
    ASSERT_EQ(downloads.finished().size(), 1U);
    EXPECT_EQ(downloads.finished()[0], nullptr) << messageOf(downloads.finished()[0]);
    ASSERT_TRUE(hub.waitForBlobRequests(weights, 2)) << hub.server->errorLog();
    const auto requests = hub.blobRequests(weights);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].range, "");
    // The rerun continues from the last durable bytes (a checkpoint may have come after the last
    // look at the record), guarded by the version they belong to, and nginx answers the range.
    ASSERT_TRUE(requests[1].range.starts_with("bytes=") && requests[1].range.ends_with("-")) << requests[1].range;
    const auto from = std::stoll(requests[1].range.substr(6));
    EXPECT_GE(from, durable);
    EXPECT_LT(from, 48 << 20);
    EXPECT_EQ(requests[1].ifRange, hub.etag(weights));
    EXPECT_EQ(requests[1].status, 206);
    EXPECT_EQ(requests[1].bytesSent, (48 << 20) - from);
    // Through the hub's redirect, each file asked for once but the weights.
    const auto log = hub.server->accessLog();
    for (auto name : VeskDownloader::required) {
        const std::string file(name);
        EXPECT_EQ(platform::sha256Hex(platform::readFile(downloads.downloader.directory() / file)), hub.sha256(file))
            << file;
        const auto redirects = std::count_if(log.begin(), log.end(), [&](const Logged& entry) {
            return entry.uri == resolvePrefix + file && entry.status == 302 && entry.method == "GET";
        });
        EXPECT_EQ(redirects, file == weights ? 2 : 1) << file;
    }
    EXPECT_FALSE(downloads.downloader.hasResumeData());
}

// Seven files fetched one after another, the weights slowed: the fraction rises over the whole
// download and is 1 once, when the last file is verified, never after the first file.
TEST(VeskDownloaderNginx, ProgressRisesOverTheWholeDownloadAndIsWholeOnceAtTheEnd) {
    SKIP_WITHOUT_NGINX();
    NginxHub hub(6 << 20);
    TemporaryDirectory support;
    Downloads downloads(hub, support.path());
    std::vector<double> progress;
    std::vector<bool> completeAt;
    downloads.downloader.onProgress = [&](double fraction) {
        progress.push_back(fraction);
        completeAt.push_back(downloads.downloader.isComplete());
    };
    downloads.runToEnd();
    ASSERT_EQ(downloads.finished().size(), 1U);
    EXPECT_EQ(downloads.finished()[0], nullptr) << messageOf(downloads.finished()[0]);
    ASSERT_GT(progress.size(), 10U);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(completeAt.back()) << "1 only once every file is verified";
    // config.json is about a three-hundredth of the whole: done with it, the fraction is far from 1.
    const auto weightsStart = std::find_if(progress.begin(), progress.end(), [](double f) { return f > 0.01; });
    ASSERT_NE(weightsStart, progress.end());
    EXPECT_LT(*weightsStart, 0.5);
    // Each file's size was asked before the first byte of any.
    const auto log = hub.server->accessLog();
    const auto firstGet = std::find_if(log.begin(), log.end(), [](const Logged& e) { return e.method == "GET"; });
    EXPECT_EQ(
        std::count_if(log.begin(), firstGet, [](const Logged& e) { return e.method == "HEAD" && e.status == 200; }),
        static_cast<std::ptrdiff_t>(VeskDownloader::required.size()));
}

TEST(VeskDownloaderNginx, AFileReplacedBetweenRunsComesWhole) {
    SKIP_WITHOUT_NGINX();
    NginxHub hub(48 << 20);
    TemporaryDirectory support;
    killMidWeights(hub, support);
    const auto stale = hub.etag(weights);
    hub.put(weights, randomBytes(3 << 20, 99));
    ASSERT_NE(hub.etag(weights), stale);

    Downloads downloads(hub, support.path());
    downloads.runToEnd();
    ASSERT_EQ(downloads.finished().size(), 1U);
    EXPECT_EQ(downloads.finished()[0], nullptr) << messageOf(downloads.finished()[0]);
    ASSERT_TRUE(hub.waitForBlobRequests(weights, 2));
    const auto requests = hub.blobRequests(weights);
    // The range asked under the old version's tag: nginx sends the new version whole, and only
    // that is kept.
    EXPECT_TRUE(requests[1].range.starts_with("bytes=")) << requests[1].range;
    EXPECT_EQ(requests[1].ifRange, stale);
    EXPECT_EQ(requests[1].status, 200);
    EXPECT_EQ(platform::sha256Hex(platform::readFile(downloads.downloader.directory() / weights)), hub.sha256(weights));
}

TEST(VeskDownloaderNginx, AMissingFileEndsTheRunOnceWithBadStatus) {
    SKIP_WITHOUT_NGINX();
    NginxHub hub;
    fs::remove(hub.files() / "tokenizer.json");
    TemporaryDirectory support;
    Downloads downloads(hub, support.path());
    downloads.runToEnd();
    ASSERT_EQ(downloads.finished().size(), 1U);
    EXPECT_EQ(messageOf(downloads.finished()[0]), "Hugging Face returned 404 for tokenizer.json.");
    const auto folder = downloads.downloader.directory();
    EXPECT_FALSE(platform::itemExists(folder / "tokenizer.json"));
    EXPECT_FALSE(platform::itemExists(downloads.downloader.resumeDirectory() / "tokenizer.json.part"));
    for (auto name : VeskDownloader::required) {
        if (name == "tokenizer.json") continue;
        EXPECT_EQ(platform::sha256Hex(platform::readFile(folder / std::string(name))), hub.sha256(std::string(name)))
            << name;
    }
    ASSERT_TRUE(hub.waitForBlobRequests("tokenizer.json", 1));
    EXPECT_EQ(hub.blobRequests("tokenizer.json")[0].status, 404);
}

TEST(VeskDownloaderNginx, AdoptionLeavesALinkedOutsideFileAloneAndTheRestIsFetched) {
    SKIP_WITHOUT_NGINX();
    NginxHub hub;
    TemporaryDirectory support;
    const auto legacy = support / "models" / "models--mlx-community--Vesk-MLX-8bit";
    const auto snapshot = legacy / "snapshots" / "0123abcd";
    fs::create_directories(snapshot);
    fs::create_directories(legacy / "blobs");
    platform::writeFileAtomically(support / "private.json", "not the model's");
    fs::create_symlink(support / "private.json", snapshot / "config.json");
    const std::string adopted = "the tokenizer of an earlier download";
    platform::writeFileAtomically(legacy / "blobs" / "5eed", adopted);
    fs::create_symlink("../../blobs/5eed", snapshot / "tokenizer.json");

    Downloads downloads(hub, support.path());
    EXPECT_TRUE(downloads.downloader.adoptLegacyDownload());
    EXPECT_EQ(platform::readFile(support / "private.json"), "not the model's");
    EXPECT_FALSE(fs::exists(legacy));
    downloads.runToEnd();
    ASSERT_EQ(downloads.finished().size(), 1U);
    EXPECT_EQ(downloads.finished()[0], nullptr) << messageOf(downloads.finished()[0]);
    EXPECT_EQ(platform::readFile(downloads.downloader.directory() / "tokenizer.json"), adopted);
    EXPECT_EQ(platform::sha256Hex(platform::readFile(downloads.downloader.directory() / "config.json")),
              hub.sha256("config.json"));
    EXPECT_EQ(platform::readFile(support / "private.json"), "not the model's");
    ASSERT_TRUE(hub.waitForBlobRequests("chat_template.jinja", 1));
    EXPECT_TRUE(hub.blobRequests("tokenizer.json").empty()) << "an adopted file is not fetched again";
}

// NetworkManager on a private system bus (python3-dbusmock's template), with its Metered property
// set as the test says; a Wi-Fi-only run asks it before any request.
TEST(VeskDownloaderNginx, AWiFiOnlyRunWaitsOnAMeteredConnection) {
    SKIP_WITHOUT_NGINX();
    if (!testing::runCommand("command -v dbus-run-session && command -v gdbus && "
                             "/usr/bin/python3 -c 'import dbusmock'")
             .succeeded) {
        GTEST_SKIP() << "python3-dbusmock is not installed here.";
    }
    NginxHub hub;
    TemporaryDirectory support;
    TemporaryDirectory scratch;
    const auto script = scratch / "metered.sh";
    const auto result = scratch / "result.txt";
    std::ofstream(script) << "set -u\n"
                          << "export DBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\"\n"
                          << "/usr/bin/python3 -m dbusmock --system --template networkmanager >/dev/null 2>&1 &\n"
                          << "mock=$!\n"
                          << "gdbus wait --system --timeout 60 org.freedesktop.NetworkManager\n"
                          << "nm() { gdbus call --system -d org.freedesktop.NetworkManager"
                             " -o /org/freedesktop/NetworkManager \"$@\" >/dev/null; }\n"
                          << "nm -m org.freedesktop.DBus.Mock.AddProperty org.freedesktop.NetworkManager Metered"
                             " '<uint32 1>'\n"
                          << "{\n"
                          << "'" TOVU_VESK_DOWNLOADER_PROBE "' '" << hub.server->origin() << "' '"
                          << support.path().string() << "' wifiOnly 2>&1; echo \"exit $?\"\n"
                          << "echo \"requests $(cat '" << hub.server->accessLogPath().string()
                          << "' 2>/dev/null | wc -l)\"\n"
                          // NM_METERED_NO: the same run goes ahead.
                          << "nm -m org.freedesktop.DBus.Properties.Set org.freedesktop.NetworkManager Metered"
                             " '<uint32 4>'\n"
                          << "'" TOVU_VESK_DOWNLOADER_PROBE "' '" << hub.server->origin() << "' '"
                          << support.path().string() << "' wifiOnly 2>&1; echo \"exit $?\"\n"
                          << "} > '" << result.string() << "'\n"
                          << "kill $mock\n";
    // Daemons the bus starts inherit its output, so the script's own output goes to a file.
    testing::runCommand("dbus-run-session -- sh '" + script.string() + "' >/dev/null 2>&1");
    EXPECT_EQ(platform::readFile(result), "Waiting for Wi-Fi.\nexit 1\nrequests 0\nexit 0\n");
    for (auto name : VeskDownloader::required) {
        EXPECT_EQ(platform::sha256Hex(platform::readFile(support / "models" / "vesk" / std::string(name))),
                  hub.sha256(std::string(name)));
    }
}

}  // namespace
}  // namespace tovu
