// The share window's hot paths. Title search per keystroke over a destination list of 5,000 notes
// and 1,000 folders (aim: p99 at most 2 ms), and reading a link card from a 1 MiB page (aim: under
// 50 ms) with Python's html.parser collecting the same tags as the peer; the counter
// "pythonOverOurs" is its median time over ours. Beside the card: the one-pass scan of its meta and
// link tags, and what a page the scan leaves to tree-sitter (one with a syntax error) costs: the
// parse alone and the parse with the walk of its tree. And the share program itself, started as a
// user starts it, offscreen: filing a shared text of 5 MB (aim: under 0.5 s and 64 MiB resident)
// and one item with a remark from start to saved note (aim: under 150 ms); beside the first, `cp`
// copying the same text into the same vault, the counter "oursOverCp" being our time over its.
// Beside wall times, the programs' CPU time (user and system), which a busy machine inflates less.
#include "TovuMarkdown/Links/HTMLTags.h"
#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuShareCapture/Destinations/CaptureChoice.h"

#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" const TSLanguage* tree_sitter_html();

namespace {

using Clock = std::chrono::steady_clock;

double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

tovu::SharedCaptureDestinations destinationList() {
    const char* words[] = {"Meeting", "notes",        "Plan",    "Caf\u00E9", "r\u00E9sum\u00E9", "weekly",
                           "Review",  "ideas",        "Project", "garden",    "Reading",          "list",
                           "Trip",    "M\u00FCnchen", "budget",  "draft"};
    std::mt19937 random(7);
    const auto word = [&] { return std::string(words[random() % std::size(words)]); };
    std::vector<tovu::SharedCaptureDestinations::Note> notes;
    for (int i = 0; i < 5000; ++i) {
        const std::string title = word() + " " + word() + "-" + word() + " " + std::to_string(i);
        notes.push_back({"Folder " + std::to_string(i % 1000) + "/" + title + ".md", title});
    }
    std::vector<std::string> folders;
    for (int i = 0; i < 1000; ++i)
        folders.push_back("Area " + std::to_string(i % 20) + "/" + word() + " " + std::to_string(i));
    std::vector<tovu::SharedCaptureDestinations::Note> recent(notes.begin(), notes.begin() + 12);
    return tovu::SharedCaptureDestinations("Vault", std::nullopt, folders, recent, notes, tovu::Date::now());
}

void BM_TitleSearchPerKeystroke(benchmark::State& state) {
    const auto destinations = destinationList();
    const std::string typed[] = {"m", "me", "mee", "meet", "meeti",  "meetin", "meeting",
                                 "r", "re", "res", "resu", "resume", "x",      "xy",
                                 "p", "pl", "pla", "plan", "cafe",   "munchen"};
    // Wall time, and the thread's own CPU time, which a busy shared machine does not inflate.
    std::vector<double> latencies, cpuLatencies;
    for (auto _ : state) {
        for (const auto& query : typed) {
            const auto start = Clock::now();
            const double cpuStart = threadCPUMilliseconds();
            benchmark::DoNotOptimize(tovu::CaptureSearch::notes(destinations, query, std::nullopt, 12));
            benchmark::DoNotOptimize(tovu::CaptureSearch::folders(destinations, query, std::nullopt, 12));
            cpuLatencies.push_back(threadCPUMilliseconds() - cpuStart);
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(cpuLatencies.begin(), cpuLatencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["p99_cpu_ms"] = cpuLatencies[cpuLatencies.size() * 99 / 100];
}
BENCHMARK(BM_TitleSearchPerKeystroke)->Unit(benchmark::kMillisecond);

// A page of 1 MiB: a head with the usual metas and icons, then a body of nested markup.
std::string megabytePage() {
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>A long page &amp; its title</title>\n"
        "<meta property=\"og:title\" content=\"The page\"><meta property=\"og:description\" content=\"About it\">\n"
        "<meta property=\"og:image\" content=\"/i.png\"><meta name=\"theme-color\" content=\"#336699\">\n"
        "<link rel=\"icon\" href=\"/favicon.png\"><link rel=\"stylesheet\" href=\"/s.css\"></head><body>\n";
    for (int i = 0; page.size() < 1'048'576 - 200; ++i) {
        page += fmt::format(
            "<div class=\"row r{0}\"><p>Paragraph {0} with <a href=\"/p/{0}\">a link</a> and "
            "<em>some</em> text &amp; more.</p><meta itemprop=\"position\" content=\"{0}\"></div>\n",
            i);
    }
    page += "</body></html>";
    page.resize(std::min<std::size_t>(page.size(), 1'048'576));
    return page;
}

double pythonSeconds(const std::string& page) {
    tovu::bench::ScratchFolder folder("tovu-bench-share");
    const auto file = folder.path() / "page.html";
    std::ofstream(file) << page;
    const auto script = folder.path() / "peer.py";
    std::ofstream(script) << R"PY(
import sys, time
from html.parser import HTMLParser
class Tags(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True); self.tags = []
    def handle_starttag(self, tag, attrs):
        if tag in ('meta', 'link'): self.tags.append(attrs)
    handle_startendtag = handle_starttag
text = open(sys.argv[1], encoding='utf-8').read()
times = []
for _ in range(5):
    start = time.perf_counter(); p = Tags(); p.feed(text); p.close(); times.append(time.perf_counter() - start)
times.sort(); print(times[2])
)PY";
    FILE* pipe = ::popen(("python3 " + script.string() + " " + file.string()).c_str(), "r");
    if (!pipe) return 0;
    char buffer[64] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::atof(buffer) : 0;
}

void BM_MetadataOfAMebibytePage(benchmark::State& state) {
    const auto page = megabytePage();
    const auto url = *tovu::platform::URL::parse("https://pages.example/long");
    std::vector<double> times, cpuTimes;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpuStart = threadCPUMilliseconds();
        benchmark::DoNotOptimize(tovu::MarkdownRichLinkFetcher::metadata(page, url));
        cpuTimes.push_back(threadCPUMilliseconds() - cpuStart);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    const double ours = times[times.size() / 2];
    state.counters["ms"] = ours * 1000;
    state.counters["cpu_ms"] = cpuTimes[cpuTimes.size() / 2];
    const double python = pythonSeconds(page);
    state.counters["pythonOverOurs"] = python > 0 ? python / ours : 0;
}
BENCHMARK(BM_MetadataOfAMebibytePage)->Unit(benchmark::kMillisecond)->Iterations(10);

// The tree-sitter parse of the same page alone, the floor under a page the scan leaves to the
// parse, on the calling thread's CPU clock.
void BM_TreeSitterParseOfAMebibytePage(benchmark::State& state) {
    const auto page = megabytePage();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = threadCPUMilliseconds();
        TSParser* parser = ts_parser_new();
        ts_parser_set_language(parser, tree_sitter_html());
        TSTree* tree = ts_parser_parse_string(parser, nullptr, page.data(), static_cast<std::uint32_t>(page.size()));
        benchmark::DoNotOptimize(tree);
        ts_tree_delete(tree);
        ts_parser_delete(parser);
        times.push_back(threadCPUMilliseconds() - start);
    }
    std::sort(times.begin(), times.end());
    state.counters["parse_cpu_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_TreeSitterParseOfAMebibytePage)->Unit(benchmark::kMillisecond)->Iterations(10);

// The meta and link tags of the page: by the one-pass scan, and by the parse with the walk of its
// tree, which pages with syntax errors get; on the calling thread's CPU clock.
void metaAndLinkTagsOfAMebibytePage(benchmark::State& state, std::vector<std::string_view> (*tags)(std::string_view),
                                    const char* counter) {
    const auto page = megabytePage();
    std::vector<double> times;
    for (auto _ : state) {
        const double start = threadCPUMilliseconds();
        benchmark::DoNotOptimize(tags(page));
        times.push_back(threadCPUMilliseconds() - start);
    }
    std::sort(times.begin(), times.end());
    state.counters[counter] = times[times.size() / 2];
}
void BM_MetaAndLinkTagsOfAMebibytePage(benchmark::State& state) {
    metaAndLinkTagsOfAMebibytePage(state, tovu::HTMLTags::metaAndLinkTags, "tags_cpu_ms");
}
BENCHMARK(BM_MetaAndLinkTagsOfAMebibytePage)->Unit(benchmark::kMillisecond)->Iterations(10);
void BM_ParsedMetaAndLinkTagsOfAMebibytePage(benchmark::State& state) {
    metaAndLinkTagsOfAMebibytePage(state, tovu::HTMLTags::parsedMetaAndLinkTags, "parsed_tags_cpu_ms");
}
BENCHMARK(BM_ParsedMetaAndLinkTagsOfAMebibytePage)->Unit(benchmark::kMillisecond)->Iterations(10);

// --- The program ---

struct ProgramRun {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the program
    double residentMiB = 0;
    bool succeeded = false;
};

// One start of the share program in a private home, as a user's desktop starts it; its wall time
// from fork to exit and its peak resident memory.
ProgramRun runProgram(const std::filesystem::path& home, const std::vector<std::string>& arguments) {
    std::vector<std::string> environment = {"HOME=" + home.string(),
                                            "XDG_DATA_HOME=" + (home / "data").string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "XDG_CACHE_HOME=" + (home / "cache").string(),
                                            "XDG_STATE_HOME=" + (home / "state").string(),
                                            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                            "QT_QPA_PLATFORM=offscreen",
                                            "PATH=/usr/bin:/bin"};
    std::vector<char*> argv;
    std::string program = TOVU_SHARE_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ProgramRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.residentMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::filesystem::path freshHome(const std::filesystem::path& under, int number) {
    const auto home = under / ("home" + std::to_string(number));
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home / "Vault");
    std::ofstream(home / "Vault/Welcome.md") << "# Welcome\n";
    return home;
}

// Five megabytes of prose in lines, as a shared web article or book chapter is.
std::string fiveMegabytesOfText() {
    std::string text;
    std::mt19937 random(11);
    const char* words[] = {"the", "share", "window", "files", "text",    "into",
                           "a",   "vault", "of",     "notes", "quickly", "and"};
    while (text.size() < 5'000'000) {
        for (int word = 0; word < 14; ++word)
            text += std::string(words[random() % std::size(words)]) + (word == 13 ? ".\n" : " ");
    }
    return text;
}

void BM_ProgramFilesAFiveMegabyteText(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-share-program");
    const auto request = folder.path() / "request.json";
    const auto text = fiveMegabytesOfText();
    std::ofstream(request)
        << nlohmann::json{{"items", {{{"attachments", {{{"type", "text"}, {"text", text}}}}}}}}.dump();
    std::ofstream(folder.path() / "text.txt") << text;
    std::vector<double> ours, oursCPU, peer, resident;
    int number = 0;
    for (auto _ : state) {
        // Ours and the peer alternately, so that a noisy moment of the machine falls on both.
        const auto home = freshHome(folder.path(), number++);
        const auto run = runProgram(
            home, {"--vault", (home / "Vault").string(), "--request", request.string(), "--save-when-loaded"});
        if (!run.succeeded) state.SkipWithError("the program failed");
        ours.push_back(run.seconds);
        oursCPU.push_back(run.cpuSeconds);
        resident.push_back(run.residentMiB);
        const auto start = Clock::now();
        std::system(("cp '" + (folder.path() / "text.txt").string() + "' '" + (home / "Vault/copied.md").string() + "'")
                        .c_str());
        peer.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(oursCPU.begin(), oursCPU.end());
    std::sort(peer.begin(), peer.end());
    state.counters["median_s"] = ours[ours.size() / 2];
    state.counters["median_cpu_s"] = oursCPU[oursCPU.size() / 2];
    state.counters["peak_MiB"] = *std::max_element(resident.begin(), resident.end());
    state.counters["oursOverCp"] = ours[ours.size() / 2] / std::max(peer[peer.size() / 2], 1e-6);
}
BENCHMARK(BM_ProgramFilesAFiveMegabyteText)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ProgramStartToSavedNote(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-share-program");
    std::ofstream(folder.path() / "Receipt.pdf") << "%PDF-1.4\n%%EOF\n";
    std::vector<double> times, cpuTimes;
    int number = 0;
    for (auto _ : state) {
        const auto home = freshHome(folder.path(), number++);
        const auto run =
            runProgram(home, {"--vault", (home / "Vault").string(), (folder.path() / "Receipt.pdf").string(), "--text",
                              "Keep this for the tax return", "--save-when-loaded"});
        if (!run.succeeded) state.SkipWithError("the program failed");
        times.push_back(run.seconds);
        cpuTimes.push_back(run.cpuSeconds);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
    state.counters["median_cpu_ms"] = cpuTimes[cpuTimes.size() / 2] * 1e3;
    state.counters["min_ms"] = times.front() * 1e3;
}
BENCHMARK(BM_ProgramStartToSavedNote)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

}  // namespace
