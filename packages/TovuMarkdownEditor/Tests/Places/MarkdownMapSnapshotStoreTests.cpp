/*
 * Checks the store behind the map pictures and link previews. An ask returns at once with what
 * memory holds; otherwise the store looks for a file in its folder, if it has one, then turns to
 * the snapshot source, and reports a change when a picture arrives. The tests install a source
 * that keeps its answers until told to give them, so they can look at the state in between.
 * Requests and file results come by way of the main queue, which has to be run before they show.
 */
#include "TovuMarkdownEditor/Places/MarkdownMapSnapshotStore.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tovu {
namespace {

using Store = MarkdownMapSnapshotStore;
using Provider = MarkdownMapPlace::Provider;

MarkdownMapPlace at(double latitude, double longitude) {
    return {latitude, longitude, std::nullopt, std::nullopt, Provider::apple, true};
}

Store::Picture picture(int width, int height, std::uint8_t shade) {
    return std::make_shared<const platform::Image>(
        platform::Image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), shade)});
}

// A snapshot source that answers later, when the test says so, and counts what it was asked.
struct FakeSnapshots {
    // The answers are kept as callables and may be called after the store that asked is gone.
    std::vector<std::pair<Store::Key, Store::Answer>> asked;
    void answerAll(bool withPicture) {
        // The list is moved out first, because an answer may lead to a new ask, which would grow
        // the vector being walked. Clearing gives the moved-from vector a known state.
        auto waiting = std::move(asked);
        asked.clear();
        // A picture has the pixel size of its key, so 320 by 180 at scale 2 gives 640 by 360. Null
        // means that the snapshot failed.
        for (auto& [key, answer] : waiting)
            answer(withPicture ? picture(key.width * key.scale, key.height * key.scale, 90) : nullptr);
    }
};

class MarkdownMapSnapshotStoreTests : public ::testing::Test {
protected:
    std::unique_ptr<Store> makeStore(std::optional<std::filesystem::path> directory) {
        auto store = std::make_unique<Store>(queue_);
        store->directory = std::move(directory);
        store->snapshot = [this](const Store::Key& key, Store::Answer answer) {
            fake_.asked.emplace_back(key, std::move(answer));
        };
        // One counter serves all the stores a test makes, so their changes add up.
        store->onChange = [this] { ++changes_; };
        return store;
    }

    platform::MainQueue queue_;
    FakeSnapshots fake_;
    int changes_ = 0;
    testing::TemporaryDirectory temporary_;
};

TEST_F(MarkdownMapSnapshotStoreTests, keysRoundCoordinatesSidesAndScale) {
    const auto key = [](double latitude, double longitude, ui::Size size, double scale, bool dark) {
        return Store::key(at(latitude, longitude), size, scale, dark);
    };
    // Coordinates are rounded to five decimals and sides to whole points: 48.858372 and 48.858368
    // both become 48.85837, 320.5 becomes 321 and 180.4 becomes 180. Places that differ by less
    // share one picture.
    EXPECT_EQ(key(48.858372, 2.294481, {320.5, 180.4}, 2, false), key(48.858368, 2.2944808, {321, 180}, 2, false));
    EXPECT_EQ(key(48.858372, 2.294481, {320.5, 180.4}, 2, false)->fileName(), "48.85837_2.29448_321x180@2x.png");
    // Rounding -0.000001 gives negative zero, which must read as plain 0, or one place would have
    // two file names.
    EXPECT_EQ(key(-0.000001, 1, {320, 180}, 2, true)->fileName(), "0_1_320x180@2x_dark.png");
    EXPECT_EQ(key(-0.000001, 1, {10, 10}, 1, false), key(0, 1, {10, 10}, 1, false));
    // Scales are rounded up to a whole number of at least 1, so 2.1 gives 3 and 0 gives 1.
    const std::pair<double, int> scales[] = {{0, 1}, {0.5, 1}, {1, 1}, {1.5, 2}, {2, 2}, {2.1, 3}};
    for (const auto& [given, expected] : scales) EXPECT_EQ(key(1, 2, {10, 10}, given, false)->scale, expected) << given;
    // Sizes or scales no map area has give no key at all.
    EXPECT_EQ(key(1, 2, {0.5, 10}, 2, false), std::nullopt);
    // NaN compares false with everything, so a test such as \"smaller than 1\" alone would let it
    // through.
    EXPECT_EQ(key(1, 2, {NAN, 10}, 2, false), std::nullopt);
    EXPECT_EQ(key(1, 2, {10, INFINITY}, 2, false), std::nullopt);
    EXPECT_EQ(key(1, 2, {10, 10}, NAN, false), std::nullopt);
    // The name is pinned because a preview stored earlier is found again only while the same
    // address gives the same name.
    EXPECT_EQ(Store::previewFileName("abc"), "preview-e71fa2190541574b.png");
}

TEST_F(MarkdownMapSnapshotStoreTests, oneLoadPerKeyAndOneChangeWhenItArrives) {
    auto store = makeStore(temporary_.path());
    const auto place = at(48.2, 16.3);
    // Neither ask finds a picture, and the second joins the load that the first has started.
    EXPECT_EQ(store->image(place, {320, 180}, false), nullptr);
    EXPECT_EQ(store->image(place, {320, 180}, false), nullptr);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return fake_.asked.size() == 1; }));
    // Gives a second request, if there were one, the chance to arrive before the count is checked.
    testing::settleMainQueue(queue_);
    EXPECT_EQ(fake_.asked.size(), 1u);
    EXPECT_EQ(store->snapshotCount(), 1u);
    fake_.answerAll(true);
    EXPECT_EQ(changes_, 1);
    const auto shown = store->image(place, {320, 180}, false);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 640);

    // The file is written in the background, private, and a new store finds it without a snapshot.
    const auto file = temporary_ / "48.2_16.3_320x180@2x.png";
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return std::filesystem::exists(file); }));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask leaves only the permission bits; 0600 lets the owner read and write and nobody
    // else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The second store starts with an empty memory, so its first ask returns nothing either. The
    // picture then comes from the file, which counts as a change but not as a snapshot.
    auto again = makeStore(temporary_.path());
    EXPECT_EQ(again->image(place, {320, 180}, false), nullptr);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return changes_ == 2; }));
    EXPECT_EQ(again->snapshotCount(), 0u);
    EXPECT_EQ(again->image(place, {320, 180}, false)->height, 360);
    // The dark picture is another one.
    EXPECT_EQ(again->image(place, {320, 180}, true), nullptr);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return fake_.asked.size() == 1; }));
    EXPECT_TRUE(fake_.asked.front().first.dark);
    fake_.answerAll(false);
    // A failed snapshot leaves nothing: the next ask loads again.
    EXPECT_EQ(again->image(place, {320, 180}, true), nullptr);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return fake_.asked.size() == 1; }));
    fake_.answerAll(false);
    // Both dark requests reached the source and count, although neither brought a picture.
    EXPECT_EQ(again->snapshotCount(), 2u);
}

TEST_F(MarkdownMapSnapshotStoreTests, keepsThirtyTwoInMemoryAlsoWithoutAFolder) {
    auto store = makeStore(std::nullopt);
    // Each picture arrives before the next is asked for, so they are stored in the order of their
    // latitudes, 0 to 32. The 33rd pushes out latitude 0.
    for (int index = 0; index < 33; ++index) {
        store->image(at(index, 0), {100, 100}, false);
        ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return fake_.asked.size() == 1; }));
        fake_.answerAll(true);
    }
    EXPECT_EQ(changes_, 33);
    EXPECT_NE(store->image(at(1, 0), {100, 100}, false), nullptr);
    EXPECT_EQ(store->image(at(0, 0), {100, 100}, false), nullptr);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return fake_.asked.size() == 1; }));
    fake_.answerAll(true);
    // Kept again: now the oldest is the second one.
    EXPECT_NE(store->image(at(0, 0), {100, 100}, false), nullptr);
    // Latitude 1 was looked at above and still goes when latitude 0 comes back: the order of
    // arrival decides, and a look at a picture does not renew it.
    EXPECT_EQ(store->image(at(1, 0), {100, 100}, false), nullptr);
    fake_.answerAll(false);
}

TEST_F(MarkdownMapSnapshotStoreTests, theSideFollowsTheWidthWithinItsBounds) {
    Store store(queue_);
    store.directory.reset();
    int sideChanges = 0;
    store.onSideChange = [&] { ++sideChanges; };
    EXPECT_EQ(store.side(), 320);
    store.setAvailableWidth(500);
    EXPECT_EQ(store.side(), 320);
    EXPECT_EQ(sideChanges, 0);
    // The width is cut to whole points, not rounded: 301 would be wider than the 300.7 there is.
    store.setAvailableWidth(300.7);
    EXPECT_EQ(store.side(), 300);
    EXPECT_EQ(sideChanges, 1);
    store.setAvailableWidth(90);
    EXPECT_EQ(store.side(), 120);
    EXPECT_EQ(sideChanges, 2);
    // 100 gives the lower bound of 120 again, as 90 did, so no change is reported.
    store.setAvailableWidth(100);
    EXPECT_EQ(sideChanges, 2);
    EXPECT_EQ(Store::side(NAN), 120);
}

TEST_F(MarkdownMapSnapshotStoreTests, previewsWithoutAPictureAreAskedForEachTime) {
    auto store = makeStore(temporary_.path());
    int asked = 0;
    bool withPicture = false;
    // Unlike the snapshot source this one answers within the call, so counting the calls is enough
    // to follow the rounds.
    store->preview = [&](const platform::URL&, Store::Answer answer) {
        ++asked;
        answer(withPicture ? picture(40, 20, 10) : nullptr);
    };
    const auto link = *platform::URL::parse("https://maps.app.goo.gl/abc");
    // An empty answer is not remembered, so every round asks the source once more, and none of
    // them counts as a change.
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(store->previewImage(link), nullptr);
        ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return asked == round; }));
        EXPECT_EQ(store->previewCount(), static_cast<std::size_t>(round));
    }
    EXPECT_EQ(changes_, 0);
    withPicture = true;
    store->previewImage(link);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return changes_ == 1; }));
    EXPECT_EQ(store->previewImage(link)->width, 40);
    const auto file = temporary_ / Store::previewFileName(link.absoluteString());
    EXPECT_TRUE(testing::runMainQueueUntil(queue_, [&] { return std::filesystem::exists(file); }));
    // Late answers for a store that has gone change nothing.
    store->image(at(5, 5), {50, 50}, false);
    ASSERT_TRUE(testing::runMainQueueUntil(queue_, [&] { return fake_.asked.size() == 1; }));
    // The store goes while its request is still open. The answer, kept by the fake source, must
    // then do nothing, so the counter stays at 1.
    store.reset();
    fake_.answerAll(true);
    EXPECT_EQ(changes_, 1);
    testing::settleMainQueue(queue_);
}

}  // namespace
}  // namespace tovu
