// Reading Responses event streams. A realistic answer of 20,000 events (created, the message item,
// 19,994 text deltas, the item's end and the completed response with usage), as the service
// writes it ("event:" and "data:" lines, blank lines between).
//   accumulator        the line reader alone, in memory: bytes and events per second
//   clientStream       our client reading the stream from a loopback fake, start to end
//   peerSDKStream      the official openai SDK (Node) reading the same stream from the same fake;
//                      `ratio` is its time over ours (above 1: we are faster)
//   clientLatency / peerSDKLatency
//                      time from the fake's write of a delta to the listener's call, p50 and p99 in
//                      microseconds, 2,000 deltas 200 µs apart; `ratio` is the peer's p50 over ours
#include "TovuCore/OpenAI/OpenAIResponsesClient.h"
#include "TovuCore/OpenAI/ResponsesTurn.h"
#include "TovuNetwork/Session/TovuNetwork.h"

#include "OpenAIBenchClient.h"
#include "ResponsesFake.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

constexpr int totalEvents = 20'000;

using tovu::bench::answerEvents;
using tovu::bench::FakeService;
using tovu::bench::monotonicNanos;
using tovu::bench::wordOf;

// Our client with an API key against the fake.
using OurClient = tovu::bench::OpenAIBenchClient;

const tovu::LLMRequest benchRequest("Answer.", "bench", "gpt-6-luna");

json runPeer(const std::string& baseURL, const char* mode) {
    const std::string command =
        "node '" TOVU_BENCH_DIR "/openai_stream_peer.mjs' '" TOVU_THIRD_PARTY_DIR "' '" + baseURL + "' " + mode;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return nullptr;
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
    try {
        return json::parse(output);
    } catch (const json::exception&) {
        return nullptr;
    }
}

double ourStreamSeconds = 0;
double ourLatencyP50 = 0;

void accumulator(benchmark::State& state) {
    const auto events = answerEvents(totalEvents - 6, wordOf);
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    for (const auto& event : events) {
        std::size_t start = 0;
        while (start < event.size()) {
            const auto end = event.find('\n', start);
            lines.push_back(event.substr(start, end - start));
            bytes += end - start + 1;
            start = end + 1;
        }
    }
    for (auto _ : state) {
        tovu::ResponsesStreamParser::Accumulator reader;
        std::size_t handed = 0;
        for (const auto& line : lines) {
            if (auto piece = reader.consume(line)) handed += piece->size();
        }
        benchmark::DoNotOptimize(handed);
        benchmark::DoNotOptimize(reader.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * totalEvents);
}
BENCHMARK(accumulator)->Unit(benchmark::kMillisecond);

void clientStream(benchmark::State& state) {
    FakeService fake([] { return answerEvents(totalEvents - 6, wordOf); });
    OurClient ours(fake.baseURL());
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t handed = 0;
        const auto text = ours.client->complete(benchRequest, [&](std::string_view piece) { handed += piece.size(); });
        benchmark::DoNotOptimize(text);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    ourStreamSeconds = times[times.size() / 2];
    state.SetItemsProcessed(state.iterations() * totalEvents);
}
BENCHMARK(clientStream)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void peerSDKStream(benchmark::State& state) {
    FakeService fake([] { return answerEvents(totalEvents - 6, wordOf); });
    std::vector<double> times;
    for (auto _ : state) {
        const auto result = runPeer(fake.baseURL(), "throughput");
        if (result.is_null()) {
            state.SkipWithError("node or the openai package is missing (cd third_party && npm ci)");
            return;
        }
        const double seconds = result["seconds"].get<double>();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    state.SetItemsProcessed(state.iterations() * totalEvents);
    if (ourStreamSeconds > 0) state.counters["ratio"] = times[times.size() / 2] / ourStreamSeconds;
}
BENCHMARK(peerSDKStream)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

constexpr int latencyDeltas = 2'000;
constexpr std::chrono::microseconds latencyGap(200);

std::vector<std::string> stampedEvents() {
    return answerEvents(latencyDeltas, [](int) { return std::string("@@NOW@@"); });
}

void clientLatency(benchmark::State& state) {
    FakeService fake(stampedEvents, latencyGap);
    OurClient ours(fake.baseURL());
    std::vector<double> micros;
    for (auto _ : state) {
        ours.client->complete(benchRequest, [&](std::string_view piece) {
            const auto now = monotonicNanos();
            micros.push_back(static_cast<double>(now - std::stoll(std::string(piece))) / 1000.0);
        });
    }
    std::sort(micros.begin(), micros.end());
    ourLatencyP50 = micros[micros.size() / 2];
    state.counters["p50_us"] = ourLatencyP50;
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(clientLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void peerSDKLatency(benchmark::State& state) {
    FakeService fake(stampedEvents, latencyGap);
    json result;
    for (auto _ : state) result = runPeer(fake.baseURL(), "latency");
    if (result.is_null()) {
        state.SkipWithError("node or the openai package is missing (cd third_party && npm ci)");
        return;
    }
    state.counters["p50_us"] = result["p50"].get<double>();
    state.counters["p99_us"] = result["p99"].get<double>();
    if (ourLatencyP50 > 0) state.counters["ratio"] = result["p50"].get<double>() / ourLatencyP50;
}
BENCHMARK(peerSDKLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
