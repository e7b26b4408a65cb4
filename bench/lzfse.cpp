// LZFSE encode and decode throughput. On the reference pairs, our stream's size is printed beside
// the reference encoder's (ratio below 1 means ours is smaller). Generated inputs cover the
// input classes (text, Markdown, base64, binary, zeros, random) at 4 KiB, 1 MiB and 32 MiB, with
// our size as a share of the input; the shortest inputs are timed on their own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "SharedTestdata.h"
#include "TovuPlatform/compression/Lzfse.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reference streams live outside the project: in $TOVU_SHARED_DIR, or in the nearest "shared"
// folder above this program.
std::filesystem::path referenceFolder() {
    if (auto folder = tovu::bench::sharedTestdata("lzfse")) return *folder;
    // Thrown when a benchmark that needs a reference pair starts to run, not at registration, so
    // the tiny, base64, binary, zeros and random inputs can be measured without the folder.
    throw std::runtime_error("no shared/testdata/lzfse above this program; set TOVU_SHARED_DIR");
}

// Reads the whole file unchanged: binary mode and stream-buffer iterators keep whitespace and
// line-end bytes. An empty file gives an empty vector; only a file that cannot be opened throws.
Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plain input and the reference encoder's stream of that same input. The two must match, because
// the input's length is what the decoder is given as the decoded size.
struct Reference {
    Bytes input;
    Bytes stream;
};

Reference load(const std::string& name) {
    const auto folder = referenceFolder();
    return {readBytes(folder / (name + ".bin")), readBytes(folder / (name + ".lzfse"))};
}

// The fixed seed gives the same bytes on every run, so encoded sizes can be compared between runs.
Bytes randomBytes(std::size_t size) {
    std::mt19937_64 random(42);
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        // Each word supplies eight bytes, lowest first, and the second bound cuts the last word:
        // for size 10 the second word fills only bytes 8 and 9.
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    return bytes;
}

// Encodes whole groups of three and drops one or two leftover bytes, without padding. The bytes
// "Man" form 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
Bytes base64(const Bytes& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes text;
    text.reserve(bytes.size() / 3 * 4 + 4);
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (const int shift : {18, 12, 6, 0}) {
            text.push_back(static_cast<std::uint8_t>(digits[(group >> shift) & 63]));
        }
    }
    return text;
}

// `source` repeated and cut to `size` bytes.
Bytes tiled(const Bytes& source, std::size_t size) {
    Bytes bytes;
    bytes.reserve(size);
    // The source must not be empty when size is above zero, since each pass has to add bytes. A
    // 3-byte source tiled to 8 is copied as 3, 3 and 2 bytes.
    while (bytes.size() < size) {
        bytes.insert(bytes.end(), source.begin(),
                     source.begin() + static_cast<std::ptrdiff_t>(std::min(source.size(), size - bytes.size())));
    }
    return bytes;
}

// An input of a class at a size, made once.
const Bytes& generated(const std::string& kind, std::size_t size) {
    // Map entries stay in place when others are added, so a returned reference remains valid and
    // the encode and decode runs of one input share it.
    static std::map<std::pair<std::string, std::size_t>, Bytes> made;
    auto& bytes = made[{kind, size}];
    // Empty means not made yet. If reading a source throws, the entry stays empty and the next
    // call tries again.
    if (bytes.empty()) {
        if (kind == "text") {
            bytes = tiled(load("mixed-unicode").input, size);
        } else if (kind == "markdown") {
            bytes = tiled(load("big-3m").input, size);
        } else if (kind == "base64") {
            // Base64 makes four characters from three bytes, so the text is already longer than
            // needed and is only cut, never repeated: 4096 bytes give 5460 characters, cut to
            // 4096. Repeats would make it compress better than base64 really does.
            bytes = tiled(base64(randomBytes(size)), size);
        } else if (kind == "binary") {
            // The running program's own executable, repeated if it is shorter than the size, so
            // this input changes with each build.
            bytes = tiled(readBytes("/proc/self/exe"), size);
        } else if (kind == "zeros") {
            bytes = Bytes(size, 0);
        } else {
            // Takes "random" and also any kind not named above.
            bytes = randomBytes(size);
        }
    }
    return bytes;
}

// The result's allocation and release are part of the timed loop. The "ours" counter set here is
// read back by encode.
void encodeBytes(benchmark::State& state, const Bytes& input) {
    std::size_t encodedSize = 0;
    for (auto _ : state) {
        const Bytes encoded = tovu::platform::lzfseEncode(input);
        encodedSize = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["ours"] = static_cast<double>(encodedSize);
    // The lower bound of one keeps an empty input from dividing by zero.
    state.counters["share"] =
        static_cast<double>(encodedSize) / static_cast<double>(std::max<std::size_t>(1, input.size()));
}

void decodeBytes(benchmark::State& state, const Bytes& stream, std::size_t size) {
    for (auto _ : state) {
        const Bytes decoded = tovu::platform::lzfseDecode(stream, size);
        benchmark::DoNotOptimize(decoded.data());
    }
    // Counts decoded bytes, not stream bytes, so the rate is comparable with the encoder's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void encode(benchmark::State& state, const std::string& name) {
    const Reference reference = load(name);
    encodeBytes(state, reference.input);
    state.counters["reference"] = static_cast<double>(reference.stream.size());
    // Must follow encodeBytes, which sets "ours": 900 bytes against a reference of 1000 gives 0.9.
    state.counters["ratio"] = state.counters["ours"] / static_cast<double>(reference.stream.size());
}

// The reference encoder's stream.
void decode(benchmark::State& state, const std::string& name) {
    const Reference reference = load(name);
    decodeBytes(state, reference.stream, reference.input.size());
}

// Our own stream, which is what history files written here hold.
void decodeOwn(benchmark::State& state, const std::string& name) {
    const Reference reference = load(name);
    // The stream is encoded once, as an argument, before the timed loop starts.
    decodeBytes(state, tovu::platform::lzfseEncode(reference.input), reference.input.size());
}

void encodeGenerated(benchmark::State& state, const std::string& kind, std::size_t size) {
    encodeBytes(state, generated(kind, size));
}

void decodeGenerated(benchmark::State& state, const std::string& kind, std::size_t size) {
    const Bytes& input = generated(kind, size);
    decodeBytes(state, tovu::platform::lzfseEncode(input), input.size());
}

// Inputs under eight bytes are stored as they are: the whole call should take well under a
// microsecond.
void encodeTiny(benchmark::State& state) {
    const Bytes input = {'h', 'e', 'l', 'l', 'o'};
    for (auto _ : state) {
        const Bytes encoded = tovu::platform::lzfseEncode(input);
        benchmark::DoNotOptimize(encoded.data());
    }
}

// The initialiser runs for its side effect, registering the benchmarks before main runs them.
// Nothing is loaded or generated here; that waits until a benchmark runs.
const int registered = [] {
    for (const char* name :
         {"note-3k", "note-20k", "zeros-5k", "repeat-300k", "random-70k", "mixed-unicode", "markdown-485k", "big-3m"}) {
        benchmark::RegisterBenchmark((std::string("encode/") + name).c_str(), encode, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("decode/") + name).c_str(), decode, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("decodeOwn/") + name).c_str(), decodeOwn, name)
            ->Unit(benchmark::kMillisecond);
    }
    const std::pair<const char*, std::size_t> sizes[] = {{"4k", 4096}, {"1m", 1 << 20}, {"32m", 32 << 20}};
    // These names must match the ones generated() compares, or the input silently becomes random
    // bytes. Six kinds at three sizes, encoded and decoded, make 36 benchmarks, such as
    // "encode/text-4k".
    for (const char* kind : {"text", "markdown", "base64", "binary", "zeros", "random"}) {
        for (const auto& [label, size] : sizes) {
            const std::string suffix = std::string(kind) + "-" + label;
            benchmark::RegisterBenchmark(("encode/" + suffix).c_str(), encodeGenerated, kind, size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("decodeOwn/" + suffix).c_str(), decodeGenerated, kind, size)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("encode/under-8-bytes", encodeTiny)->Unit(benchmark::kNanosecond);
    return 0;
}();

}  // namespace
