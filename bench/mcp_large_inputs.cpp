// The outside agents' helper ("tovu mcp") given arguments of 1 KB, 10 KB, 100 KB and 1 MB, over
// one vault of 20,000 indexed notes, on the first two cores this program was started on (run it
// under taskset):
//   - search_notes with the query "river " over and over, beside the same call with "river" once
//     (the named peer: the short form of the same question), alternated; an answer within the
//     bound must be the short form's, one past it the refusal that names the bound;
//   - glob_files with "**/" over and over and then "*.md", beside the reference filesystem MCP
//     server's search_files with the same pattern (over the same vault, alternated): ours must list
//     notes, as the short pattern does;
//   - per size: milliseconds a call ("ours_ms", "peer_ms"), "msPerKB", and "linearity", the time
//     over the 1 KB call's time divided by the size over 1 KB (1 or less is linear or better;
//     the goal is at most 1.5); the 10 KB search_notes goal is under 50 ms;
//   - the helper's peak resident memory (VmHWM) after the calls of a size, above its peak before
//     them, over the size ("addedRSSOverArgument"; goal: a small multiple);
//   - search_text with regular expressions that give up, beside an ordinary one (see below).
#include "PeerRatio.h"
#include "ScratchFolder.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Search/SearchIndexer.h"
#include "TovuCore/Session/VaultSession.h"
#include "VaultWords.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tovu;
using Clock = std::chrono::steady_clock;

constexpr int notes = 20000;

// One helper or peer on a pipe pair, asked one call at a time.
class Peer {
public:
    explicit Peer(std::vector<std::string> command) {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        command.insert(command.begin(), {"taskset", "-c", bench::firstAllowedCoreList(2)});
        std::vector<char*> argv;
        for (auto& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&files, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&pid_, "taskset", &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        if (spawned != 0) throw std::runtime_error("could not start " + command[3]);
        ask(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
            R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        say(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        ::close(input_);
        ::close(output_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    // The answer line to a tools/call of `tool` with the arguments' JSON object.
    std::string call(const std::string& tool, const std::string& arguments) {
        return ask(R"({"jsonrpc":"2.0","id":)" + std::to_string(++calls_) +
                   R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}");
    }

    // Peak resident bytes so far (VmHWM) of the process taskset became.
    double peakResidentBytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
        }
        return 0;
    }

    // Processor seconds so far, user and system, of the process taskset became.
    double processorSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int index = 0; index < 13 && fields >> field; ++index) {
            if (index >= 11) ticks += std::stod(field);
        }
        return ticks / double(::sysconf(_SC_CLK_TCK));
    }

private:
    void say(std::string line) {
        line += '\n';
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t wrote = ::write(input_, rest.data(), rest.size());
            if (wrote <= 0) throw std::runtime_error("the server stopped reading");
            rest.remove_prefix(std::size_t(wrote));
        }
    }
    std::string ask(const std::string& line) {
        say(line);
        while (true) {
            if (const auto end = buffered_.find('\n'); end != std::string::npos) {
                std::string answer = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return answer;
            }
            pollfd readable{output_, POLLIN, 0};
            if (::poll(&readable, 1, 120000) <= 0) throw std::runtime_error("no answer within two minutes");
            char chunk[1 << 16];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0) throw std::runtime_error("the server ended its output");
            buffered_.append(chunk, std::size_t(got));
        }
    }

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    int calls_ = 0;
    std::string buffered_;
};

// One vault of 20,000 notes about rivers and other things, indexed as the application indexes
// it and registered in the defaults of a home of its own.
struct Vault {
    bench::ScratchFolder scratch{"tovu-bench-mcp-large-inputs"};
    fs::path root = scratch.path() / "home/Notes";

    Vault() {
        ::setenv("HOME", (scratch.path() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch.path() / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (scratch.path() / "cache").c_str(), 1);
        std::mt19937 random(5);
        for (int index = 0; index < notes; ++index) {
            std::string body = "# Note " + std::to_string(index) + "\n\n";
            for (int word = 0; word < 80; ++word) {
                body += std::string(bench::vaultWords[random() % std::size(bench::vaultWords)]) + " ";
            }
            if (index % 10 == 0) body += "The river rose. ";
            bench::writeVaultFile(
                root / ("Area " + std::to_string(index % 40)) / ("Note " + std::to_string(index) + ".md"), body + "\n");
        }
        auto session = VaultSession::open(root);
        const auto listedNotes = session->notes()->listNotes(false);
        std::unordered_map<std::string, SearchFingerprint> listed;
        for (const auto& note : listedNotes) listed[note.relativePath] = SearchIndexer::listedFingerprint(note);
        session->indexer()->reconcile(listedNotes, listed);
        session->close();
        bench::writeVaultFile(scratch.path() / "config/tovu/preferences/app.tovu.mac.json",
                              "{\"vaultPaths\":[\"" + root.string() + "\"]}");
    }

    std::vector<std::string> helper() const { return {TOVU_HELPER_PROGRAM, "mcp"}; }
    std::vector<std::string> filesystemServer() const {
        return {"node", TOVU_THIRD_PARTY_DIR "/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js",
                root.string()};
    }
};

Vault& vault() {
    static Vault made;
    return made;
}

const std::vector<std::size_t>& sizes() {
    static const std::vector<std::size_t> bytes{1000, 10000, 100000, 1000000};
    return bytes;
}

// `piece` over and over to at most `bytes`, then `tail`.
std::string repeated(const std::string& piece, std::size_t bytes, const std::string& tail = "") {
    std::string text;
    text.reserve(bytes);
    while (text.size() + piece.size() + tail.size() <= bytes) text += piece;
    return text + tail;
}

double secondsOf(const std::function<void()>& work) {
    const auto started = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Whether an answer line holds the text, as JSON writes it.
bool holds(const std::string& answer, const std::string& text) { return answer.find(text) != std::string::npos; }

struct Sized {
    double ours = 0, peer = 0;
    double addedPeak = 0;
};

// Per size, ours (the median of `rounds` calls) alternated with the peer's call; the counters of
// every size, its linearity measured from the 1 KB call.
void report(benchmark::State& state, const std::map<std::size_t, Sized>& measured) {
    const double base = measured.at(sizes().front()).ours;
    for (const auto& [bytes, times] : measured) {
        const std::string size = std::to_string(bytes / 1000) + "KB_";
        state.counters[size + "ours_ms"] = times.ours * 1000;
        state.counters[size + "peer_ms"] = times.peer * 1000;
        state.counters[size + "msPerKB"] = times.ours * 1000 / (double(bytes) / 1000);
        state.counters[size + "linearity"] = (times.ours / base) / (double(bytes) / double(sizes().front()));
        state.counters[size + "addedRSSOverArgument"] = times.addedPeak / double(bytes);
    }
}

void BM_SearchNotesQueriesOf1KBTo1MB(benchmark::State& state) {
    auto& made = vault();
    std::map<std::size_t, Sized> measured;
    for (auto _ : state) {
        Peer helper(made.helper());
        helper.call("search_notes", R"({"query":"river"})");  // opens the vault
        for (const std::size_t bytes : sizes()) {
            const std::string query = repeated("river ", bytes);
            const std::string arguments = R"({"query":")" + query + R"("})";
            const double before = helper.peakResidentBytes();
            std::vector<double> ours, peer;
            std::string answer, shortForm;
            bool oursFirst = true;
            for (int round = 0; round < 5; ++round) {
                bench::alternately(
                    oursFirst,
                    [&] { ours.push_back(secondsOf([&] { answer = helper.call("search_notes", arguments); })); },
                    [&] {
                        peer.push_back(
                            secondsOf([&] { shortForm = helper.call("search_notes", R"({"query":"river"})"); }));
                    });
            }
            const bool refused = holds(answer, "takes a query of at most");
            const auto content = [](const std::string& line) {
                return line.substr(std::min(line.find("\"content\""), line.size()));
            };
            if (!holds(shortForm, "Note ") || (!refused && content(answer) != content(shortForm))) {
                state.SkipWithError(
                    ("the long query answered otherwise: " + answer.substr(0, 300) + " / " + shortForm.substr(0, 300))
                        .c_str());
                return;
            }
            measured[bytes] = {bench::percentile(ours, 0.5), bench::percentile(peer, 0.5),
                               helper.peakResidentBytes() - before};
            state.counters[std::to_string(bytes / 1000) + "KB_refused"] = refused ? 1 : 0;
        }
        state.SetIterationTime(measured.at(10000).ours);
    }
    report(state, measured);
}
BENCHMARK(BM_SearchNotesQueriesOf1KBTo1MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GlobFilesPatternsOf1KBTo1MB(benchmark::State& state) {
    auto& made = vault();
    std::map<std::size_t, Sized> measured;
    for (auto _ : state) {
        Peer helper(made.helper());
        Peer filesystem(made.filesystemServer());
        helper.call("glob_files", R"({"pattern":"*.md","limit":100})");  // opens the vault and walks it once
        for (const std::size_t bytes : sizes()) {
            const std::string pattern = repeated("**/", bytes, "*.md");
            const std::string ours = R"({"pattern":")" + pattern + R"(","limit":100})";
            const std::string theirs = R"({"pattern":")" + pattern + R"(","path":")" + made.root.string() + R"("})";
            const double before = helper.peakResidentBytes();
            std::vector<double> oursTimes, peerTimes;
            std::string answer, peerAnswer;
            bool oursFirst = true;
            for (int round = 0; round < 3; ++round) {
                bench::alternately(
                    oursFirst,
                    [&] { oursTimes.push_back(secondsOf([&] { answer = helper.call("glob_files", ours); })); },
                    [&] {
                        peerTimes.push_back(secondsOf([&] { peerAnswer = filesystem.call("search_files", theirs); }));
                    });
            }
            if (!holds(answer, "Note ") || holds(answer, "\"isError\":true")) {
                state.SkipWithError(("the long pattern listed no note: " + answer.substr(0, 300)).c_str());
                return;
            }
            measured[bytes] = {bench::percentile(oursTimes, 0.5), bench::percentile(peerTimes, 0.5),
                               helper.peakResidentBytes() - before};
            state.counters[std::to_string(bytes / 1000) + "KB_peerListed"] =
                holds(peerAnswer, "Note ") && !holds(peerAnswer, "\"isError\":true") ? 1 : 0;
        }
        state.SetIterationTime(measured.at(10000).ours);
    }
    report(state, measured);
}
BENCHMARK(BM_GlobFilesPatternsOf1KBTo1MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// search_text with regular expressions that give up, over the same vault, beside the same call
// with an ordinary expression (the peer): "^(\w+\s?)+[.!]$" backtracks without end on every
// note's line of words and must end the call at the first with the error that names the file and
// the bound, at about one bound's cost on each thread ("ours_ms", "helperCPU_s");
// "(a*)*" over and over to 8 KB, then "[.!]$", outgrows the backtracking memory of a match at
// once, and the helper's peak memory may grow by a small multiple of what its matching threads
// may hold ("addedPeakMB" against 1 MiB a thread).
void BM_SearchTextRegexesThatGiveUp(benchmark::State& state) {
    auto& made = vault();
    for (auto _ : state) {
        Peer helper(made.helper());
        helper.call("search_text", R"({"query":"river rose","limit":1})");  // opens the vault
        std::vector<double> ours, peer, processor;
        std::string answer, ordinary;
        bool oursFirst = true;
        for (int round = 0; round < 3; ++round) {
            bench::alternately(
                oursFirst,
                [&] {
                    const double before = helper.processorSeconds();
                    ours.push_back(secondsOf(
                        [&] { answer = helper.call("search_text", R"({"query":"^(\\w+\\s?)+[.!]$","regex":true})"); }));
                    processor.push_back(helper.processorSeconds() - before);
                },
                [&] {
                    peer.push_back(secondsOf([&] {
                        ordinary = helper.call("search_text", R"({"query":"river rose\\.","regex":true,"limit":500})");
                    }));
                });
        }
        if (!holds(answer, "took longer than 500 ms on") || !holds(ordinary, "Note ")) {
            state.SkipWithError(
                ("answered otherwise: " + answer.substr(0, 300) + " / " + ordinary.substr(0, 300)).c_str());
            return;
        }
        std::string nested;
        while (nested.size() + 5 <= 8186) nested += "(a*)*";
        nested += "[.!]$";
        const double peakBefore = helper.peakResidentBytes();
        const auto memory = helper.call("search_text", R"({"query":")" + nested + R"(","regex":true})");
        if (!holds(memory, "KiB of memory on")) {
            state.SkipWithError(("the nested pattern answered otherwise: " + memory.substr(0, 300)).c_str());
            return;
        }
        state.counters["ours_ms"] = bench::percentile(ours, 0.5) * 1000;
        state.counters["peer_ms"] = bench::percentile(peer, 0.5) * 1000;
        state.counters["helperCPU_s"] = bench::percentile(processor, 0.5);
        state.counters["addedPeakMB"] = (helper.peakResidentBytes() - peakBefore) / 1048576;
        state.SetIterationTime(bench::percentile(ours, 0.5));
    }
}
BENCHMARK(BM_SearchTextRegexesThatGiveUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
