// The decoding hot path on a generated model with the shapes of a 0.6B-parameter Qwen3 quantized
// to 8 bits (28 layers, hidden 1024, 16 query and 8 key-value heads of 128, vocabulary 151,936,
// groups of 64): load time, prefill of a 2k-token prompt, and decoding at 1, 4 and 8 threads and
// at every core, after 128 and after 2,048 tokens of context. Decoding reports tokens per second;
// the bytes it moves per token (weights plus key-value cache) as a share of this machine's
// measured memory bandwidth (every core reading a plain stream) and as a share of what the same
// threads read from a plain stream right after (of_stream: on a machine shared with other work,
// the bandwidth at hand changes from one second to the next); and the processor time per token.
// The machine's load average and the share of processor time that a virtual machine's host took
// (stolen_share) are printed with each result, since other work takes bandwidth and cores away.
// The step's two large reads are also timed alone: the output head on every core, and one
// thread's attention over a long cache.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>

#include "Runtime/FloatBuffer.h"
#include "Runtime/InferenceSession.h"
#include "Runtime/Kernels.h"
#include "Runtime/LanguageModel.h"
#include "Runtime/ThreadPool.h"
#include "Support/GeneratedModel.h"

namespace tovu::vesk {

namespace {

constexpr int promptTokens = 2048;
constexpr int decodedTokens = 32;
constexpr int decodeRounds = 3;
// Tokens decoded before the timing starts. Right after the prompt was fed on every core, the first
// tokens on a new, smaller pool ran a quarter slower for about 70 ms (7 tokens at 8 threads),
// which a generation on the helper's one pool does not see; llama.cpp's bench warms up likewise.
constexpr int warmupTokens = 16;

// The generated folder, written once per run into a temporary folder removed at exit; or, when
// TOVU_VESK_BENCH_MODEL names a folder, kept there (written only if it has no config.json yet), so
// that bench/vesk_llama_peer.sh can give llama.cpp the same weights.
const std::filesystem::path& modelFolder() {
    static const std::filesystem::path folder = [] {
        if (const char* kept = std::getenv("TOVU_VESK_BENCH_MODEL"); kept != nullptr && *kept != '\0') {
            const std::filesystem::path path(kept);
            if (!std::filesystem::exists(path / "config.json")) {
                testing::qwen3SmallShapes().write(path);
            }
            return path;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        testing::qwen3SmallShapes().write(pattern);
        static const std::filesystem::path removal = pattern;
        std::atexit([] { std::filesystem::remove_all(removal); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

LanguageModel& model() {
    static const std::unique_ptr<LanguageModel> loaded = LanguageModel::load(modelFolder());
    return *loaded;
}

// Every core the benchmark may run on, as a peer pinned with it counts them (nproc).
int allCores() { return ThreadPool::allowedCores(); }

std::vector<std::int32_t> prompt(int length) {
    std::mt19937 random(7);
    std::vector<std::int32_t> tokens(static_cast<std::size_t>(length));
    for (auto& token : tokens) {
        token = std::int32_t(random() % 151000);
    }
    return tokens;
}

double processCpuSeconds() {
    timespec time{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

double loadAverage() {
    std::ifstream stream("/proc/loadavg");
    double load = 0;
    stream >> load;
    return load;
}

// The machine's processor time so far and the part of it that the hypervisor of a virtual
// machine gave to others ("steal" in /proc/stat), in ticks.
struct ProcessorTicks {
    double total = 0;
    double stolen = 0;
};

ProcessorTicks processorTicks() {
    std::ifstream stream("/proc/stat");
    std::string name;
    stream >> name;
    ProcessorTicks ticks;
    // user, nice, system, idle, iowait, irq, softirq, steal; guest time is counted in user.
    for (int field = 0; field < 8 && stream; ++field) {
        double value = 0;
        stream >> value;
        ticks.total += value;
        if (field == 7) {
            ticks.stolen = value;
        }
    }
    return ticks;
}

// A buffer far larger than the caches, written once.
const FloatBuffer& streamBuffer() {
    static const FloatBuffer buffer = [] {
        FloatBuffer filled(std::size_t(1) << 28);  // 1 GiB of floats
        std::fill_n(filled.data(), filled.size(), 1.0f);
        return filled;
    }();
    return buffer;
}

// Bytes per second that the pool's threads together read from streamBuffer(), the best of a few
// passes.
double streamRate(ThreadPool& threads) {
    const FloatBuffer& buffer = streamBuffer();
    const std::size_t chunk = std::size_t(1) << 20;
    std::vector<double> sums(std::size_t(threads.size()) * 8, 0.0);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        threads.run(buffer.size() / chunk, [&](std::size_t job, int worker) {
            // The vector kernel keeps the loop bound by memory rather than by adds.
            const float* values = buffer.data() + job * chunk;
            sums[std::size_t(worker) * 8] += kernels::dot(values, values, int(chunk));
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, double(buffer.size() * sizeof(float)) / seconds);
    }
    benchmark::DoNotOptimize(sums);
    return best;
}

// The machine's memory bandwidth: what every core together reads.
double measuredBandwidth() {
    static const double bandwidth = [] {
        ThreadPool threads(allCores());
        return streamRate(threads);
    }();
    return bandwidth;
}

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":")) {
            return std::stod(line.substr(key.size() + 1)) * 1024;
        }
    }
    return 0;
}

// Also the most memory resident while loading (the process's peak, reset before each load) beside
// what the loaded model holds, both above what the process held before.
void BM_Load(benchmark::State& state) {
    modelFolder();
    double peak = 0;
    double loadedBytes = 0;
    for (auto _ : state) {
        const double before = statusBytes("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";
        auto loaded = LanguageModel::load(modelFolder());
        benchmark::DoNotOptimize(loaded.get());
        peak = std::max(peak, statusBytes("VmHWM") - before);
        loadedBytes = std::max(loadedBytes, statusBytes("VmRSS") - before);
    }
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["loaded_MB"] = loadedBytes / 1e6;
    state.counters["peak_of_loaded"] = loadedBytes > 0 ? peak / loadedBytes : 0.0;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Prefill2k(benchmark::State& state) {
    const auto tokens = prompt(promptTokens);
    model().decoder().useThreads(allCores());
    for (auto _ : state) {
        InferenceSession session(model().decoder(), promptTokens);
        benchmark::DoNotOptimize(session.feed(tokens));
    }
    state.counters["tokens/s"] =
        benchmark::Counter(double(promptTokens), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["load_average"] = loadAverage();
}
BENCHMARK(BM_Prefill2k)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Arguments: threads (0 for every core) and tokens of context before decoding starts.
void BM_Decode(benchmark::State& state) {
    const int threads = state.range(0) == 0 ? allCores() : int(state.range(0));
    const int context = int(state.range(1));
    const auto& config = model().config();
    // The prompt is fed on every core, then decoding runs on the threads under test.
    model().decoder().useThreads(allCores());
    // The warm-up tokens complete the context.
    InferenceSession session(model().decoder(), context + decodeRounds * decodedTokens);
    std::int32_t token = InferenceSession::argmax(session.feed(prompt(context - warmupTokens)), config.vocabSize);
    model().decoder().useThreads(threads);
    for (int step = 0; step < warmupTokens; ++step) {
        token = InferenceSession::argmax(session.feed({&token, 1}), config.vocabSize);
    }
    double seconds = 0;
    double bytes = 0;
    const double cpuStart = processCpuSeconds();
    const ProcessorTicks ticksStart = processorTicks();
    const std::uint64_t redoneStart = model().decoder().threads().redone();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < decodedTokens; ++step) {
            bytes += double(model().decoder().bytesReadPerToken()) +
                     double(InferenceSession::cacheBytesPerPosition(config)) * double(session.length() + 1);
            token = InferenceSession::argmax(session.feed({&token, 1}), config.vocabSize);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(token);
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    const ProcessorTicks ticksEnd = processorTicks();
    const double redone = double(model().decoder().threads().redone() - redoneStart);
    // What the same threads read from a plain stream right after, on the machine as it is then.
    const double stream = streamRate(model().decoder().threads());
    model().decoder().useThreads(allCores());
    const double bandwidth = measuredBandwidth();
    state.counters["threads"] = threads;
    state.counters["tokens/s"] = double(state.iterations()) * decodedTokens / seconds;
    // Processor time of every thread, idle waits of the pool's workers included: on a machine
    // shared with other work it varies far less than the wall clock, above all at one thread.
    state.counters["cpu_ms_per_token"] = cpuSeconds * 1e3 / (double(state.iterations()) * decodedTokens);
    state.counters["MB_per_token"] = bytes / (double(state.iterations()) * decodedTokens) / 1e6;
    state.counters["of_bandwidth"] = bytes / seconds / bandwidth;
    state.counters["bandwidth_GBps"] = bandwidth / 1e9;
    state.counters["of_stream"] = bytes / seconds / stream;
    state.counters["stream_GBps"] = stream / 1e9;
    state.counters["load_average"] = loadAverage();
    // In a virtual machine whose host is busy, a thread held off its processor in the middle of
    // a run holds up every other thread at the run's end: a few hundredths stolen cost far more
    // than that share of the speed.
    state.counters["stolen_share"] = ticksEnd.total > ticksStart.total
                                         ? (ticksEnd.stolen - ticksStart.stolen) / (ticksEnd.total - ticksStart.total)
                                         : 0.0;
    // Jobs the calling thread made again for threads held up like that.
    state.counters["redone_per_token"] = redone / (double(state.iterations()) * decodedTokens);
}
BENCHMARK(BM_Decode)
    ->ArgNames({"threads", "context"})
    ->ArgsProduct({{1, 4, 8, 0}, {128, 2048}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(decodeRounds)
    ->UseRealTime();

// The largest single product of a decoding step: the tied output head over the whole vocabulary.
void BM_HeadMatVec(benchmark::State& state) {
    const LinearWeight& head = model().decoder().head();
    FloatBuffer x(std::size_t(head.cols()));
    FloatBuffer y(std::size_t(head.rows()));
    std::fill_n(x.data(), x.size(), 0.5f);
    std::vector<std::int16_t> values(2 * std::size_t(head.cols()));
    std::vector<std::int8_t> planes(3 * std::size_t(head.cols()));
    FloatBuffer steps(std::size_t(head.cols() / 32));
    FloatBuffer sums(2 * std::size_t(head.cols() / head.groupSize()));
    const kernels::QuantizedInput quantized =
        kernels::quantizeInput(x.data(), head.cols(), head.groupSize(), values.data(), steps.data(), sums.data(),
                               planes.data())
            .valuesAlone();
    model().decoder().useThreads(allCores());
    ThreadPool& threads = model().decoder().threads();
    const int rowsPerJob = 64;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        threads.run(std::size_t((head.rows() + rowsPerJob - 1) / rowsPerJob), [&](std::size_t job, int) {
            const int begin = int(job) * rowsPerJob;
            head.multiply(x.data(), quantized, begin, std::min(head.rows(), begin + rowsPerJob), y.data());
        });
        benchmark::DoNotOptimize(y.data());
    }
    state.counters["weight_bytes/s"] = benchmark::Counter(
        double(head.bytesRead()), benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1024);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["of_bandwidth"] =
        double(head.bytesRead()) * double(state.iterations()) / seconds / measuredBandwidth();
}
BENCHMARK(BM_HeadMatVec)->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread's attention over a long cache, the step's other large read: every layer's and
// key-value head's 2,048 cached positions (235 MB of half floats, beyond the caches), two queries
// a head, as the model above has them.
void BM_AttendLongCache(benchmark::State& state) {
    constexpr int positions = 2048;
    constexpr int headDim = 128;
    constexpr int queries = 2;
    constexpr int heads = 28 * 8;
    const std::size_t perHead = std::size_t(positions) * std::size_t(headDim);
    std::vector<std::uint16_t> keys(perHead * heads);
    std::vector<std::uint16_t> values(perHead * heads);
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    FloatBuffer row(static_cast<std::size_t>(headDim));
    for (std::size_t start = 0; start < keys.size(); start += std::size_t(headDim)) {
        std::generate_n(row.data(), headDim, [&] { return normal(random); });
        kernels::storeHalves(row.data(), keys.data() + start, headDim);
        kernels::storeHalves(row.data(), values.data() + start, headDim);
    }
    FloatBuffer query(std::size_t(queries * headDim));
    std::generate_n(query.data(), query.size(), [&] { return 0.1f * normal(random); });
    FloatBuffer output(std::size_t(queries * headDim));
    for (auto _ : state) {
        for (int head = 0; head < heads; ++head) {
            kernels::attend(query.data(), queries, keys.data() + std::size_t(head) * perHead,
                            values.data() + std::size_t(head) * perHead, positions, headDim, output.data());
            benchmark::DoNotOptimize(output.data());
        }
    }
    const double bytes = double(2 * keys.size() * sizeof(std::uint16_t));
    state.counters["cache_bytes/s"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_AttendLongCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace tovu::vesk
