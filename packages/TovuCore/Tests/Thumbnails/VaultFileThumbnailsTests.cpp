/*
 * Checks that file thumbnails are made on demand, kept in a bounded cache and shown by a view. A
 * fake generator stands in for real picture making, so the cache tests can count tries and switch
 * failure on, while one test runs ffmpeg and the shared instance on a real image. The view tests
 * share one fixture holding the cache, a main queue and a thread pool: appear() starts work on the
 * pool, and the result reaches the view once the test drains the queue. The tests therefore wait
 * on a condition or settle the queue before they look at late results.
 */
#include "TovuCore/Thumbnails/VaultFileThumbnailView.h"
#include "TovuCore/Thumbnails/VaultFileThumbnails.h"

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tovu {
namespace {

using tovu::testing::runMainQueueUntil;
using tovu::testing::settleMainQueue;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Builds the record in memory without touching the disk, so made-up paths such as /v/a.png work
// with the fake generator. Two calls with the same arguments give the same cache key, which the
// tests rely on when they rebuild a file instead of keeping it.
VaultFile fileAt(const fs::path& url, bool downloaded = true, std::optional<std::int64_t> size = 1234,
                 double modified = 7e8) {
    return VaultFile{url.filename().string(),           url,       size, Date::fromReferenceDate(modified),
                     Date::fromReferenceDate(modified), downloaded};
}

// A generator that answers with a one-pixel picture, or fails while `failing` is set.
struct FakeGenerator {
    // Both fields are atomic because the view tests call the generator from pool threads while the
    // test thread changes or reads them.
    std::atomic<bool> failing{false};
    std::atomic<int> calls{0};

    // The returned function captures `this`, so the FakeGenerator must outlive the
    // VaultFileThumbnails it is given to.
    VaultFileThumbnails::Generator function() {
        return [this](const fs::path&, int pixels) -> std::optional<platform::Image> {
            ++calls;
            if (failing) return std::nullopt;
            // The width equals the pixel count asked for, so a test can read the requested size
            // back from the picture: side 40 at scale 2 gives width 80.
            return platform::Image{pixels, pixels,
                                   std::vector<std::uint8_t>(static_cast<std::size_t>(pixels * pixels * 4), 9)};
        };
    }
};

TEST(VaultFileThumbnails, KeysNameThePathDateSizeAndPixels) {
    EXPECT_EQ(VaultFileThumbnails::key(fileAt("/v/a.png", true, 1234, 7e8), 80), "/v/a.png|700000000|1234|80");
    // An unknown size is written as -1, and a fraction of a second stays in the key, while whole
    // seconds show no decimal part.
    EXPECT_EQ(VaultFileThumbnails::key(fileAt("/v/a.png", true, std::nullopt, 7.5), 80), "/v/a.png|7.5|-1|80");
    EXPECT_EQ(VaultFileThumbnails::pixelCount(40, 2), 80);
    // The product is cut down, not rounded: 40.7 times 1 gives 40, not 41.
    EXPECT_EQ(VaultFileThumbnails::pixelCount(40.7, 1), 40);
}

TEST(VaultFileThumbnails, MakesEachPictureOnceAndNeverForFilesThatAreNotHere) {
    FakeGenerator generator;
    VaultFileThumbnails thumbnails(generator.function());
    const auto photo = fileAt("/v/photo.png");

    EXPECT_EQ(thumbnails.thumbnail(fileAt("/v/cloud.png", false), 40, 2), nullptr);
    EXPECT_EQ(thumbnails.generatedCount(), 0);

    const auto made = thumbnails.thumbnail(photo, 40, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width, 80);
    // The same pixel count from another side and scale shares the entry.
    EXPECT_EQ(thumbnails.thumbnail(photo, 80, 1), made);
    // Side 20 at scale 4 is again 80 pixels. cached() only looks the entry up and does not start
    // the generator.
    EXPECT_EQ(thumbnails.cached(photo, 20, 4), made);
    EXPECT_EQ(thumbnails.generatedCount(), 1);

    // Changed on disk: another key, made again; the old entry stays.
    auto edited = photo;
    // One second later turns the date part of the key from 700000000 into 700000001, with path and
    // size unchanged.
    edited.modifiedAt = edited.modifiedAt.addingSeconds(1);
    EXPECT_EQ(thumbnails.cached(edited, 40, 2), nullptr);
    EXPECT_NE(thumbnails.thumbnail(edited, 40, 2), nullptr);
    EXPECT_EQ(thumbnails.generatedCount(), 2);
    EXPECT_EQ(thumbnails.cached(photo, 40, 2), made);

    // A failure is not kept: each call tries again and counts.
    generator.failing = true;
    EXPECT_EQ(thumbnails.thumbnail(fileAt("/v/broken.png"), 40, 2), nullptr);
    EXPECT_EQ(thumbnails.thumbnail(fileAt("/v/broken.png"), 40, 2), nullptr);
    // Two successful pictures before, plus the two failed tries, make four.
    EXPECT_EQ(thumbnails.generatedCount(), 4);
}

TEST(VaultFileThumbnails, KeepsAtMostFourHundredPicturesDroppingTheLeastRecentlyUsed) {
    FakeGenerator generator;
    VaultFileThumbnails thumbnails(generator.function());
    // Fills the cache exactly to its limit with 400 different paths, number 0 being the oldest.
    for (int index = 0; index < 400; ++index) {
        thumbnails.thumbnail(fileAt("/v/" + std::to_string(index) + ".png"), 10, 1);
    }
    // Using the first keeps it; the 401st pushes out the second.
    EXPECT_NE(thumbnails.cached(fileAt("/v/0.png"), 10, 1), nullptr);
    thumbnails.thumbnail(fileAt("/v/400.png"), 10, 1);
    EXPECT_NE(thumbnails.cached(fileAt("/v/0.png"), 10, 1), nullptr);
    EXPECT_EQ(thumbnails.cached(fileAt("/v/1.png"), 10, 1), nullptr);
    EXPECT_EQ(thumbnails.generatedCount(), 401);
    thumbnails.thumbnail(fileAt("/v/1.png"), 10, 1);
    // Making 1.png again raises the count from 401 to 402, which confirms that its picture was
    // really gone.
    EXPECT_EQ(thumbnails.generatedCount(), 402);
}

TEST(VaultFileThumbnails, TheSharedInstanceMakesRealPicturesAtThePixelSize) {
    TemporaryDirectory folder;
    const auto png = folder / "picture.png";
    ASSERT_EQ(
        std::system(
            ("ffmpeg -loglevel error -f lavfi -i color=c=red:s=300x200 -frames:v 1 '" + png.string() + "'").c_str()),
        0);
    // Side 32 at scale 2 allows 64 pixels. The 300x200 source keeps its shape, so the height is
    // 200 * 64 / 300 = 42.67, which comes out as 43.
    const auto picture = VaultFileThumbnails::shared().thumbnail(fileAt(png), 32, 2);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 64);
    EXPECT_EQ(picture->height, 43);
    // Audio has no picture; its view shows the kind's symbol.
    writeFile(folder / "tone.m4a", "not really audio");
    EXPECT_EQ(VaultFileThumbnails::shared().thumbnail(fileAt(folder / "tone.m4a"), 32, 2), nullptr);
}

// The view's task runs on a pool and delivers on a main queue that the test drains.
struct ViewTest : ::testing::Test {
    // Members are destroyed in reverse order, so the generator must stay declared before
    // `thumbnails`, whose function points back to it.
    FakeGenerator generator;
    VaultFileThumbnails thumbnails{generator.function()};
    platform::MainQueue mainQueue;
    platform::ThreadPool background{2};

    std::unique_ptr<VaultFileThumbnailView> view(VaultFile file, double side = 40, double scale = 2) {
        return std::make_unique<VaultFileThumbnailView>(std::move(file), side, scale, thumbnails, mainQueue,
                                                        background);
    }
};

TEST_F(ViewTest, ShowsTheKindSymbolUntilThePictureArrivesThenThePicture) {
    auto shown = view(fileAt("/v/photo.jpg"));
    int changes = 0;
    shown->setOnChange([&] { ++changes; });
    EXPECT_EQ(shown->picture(), nullptr);
    EXPECT_EQ(shown->symbolName(), "photo");
    EXPECT_TRUE(shown->fillsSquare());
    shown->appear();
    ASSERT_TRUE(runMainQueueUntil(mainQueue, [&] { return changes == 1; }));
    EXPECT_NE(shown->picture(), nullptr);

    // A second view of the same file and pixel count shows the cached picture at once.
    auto second = view(fileAt("/v/photo.jpg"), 80, 1);
    // No appear() and no queue run are needed here: 80 at scale 1 gives the same 80-pixel key as
    // 40 at scale 2.
    EXPECT_NE(second->picture(), nullptr);
    EXPECT_EQ(thumbnails.generatedCount(), 1);
}

TEST_F(ViewTest, ACloudOnlyFileShowsTheCloudUnlessAPictureWasMadeWhileItWasHere) {
    auto cloud = view(fileAt("/v/film.mov", false));
    cloud->appear();
    // Runs whatever the view might have queued, so that the checks below would notice a late
    // delivery.
    settleMainQueue(mainQueue);
    EXPECT_EQ(cloud->picture(), nullptr);
    EXPECT_EQ(cloud->symbolName(), VaultFileThumbnailView::cloudSymbolName);
    EXPECT_EQ(thumbnails.generatedCount(), 0);

    // The key holds no download state, so a picture made while the file was present is found again
    // for the same path, date, size and pixels after it becomes cloud-only.
    ASSERT_NE(thumbnails.thumbnail(fileAt("/v/film.mov", true), 40, 2), nullptr);
    EXPECT_NE(view(fileAt("/v/film.mov", false))->picture(), nullptr);
}

TEST_F(ViewTest, AFailedPictureLeavesTheSymbolAndANewKeyTriesAgain) {
    generator.failing = true;
    auto shown = view(fileAt("/v/report.pdf"));
    EXPECT_EQ(shown->symbolName(), "doc.richtext");
    EXPECT_FALSE(shown->fillsSquare());
    shown->appear();
    // A failure brings no picture to wait for, so the wait is on the number of tries.
    ASSERT_TRUE(runMainQueueUntil(mainQueue, [&] { return thumbnails.generatedCount() == 1; }));
    EXPECT_EQ(shown->picture(), nullptr);

    // The same key does not start the task again; a new size does.
    shown->update(fileAt("/v/report.pdf"), 40, 2);
    generator.failing = false;
    shown->update(fileAt("/v/report.pdf"), 48, 2);
    ASSERT_TRUE(runMainQueueUntil(mainQueue, [&] { return shown->picture() != nullptr; }));
    EXPECT_EQ(shown->picture()->width, 96);
    // One failed try at 80 pixels and one good one at 96. Had the update with the unchanged key
    // started the task again, the count would be higher.
    EXPECT_EQ(thumbnails.generatedCount(), 2);
    EXPECT_EQ(view(fileAt("/v/song.mp3"))->symbolName(), "waveform");
    EXPECT_EQ(view(fileAt("/v/clip.mp4"))->symbolName(), "film");
    EXPECT_EQ(view(fileAt("/v/notes.txt"))->symbolName(), "doc");
}

TEST_F(ViewTest, AViewThatGoesAwayGetsNothingLate) {
    int changes = 0;
    {
        // The inner scope destroys the view straight after appear(), when its task may still be on
        // the pool. `changes` lives outside it, so a late callback would still be counted.
        auto shown = view(fileAt("/v/gone.png"));
        shown->setOnChange([&] { ++changes; });
        shown->appear();
    }
    settleMainQueue(mainQueue);
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace tovu
