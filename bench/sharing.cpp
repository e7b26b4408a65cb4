// Note sharing's hot paths beside their peers, timed alternately in one run:
// - sealing and opening a 25 MiB package object, beside Node's WebCrypto on the same bytes;
// - packaging 20 photos of 12 megapixels (JPEG and HEIC), beside vipsthumbnail writing the same JPEGs at 2048
//   pixels, quality 82, stripped; with the process's peak resident size.
// - importing a 20-picture share from a loopback stand-in for the service, beside a browser-style
//   reader on Node fetching and opening the same share (wall time: the server runs here for both).
// - packaging and importing 1 MiB notes of hostile shapes (thousands of unclosed embeds a line),
//   against the goal of 100 ms for any such note; no peer.
// Each prints ratio = peer time / our time (above 1: we are faster). Run pinned to fixed cores
// (taskset) on the release build.
#include "PeerCommand.h"
#include "PeerRatio.h"
#include "ScratchFolder.h"

#include "LoopbackServer.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/SharePublishing/ShareImport.h"
#include "TovuCore/SharePublishing/SharePackage.h"
#include "TovuCore/Sharing/ShareSeal.h"
#include "TovuCore/Sharing/ShareSite.h"
#include "TovuNetwork/Session/TovuNetwork.h"
#include "TovuPlatform/crypto/Base64URL.h"
#include "TovuPlatform/crypto/Random.h"
#include "TovuPlatform/image/PictureCodec.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// Reads the calling thread's own CPU clock. A difference of two readings leaves out time the
// thread spent waiting, and also work done on other threads, so it suits measured calls that do
// their work on the caller.
double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The benchmark library's own figure for this run covers both sides, the peer's process included.
// The comparison is in the counters, which are filled from the clock readings inside the loop.
void sealAndOpen25MiB(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-sharing");
    const auto plain = tovu::platform::randomBytes(25 * 1024 * 1024);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // object is complete on disk before the peer opens it.
    std::ofstream(folder.path() / "object", std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    const auto key = tovu::ShareSeal::newKey();
    // Start values far above any measured time in seconds, so the first round's std::min replaces
    // them.
    double ours = 1e9, theirs = 1e9;
    for (auto _ : state) {
        // Ours, then the peer, three times; the best of each counts.
        for (int round = 0; round < 3; ++round) {
            const double started = threadCPUSeconds();
            // Opening takes the same number, 2, and the same key as sealing. The nonce is handed
            // to seal alone.
            const auto sealed = tovu::ShareSeal::seal(plain, 2, key, tovu::platform::AesGcm::newNonce());
            const auto opened = tovu::ShareSeal::open(sealed, 2, key);
            benchmark::DoNotOptimize(opened.data());
            ours = std::min(ours, threadCPUSeconds() - started);
            // The peer's time is the "seconds" value its script prints as JSON, not the duration
            // of the command as seen from here.
            const auto peer = tovu::bench::commandJson("node '" TOVU_BENCH_DIR "/sharing_peer.mjs' '" +
                                                       (folder.path() / "object").string() + "' 3");
            if (!peer.is_object()) {
                state.SkipWithError("node is missing");
                return;
            }
            theirs = std::min(theirs, peer.at("seconds").get<double>());
        }
    }
    state.counters["ours_ms"] = ours * 1000;
    state.counters["webcrypto_ms"] = theirs * 1000;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(sealAndOpen25MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 4000 × 3000 photo with detail everywhere, so that its encoding costs what a real one does.
std::string photo(std::mt19937& random) {
    // Four bytes a pixel, red, green, blue and alpha: 4000 × 3000 × 4 = 48,000,000 bytes.
    tovu::platform::DecodedPicture picture{{4000, 3000, std::vector<std::uint8_t>(4000ull * 3000 * 4)}, false};
    for (std::size_t i = 0; i < picture.image.rgba.size(); i += 4) {
        // One random draw supplies the noise of three channels from separate bits: 0 to 3 for red,
        // 4 to 7 for green, 8 to 13 for blue.
        const auto pixel = static_cast<std::uint32_t>(random());
        // i / 4 is the pixel's index, and its remainder by 4000 the column. Column 1600 gives 1600
        // / 16 = 100 plus noise of 0 to 15, a slope from left to right; green does the same down
        // the rows, and blue is noise alone.
        picture.image.rgba[i] = static_cast<std::uint8_t>(((i / 4) % 4000) / 16 + (pixel & 15));
        picture.image.rgba[i + 1] = static_cast<std::uint8_t>(((i / 4) / 4000) / 12 + ((pixel >> 4) & 15));
        picture.image.rgba[i + 2] = static_cast<std::uint8_t>((pixel >> 8) & 63);
        picture.image.rgba[i + 3] = 255;
    }
    return *tovu::platform::PictureCodec::jpeg(picture, 90);
}

void packageTwentyPhotos(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-sharing");
    const fs::path vault = folder.path() / "Vault";
    fs::create_directories(vault / "Attachments");
    std::mt19937 random(57);
    // The fixed seed gives the same pixels on every run. One photo is encoded once and then copied
    // under twenty names, so building the vault stays cheap and outside the timing.
    const std::string bytes = photo(random);
    // Half the photos as JPEG, half as HEIC made from the same pixels by heif-enc.
    std::ofstream(folder.path() / "photo.jpg", std::ios::binary) << bytes;
    const std::string heic = (folder.path() / "photo.heic").string();
    if (std::system(
            ("heif-enc -q 90 -o '" + heic + "' '" + (folder.path() / "photo.jpg").string() + "' >/dev/null").c_str()) !=
        0) {
        state.SkipWithError("heif-enc is missing (libheif-examples)");
        return;
    }
    std::string note = "# Photos\n";
    for (int n = 0; n < 20; ++n) {
        // Even numbers are JPEG and odd ones HEIC: photo0.jpg, photo1.heic, photo2.jpg, ten of
        // each. The number stays unique across both kinds, so the peer's output names cannot
        // collide when photo1.heic becomes photo1.jpg.
        const std::string name = "photo" + std::to_string(n) + (n % 2 ? ".heic" : ".jpg");
        fs::copy_file(n % 2 ? fs::path(heic) : folder.path() / "photo.jpg", vault / "Attachments" / name);
        note += "![[" + name + "]]\n";
    }
    fs::create_directories(folder.path() / "peer");
    // The cd lets the shell expand the two patterns among the attachments. The output path is
    // spelled out in full because of it, and vipsthumbnail puts the input's base name where %s
    // stands.
    const std::string peerCommand = "cd '" + (vault / "Attachments").string() + "' && vipsthumbnail --size 2048 -o '" +
                                    (folder.path() / "peer").string() + "/%s.jpg[Q=82,strip]' photo*.jpg photo*.heic";
    double ours = 1e9, theirs = 1e9;
    std::size_t shared = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // Both sides are charged by process here, not by thread as in the sealing benchmark,
            // so helper threads count too.
            const double started = tovu::bench::processCPUSeconds();
            const auto package = tovu::SharePackage::make(note, "Photos.md", vault, true, true, {});
            shared = package.pictures.size();
            ours = std::min(ours, tovu::bench::processCPUSeconds() - started);
            // The children's time is a running total that already holds heif-enc and earlier
            // rounds, hence the reading before and the subtraction after. std::system returns once
            // the command has ended, so the second reading comes after its work.
            const double before = tovu::bench::childCPUSeconds();
            if (std::system(peerCommand.c_str()) != 0) {
                state.SkipWithError("vipsthumbnail is missing (libvips-tools)");
                return;
            }
            theirs = std::min(theirs, tovu::bench::childCPUSeconds() - before);
        }
    }
    // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. It is the peak since the
    // process started, which includes building the photo and any benchmark run earlier; the peer's
    // memory is not in it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["pictures"] = static_cast<double>(shared);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["vipsthumbnail_ms"] = theirs * 1000;
    state.counters["ratio"] = theirs / ours;
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(packageTwentyPhotos)->Unit(benchmark::kMillisecond)->Iterations(1);

void importTwentyPictures(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-sharing");
    const fs::path vault = folder.path() / "A";
    fs::create_directories(vault / "Attachments");
    std::mt19937 random(57);
    std::string note = "# Photos\n";
    for (int n = 0; n < 20; ++n) {
        tovu::platform::DecodedPicture picture{{1200, 900, std::vector<std::uint8_t>(1200ull * 900 * 4)}, false};
        // Pure noise compresses badly, which keeps the JPEGs large for their pixel count. The
        // generator runs on from picture to picture, so the twenty differ.
        for (auto& byte : picture.image.rgba) byte = static_cast<std::uint8_t>(random());
        std::ofstream(vault / "Attachments" / ("p" + std::to_string(n) + ".jpg"), std::ios::binary)
            << *tovu::platform::PictureCodec::jpeg(picture, 90);
        note += "![[p" + std::to_string(n) + ".jpg]]\n";
    }
    const auto package = tovu::SharePackage::make(note, "Photos.md", vault, true, true, {});
    const auto key = tovu::ShareSeal::newKey();
    std::vector<std::string> sealed;
    const auto objects = package.objects();
    // An object's position is both the number it is sealed with and the number in its address on
    // the server. The two must stay equal, or the reader would open an object with the wrong
    // number.
    for (std::size_t n = 0; n < objects.size(); ++n) {
        // The objects share one key, so each gets a new nonce: AES-GCM loses its protection when a
        // nonce is repeated under the same key.
        const auto bytes = tovu::ShareSeal::seal(
            std::span(reinterpret_cast<const std::uint8_t*>(objects[n].data()), objects[n].size()), n, key,
            tovu::platform::AesGcm::newNonce());
        sealed.emplace_back(bytes.begin(), bytes.end());
    }
    const std::string id = "BenchBenchBenchBench00";
    // Declared after the id and the sealed objects, which the handlers use by reference, so it is
    // destroyed before them.
    tovu::testing::LoopbackServer server;
    server.routes().Get("/v1/shares/" + id, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"objects":)" + std::to_string(sealed.size()) + "}", "application/json");
    });
    server.routes().Get(R"(/v1/shares/)" + id + R"(/objects/(\d+))",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            response.set_content(sealed.at(std::stoul(request.matches[1])), "application/octet-stream");
                        });
    if (!server.tryStart()) {
        state.SkipWithError("no loopback server");
        return;
    }
    tovu::platform::URLSessionConfiguration configuration;
    const std::shared_ptr<const tovu::platform::URLSession> session(
        tovu::TovuNetwork::session(configuration).release());
    const tovu::ShareImport importer(session, *tovu::platform::URL::parse(server.url("/v1")));
    const tovu::ShareLink link{id, tovu::platform::Base64URL::encode(key)};
    // The key travels in the fragment, after the #, which clients do not send to a server.
    const std::string linkText = "https://" + std::string(tovu::ShareSite::host()) + "/n/" + id + "#" + link.key;
    std::ofstream(folder.path() / "job.json") << nlohmann::json{
        {"host", std::string(tovu::ShareSite::host())},
        {"base", server.url("/v1")},
        {"link", linkText}}.dump();
    const std::string peer = "node '" TOVU_SOURCE_DIR
                             "/packages/TovuCore/Tests/SharePublishing/share-seal-judge.js' view '" +
                             folder.path().string() + "' >/dev/null";
    double ours = 1e9, theirs = 1e9;
    std::size_t pictures = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // A new folder a round, B0 to B2, so that no import meets the notes or pictures of an
            // earlier one.
            const fs::path target = folder.path() / ("B" + std::to_string(round));
            fs::create_directories(target);
            tovu::NoteStore notes(target);
            // The clock starts after the store is built, so the measured span is the import alone:
            // fetching, opening and writing.
            auto started = std::chrono::steady_clock::now();
            pictures = importer.add(link, notes).pictureCount;
            ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            try {
                theirs = std::min(theirs, tovu::bench::commandSeconds(peer, "the Node reader"));
            } catch (const std::exception& error) {
                state.SkipWithError(error.what());
                return;
            }
        }
    }
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["node_reader_ms"] = theirs * 1000;
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(importTwentyPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

// What a sender controls: a note's text. Each shape fills a mebibyte, in lines of about 10 KB.
void hostileNotes(benchmark::State& state) {
    tovu::bench::ScratchFolder folder("tovu-bench-sharing-hostile");
    const fs::path vault = folder.path() / "Vault";
    fs::create_directories(vault);
    tovu::NoteStore notes(vault);
    const std::pair<const char*, std::string> shapes[] = {
        {"image starts", "!["},           {"chained openings", "![]("},
        {"unclosed titles", "![a](b \""}, {"angle destinations", "![a](<b"},
        {"wiki starts", "![["},           {"ticks", "``` ![[a]] "},
    };
    double slowest = 0;
    for (auto _ : state) {
        for (const auto& [what, piece] : shapes) {
            // The piece repeats until the line reaches 10,000 bytes: "![" fits 5,000 times. A
            // search that ran to the end of the line from every opening would cost the square of
            // that.
            std::string line;
            while (line.size() < 10000) line += piece;
            // Whole lines are added while the note stays under 1,048,576 bytes. Lines of 10,000
            // bytes and a newline fit 104 times, 1,040,104 bytes in all.
            std::string note;
            while (note.size() + line.size() + 1 < (1u << 20)) note += line + "\n";
            double best = 1e9;
            for (int round = 0; round < 3; ++round) {
                const double started = threadCPUSeconds();
                const auto package = tovu::SharePackage::make(note, "Note.md", vault, false, true, {});
                benchmark::DoNotOptimize(package.markdown.data());
                const std::string written = tovu::ShareImport::write(note, "Note.md", {}, notes);
                // Removing the written note gives the next round the same empty vault, with the
                // name free again. The removal lies inside the timed span.
                fs::remove(vault / written);
                best = std::min(best, threadCPUSeconds() - started);
            }
            state.counters[std::string(what) + " ms"] = best * 1000;
            // The maximum of the shapes' best rounds, so a single disturbed round does not decide
            // it.
            slowest = std::max(slowest, best);
        }
    }
    state.counters["slowest ms"] = slowest * 1000;
    // Printed beside the results for comparison; going over it does not fail the run.
    state.counters["goal ms"] = 100;
}
BENCHMARK(hostileNotes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
