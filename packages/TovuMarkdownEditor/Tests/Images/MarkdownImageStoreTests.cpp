/*
 * Checks how the image store turns a source string into a decoded picture: resolving local names,
 * fetching remote ones, decoding at the drawn size, evicting, and writing temporary copies. The
 * first entry() call for a source starts its load, work runs in the background, and the result
 * arrives through the main queue, which a test must drive itself. The fixture's settled() does
 * that for one source, while idle() waits for a whole store, including a fetch that continues
 * after the picture shows. RemoteFixture adds a local server whose request count shows what was
 * really fetched.
 */
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"

#include "TovuMarkdown/Links/MarkdownRemoteImageCache.h"
#include "TovuPlatform/paths/StandardPaths.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/LoopbackServer.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/PoolDraining.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using State = MarkdownImageStore::Entry::State;
using Hint = MarkdownImageSizeHint;

using tovu::testing::ffmpeg;

// The assertion leaves only this helper when the command fails; the calling test goes on with the
// file as it was.
void exiftool(const std::string& arguments, const fs::path& file) {
    const std::string command = "exiftool -q -overwrite_original " + arguments + " '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void picture(const fs::path& file, int width, int height, const std::string& colour = "red") {
    ffmpeg(
        "-f lavfi -i color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height) + " -frames:v 1",
        file);
}

// A store over a folder of pictures, its main queue driven by the test.
struct MarkdownImageStoreFixture {
    testing::TemporaryDirectory folder;
    // Declared before the store, which refers to it, so that the queue is destroyed after the
    // store.
    platform::MainQueue main;
    MarkdownImageStore store{main};
    // One element per onLoad call, in order. An empty element is a call that names no single
    // source, as after a change of the available width.
    std::vector<std::optional<std::string>> loads;

    MarkdownImageStoreFixture() {
        store.resolve = [this](const std::string& source) -> std::optional<fs::path> {
            if (fs::exists(folder / source)) return folder / source;
            return std::nullopt;
        };
        store.onLoad = [this](const std::optional<std::string>& source) { loads.push_back(source); };
    }

    // The first call starts the load, and polling goes on until the state is anything but loading,
    // so a missing picture counts as settled too. Each poll is itself an entry() call and
    // therefore also marks the picture as recently drawn.
    MarkdownImageStore::Entry settled(const std::string& source) {
        store.entry(source);
        EXPECT_TRUE(testing::runMainQueueUntil(
            main, [&] { return store.entry(source).state != State::loading; }, std::chrono::seconds(20)))
            << source;
        return store.entry(source);
    }
};

TEST(MarkdownImageStoreTests, localSourcesResolveOnceAndUnresolvedOnesAreRetried) {
    MarkdownImageStoreFixture f;
    f.store.resolve = nullptr;
    EXPECT_EQ(f.store.entry("cat.png").state, State::missing);
    EXPECT_FALSE(f.store.isInUse());  // nothing remembered without a resolver

    int asked = 0;
    f.store.resolve = [&](const std::string& source) -> std::optional<fs::path> {
        ++asked;
        if (fs::exists(f.folder / source)) return f.folder / source;
        return std::nullopt;
    };
    EXPECT_EQ(f.store.entry("cat.png").state, State::missing);
    EXPECT_EQ(f.store.entry("cat.png").state, State::missing);
    // The failed lookup is remembered, so the second request does not ask the resolver again.
    EXPECT_EQ(asked, 1);
    picture(f.folder / "cat.png", 40, 20);
    // The file now exists, but the store would go on answering missing until the remembered
    // failures are forgotten. The returned set names the sources worth asking for again.
    EXPECT_EQ(f.store.forgetUnresolved(), std::set<std::string>{"cat.png"});
    EXPECT_EQ(f.settled("cat.png").state, State::ready);
    // One more lookup in all, although settled() requests the entry several times.
    EXPECT_EQ(asked, 2);
    // Only the finished load was announced; the unresolved answers before it called nothing.
    EXPECT_EQ(f.loads, (std::vector<std::optional<std::string>>{"cat.png"}));
    EXPECT_EQ(f.store.forgetUnresolved(), std::set<std::string>{});
}

TEST(MarkdownImageStoreTests, decodesUprightAtTheDrawnSizeWithTheStatedResolution) {
    MarkdownImageStoreFixture f;
    picture(f.folder / "turned.jpg", 4000, 3000);
    // Orientation 6 means the picture is shown turned by a quarter, so the stored 4000 by 3000
    // pixels stand upright as 3000 by 4000. The "#" makes exiftool take the value as a number.
    exiftool("-Orientation#=6 -XResolution=72 -YResolution=72 -ResolutionUnit=inches", f.folder / "turned.jpg");
    picture(f.folder / "fine.png", 1000, 500, "blue");
    // At 144 pixels per inch two pixels make one point, so 1000 by 500 pixels have a natural size
    // of 500 by 250 points.
    exiftool("-XResolution=144 -YResolution=144 -ResolutionUnit=inches", f.folder / "fine.png");
    // Red frames come first and blue ones after, so a decoder that took a later frame would show
    // up in the colour check.
    ffmpeg(
        "-f lavfi -i color=c=red:s=20x10:d=0.2:r=10 -f lavfi -i color=c=blue:s=20x10:d=0.2:r=10 "
        "-filter_complex [0][1]concat=n=2:v=1 -loop 0",
        f.folder / "moving.gif");
    picture(f.folder / "red.bmp", 40, 20);
    ffmpeg("-f lavfi -i color=c=blue:s=32x16 -frames:v 1 -pix_fmt bgra -c:v bmp", f.folder / "blue.ico");
    // The contents are BMP and ICO under a .png name: the format has to be found from the bytes,
    // not from the extension.
    fs::copy_file(f.folder / "red.bmp", f.folder / "bmp named.png");
    fs::copy_file(f.folder / "blue.ico", f.folder / "ico named.png");
    testing::writeFile(f.folder / "text.png", "no picture");

    struct Case {
        // The natural size is in points after orientation and resolution are applied; decodedWidth
        // is in pixels. For fine.png, 500 points at scale 2 need 1000 pixels, which is all the
        // file has.
        std::string source;
        ui::Size natural;
        double decodedWidth;
        std::array<int, 3> colour;
    };
    const Case cases[] = {
        {"turned.jpg", {3000, 4000}, 1200, {255, 0, 0}},  // at 600 points and scale 2: 1600 on the longer side
        {"fine.png", {500, 250}, 1000, {0, 0, 255}},     {"moving.gif", {20, 10}, 20, {255, 0, 0}},  // the first frame
        {"red.bmp", {40, 20}, 40, {255, 0, 0}},          {"blue.ico", {32, 16}, 32, {0, 0, 255}},
        {"bmp named.png", {40, 20}, 40, {255, 0, 0}},    {"ico named.png", {32, 16}, 32, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        const auto entry = f.settled(c.source);
        ASSERT_EQ(entry.state, State::ready) << c.source;
        EXPECT_EQ(entry.ready->natural, c.natural) << c.source;
        EXPECT_EQ(entry.ready->decodedWidth, c.decodedWidth) << c.source;
        const auto& image = *entry.ready->image;
        const auto* pixel = image.pixel(image.width / 2, image.height / 2);
        // The middle pixel is compared with some tolerance, because JPEG compression does not keep
        // colours exact.
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(pixel[channel], c.colour[channel], 30) << c.source;
    }
    EXPECT_EQ(f.store.entry("turned.jpg").ready->image->height, 1600);
    // The width available by default is 600 points, so 3000 by 4000 shrinks by five to 600 by 800.
    EXPECT_EQ(f.store.drawnSize("turned.jpg", false, std::nullopt), (ui::Size{600, 800}));

    f.loads.clear();
    EXPECT_EQ(f.settled("text.png").state, State::missing);
    // A load that fails is announced as well, so whoever draws the picture learns that the loading
    // state is over.
    EXPECT_EQ(f.loads, (std::vector<std::optional<std::string>>{"text.png"}));

    // Wider, the photo is decoded again from its file at the new width; the old picture stays
    // shown meanwhile.
    f.loads.clear();
    // Setting the same width a second time announces nothing, hence the single element below.
    f.store.setAvailableWidth(900);
    f.store.setAvailableWidth(900);
    EXPECT_EQ(f.loads, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(f.store.entry("turned.jpg").ready->decodedWidth, 1200);
    // 900 points at scale 2 make 1800 pixels, fewer than the 3000 the upright photo has.
    ASSERT_TRUE(testing::runMainQueueUntil(
        f.main, [&] { return f.store.entry("turned.jpg").ready->decodedWidth == 1800; }, std::chrono::seconds(20)));
    EXPECT_EQ(f.loads.back(), "turned.jpg");
    // A picture that has no more pixels to give is not decoded again.
    f.loads.clear();
    // fine.png was already decoded at its full 1000 pixels, so the wider view gives no reason for
    // another decode.
    f.store.entry("fine.png");
    testing::settleMainQueue(f.main);
    EXPECT_TRUE(f.loads.empty());
}

TEST(MarkdownImageStoreTests, drawsPicturesAndPlaceholdersAtTheirSizes) {
    MarkdownImageStoreFixture f;
    picture(f.folder / "tall.png", 300, 1000);
    picture(f.folder / "small.png", 100, 50);
    picture(f.folder / "square.png", 400, 400);
    picture(f.folder / "wide.png", 1200, 600);
    // All real pictures are loaded before the sizes are asked for, since a picture that is not
    // ready is measured as a placeholder.
    for (const char* source : {"tall.png", "small.png", "square.png", "wide.png"}) f.settled(source);

    struct Case {
        std::string source;
        bool isInline;
        std::optional<Hint> hint;
        ui::Size drawn;
    };
    // Block placeholders are 72 high and as wide as the hint, up to 600; inline ones are 132 by 26
    // whatever the hint says. Inline pictures are also held to 420 in height: 300 by 1000 becomes
    // 126 by 420, while the same picture as a block keeps its size. A hint with both sides is a
    // box to fit into: for 400 by 400 in 200 by 50 the factor is 50 / 400, which gives 50 by 50.
    const Case cases[] = {
        {"absent.png", false, Hint{200, std::nullopt}, {200, 72}},
        {"absent.png", false, Hint{2000, std::nullopt}, {600, 72}},
        {"absent.png", false, std::nullopt, {600, 72}},
        {"absent.png", true, Hint{200, std::nullopt}, {132, 26}},
        {"tall.png", true, std::nullopt, {126, 420}},
        {"tall.png", false, std::nullopt, {300, 1000}},
        {"wide.png", false, std::nullopt, {600, 300}},
        {"small.png", false, std::nullopt, {100, 50}},
        {"small.png", false, Hint{200, std::nullopt}, {200, 100}},  // a hint may enlarge
        {"small.png", true, Hint{2000, std::nullopt}, {600, 300}},  // but never past the width
        {"square.png", false, Hint{200, 50}, {50, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.store.drawnSize(c.source, c.isInline, c.hint), c.drawn)
            << c.source << (c.isInline ? " inline" : "");
    }
}

TEST(MarkdownImageStoreTests, aResetDropsDecodesStillRunning) {
    MarkdownImageStoreFixture f;
    // Large enough that the decode is likely to be still running when the store is reset.
    picture(f.folder / "big.png", 3000, 2000);
    EXPECT_EQ(f.store.entry("big.png").state, State::loading);
    f.store.reset();
    // The decode ends and posts its answer, which the reset store drops.
    testing::settleMainQueue(f.main);
    // Draining makes sure the decode has ended and posted; the second settling then runs that late
    // answer, which must change nothing.
    EXPECT_TRUE(testing::drainThreadPool());
    testing::settleMainQueue(f.main);
    EXPECT_FALSE(f.store.isInUse());
    EXPECT_TRUE(f.loads.empty());
    EXPECT_EQ(f.settled("big.png").state, State::ready);  // asked again, it loads anew
}

// A decode still running when its store and then the store's queue are gone delivers nowhere.
TEST(MarkdownImageStoreTests, workInFlightOutlivesTheStoreAndItsQueue) {
    // Declared first so that the files outlive the decodes: the drain at the end finishes before
    // the folder is removed.
    testing::TemporaryDirectory folder;
    for (int i = 0; i < 4; ++i) picture(folder / ("big" + std::to_string(i) + ".png"), 3000, 2000);
    auto main = std::make_unique<platform::MainQueue>();
    auto store = std::make_unique<MarkdownImageStore>(*main);
    store->resolve = [&](const std::string& source) { return std::optional<fs::path>(folder / source); };
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store->entry("big" + std::to_string(i) + ".png").state, State::loading);
    // The store goes before the queue it refers to. Both are gone while the pool may still be
    // decoding, so a running decode must not reach either of them directly.
    store.reset();
    main.reset();
    EXPECT_TRUE(testing::drainThreadPool());  // the decodes end and deliver nowhere
}

TEST(MarkdownImageStoreTests, theLeastRecentlyDrawnPicturesGoPastThePixelLimit) {
    MarkdownImageStoreFixture f;
    // 2048 points at scale 2 give 4096 by 4096 pixels, and at 4 bytes each that is 67,108,864
    // bytes. Four such pictures fit within the limit, a fifth does not.
    f.store.setAvailableWidth(2048);  // decodes of 4096 pixels: 64 MiB each
    for (int i = 0; i < 5; ++i) picture(f.folder / ("p" + std::to_string(i) + ".png"), 4096, 4096);
    // Settling them one after the other also fixes the order in which they were last drawn, p0
    // being the oldest.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(f.settled("p" + std::to_string(i) + ".png").state, State::ready);
    f.store.entry("p0.png");  // drawn again: p1 is now the least recently drawn
    ASSERT_EQ(f.settled("p4.png").state, State::ready);
    // With the resolver still set, asking for an evicted picture would start a new load and report
    // loading instead of missing.
    f.store.resolve = nullptr;  // what went back to absent shows as such
    for (const auto& [source, state] : std::vector<std::pair<std::string, State>>{{"p0.png", State::ready},
                                                                                  {"p1.png", State::missing},
                                                                                  {"p2.png", State::ready},
                                                                                  {"p4.png", State::ready}}) {
        EXPECT_EQ(f.store.entry(source).state, state) << source;
    }
}

TEST(MarkdownImageStoreTests, writesQuickLookCopiesUnderSafeNames) {
    MarkdownImageStoreFixture f;
    testing::TemporaryDirectory temporary;
    // Sends the copies into the test's own folder. Declared after that folder, so the variable is
    // restored before the folder is deleted.
    testing::ScopedEnvironment environment({{"TMPDIR", temporary.path().string()}});
    picture(f.folder / "cat.png", 30, 20);
    ASSERT_EQ(f.settled("cat.png").state, State::ready);
    // Nothing is decoded for this source, so there is nothing to write.
    EXPECT_EQ(f.store.temporaryFile("absent.png"), std::nullopt);

    const auto copy = f.store.temporaryFile("cat.png");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->filename(), "Picture.png");  // a local name is no address
    // Two levels down: a common folder, then one made for this copy alone, then the file.
    EXPECT_EQ(copy->parent_path().parent_path(), temporary.path() / "Tovu Pictures");
    struct stat info {};
    ASSERT_EQ(::stat(copy->c_str(), &info), 0);
    // The mask keeps only the permission bits: the file is readable and writable by its owner
    // alone, and its folder is closed to others too.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(copy->parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(testing::readFile(*copy).substr(0, 4), "\x89PNG");
    EXPECT_NE(f.store.temporaryFile("cat.png")->parent_path(), copy->parent_path());  // a fresh folder each time

    // The name is the last path segment without query, fragment and final extension, so
    // "cat.photo.png" gives "cat.photo". Percent escapes are decoded before the name is judged:
    // one that then holds slashes, a leading dot or a null byte becomes "Picture", as does an
    // empty one. 100 characters are still accepted, 101 are not.
    const std::pair<std::string, std::string> names[] = {
        {"https://example.com/pics/cat.photo.png?size=2#top", "cat.photo"},
        {"https://example.com/a/..%2F..%2Fevil.png", "Picture"},
        {"https://example.com/a/%2E%2Ehidden.png", "Picture"},
        {"https://example.com/a/nul%00byte.png", "Picture"},
        {"https://example.com/" + std::string(101, 'x') + ".png", "Picture"},
        {"https://example.com/" + std::string(100, 'x') + ".png", std::string(100, 'x')},
        {"https://example.com/", "Picture"},
        {"https://example.com/caf%C3%A9.jpg", "caf\u00e9"},
        {"cat.png", "Picture"},
    };
    for (const auto& [source, name] : names) EXPECT_EQ(MarkdownImageStore::temporaryName(source), name) << source;
}

// Waits until a store has no load running or waiting and its last decodes have come back: a fetch
// that revalidates a cached picture goes on after the picture shows.
void idle(platform::MainQueue& main, MarkdownImageStore& store) {
    // The counters reaching zero is not enough, as a decode may still be in the pool with its
    // answer unposted. So the pool is drained next, and the main queue is run last to deliver what
    // it posted.
    EXPECT_TRUE(testing::runMainQueueUntil(
        main, [&] { return store.loadsRunning() == 0 && store.loadsWaiting() == 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(testing::drainThreadPool());
    testing::settleMainQueue(main);
}

// Remote pictures over a loopback server.
struct RemoteFixture : MarkdownImageStoreFixture {
    testing::LoopbackServer server;
    std::string jpeg;
    // Atomic because the handlers count on the server's threads while the test reads from its own.
    std::atomic<int> running = 0;
    std::atomic<int> mostRunning = 0;

    RemoteFixture() {
        picture(folder / "remote.jpg", 64, 32, "lime");
        jpeg = testing::readFile(folder / "remote.jpg");
        server.routes().Get("/missing.jpg", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("<html>not here</html>", "text/html");
        });
        // Serves the picture padded with zero bytes to the length named in the address, so a test
        // can choose the exact download size. A length below the picture's own would cut it short.
        server.routes().Get(R"(/pad/(\d+)\.jpg)", [this](const httplib::Request& request, httplib::Response& response) {
            std::string body = jpeg;
            body.resize(std::stoul(request.matches[1].str()), '\0');  // bytes after the end mark are ignored
            response.set_content(body, "image/jpeg");
        });
        server.routes().Get(R"(/slow/(\d+)\.jpg)", [this](const httplib::Request&, httplib::Response& response) {
            // Raises the recorded maximum without a lock: a failed exchange loads the current
            // value into seen, and the loop ends once that is no longer smaller than now.
            const int now = ++running;
            int seen = mostRunning;
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
            // Holds the request open long enough for others to overlap with it; instant answers
            // would hide too many loads at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            --running;
            response.set_content(jpeg, "image/jpeg");
        });
        server.start();
    }
};

TEST(MarkdownImageStoreTests, remotePicturesLoadOnceWithinTheByteLimit) {
    RemoteFixture f;
    testing::TemporaryDirectory temporary;
    testing::ScopedEnvironment environment({{"TMPDIR", temporary.path().string()}});
    // 26,214,400 is 25 × 1024 × 1024, the largest body accepted. One byte more, requested further
    // down, ends as missing.
    const auto exact = f.server.url("/pad/26214400.jpg");
    EXPECT_EQ(f.store.entry(exact).state, State::loading);
    // A second request during the load joins it, which the request count of 1 confirms.
    EXPECT_EQ(f.store.entry(exact).state, State::loading);
    ASSERT_EQ(f.settled(exact).state, State::ready);
    EXPECT_EQ(f.store.entry(exact).ready->natural, (ui::Size{64, 32}));
    EXPECT_EQ(f.server.requestCount(), 1);

    EXPECT_EQ(f.settled(f.server.url("/pad/26214401.jpg")).state, State::missing);
    EXPECT_EQ(f.settled(f.server.url("/missing.jpg")).state, State::missing);

    const auto copy = f.store.temporaryFile(exact);
    ASSERT_TRUE(copy);
    // For a remote picture the name comes from the address, while the extension is that of the PNG
    // copy and not of the JPEG fetched.
    EXPECT_EQ(copy->filename(), "26214400.png");

    MarkdownImageStore refusing(f.main);
    // With remote pictures off the answer is missing at once, without a loading state, and link
    // preview sources are treated the same way.
    refusing.allowsRemoteImages = false;
    EXPECT_EQ(refusing.entry(f.server.url("/pad/100.jpg")).state, State::missing);
    EXPECT_EQ(refusing.entry("linkpreview:https://example.com/page").state, State::missing);
    // The scheme is compared without regard to case, and the colon after it is required.
    EXPECT_TRUE(MarkdownImageStore::isRemote("HTTPS://example.com/a.png"));
    EXPECT_FALSE(MarkdownImageStore::isRemote("ftp://example.com/a.png"));
    EXPECT_FALSE(MarkdownImageStore::isRemote("http//example.com/a.png"));
}

TEST(MarkdownImageStoreTests, noMoreThanSixLoadsRunAtOnce) {
    RemoteFixture f;
    std::vector<std::string> sources;
    for (int i = 0; i < 20; ++i) sources.push_back(f.server.url("/slow/" + std::to_string(i) + ".jpg"));
    for (const auto& source : sources) f.store.entry(source);
    // Read before the main queue is driven: 6 of the 20 run and the other 14 wait for a place.
    EXPECT_EQ(f.store.loadsRunning(), 6);
    EXPECT_EQ(f.store.loadsWaiting(), 14u);
    ASSERT_TRUE(testing::runMainQueueUntil(
        f.main,
        [&] {
            return std::all_of(sources.begin(), sources.end(),
                               [&](const std::string& source) { return f.store.entry(source).isReady(); });
        },
        std::chrono::seconds(30)));
    // The server's own view of the limit. It is an upper bound and not an equality, since how many
    // requests really overlap depends on timing.
    EXPECT_LE(f.mostRunning.load(), 6);
    // One request per source, although the loop above asked for the entries again and again.
    EXPECT_EQ(f.server.requestCount(), 20);
    EXPECT_EQ(f.store.loadsRunning(), 0);
}

// A disk cache that grants one revalidation a day per source, as the real one does.
class DailyCache : public MarkdownImageStore::RemoteCache {
public:
    // The lock guards both maps during the store's calls. The test touches them without it, which
    // works only because idle() has ended all loads by then.
    std::map<std::string, Hit> stored;
    std::map<std::string, Date> claimed;
    std::mutex mutex;

    std::optional<Hit> read(const std::string& source) override {
        std::lock_guard lock(mutex);
        const auto it = stored.find(source);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    bool claimRevalidation(const std::string& source, Date storedAt, Date now) override {
        std::lock_guard lock(mutex);
        // Two tests have to pass: the stored picture is at least 86,400 seconds old, and no claim
        // was made within that time. Checking and recording happen under one lock, so two callers
        // cannot both be granted the same day.
        if (now.unixSeconds() - storedAt.unixSeconds() < 86400) return false;
        if (const auto last = claimed.find(source);
            last != claimed.end() && now.unixSeconds() - last->second.unixSeconds() < 86400) {
            return false;
        }
        // Recorded when granted, before the fetch has happened, so a failed fetch uses up the
        // day's claim as well.
        claimed[source] = now;
        return true;
    }
    void write(const std::string& source, const std::string& bytes) override {
        std::lock_guard lock(mutex);
        // Stores the time as 0, not the test's clock, so the test sets the time itself where the
        // age matters.
        stored[source] = {bytes, Date::fromUnix(0)};
    }
};

TEST(MarkdownImageStoreTests, cachedPicturesShowAtOnceAndAreFetchedAgainOnceADay) {
    RemoteFixture f;
    auto cache = std::make_shared<DailyCache>();
    double clock = 1000;
    const auto source = f.server.url("/pad/5000.jpg");

    const auto load = [&] {
        // A new store each time, so nothing is left in memory and the picture can only come from
        // the cache or the server.
        MarkdownImageStore store(f.main);
        store.remoteImageCache = cache;
        store.now = [&] { return Date::fromUnix(clock); };
        store.entry(source, true);
        EXPECT_TRUE(testing::runMainQueueUntil(f.main, [&] { return store.entry(source).isReady(); }));
        // Needed before the store goes out of scope: a cached picture is ready at once, while the
        // request that renews it may not have reached the server yet.
        idle(f.main, store);
    };
    load();  // not cached: fetched and written to the cache
    EXPECT_EQ(f.server.requestCount(), 1);
    ASSERT_EQ(cache->stored.count(source), 1u);
    cache->stored[source].storedAt = Date::fromUnix(clock);

    clock += 3600;
    load();  // cached an hour ago: shown from the cache
    EXPECT_EQ(f.server.requestCount(), 1);
    // The clock now stands at 1000 + 3600 + 86400 = 91000 and the picture is 90,000 seconds old,
    // so the claim is granted.
    clock += 86400;
    load();  // a day old: shown from the cache and fetched again
    EXPECT_EQ(f.server.requestCount(), 2);
    // The renewed copy was written with time 0 and so still looks over a day old at 91060. What
    // stops another fetch is the claim made 60 seconds earlier.
    clock += 60;
    load();  // claimed today already
    EXPECT_EQ(f.server.requestCount(), 2);
}

// The store's disk cache is the picture cache's folder: what one store fetched, the next shows
// from there without asking the server.
TEST(MarkdownImageStoreTests, fetchedPicturesLandInThePictureCacheFolderAndShowFromThere) {
    RemoteFixture f;
    EXPECT_NE(MarkdownImageStore(f.main).remoteImageCache, nullptr);  // the shared cache unless replaced
    // A cache of its own inside the test folder, so the shared one is neither read nor filled.
    MarkdownRemoteImageCache pictures(f.folder / "RichLinkImages");
    const auto source = f.server.url("/pad/5000.jpg");
    const auto load = [&] {
        MarkdownImageStore store(f.main);
        store.remoteImageCache = MarkdownImageStore::diskCache(pictures);
        store.entry(source, true);
        EXPECT_TRUE(testing::runMainQueueUntil(f.main, [&] { return store.entry(source).isReady(); }));
        EXPECT_EQ(store.entry(source).ready->natural.width, 64);
        idle(f.main, store);
    };
    load();
    EXPECT_EQ(f.server.requestCount(), 1);
    const auto stored = pictures.read(source);
    ASSERT_TRUE(stored.has_value());
    // The cache holds the body as it was received, padding included, and not a re-encoded picture.
    EXPECT_EQ(stored->data.size(), 5000u);
    load();
    // The second store had nothing in memory, so the unchanged count shows that the picture came
    // from the folder.
    EXPECT_EQ(f.server.requestCount(), 1);
}

}  // namespace
}  // namespace tovu
