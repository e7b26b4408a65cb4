// The local model's download at real size: 1 GiB of weights (and the six small files) served by
// nginx on 127.0.0.1 through the hub's redirect, written and made durable in the model folder;
// beside `curl -L -o` fetching the same weights from the same nginx, then syncing them. Counters:
// MB_per_s for ours and for curl, and ratio = ours / curl (time; below 1 is faster). Skipped when
// nginx is not installed.
#include "TovuCore/Intelligence/VeskDownloader.h"

#include "NginxServer.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using tovu::VeskDownloader;
using Clock = std::chrono::steady_clock;

constexpr std::size_t weightBytes = std::size_t(1) << 30;

// The seven files in a folder that nginx serves as the hub; the weights are a repeating 1 MiB
// pattern written once.
class Hub {
public:
    Hub() : folder_("tovu-bench-hub") {
        const auto blobs = folder_.path() / "site" / "blobs";
        std::filesystem::create_directories(blobs);
        std::string pattern(std::size_t(1) << 20, '\0');
        for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>((i * 131 + 7) & 0xff);
        for (auto name : VeskDownloader::required) {
            std::ofstream out(blobs / std::string(name), std::ios::binary);
            const bool isWeights = name == "model.safetensors";
            for (std::size_t written = 0; written < (isWeights ? weightBytes : 4096); written += pattern.size()) {
                out.write(pattern.data(), static_cast<std::streamsize>(isWeights ? pattern.size() : 4096));
            }
        }
        const std::string prefix = "/mlx-community/Vesk-MLX-8bit/resolve/main/";
        server_ = std::make_unique<tovu::testing::NginxServer>(
            folder_.path() / "nginx", "        root " + (folder_.path() / "site").string() +
                                          ";\n"
                                          "        location " +
                                          prefix + " { rewrite ^" + prefix + "(.+)$ /blobs/$1 redirect; }\n");
    }
    std::string origin() const { return server_->origin(); }

private:
    tovu::bench::ScratchFolder folder_;
    std::unique_ptr<tovu::testing::NginxServer> server_;
};

void BM_VeskDownload(benchmark::State& state) {
    if (tovu::testing::NginxServer::binary().empty()) {
        state.SkipWithError("nginx is not installed");
        for (auto _ : state) {
        }
        return;
    }
    Hub hub;
    double ours = 0;
    for (auto _ : state) {
        tovu::bench::ScratchFolder support("tovu-bench-vesk");
        VeskDownloader downloader(
            {*tovu::platform::URL::parse(hub.origin()), support.path(), [] { return false; }, false, 60});
        bool ok = false;
        downloader.onFinished = [&](std::exception_ptr error) { ok = !error; };
        const auto started = Clock::now();
        downloader.start(VeskDownloader::Network::any);
        downloader.waitUntilIdle();
        ours += std::chrono::duration<double>(Clock::now() - started).count();
        if (!ok) state.SkipWithError("the download failed");
    }
    ours /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));

    tovu::bench::ScratchFolder peer("tovu-bench-curl");
    const auto command = "curl -s -L -o '" + (peer.path() / "model.safetensors").string() + "' '" + hub.origin() +
                         "/mlx-community/Vesk-MLX-8bit/resolve/main/model.safetensors' && sync -f '" +
                         peer.path().string() + "'";
    const auto started = Clock::now();
    const int status = std::system(command.c_str());
    const double curl = std::chrono::duration<double>(Clock::now() - started).count();
    if (status != 0) {
        state.SkipWithError("curl failed");
        return;
    }
    const double megabytes = static_cast<double>(weightBytes) / (1024.0 * 1024.0);
    state.counters["MB_per_s"] = megabytes / ours;
    state.counters["curl_MB_per_s"] = megabytes / curl;
    state.counters["ratio"] = ours / curl;
}

}  // namespace

BENCHMARK(BM_VeskDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
