// One agent turn of 12 model calls over loopback: a transcript of 200 messages whose tool results
// carry 8 KB each, a fake Responses service that answers at once (a tool call eleven times, then
// text), and a workspace whose tool answers at once, so that what is timed is the session's and
// the client's own work per round: building the body from the transcript, sending it, reading the
// streamed answer, running the call and appending to the transcript.
//   turnRounds      our session, per-round wall time p50/p99 (microseconds)
//   peerSDKRounds   the official openai SDK (Node) sending the same 12 bodies to the same fake,
//                   reading each answer; `ratio` is its p50 over ours (goal: at least 1)
// Run from the release build: build/release/bench/bench_agent_session
#include "TovuCore/AgentChat/AgentSession.h"
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuNetwork/Session/TovuNetwork.h"

#include "LoopbackHTTP.h"
#include "OpenAIBenchClient.h"
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sched.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

constexpr int roundsPerTurn = 12;
constexpr int transcriptMessages = 200;
constexpr std::size_t toolOutputBytes = 8 * 1024;

std::string sse(const json& event) {
    return "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
}

std::string toolOutput(int seed) {
    std::string text;
    while (text.size() < toolOutputBytes)
        text += "line " + std::to_string(seed) + ": the gutter over the porch leaks\n";
    text.resize(toolOutputBytes);
    return text;
}

// Answers every request at once: the twelfth of each run of twelve with text, the others with
// one read_file call. Keeps the bodies of the last twelve requests.
class FakeService {
public:
    FakeService()
        : http_([this](httplib::Server& server) {
              server.Post("/v1/responses", [this](const httplib::Request& request, httplib::Response& response) {
                  answer(request, response);
              });
          }) {}
    std::string baseURL() const { return http_.baseURL(); }
    std::vector<std::string> lastTurnBodies() {
        std::lock_guard guard(lock_);
        return bodies_;
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        int index = 0;
        {
            std::lock_guard guard(lock_);
            index = requests_++ % roundsPerTurn;
            if (index == 0) bodies_.clear();
            bodies_.push_back(request.body);
        }
        std::string stream;
        json output = json::array();
        if (index == roundsPerTurn - 1) {
            stream += sse({{"type", "response.output_text.delta"}, {"delta", "The gutter is noted."}});
        } else {
            const json call = {{"type", "function_call"},
                               {"id", "fc_" + std::to_string(requests_)},
                               {"call_id", "call_" + std::to_string(requests_)},
                               {"name", "read_file"},
                               {"arguments", R"({"path":"Roof.md"})"},
                               {"status", "completed"}};
            stream += sse({{"type", "response.output_item.done"}, {"output_index", 0}, {"item", call}});
            output.push_back(call);
        }
        json completed = {{"id", "resp_bench"},
                          {"object", "response"},
                          {"created_at", 1900000000},
                          {"status", "completed"},
                          {"model", "gpt-6-luna"},
                          {"output", output},
                          {"usage", {{"input_tokens", 900}, {"output_tokens", 12}}}};
        if (index == roundsPerTurn - 1) completed["output_text"] = "The gutter is noted.";
        stream += sse({{"type", "response.completed"}, {"response", completed}});
        response.set_content(stream, "text/event-stream");
    }

    std::mutex lock_;
    int requests_ = 0;
    std::vector<std::string> bodies_;
    // Last, so that it stops before the state its handler uses goes.
    tovu::bench::LoopbackHTTP http_;
};

using OurClient = tovu::bench::OpenAIBenchClient;

// A workspace whose one tool answers at once with an 8 KB text.
class InstantWorkspace : public tovu::AgentWorkspace {
public:
    std::vector<tovu::AgentToolDefinition> definitions() override {
        return {{"read_file", "Reads a file of the vault.",
                 R"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})"}};
    }
    std::optional<std::string> promptSection() const override { return std::nullopt; }
    tovu::AgentToolOutput run(const tovu::AgentToolCall&, const tovu::platform::Uuid&, tovu::AgentConversationContext&,
                              const tovu::platform::CancellationToken&) override {
        return {output_, {}};
    }
    std::vector<tovu::AgentCitation> citations(const tovu::platform::Uuid&) override { return {}; }
    std::vector<tovu::AgentNotePreview> notePreviews(const tovu::platform::Uuid&) override { return {}; }
    bool changedTheVault(const tovu::platform::Uuid&) override { return false; }
    std::vector<tovu::AgentVaultWriter::UndoOutcome> undoTurn(const tovu::platform::Uuid&) override { return {}; }
    void restore(tovu::AgentConversationContext&, const std::vector<tovu::AgentMessage>&) override {}

private:
    std::string output_ = toolOutput(0);
};

// 200 messages: questions, calls, their 8 KB results and answers.
std::vector<tovu::AgentMessage> transcript() {
    std::vector<tovu::AgentMessage> messages;
    for (int i = 0; messages.size() < transcriptMessages; ++i) {
        messages.push_back({tovu::AgentMessage::User{"What does note " + std::to_string(i) + " say?"}});
        messages.push_back({tovu::AgentMessage::Assistant{
            std::nullopt, {{"old_" + std::to_string(i), "read_file", R"({"path":"Note.md"})"}}}});
        messages.push_back(
            {tovu::AgentMessage::ToolResult{"old_" + std::to_string(i), "read_file", toolOutput(i), {}}});
        messages.push_back({tovu::AgentMessage::Assistant{"It says the gutter leaks.", {}}});
    }
    messages.resize(transcriptMessages);
    return messages;
}

// One turn over a fresh session; the seconds of each round (model call and its tool run).
std::vector<double> ourTurn(OurClient& ours, const std::shared_ptr<InstantWorkspace>& workspace) {
    tovu::AgentSession session(ours.client, workspace, "gpt-6-luna", "You help with the notes in this vault.",
                               transcript());
    std::vector<double> rounds;
    const auto turn = session.send("Note the gutter", std::nullopt, std::nullopt, std::nullopt, {}, {});
    if (!turn.timing || turn.timing->modelCalls.size() != roundsPerTurn) return rounds;
    // A round runs from its model call's start to the next one's (the last: to the turn's end).
    const auto& calls = turn.timing->modelCalls;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const auto end = index + 1 < calls.size() ? calls[index + 1].startedAt
                                                  : turn.timing->startedAt.addingSeconds(turn.timing->seconds);
        rounds.push_back(end.secondsSince(calls[index].startedAt));
    }
    return rounds;
}

// Ours, the fake and the peer on the same two cores; threads made from here on inherit it.
void pinToBenchCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(2, &cores);
    CPU_SET(3, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
}

void roundsBesideTheSDK(benchmark::State& state) {
    pinToBenchCores();
    FakeService fake;
    OurClient ours(fake.baseURL());
    auto workspace = std::make_shared<InstantWorkspace>();
    ourTurn(ours, workspace);  // warm the connection
    const auto bodies = fake.lastTurnBodies();
    tovu::bench::ScratchFolder folder;
    const auto bodiesFile = folder.path() / "bodies.json";
    {
        json all = json::array();
        for (const auto& body : bodies) all.push_back(json::parse(body));
        std::ofstream(bodiesFile) << all.dump();
    }
    std::vector<double> oursRounds, peerRounds;
    bool oursFirst = true;
    for (auto _ : state) {
        const auto runOurs = [&] {
            const auto rounds = ourTurn(ours, workspace);
            oursRounds.insert(oursRounds.end(), rounds.begin(), rounds.end());
        };
        const auto runPeer = [&] {
            const auto result = tovu::bench::commandJson("taskset -c 2,3 node '" TOVU_BENCH_DIR
                                                         "/agent_session_peer.mjs' '" TOVU_THIRD_PARTY_DIR "' '" +
                                                         fake.baseURL() + "' '" + bodiesFile.string() + "' 1");
            if (result.is_null()) return false;
            for (const auto& seconds : result["rounds"]) peerRounds.push_back(seconds.get<double>());
            return true;
        };
        bool peerRan = true;
        tovu::bench::alternately(oursFirst, runOurs, [&] { peerRan = runPeer(); });
        if (!peerRan) {
            state.SkipWithError("node or the openai package is missing (cd third_party && npm ci)");
            return;
        }
    }
    const double oursP50 = tovu::bench::percentile(oursRounds, 0.5);
    const double peerP50 = tovu::bench::percentile(peerRounds, 0.5);
    state.counters["ours_p50_us"] = oursP50 * 1e6;
    state.counters["ours_p99_us"] = tovu::bench::percentile(oursRounds, 0.99) * 1e6;
    state.counters["peer_p50_us"] = peerP50 * 1e6;
    state.counters["peer_p99_us"] = tovu::bench::percentile(peerRounds, 0.99) * 1e6;
    state.counters["body_KB"] = bodies.empty() ? 0 : static_cast<double>(bodies.back().size()) / 1024;
    if (oursP50 > 0) state.counters["ratio"] = peerP50 / oursP50;
}
BENCHMARK(roundsBesideTheSDK)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
