// The local model's download at real size: 1 GiB of weights (and the six small files) from a
// model hub on 127.0.0.1, through the hub's redirect, written and made durable in the model
// folder; beside `curl -L -o` fetching the same weights from the same server. Counters: MB_per_s
// for ours, and ratio = ours / curl (time; below 1 is faster).
#include "TovuCore/Intelligence/VeskDownloader.h"

#include "ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using tovu::VeskDownloader;
using Clock = std::chrono::steady_clock;

constexpr std::size_t weightBytes = std::size_t(1) << 30;

// Serves every file from a repeating 1 MiB pattern, so that the hub itself costs next to nothing.
class Hub {
public:
    Hub() : pattern_(std::size_t(1) << 20, '\0') {
        for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<char>((i * 131 + 7) & 0xff);
        server_.Get(R"(/mlx-community/Vesk-MLX-8bit/resolve/main/(.+))",
                    [](const httplib::Request& request, httplib::Response& response) {
                        response.set_redirect("/blobs/" + request.matches[1].str(), 302);
                    });
        server_.Get(R"(/blobs/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            const auto size = request.matches[1].str() == "model.safetensors" ? weightBytes : std::size_t(4096);
            response.set_header("ETag", "\"bench-1\"");
            response.set_content_provider(size, "application/octet-stream",
                                          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              const auto start = offset % pattern_.size();
                                              const auto count = std::min(length, pattern_.size() - start);
                                              return sink.write(pattern_.data() + start, count);
                                          });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Hub() {
        server_.stop();
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string pattern_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

void BM_VeskDownload(benchmark::State& state) {
    Hub hub;
    double ours = 0;
    for (auto _ : state) {
        tovu::bench::ScratchFolder support("tovu-bench-vesk");
        VeskDownloader downloader({*tovu::platform::URL::parse(hub.origin()), support.path(), [] { return false; },
                                   false, 60});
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
    state.counters["MB_per_s"] = static_cast<double>(weightBytes) / (1024.0 * 1024.0) / ours;
    state.counters["ratio"] = ours / curl;
}

}  // namespace

BENCHMARK(BM_VeskDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
