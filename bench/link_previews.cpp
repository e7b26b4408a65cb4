// Link previews at real sizes: 200 pages served by nginx on 127.0.0.1, each with a title and an
// og:image of 60 KB, previewed by 8 callers at once (so each page is asked for 8 times and read
// once), beside `curl --parallel --parallel-max 8` fetching the same 200 pages and 200 pictures
// from the same nginx. Wall time per round, alternately; "ratio" = curl's time over ours (the goal
// is at least 0.9). The previews' memory is emptied before every round. Skipped without nginx.
//
// The previews remember only the last 32 addresses, so the callers must meet on a page while it is
// still remembered: they take the pages in groups of one page per caller, each caller starting the
// group at its own page. A walk in which callers meet only after more than 32 other pages reads
// every page once per caller. "reads_per_page" counts the page reads nginx logged for our rounds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "NginxServer.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "TovuMarkdown/Links/MarkdownDownloadSlots.h"
#include "TovuMarkdown/Links/MarkdownLinkPreview.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tovu;
using Clock = std::chrono::steady_clock;

constexpr int pages = 200;
// TOVU_PREVIEW_CALLERS=n changes the number of callers (8 by default), to see one caller's latency.
const int callers = [] {
    const char* text = std::getenv("TOVU_PREVIEW_CALLERS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 8;
}();

class Site {
public:
    Site() : folder_("tovu-bench-previews") {
        const auto root = folder_.path() / "site";
        std::filesystem::create_directories(root / "img");
        std::string picture(60 * 1024, '\0');
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 131 + 7) & 0xff);
        for (int index = 0; index < pages; ++index) {
            const std::string name = std::to_string(index);
            std::ofstream(root / ("p" + name + ".html"))
                << "<!doctype html><html><head><title>Page " << name
                << "</title><meta property=\"og:image\" content=\"/img/" << name
                << ".png\"><meta name=\"description\" content=\"" << std::string(2000, 'd') << "\"></head><body>"
                << std::string(20000, 'x') << "</body></html>";
            std::ofstream(root / "img" / (name + ".png"), std::ios::binary) << picture;
        }
        server_ =
            std::make_unique<testing::NginxServer>(folder_.path() / "nginx", "        root " + root.string() + ";\n");
        std::ofstream config(folder_.path() / "curl.config");
        for (int index = 0; index < pages; ++index) {
            for (const std::string& path :
                 {"/p" + std::to_string(index) + ".html", "/img/" + std::to_string(index) + ".png"}) {
                config << "url = \"" << origin() << path << "\"\noutput = \"/dev/null\"\n";
            }
        }
    }
    std::string origin() const { return server_->origin(); }
    // Page reads nginx has logged so far, by anyone.
    long pageReads() const {
        long reads = 0;
        for (const auto& entry : server_->accessLog()) reads += entry.uri.ends_with(".html") ? 1 : 0;
        return reads;
    }
    std::filesystem::path curlConfig() const { return folder_.path() / "curl.config"; }

private:
    bench::ScratchFolder folder_;
    std::unique_ptr<testing::NginxServer> server_;
};

// CPU seconds used so far by this process (RUSAGE_SELF) or by its ended children (curl's rounds).
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double oursRound(const Site& site) {
    // Emptying the memory: a new source forgets every answer.
    MarkdownLinkPreview::setSource([](const platform::URL& url) { return MarkdownLinkPreview::live(url); }, true);
    std::vector<platform::URL> urls;
    for (int index = 0; index < pages; ++index)
        urls.push_back(*platform::URL::parse(site.origin() + "/p" + std::to_string(index) + ".html"));
    std::atomic<int> pictures = 0;
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&, caller] {
            for (int group = 0; group < pages; group += callers) {
                const int size = std::min(callers, pages - group);
                for (int step = 0; step < size; ++step) {
                    const auto& url = urls[static_cast<std::size_t>(group + (caller + step) % size)];
                    const auto preview = MarkdownLinkPreview::preview(url);
                    if (preview && preview->imageData) ++pictures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (pictures != pages * callers) return -1;
    return seconds;
}

double curlRound(const Site& site, int parallel) {
    const std::string command = "curl --silent --parallel --parallel-max " + std::to_string(parallel) + " --config " +
                                site.curlConfig().string();
    const auto started = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - started).count();
}

void BM_PreviewsBesideCurl(benchmark::State& state) {
    if (testing::NginxServer::binary().empty() || std::system("command -v curl >/dev/null") != 0) {
        state.SkipWithError("nginx or curl is not installed");
        for (auto _ : state) {
        }
        return;
    }
    const Site site;
    // Our downloads take one of MarkdownDownloadSlot's slots: beside curl at that many transfers
    // at once too, "ratio_same_parallel" compares the transfers themselves.
    constexpr int slots = static_cast<int>(MarkdownDownloadSlot::limit);
    double ours = 0, peer = 0, peerAtSlots = 0, oursCPU = 0, peerCPU = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        double mine = 0, theirs = 0, theirsAtSlots = 0;
        const auto ourRound = [&] {
            const double before = cpuSeconds(RUSAGE_SELF);
            mine = oursRound(site);
            oursCPU += cpuSeconds(RUSAGE_SELF) - before;
        };
        const auto curlRounds = [&] {
            const double before = cpuSeconds(RUSAGE_CHILDREN);
            theirs = curlRound(site, 8);
            peerCPU += cpuSeconds(RUSAGE_CHILDREN) - before;
            theirsAtSlots = curlRound(site, slots);
        };
        bench::alternately(oursFirst, ourRound, curlRounds);
        if (mine < 0 || theirs < 0 || theirsAtSlots < 0) {
            state.SkipWithError("a round did not get every preview or page");
            break;
        }
        ours += mine;
        peer += theirs;
        peerAtSlots += theirsAtSlots;
        state.SetIterationTime(mine);
    }
    // nginx logs a request once it is over, a moment after the client has its last byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto rounds = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["reads_per_page"] = (static_cast<double>(site.pageReads()) - 2 * rounds * pages) / (rounds * pages);
    state.counters["ratio"] = ours > 0 ? peer / ours : 0;
    state.counters["ratio_same_parallel"] = ours > 0 ? peerAtSlots / ours : 0;
    state.counters["curl_ms"] = peer * 1000 / rounds;
    // CPU: ours (every thread of this process) and curl's at eight, a round each.
    state.counters["cpu_ms"] = oursCPU * 1000 / rounds;
    state.counters["curl_cpu_ms"] = peerCPU * 1000 / rounds;
}
BENCHMARK(BM_PreviewsBesideCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
