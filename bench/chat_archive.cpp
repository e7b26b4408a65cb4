// The chat archive's hot paths at real sizes:
// - one append to a chat file that already holds a long chat, its p50 and p99 (goal: p99 under
//   1 ms);
// - list() of 1,000 chats of 200 KiB each beside Python 3's json.loads over the same lines (the
//   stdlib's C decoder), both pinned to the same cores and timed alternately; the ratio is
//   Python's time over ours, by wall clock and by CPU time (goal: at least 2 by wall clock);
// - mention suggestions over 50,000 note titles, a keystroke at a time as a title is typed, its
//   p99 (goal: under 2 ms).
#include "TovuCore/AgentChat/ChatArchive.h"
#include "TovuCore/AgentChat/ChatMentions.h"

#include "ChatProse.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace tovu;

using bench::chatProse;
using bench::pinToChatCores;

double wallSeconds(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

ChatHeader header(std::mt19937& random, Date createdAt) {
    return ChatHeader{1,         platform::Uuid::random(), chatProse(random, 30), "gpt-5",
                      createdAt, chatProse(random, 2000),  ChatScope::vault()};
}

// A turn's records as the chat controller writes them: the question shown and sent, a tool call
// with an 8 KB result, the reply, its timing.
std::vector<ChatRecord> turn(std::mt19937& random, Date at) {
    ChatShownMessage question;
    question.id = platform::Uuid::random();
    question.text = chatProse(random, 200);
    question.writtenAt = at;
    auto reply = question;
    reply.id = platform::Uuid::random();
    reply.role = ChatShownMessage::Role::assistant;
    reply.text = chatProse(random, 1500);
    reply.toolsUsed = {"search_notes", "read_file"};
    reply.citations = {AgentCitation{NoteFile::identifier("Plan.md"), "Work/Plan.md", "Plan", true, std::nullopt}};
    AgentTurnTiming timing;
    timing.turnID = platform::Uuid::random();
    timing.startedAt = at;
    timing.seconds = 4.2;
    timing.modelCalls = {
        AgentTurnTiming::ModelCall{at, 2.1, "gpt-5", "gpt-5", AgentTokenUsage{9000, 4000, 300, 120}, 1, std::nullopt}};
    timing.tools = {AgentTurnTiming::ToolRun{"read_file", at, 0.02, 8000, false}};
    return {
        ChatRecord{question},
        ChatRecord{AgentMessage{AgentMessage::User{question.text}}},
        ChatRecord{AgentMessage{AgentMessage::Assistant{
            std::nullopt, {AgentToolCall{"call_1", "read_file", "{\"path\":\"Work/Plan.md\"}"}}}}},
        ChatRecord{AgentMessage{AgentMessage::ToolResult{"call_1", "read_file", chatProse(random, 8000), {}}}},
        ChatRecord{AgentMessage{AgentMessage::Assistant{reply.text, {}}}},
        ChatRecord{reply},
        ChatRecord{timing},
    };
}

void BM_Append(benchmark::State& state) {
    bench::ScratchFolder folder("tovu-bench-chat-append");
    std::mt19937 random(1);
    ChatArchive archive(folder.path());
    const auto chat = header(random, Date::now());
    archive.begin(chat);
    // A long chat already: appends cost the same however long it is.
    for (int index = 0; index < 100; ++index) {
        for (const auto& record : turn(random, Date::now())) archive.append(record, chat.id, [&] { return chat; });
    }
    const auto records = turn(random, Date::now());
    std::vector<double> samples;
    for (auto _ : state) {
        for (const auto& record : records) {
            const auto started = std::chrono::steady_clock::now();
            archive.append(record, chat.id, [&] { return chat; });
            samples.push_back(wallSeconds(started));
        }
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5) * 1e3;
    state.counters["p99_ms"] = bench::percentile(samples, 0.99) * 1e3;
}
BENCHMARK(BM_Append)->Iterations(300)->Unit(benchmark::kMicrosecond);

// 1,000 chat files of about 200 KiB each, made once for the listing comparison.
const fs::path& listedVault() {
    static bench::ScratchFolder folder("tovu-bench-chat-list");
    static const fs::path vault = [] {
        std::mt19937 random(2);
        ChatArchive archive(folder.path());
        const Date start = Date::fromUnix(1.7e9);
        fs::create_directories(archive.folderURL());
        for (int chat = 0; chat < 1000; ++chat) {
            const auto made = header(random, start.addingSeconds(chat * 3600.0));
            std::string text = chatRecordLine(ChatRecord{made});
            Date at = made.createdAt;
            while (text.size() < 200 * 1024) {
                for (const auto& record : turn(random, at)) text += chatRecordLine(record);
                at = at.addingSeconds(60);
            }
            std::ofstream(archive.folderURL() / (ChatArchive::timestamp(made.createdAt) + ".jsonl"), std::ios::binary)
                << text;
        }
        return folder.path();
    }();
    return vault;
}

// Python's own clocks around its reading, so the interpreter's start is not counted.
constexpr const char* pythonPeer = R"(
import json, os, sys, time
folder = sys.argv[1]
wall, cpu = time.perf_counter(), time.process_time()
records = 0
for name in os.listdir(folder):
    if name.lower().endswith('.jsonl') and not name.startswith('.'):
        with open(os.path.join(folder, name), 'rb') as f:
            for line in f.read().decode('utf-8').split('\n'):
                if line:
                    json.loads(line)
                    records += 1
print(time.perf_counter() - wall, time.process_time() - cpu, records)
)";

void BM_ListBesidePythonJsonLoads(benchmark::State& state) {
    const auto& vault = listedVault();
    pinToChatCores();
    bench::ScratchFolder scratch("tovu-bench-chat-peer");
    const auto script = scratch.path() / "peer.py";
    std::ofstream(script) << pythonPeer;
    const std::string command =
        bench::chatCoresTaskset() + "python3 '" + script.string() + "' '" + (vault / "Chats").string() + "'";
    double oursWall = 0, oursCPU = 0, peerWall = 0, peerCPU = 0;
    std::size_t chats = 0;
    bool failed = false;
    bool oursFirst = true;
    const auto ours = [&] {
        ChatArchive archive(vault);
        const auto cpu = bench::processCPUSeconds();
        const auto started = std::chrono::steady_clock::now();
        chats = archive.list().size();
        oursWall += wallSeconds(started);
        oursCPU += bench::processCPUSeconds() - cpu;
    };
    const auto peer = [&] {
        FILE* pipe = ::popen(command.c_str(), "r");
        double wall = 0, cpu = 0;
        long records = 0;
        if (!pipe || std::fscanf(pipe, "%lf %lf %ld", &wall, &cpu, &records) != 3) failed = true;
        if (pipe && ::pclose(pipe) != 0) failed = true;
        peerWall += wall;
        peerCPU += cpu;
    };
    for (auto _ : state) bench::alternately(oursFirst, ours, peer);
    if (failed) {
        state.SkipWithError("python3 did not run");
        return;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["chats"] = static_cast<double>(chats);
    state.counters["ours_wall_s"] = oursWall / runs;
    state.counters["peer_wall_s"] = peerWall / runs;
    state.counters["ours_cpu_s"] = oursCPU / runs;
    state.counters["peer_cpu_s"] = peerCPU / runs;
    state.counters["ratio"] = peerWall / oursWall;
    state.counters["cpu_ratio"] = peerCPU / oursCPU;
}
BENCHMARK(BM_ListBesidePythonJsonLoads)->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_MentionSuggestionsPerKeystroke(benchmark::State& state) {
    pinToChatCores();
    std::mt19937 random(3);
    std::vector<NoteFile> notes;
    notes.reserve(50000);
    for (int index = 0; index < 50000; ++index) {
        auto title = chatProse(random, 5 + random() % 30);
        std::replace(title.begin(), title.end(), '\n', ' ');
        std::replace(title.begin(), title.end(), '.', ' ');
        notes.emplace_back("/vault/" + title + ".md", "Folder " + std::to_string(index % 40) + "/" + title + ".md",
                           Date::fromUnix(1.7e9 + static_cast<double>(random() % 10000000)));
    }
    const ChatMentions::Candidates candidates(notes);
    // Titles typed a letter at a time, and queries that match nothing, which scan everything.
    std::vector<std::string> queries;
    for (const auto* typed : {"meeting notes", "budget review", "zzz qx", "ook rea", "house"}) {
        const std::string text = typed;
        for (std::size_t length = 0; length <= text.size(); ++length) queries.push_back(text.substr(0, length));
    }
    std::vector<double> samples;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& query : queries) {
            const auto started = bench::threadCPUSeconds();
            found += candidates.suggestions(query, 8).notes.size();
            samples.push_back(bench::threadCPUSeconds() - started);
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["p50_ms"] = bench::percentile(samples, 0.5) * 1e3;
    state.counters["p99_ms"] = bench::percentile(samples, 0.99) * 1e3;
    state.counters["keystrokes"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_MentionSuggestionsPerKeystroke)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
