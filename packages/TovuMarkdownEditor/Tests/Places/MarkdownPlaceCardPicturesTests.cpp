/*
 * Compares place cards drawn through kept pictures with the same cards drawn directly, byte by
 * byte on Qt images, and reads the hit and miss counters to tell a picture made from one copied.
 * Pictures and counters are shared by the process, so the fixture resets them before and after a
 * test. The stores hold their map answers back until a test gives them, which allows one card to
 * be drawn both before and after its map arrives. A picture must not stand for a card whose map,
 * appearance or caption differs.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardPictures.h"

#include "../QtTestApplication.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardDrawing.h"
#include "TovuTestSupport/PinnedTimeZone.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace tovu {
namespace {

using Provider = MarkdownMapPlace::Provider;
using ui::Rect;

const MarkdownMapPlace applePlace{48.2, 16.3, "Café", std::nullopt, Provider::apple, true};
const MarkdownMapPlace googlePlace{48.2, 16.3, std::nullopt, std::nullopt, Provider::google, true};

MarkdownRichLink placeCard(std::string title, std::optional<std::string> description = std::nullopt,
                           std::string url = "https://maps.apple.com/place?coordinate=48.2,16.3") {
    MarkdownRichLink link;
    link.url = std::move(url);
    link.title = std::move(title);
    link.description = std::move(description);
    link.at = "2025-06-01T12:30:00Z";
    return link;
}

// A page of 400 × 300 points at a density, white, with one drawing on it.
QImage page(double scale, bool dark, const std::function<void(ui::GraphicsContext&)>& draw) {
    // At density 2 the image has 800 × 600 pixels; the device pixel ratio lets the drawing go on
    // counting in points.
    QImage image(static_cast<int>(400 * scale), static_cast<int>(300 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    ui::QPainterContext context(painter, 300, true,
                                ui::Appearance(dark ? ui::Appearance::Name::dark : ui::Appearance::Name::light));
    draw(context);
    return image;
}

// The largest difference of one channel between two pictures of one size.
int difference(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    // A failed size check doesn't stop the test, so the loops end at the smaller picture and read
    // nothing outside either one.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const std::uint8_t*>(b.constScanLine(y));
        // A pixel is four bytes in this format. Bytes widen to int before the subtraction, so 10 −
        // 200 is −190 and doesn't wrap.
        for (int x = 0; x < std::min(a.width(), b.width()) * 4; ++x) most = std::max(most, std::abs(p[x] - q[x]));
    }
    return most;
}

// A snapshot store whose maps (8 × 8 pixels of one colour) come when the test answers them.
struct HeldMaps {
    // Asks pile up in waiting, so a card stays in its loading state until answerAll. A Google
    // preview is answered with nothing at once, which leaves the placeholder.
    HeldMaps() {
        store.directory.reset();
        store.snapshot = [this](const MarkdownMapSnapshotStore::Key&, MarkdownMapSnapshotStore::Answer answer) {
            waiting.push_back(std::move(answer));
        };
        store.preview = [](const platform::URL&, MarkdownMapSnapshotStore::Answer answer) { answer(nullptr); };
    }
    void answerAll() {
        for (auto& answer : waiting) {
            std::vector<std::uint8_t> green;
            // Opaque green. The first and third bytes are equal, so the colour is the same
            // whichever of them holds red.
            for (int i = 0; i < 64; ++i) green.insert(green.end(), {90, 170, 90, 255});
            answer(std::make_shared<const platform::Image>(platform::Image{8, 8, green}));
        }
        waiting.clear();
        queue.runDue();
    }
    platform::MainQueue queue;
    MarkdownMapSnapshotStore store{queue};
    std::vector<MarkdownMapSnapshotStore::Answer> waiting;
};

class MarkdownPlaceCardPicturesTests : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureQtApplication();
        MarkdownPlaceCardPictures::reset();
    }
    void TearDown() override { MarkdownPlaceCardPictures::reset(); }
    testing::PinnedTimeZone pinned_{"Europe/Vienna", "en_US"};
};

// After a direct drawing, the card goes through the pictures twice: the first time makes the
// picture and the second copies it, hence one miss and one hit. Origins such as 20.5, or 20.25 at
// density 2 (pixel 40.5), check that a copy keeps its fraction of a pixel. One step per channel is
// allowed for rounding.
TEST_F(MarkdownPlaceCardPicturesTests, aCopiedCardShowsTheSamePixelsAsOneDrawnDirectly) {
    HeldMaps maps;
    struct Case {
        const char* name;
        MarkdownRichLink link;
        const MarkdownMapPlace* place;
        Rect rect;
        double scale;
        bool dark, mapArrived;
    } cases[] = {
        {"loading map", placeCard("Café Central", "Herrengasse 14"), &applePlace, {20, 10, 320, 250}, 1, false, false},
        {"map, dark", placeCard("Café Central"), &applePlace, {20, 10, 320, 250}, 1, true, true},
        {"between pixels",
         placeCard("Café Central", "Herrengasse 14"),
         &applePlace,
         {20.5, 10.25, 301.5, 250},
         1,
         false,
         true},
        {"double density",
         placeCard("A long title that the caption cuts with an ellipsis at its tail"),
         &applePlace,
         {20.25, 10, 200, 180},
         2,
         true,
         true},
        {"google placeholder",
         placeCard("Café", "Coffee shop", "https://www.google.com/maps/place/Caf%C3%A9"),
         &googlePlace,
         {0, 0, 240, 240},
         1,
         false,
         false},
    };
    for (const auto& c : cases) {
        if (c.mapArrived) {
            // This page is thrown away: drawing it makes the store ask for the map in this size
            // and appearance, which answerAll then delivers.
            page(c.scale, c.dark, [&](ui::GraphicsContext& context) {
                MarkdownPlaceCardDrawing::drawPlace(context, c.link, *c.place, c.rect, &maps.store);
            });
            maps.answerAll();
        }
        const QImage direct = page(c.scale, c.dark, [&](ui::GraphicsContext& context) {
            MarkdownPlaceCardDrawing::drawPlace(context, c.link, *c.place, c.rect, &maps.store);
        });
        // The counters run on from case to case, so differences are compared.
        const auto before = MarkdownPlaceCardPictures::stats();
        const auto copied = [&] {
            return page(c.scale, c.dark, [&](ui::GraphicsContext& context) {
                MarkdownPlaceCardPictures::draw(context, c.link, *c.place, c.rect, &maps.store);
            });
        };
        EXPECT_LE(difference(copied(), direct), 1) << c.name << ": the drawing that makes the picture";
        EXPECT_LE(difference(copied(), direct), 1) << c.name << ": the picture copied";
        const auto after = MarkdownPlaceCardPictures::stats();
        EXPECT_EQ(after.misses - before.misses, 1u) << c.name;
        EXPECT_EQ(after.hits - before.hits, 1u) << c.name;
    }
}

// Changes one thing at a time; each change must cost exactly one miss and give the pixels of a
// direct drawing. The lambda holds the link by reference, so edits between the calls reach the
// next drawing.
TEST_F(MarkdownPlaceCardPicturesTests, aChangedMapAppearanceOrCaptionIsNeverServedFromAnOlderPicture) {
    HeldMaps maps;
    const Rect rect{20, 10, 320, 250};
    auto link = placeCard("Café Central", "Herrengasse 14");
    const auto expectFresh = [&](bool dark, const char* what) {
        const auto misses = MarkdownPlaceCardPictures::stats().misses;
        const QImage copied = page(1, dark, [&](ui::GraphicsContext& context) {
            MarkdownPlaceCardPictures::draw(context, link, applePlace, rect, &maps.store);
        });
        EXPECT_EQ(MarkdownPlaceCardPictures::stats().misses, misses + 1) << what;
        const QImage direct = page(1, dark, [&](ui::GraphicsContext& context) {
            MarkdownPlaceCardDrawing::drawPlace(context, link, applePlace, rect, &maps.store);
        });
        EXPECT_LE(difference(copied, direct), 1) << what;
        return copied;
    };
    const QImage loading = expectFresh(false, "first drawing");
    maps.answerAll();
    const QImage withMap = expectFresh(false, "the map arrived");
    EXPECT_GT(difference(withMap, loading), 40);  // the map's green where the surface was
    // The dark map has its own key and hasn't come yet, so this drawing is back in the loading
    // state and asks for it.
    expectFresh(true, "dark");
    maps.answerAll();  // the dark map
    expectFresh(true, "the dark map arrived");
    link.title = "Café Landtmann";
    expectFresh(true, "another title");
    link.description = std::nullopt;  // the visit time takes the second line
    expectFresh(true, "no description");
    link.at = "2025-06-02T08:00:00Z";
    expectFresh(true, "another visit");
}

TEST_F(MarkdownPlaceCardPicturesTests, aMapThatComesAtOnceIsKeptForThatMapOnly) {
    // Asking for a missing map can bring it during the ask; the picture drawn then holds the map and
    // must not stand for the card without one.
    HeldMaps instant, never;
    instant.store.snapshot = [](const MarkdownMapSnapshotStore::Key&, MarkdownMapSnapshotStore::Answer answer) {
        std::vector<std::uint8_t> green;
        for (int i = 0; i < 64; ++i) green.insert(green.end(), {90, 170, 90, 255});
        answer(std::make_shared<const platform::Image>(platform::Image{8, 8, green}));
    };
    const Rect rect{20, 10, 320, 250};
    const auto link = placeCard("Café Central", "Herrengasse 14");
    // Both stores draw the same card through the same shared pictures, so the map alone tells the
    // results apart. In the first round the map comes during the drawing; in the third the store
    // already has it.
    for (auto* maps : {&instant, &never, &instant}) {
        const QImage copied = page(1, false, [&](ui::GraphicsContext& context) {
            MarkdownPlaceCardPictures::draw(context, link, applePlace, rect, &maps->store);
        });
        const QImage direct = page(1, false, [&](ui::GraphicsContext& context) {
            MarkdownPlaceCardDrawing::drawPlace(context, link, applePlace, rect, &maps->store);
        });
        EXPECT_LE(difference(copied, direct), 1) << (maps == &never ? "never" : "instant");
    }
}

// At density 1 a card of 200 × 200 takes 160,000 bytes, and the limit is 400,000. A and B make
// 320,000; C would bring 480,000, so the picture drawn longest ago goes. Drawing A again before C
// is what keeps it.
TEST_F(MarkdownPlaceCardPicturesTests, picturesBeyondTheByteLimitGoLeastRecentlyDrawnFirst) {
    const Rect rect{0, 0, 200, 200};
    const std::size_t one = 200 * 200 * 4;
    MarkdownPlaceCardPictures::reset(one * 5 / 2);
    const auto draw = [&](const char* title) {
        page(1, false, [&](ui::GraphicsContext& context) {
            MarkdownPlaceCardPictures::draw(context, placeCard(title), applePlace, rect, nullptr);
        });
    };
    draw("A");
    draw("B");
    draw("A");  // A is now the most recent
    draw("C");  // B goes
    auto stats = MarkdownPlaceCardPictures::stats();
    EXPECT_EQ(stats.pictures, 2u);
    EXPECT_EQ(stats.bytes, 2 * one);
    EXPECT_EQ(stats.misses, 3u);
    // A and C are hits, three with the earlier one. B comes last because making it again drops
    // another picture, which would turn a later hit into a miss.
    draw("A");
    draw("C");
    draw("B");
    stats = MarkdownPlaceCardPictures::stats();
    EXPECT_EQ(stats.hits, 3u);
    EXPECT_EQ(stats.misses, 4u);
    // A card larger than the whole limit is still drawn, and kept no longer than its drawing.
    MarkdownPlaceCardPictures::reset(one / 2);
    const QImage alone = page(1, false, [&](ui::GraphicsContext& context) {
        MarkdownPlaceCardPictures::draw(context, placeCard("A"), applePlace, rect, nullptr);
    });
    EXPECT_EQ(MarkdownPlaceCardPictures::stats().pictures, 0u);
    // The caption strip starts at 200 − 58 = 142 and its second line ends at 189, so this pixel
    // shows the strip's surface. It would be the page's white if nothing had been drawn.
    EXPECT_NE(alone.pixel(100, 190), QColor(Qt::white).rgba());
}

}  // namespace
}  // namespace tovu
