// The outside agents' helper ("tovu mcp") beside the reference filesystem MCP server
// (@modelcontextprotocol/server-filesystem from npm, on Node) and beside the official MCP SDK's
// McpServer (mcp_server_peer.mjs), all over stdio, all driven by one pipe driver here and pinned to
// the same two cores (the first two of those the program was started on: run it under taskset),
// ours and the peer alternated:
//   - against the filesystem server, calls per second and the ratio "oursOverPeer" (goal >= 2 each),
//     with at most 16 unanswered, after one call that is not timed (ours opens its vaults on their
//     first use): 20,000 reads of a 12 KiB note (read_file; its read_text_file),
//     5,000 listings of a folder of 34 entries (list_directory; its list_directory), the first
//     listing of each of 200 such folders, 500 listings of a folder of 2,222 notes and 100 globs
//     over 5,000 notes (glob_files; its search_files), each answer checked for what it must hold;
//   - from the start of the process to the initialize answer, ours over three vaults of 5,000
//     indexed notes each, beside the SDK's server (goal: no slower, "oursOverPeer" <= 1);
//   - one read_attachment of a 10 MiB file, after a call that opens the vaults: its time and the
//     helper's peak resident memory (its own VmHWM, read while it runs), whole and above the same
//     helper's with only that first call, over the answer line's length (goal < 4).
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"
#include "VaultWords.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tovu;
using Clock = std::chrono::steady_clock;

constexpr int calls = 20000;
constexpr int window = 16;
constexpr int firstListings = 200;
// Every server runs on the first two cores this program was started on (`taskset -c 7-10`).
const std::string& cores() {
    static const std::string list = bench::firstAllowedCoreList(2);
    return list;
}

// A server process with its standard input and output on pipes; standard error is dropped.
class Server {
public:
    explicit Server(const std::vector<std::string>& command) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {"taskset", "-c", cores()};
        argv.insert(argv.end(), command.begin(), command.end());
        std::vector<char*> pointers;
        for (auto& each : argv) pointers.push_back(each.data());
        pointers.push_back(nullptr);
        const int failed = ::posix_spawnp(&pid_, "taskset", &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        in_ = input[1];
        out_ = output[0];
        if (failed != 0) throw std::runtime_error("could not start " + command.front());
        ::fcntl(in_, F_SETFL, O_NONBLOCK);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() {
        if (pid_ > 0) finish();
    }

    // Sends the lines, never more than `most` ahead of the answers, and reads until `answers`
    // lines came back; gives the last line read.
    std::string exchange(const std::vector<std::string>& lines, std::size_t answers, std::size_t most) {
        std::size_t sent = 0, written = 0, received = 0;
        std::string last, partial;
        char buffer[1 << 16];
        while (received < answers) {
            const bool canSend = sent < lines.size() && sent < received + most;
            pollfd fds[2] = {{out_, POLLIN, 0}, {in_, short(canSend ? POLLOUT : 0), 0}};
            if (::poll(fds, canSend ? 2 : 1, 60000) <= 0) throw std::runtime_error("the server stopped answering");
            if (canSend && (fds[1].revents & POLLOUT)) {
                const std::string& line = lines[sent];
                const ssize_t count = ::write(in_, line.data() + written, line.size() - written);
                if (count > 0 && (written += std::size_t(count)) == line.size()) {
                    ++sent;
                    written = 0;
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t count = ::read(out_, buffer, sizeof buffer);
                if (count <= 0) throw std::runtime_error("the server ended its output");
                std::string_view chunk(buffer, std::size_t(count));
                for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos;) {
                    partial.append(chunk.substr(0, end));
                    last = std::move(partial);
                    partial.clear();
                    ++received;
                    chunk.remove_prefix(end + 1);
                }
                partial.append(chunk);
            }
        }
        return last;
    }

    // The process's peak resident bytes so far (VmHWM), read while it runs. The exit's rusage
    // would not do: the process was spawned sharing this program's memory until its exec, and
    // the kernel carries that memory's peak into the child's, so every helper would seem to peak
    // at this benchmark's own size.
    double peakResidentBytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
        }
        throw std::runtime_error("no VmHWM for the server");
    }

    // Ends the input and waits for the exit.
    void finish() {
        ::close(in_);
        ::close(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

std::string initialize() {
    return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
           R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
           "\n";
}
std::string initialized() { return "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"; }
// `arguments` is the JSON object's inside: "\"path\":\"Plan.md\"".
std::string callWith(int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
           R"(","arguments":{)" + arguments + "}}}\n";
}
std::string call(int id, const std::string& tool, const std::string& path) {
    return callWith(id, tool, "\"path\":\"" + path + "\"");
}

// Three vaults of 5,000 notes, indexed as the application indexes them, registered in the
// application's defaults of a home of their own; the first holds the 12 KiB note and a 10 MiB file.
struct Vaults {
    bench::ScratchFolder scratch{"tovu-bench-mcp-server"};
    std::vector<fs::path> roots;

    Vaults() {
        const fs::path home = scratch.path() / "home";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);
        std::mt19937 random(11);
        std::string registry = "{\"vaultPaths\":[";
        for (const char* name : {"Work", "Home", "Archive"}) {
            const fs::path root = home / name;
            for (int index = 0; index < 5000; ++index) {
                std::string body = "# Note " + std::to_string(index) + "\n\n";
                for (int word = 0; word < 120; ++word) {
                    body += std::string(bench::vaultWords[random() % std::size(bench::vaultWords)]) + " ";
                }
                bench::writeVaultFile(
                    root / ("Area " + std::to_string(index % 25)) / ("Note " + std::to_string(index) + ".md"),
                    body + "\n");
            }
            registry += (roots.empty() ? "\"" : ",\"") + root.string() + "\"";
            roots.push_back(root);
        }
        std::string plan = "# Plan\n\n";
        while (plan.size() < 12 * 1024) {
            plan += std::string(bench::vaultWords[random() % std::size(bench::vaultWords)]) + " " +
                    bench::vaultWords[random() % std::size(bench::vaultWords)] + " and more of the plan\n";
        }
        bench::writeVaultFile(roots[0] / "Plan.md", plan);
        // The folder listed: 30 notes and 4 folders.
        for (int index = 0; index < 30; ++index) {
            bench::writeVaultFile(roots[0] / "Projects" / ("Project " + std::to_string(index) + ".md"),
                                  "# Project " + std::to_string(index) + "\n");
        }
        for (const char* folder : {"Archive", "Drafts", "Meetings", "Research"}) {
            bench::writeVaultFile(roots[0] / "Projects" / folder / "Index.md", "# Index\n");
        }
        // In the third vault, so that the first one's globs walk what they did: folders alike to
        // it, each listed once by a process (first listings), and a folder of 2,222 notes, more
        // than one answer shows.
        for (int copy = 0; copy < firstListings; ++copy) {
            const fs::path folder = roots[2] / "Alike" / ("Projects " + std::to_string(copy));
            // Names of its own: nothing learnt of another folder's names helps.
            const std::string stem = "Project " + std::to_string(copy) + "-";
            for (int index = 0; index < 30; ++index) {
                bench::writeVaultFile(folder / (stem + std::to_string(index) + ".md"),
                                      "# Project " + std::to_string(index) + "\n");
            }
            for (const char* inner : {"Archive", "Drafts", "Meetings", "Research"}) {
                bench::writeVaultFile(folder / (stem + inner) / "Index.md", "# Index\n");
            }
        }
        for (int index = 0; index < 2222; ++index) {
            bench::writeVaultFile(roots[2] / "Large" / fmt::format("Entry {:04}.md", index),
                                  "# Entry " + std::to_string(index) + "\n");
        }
        std::string scan = "%PDF-1.4\n";
        scan.resize(10 * 1024 * 1024, 'x');
        bench::writeVaultFile(roots[0] / "Scans/Scan.pdf", scan);
        for (const fs::path& root : roots) {
            auto session = VaultSession::open(root);
            const auto notes = session->notes()->listNotes(false);
            std::unordered_map<std::string, SearchFingerprint> listed;
            for (const auto& note : notes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
            session->indexer()->reconcile(notes, listed);
            session->close();
        }
        bench::writeVaultFile(scratch.path() / "config/tovu/preferences/app.tovu.mac.json",
                              registry + "],\"vaultPath\":\"" + roots[0].string() + "\"}");
    }

    std::vector<std::string> ours() const { return {TOVU_HELPER_PROGRAM, "mcp"}; }
    std::vector<std::string> peer() const {
        return {"node", TOVU_BENCH_DIR "/mcp_server_peer.mjs", TOVU_THIRD_PARTY_DIR, roots[0].string()};
    }
    // The reference filesystem server over one vault, the first unless told.
    std::vector<std::string> filesystemServer(std::size_t vault = 0) const {
        return {"node", TOVU_THIRD_PARTY_DIR "/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js",
                roots[vault].string()};
    }
};

Vaults& vaults() {
    static Vaults made;
    return made;
}

double secondsSince(Clock::time_point started) { return std::chrono::duration<double>(Clock::now() - started).count(); }

// The helper opens its vaults on their first use: one call first, so that what is timed after it
// finds them open, as a client's later calls do.
void firstCall(Server& server, const std::string& line) { server.exchange({initialized(), line}, 1, 2); }

// Seconds for `count` calls alone, after the initialize exchange and one call; `last` gets the
// last answer.
double timedCalls(const std::vector<std::string>& command, int count,
                  const std::function<std::string(int id)>& callLine, std::string& last) {
    Server server(command);
    server.exchange({initialize()}, 1, 1);
    firstCall(server, callLine(count + 1));
    std::vector<std::string> lines;
    for (int id = 1; id <= count; ++id) lines.push_back(callLine(id));
    const auto started = Clock::now();
    last = server.exchange(lines, std::size_t(count), window);
    const double seconds = secondsSince(started);
    server.finish();
    return seconds;
}

// One tool of ours beside one of the filesystem server, alternated; both answers must hold
// `expected` (and the filesystem server's must not be an error).
void comparedCalls(benchmark::State& state, int count, const std::function<std::string(int)>& ours,
                   const std::function<std::string(int)>& peer, const std::string& expected,
                   std::size_t peerVault = 0) {
    auto& made = vaults();
    std::string oursLast, peerLast;
    const auto [oursSeconds, peerSeconds] = bench::timeAlternately(
        state, [&] { return timedCalls(made.ours(), count, ours, oursLast); },
        [&] { return timedCalls(made.filesystemServer(peerVault), count, peer, peerLast); });
    if (oursLast.find(expected) == std::string::npos || peerLast.find(expected) == std::string::npos ||
        oursLast.find("\"isError\":true") != std::string::npos ||
        peerLast.find("\"isError\":true") != std::string::npos) {
        state.SkipWithError(
            ("an answer did not hold " + expected + ": " + oursLast.substr(0, 300) + " / " + peerLast.substr(0, 300))
                .c_str());
        return;
    }
    const double rounds = double(state.iterations());
    state.counters["ours_calls_per_s"] = count * rounds / oursSeconds;
    state.counters["peer_calls_per_s"] = count * rounds / peerSeconds;
    state.counters["oursOverPeer"] = peerSeconds / oursSeconds;
}

// Ours serves three vaults, so its paths name the vault first; the filesystem server takes
// absolute paths.
void BM_ReadFileCalls(benchmark::State& state) {
    const std::string plan = (vaults().roots[0] / "Plan.md").string();
    comparedCalls(
        state, calls, [](int id) { return call(id, "read_file", "Work/Plan.md"); },
        [&](int id) { return call(id, "read_text_file", plan); }, "and more of the plan");
}
BENCHMARK(BM_ReadFileCalls)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ListDirectoryOf34Entries(benchmark::State& state) {
    const std::string folder = (vaults().roots[0] / "Projects").string();
    comparedCalls(
        state, 5000, [](int id) { return call(id, "list_directory", "Work/Projects"); },
        [&](int id) { return call(id, "list_directory", folder); }, "Project 29.md");
}
BENCHMARK(BM_ListDirectoryOf34Entries)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each of 200 folders of 34 entries, with names of their own, listed once by a fresh process,
// after a call that lists another: what a client's first look at a folder costs.
void BM_FirstListingOf34Entries(benchmark::State& state) {
    const auto folder = [](int id) {
        return id <= firstListings ? "Alike/Projects " + std::to_string(id - 1) : std::string("Area 0");
    };
    comparedCalls(
        state, firstListings, [&](int id) { return call(id, "list_directory", "Archive/" + folder(id)); },
        [&](int id) { return call(id, "list_directory", (vaults().roots[2] / folder(id)).string()); }, "-29.md", 2);
}
BENCHMARK(BM_FirstListingOf34Entries)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A folder of 2,222 notes: ours answers the lines that fit its cap and says how to reach the
// rest; the filesystem server lists every name.
void BM_ListDirectoryOf2222Entries(benchmark::State& state) {
    const std::string folder = (vaults().roots[2] / "Large").string();
    comparedCalls(
        state, 500, [](int id) { return call(id, "list_directory", "Archive/Large"); },
        [&](int id) { return call(id, "list_directory", folder); }, "Entry 0001.md", 2);
}
BENCHMARK(BM_ListDirectoryOf2222Entries)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// 11 of the vault's 5,000 notes match, Note 123 and Note 1230 to 1239: the answers hold them all.
void BM_GlobOver5000Notes(benchmark::State& state) {
    const std::string root = vaults().roots[0].string();
    comparedCalls(
        state, 100, [](int id) { return callWith(id, "glob_files", R"("pattern":"**/Note 123*.md","path":"Work")"); },
        [&](int id) { return callWith(id, "search_files", R"("pattern":"**/Note 123*.md","path":")" + root + "\""); },
        "Note 1239.md");
}
BENCHMARK(BM_GlobOver5000Notes)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

double startToInitialize(const std::vector<std::string>& command) {
    const auto started = Clock::now();
    Server server(command);
    server.exchange({initialize()}, 1, 1);
    const double seconds = secondsSince(started);
    server.finish();
    return seconds;
}

void BM_StartToInitializeAnswer(benchmark::State& state) {
    auto& made = vaults();
    std::vector<double> ours, peer;
    bench::timeAlternately(
        state,
        [&] {
            ours.push_back(startToInitialize(made.ours()));
            return ours.back();
        },
        [&] {
            peer.push_back(startToInitialize(made.peer()));
            return peer.back();
        });
    state.counters["ours_ms"] = bench::percentile(ours, 0.5) * 1000;
    state.counters["peer_ms"] = bench::percentile(peer, 0.5) * 1000;
    state.counters["oursOverPeer"] = bench::percentile(ours, 0.5) / bench::percentile(peer, 0.5);
}
BENCHMARK(BM_StartToInitializeAnswer)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TenMiBAttachment(benchmark::State& state) {
    auto& made = vaults();
    double line = 0, peak = 0, idle = 0;
    for (auto _ : state) {
        {
            // The same helper with its vaults open and no call of the file: what the call adds is
            // the rest.
            Server resting(made.ours());
            resting.exchange({initialize()}, 1, 1);
            firstCall(resting, call(2, "file_info", "Work/Plan.md"));
            idle = std::max(idle, resting.peakResidentBytes());
            resting.finish();
        }
        Server server(made.ours());
        server.exchange({initialize()}, 1, 1);
        firstCall(server, call(2, "file_info", "Work/Plan.md"));
        const auto started = Clock::now();
        const std::string answer = server.exchange({call(1, "read_attachment", "Work/Scans/Scan.pdf")}, 1, 1);
        state.SetIterationTime(secondsSince(started));
        if (answer.find("\"type\":\"resource\"") == std::string::npos) {
            state.SkipWithError("the file did not come back as a resource");
            return;
        }
        line = double(answer.size() + 1);
        peak = std::max(peak, server.peakResidentBytes());
        server.finish();
    }
    state.counters["line_MB"] = line / 1e6;
    state.counters["peak_RSS_MB"] = peak / 1e6;
    state.counters["idle_RSS_MB"] = idle / 1e6;
    state.counters["rssOverLine"] = peak / line;
    state.counters["addedRSSOverLine"] = (peak - idle) / line;
}
BENCHMARK(BM_TenMiBAttachment)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
