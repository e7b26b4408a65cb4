// LZFSE encode and decode throughput on the reference inputs, with the size of our stream beside
// the reference encoder's (ratio below 1 means ours is smaller).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TovuPlatform/compression/Lzfse.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reference streams live outside the project: in $TOVU_SHARED_DIR, or in the nearest "shared"
// folder above this program.
std::filesystem::path referenceFolder() {
    const std::filesystem::path inside = std::filesystem::path("testdata") / "lzfse";
    if (const char* shared = std::getenv("TOVU_SHARED_DIR"); shared != nullptr && *shared != '\0') {
        return std::filesystem::path(shared) / inside;
    }
    for (auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path(); folder != folder.parent_path();
         folder = folder.parent_path()) {
        if (std::filesystem::is_directory(folder / "shared" / inside)) {
            return folder / "shared" / inside;
        }
    }
    throw std::runtime_error("no shared/testdata/lzfse above this program; set TOVU_SHARED_DIR");
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Reference {
    Bytes input;
    Bytes stream;
};

Reference load(const std::string& name) {
    const auto folder = referenceFolder();
    return {readBytes(folder / (name + ".bin")), readBytes(folder / (name + ".lzfse"))};
}

void encode(benchmark::State& state, const std::string& name) {
    const Reference reference = load(name);
    std::size_t encodedSize = 0;
    for (auto _ : state) {
        const Bytes encoded = tovu::platform::lzfseEncode(reference.input);
        encodedSize = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reference.input.size()));
    state.counters["ours"] = static_cast<double>(encodedSize);
    state.counters["reference"] = static_cast<double>(reference.stream.size());
    state.counters["ratio"] = static_cast<double>(encodedSize) / static_cast<double>(reference.stream.size());
}

void decode(benchmark::State& state, const std::string& name) {
    const Reference reference = load(name);
    for (auto _ : state) {
        const Bytes decoded = tovu::platform::lzfseDecode(reference.stream, reference.input.size());
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reference.input.size()));
}

// Decoding our own stream, which is what history files written here hold.
void decodeOwn(benchmark::State& state, const std::string& name) {
    const Reference reference = load(name);
    const Bytes stream = tovu::platform::lzfseEncode(reference.input);
    for (auto _ : state) {
        const Bytes decoded = tovu::platform::lzfseDecode(stream, reference.input.size());
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reference.input.size()));
}

const int registered = [] {
    for (const char* name : {"note-3k", "note-20k", "mixed-unicode", "markdown-485k", "random-70k", "big-3m"}) {
        benchmark::RegisterBenchmark((std::string("encode/") + name).c_str(), encode, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("decode/") + name).c_str(), decode, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("decodeOwn/") + name).c_str(), decodeOwn, name)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
