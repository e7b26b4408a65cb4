/*
 * Draws place cards into recording contexts and compares the recorded marks with expected
 * rectangles, colours, texts and clips, so no pixels are involved. A large card is a map area with
 * a 58-point caption strip below it; a medium card has its map to the left of a text column. Tests
 * that need a snapshot draw once to make the store ask for it, run the main queue until the store
 * reports a change, and draw again to find the image. The fixture fixes the service hosts, time
 * zone and locale, which are shared state.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Drawing/MarkdownPlaceCardDrawing.h"

#include "../Drawing/DrawingExpectations.h"

#include "TovuMarkdown/Model/MarkdownServiceHosts.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Kind = ui::RecordingContext::Kind;
using Provider = MarkdownMapPlace::Provider;
using ui::Rect;
namespace Drawing = MarkdownPlaceCardDrawing;

const MarkdownMapPlace apple{48.2, 16.3, "Café", std::nullopt, Provider::apple, true};
const MarkdownMapPlace google{48.2, 16.3, std::nullopt, std::nullopt, Provider::google, true};

MarkdownRichLink link(std::string title, std::optional<std::string> description = std::nullopt,
                      std::optional<std::string> at = std::nullopt,
                      std::string url = "https://maps.apple.com/place?coordinate=48.2,16.3") {
    MarkdownRichLink card;
    card.url = std::move(url);
    card.title = std::move(title);
    card.description = std::move(description);
    card.at = std::move(at);
    return card;
}

std::vector<std::pair<std::u16string, Rect>> texts(const ui::RecordingContext& context) { return drawnTexts(context); }

// Finds fills of exactly this colour, in drawing order. The colour has to be resolved through the
// context that drew, since a system colour depends on the appearance. With systemRed this yields
// the pin's two fills.
std::vector<Rect> filled(const ui::RecordingContext& context, const ui::Color& color) {
    std::vector<Rect> out;
    for (const auto& item : context.items()) {
        if (item.kind == Kind::fillPath && item.color == color) out.push_back(item.bounds);
    }
    return out;
}

// A snapshot store without files whose maps (4 × 4 pixels) come at once; it notes the keys asked
// for and the changes it reported.
struct FakeMaps {
    // The callbacks keep this object's address, so it has to stay where it was built while the
    // store is in use. An image takes 4 × 4 pixels × 4 bytes = 64 bytes.
    FakeMaps() {
        store.directory.reset();
        store.snapshot = [this](const MarkdownMapSnapshotStore::Key& key, MarkdownMapSnapshotStore::Answer answer) {
            asked.push_back(key);
            answer(std::make_shared<const platform::Image>(platform::Image{4, 4, std::vector<std::uint8_t>(64, 1)}));
        };
        store.onChange = [this] { ++changes; };
    }
    // Declared before the store, which is built with it: members are destroyed in reverse order,
    // so the queue outlives the store.
    platform::MainQueue queue;
    MarkdownMapSnapshotStore store{queue};
    std::vector<MarkdownMapSnapshotStore::Key> asked;
    int changes = 0;
    ui::RecordingContext recorder;  // where a first drawing asks for the maps
};

// The service hosts belong to the whole process. A test starts from default ones and puts back
// what it found, so the order of the tests does not matter.
class MarkdownPlaceCardDrawingTests : public ::testing::Test {
protected:
    void SetUp() override { earlier_ = MarkdownServiceHosts::replace(MarkdownServiceHosts{}); }
    void TearDown() override { MarkdownServiceHosts::replace(*earlier_); }
    std::shared_ptr<const MarkdownServiceHosts> earlier_;
    testing::PinnedTimeZone pinned_{"Europe/Vienna", "en_US"};
};

// The caption takes 58 points, so the smallest card, 61 × 99, keeps a map 99 − 58 = 41 high. Two
// of the rejected sizes are one point short in one direction. The third has a NaN width, which
// compares false with every number and would slip past a plain "width < 61".
TEST_F(MarkdownPlaceCardDrawingTests, cardsBelowTheSmallestSizeDrawNothingAndTheSmallestHasAFortyOnePointMap) {
    for (const Rect& tooSmall : {Rect(0, 0, 60, 200), Rect(0, 0, 200, 98), Rect(0, 0, NAN, 200)}) {
        ui::RecordingContext context;
        Drawing::drawPlace(context, link("A"), apple, tooSmall, nullptr);
        EXPECT_TRUE(context.items().empty()) << tooSmall.width() << "x" << tooSmall.height();
    }
    ui::RecordingContext context;
    const auto red = context.resolve(ui::SystemColors::systemRed());
    Drawing::drawPlace(context, link("A"), apple, {10, 20, 61, 99}, nullptr);
    ASSERT_FALSE(context.items().empty());
    expectRect(context.items().front().bounds, {10, 20, 61, 99});
    // The pin's tip at the centre of the 41-point map, its head 19 points above the tip.
    const auto pin = filled(context, red);
    ASSERT_EQ(pin.size(), 2u);
    // The map's centre is x = 10 + 61 / 2 = 40.5 and y = 20 + 41 / 2 = 40.5. The lower fill ends
    // at that tip, while the head reaches 30 points above it, to 10.5, which is higher than the
    // card's top at 20.
    expectRect(pin[0], {40.5 - 6, 40.5 - 12, 12, 12});
    expectRect(pin[1], {40.5 - 11, 40.5 - 30, 22, 22});
    const auto shown = texts(context);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, u"A");
    // One title line centred in the 58-point strip below the map.
    expectRect(shown[0].second, {22, 61 + 29 - 10, 37, 19});
}

// An empty title falls back to the url's q value, shown with its plus sign undecoded, and then to
// "Dropped Pin". The description takes the second line and a visit stands beside the title; with
// an empty description the visit moves to the second line. A time that can't be read is left out.
TEST_F(MarkdownPlaceCardDrawingTests, captionsChooseTheirTitleAndSecondLine) {
    const std::string visit = "2025-06-01T14:30:00+02:00";
    struct Case {
        MarkdownRichLink link;
        std::vector<std::u16string> texts;
    };
    // Texts are listed in drawing order: a visit beside the title is drawn before it, one on the
    // second line after it.
    const Case cases[] = {
        {link("Home", "Street 1"), {u"Home", u"Street 1"}},
        {link("Home", "Street 1", visit), {u"Sun, Jun 1 \u00B7 2:30\u202FPM", u"Home", u"Street 1"}},
        {link("Home", "", visit), {u"Home", u"Sun, Jun 1 \u00B7 2:30\u202FPM"}},
        {link("", std::nullopt, std::nullopt, "https://maps.apple.com/?ll=1,2&q=From+Link"), {u"From+Link"}},
        {link("", std::nullopt, std::nullopt, "https://maps.apple.com/?ll=1,2"), {u"Dropped Pin"}},
        {link("Home", std::nullopt, "not a time"), {u"Home"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.title);
        ui::RecordingContext context;
        Drawing::drawPlaceCaption(context, c.link, {0, 100, 300, 58});
        const auto shown = texts(context);
        std::vector<std::u16string> words;
        for (const auto& [text, rect] : shown) words.push_back(text);
        // This year's visits show no year; the test's "now" is later, so check only the day.
        if (c.link.at && words.size() == c.texts.size()) {
            // A text with the right day is replaced by the expected one, whatever year it shows;
            // another day stays and fails the comparison. The index reaches into both lists, hence
            // the size check before.
            for (std::size_t index = 0; index < words.size(); ++index) {
                if (words[index].find(u"Jun 1") != std::u16string::npos) words[index] = c.texts[index];
            }
        }
        EXPECT_EQ(words, c.texts);
        const bool twoLines = c.texts.size() > 1;
        // The strip's middle is 100 + 29 = 129, so a lone title starts at 119. Two lines start at
        // 110, with the second at 130 and 17 high, ending at 147.
        const double titleTop = twoLines ? 110 : 119;
        for (const auto& [text, rect] : shown) {
            if (text == c.texts.back() && twoLines) {
                expectRect(rect, {12, titleTop + 20, 276, 17});
            } else if (text == u"Home" || text == u"Dropped Pin" || text == u"From+Link") {
                EXPECT_EQ(rect.minY(), titleTop);
                EXPECT_EQ(rect.height(), 19);
                // The visit at the right takes its width and a gap from the title.
                EXPECT_LT(rect.maxX(), shown.size() == 3 ? 278.0 : 288.1);
            }
        }
    }
}

TEST_F(MarkdownPlaceCardDrawingTests, googlePlacesShowTheirPreviewOrTheirName) {
    ui::RecordingContext context;
    Drawing::drawPlaceMap(context, link("", std::nullopt, std::nullopt, "https://maps.app.goo.gl/x"), google,
                          {0, 0, 300, 200}, nullptr);
    const auto shown = texts(context);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, u"Google Maps");
    EXPECT_TRUE(filled(context, context.resolve(ui::SystemColors::systemRed())).empty());

    // A tall picture in a wide area covers the width and rests on the bottom.
    ui::RecordingContext tall;
    Drawing::drawFilling(tall, ui::Image{100, 400, std::vector<std::uint8_t>(100 * 400 * 4, 7)}, {0, 0, 300, 200});
    ASSERT_EQ(tall.items().size(), 1u);
    // The larger ratio wins: max(300 / 100, 200 / 400) = 3 makes the picture 300 × 1200, and what
    // doesn't fit hangs over the top.
    expectRect(tall.items()[0].bounds, {0, 200 - 1200, 300, 1200});
    ui::RecordingContext wide;
    Drawing::drawFilling(wide, ui::Image{800, 100, std::vector<std::uint8_t>(800 * 100 * 4, 7)}, {0, 0, 300, 200});
    // Here max(300 / 800, 200 / 100) = 2 gives 1600 × 200, centred on x = 150, so both sides are
    // cut alike.
    expectRect(wide.items()[0].bounds, {150 - 800, 0, 1600, 200});
}

// The first drawing makes the store ask for the map, and the one after the reported change shows
// it. The key carries the drawing's appearance and the size of the map area, 180 − 58 = 122 high,
// not the size of the card.
TEST_F(MarkdownPlaceCardDrawingTests, appleMapsComeFromTheStoreForTheDrawingsAppearance) {
    FakeMaps maps;
    auto& queue = maps.queue;
    auto& store = maps.store;
    auto& asked = maps.asked;
    auto& changes = maps.changes;
    ui::RecordingContext dark(true, ui::Appearance(ui::Appearance::Name::dark));
    Drawing::drawPlace(dark, link("Café"), apple, {0, 0, 200, 180}, &store);
    ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return changes == 1; }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].dark);
    EXPECT_EQ(asked[0].width, 200);
    EXPECT_EQ(asked[0].height, 122);
    dark.clear();
    Drawing::drawPlace(dark, link("Café"), apple, {0, 0, 200, 180}, &store);
    bool drewMap = false;
    for (const auto& item : dark.items()) {
        if (item.kind == Kind::image) {
            drewMap = true;
            expectRect(item.bounds, {0, 0, 200, 122});
        }
    }
    EXPECT_TRUE(drewMap);
    // The pin stays red in the dark.
    EXPECT_EQ(filled(dark, dark.resolve(ui::SystemColors::systemRed())).size(), 2u);
}

// The map is as wide as the card is high unless 42 % of the card's width is less: 400 × 0.42 = 168
// leaves the square of 96, while 150 × 0.42 = 63 narrows the second map.
TEST_F(MarkdownPlaceCardDrawingTests, mediumPlaceCardsShowTheirMapWhereTheThumbnailWouldBe) {
    FakeMaps maps;
    auto& queue = maps.queue;
    auto& store = maps.store;
    auto& asked = maps.asked;
    auto& changes = maps.changes;
    struct Case {
        Rect card;
        Rect map;  // square at most, and never beyond 42 % of the card
    } cases[] = {
        {{0, 0, 400, 96}, {0, 0, 96, 96}},
        {{10, 20, 150, 96}, {10, 20, 63, 96}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card.width());
        auto card = link("Café", "Street 1");
        card.image = "picture.png";  // a place shows its map, never the picture
        card.favicon = "icon.png";
        // Still loading: the surface shows with the pin at the map's centre.
        ui::RecordingContext loading;
        const auto red = loading.resolve(ui::SystemColors::systemRed());
        MarkdownLayoutManager::drawCard(loading, card, MarkdownRichLinkSize::medium, c.card, nullptr, &apple, &store);
        const auto pin = filled(loading, red);
        ASSERT_EQ(pin.size(), 2u);
        expectRect(pin[0], {c.map.midX() - 6, c.map.midY() - 12, 12, 12});
        for (const auto& item : loading.items()) EXPECT_NE(item.kind, Kind::image);
        // The text column starts 14 points past the map.
        const auto shown = texts(loading);
        ASSERT_EQ(shown.size(), 3u);
        // For the narrow card x = 10 + 63 + 14 = 87. With 14 points free at the right, its title
        // is 160 − 87 − 14 = 59 wide.
        const double x = c.map.maxX() + 14;
        expectRect(shown[0].second, {x, c.card.minY() + 11, c.card.maxX() - x - 14, 21});
        expectRect(shown[1].second, {x, c.card.minY() + 34, c.card.maxX() - x - 14, 34});
        expectRect(shown[2].second, {x + 17, c.card.maxY() - 22, c.card.maxX() - x - 17 - 14, 16});

        // Keys of the earlier case stay in the list, so changes are counted against its full
        // length and back() is this case's key. Zero would equal zero, hence the check that
        // something was asked for.
        ASSERT_TRUE(testing::runMainQueueUntil(queue, [&] { return changes == static_cast<int>(asked.size()); }));
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().width, c.map.width());
        EXPECT_EQ(asked.back().height, c.map.height());
        ui::RecordingContext loaded;
        MarkdownLayoutManager::drawRichLink(loaded, card, c.card, nullptr, &apple, &store);
        std::vector<Rect> pictures;
        for (const auto& item : loaded.items()) {
            if (item.kind == Kind::image) pictures.push_back(item.bounds);
        }
        ASSERT_EQ(pictures.size(), 1u);
        expectRect(pictures[0], c.map);
    }
    // A Google place without its preview names the map service in the map area, without a pin.
    ui::RecordingContext context;
    MarkdownLayoutManager::drawRichLink(context, link("Café", std::nullopt, std::nullopt, "https://maps.app.goo.gl/x"),
                                        {0, 0, 400, 96}, nullptr, &google, nullptr);
    const auto shown = texts(context);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, u"Google Maps");
    std::vector<double> centres;
    for (const auto& item : context.items()) {
        if (item.kind == Kind::glyphs && item.characters == u"Google Maps") centres.push_back(item.bounds.midX());
    }
    ASSERT_EQ(centres.size(), 1u);
    EXPECT_NEAR(centres[0], 48, 1);
    EXPECT_EQ(shown[1].second.minX(), 110);
    EXPECT_TRUE(filled(context, context.resolve(ui::SystemColors::systemRed())).empty());
}

// On the 200 × 180 card the pin's tip is at y = 61 and its head's top at 31, well inside the map,
// so no outline clip is expected. On the 61 × 99 card the tip is at 20.5 and the head's top at
// −9.5, beyond the card, so the outline has to cut it.
TEST_F(MarkdownPlaceCardDrawingTests, onlyWhatReachesTheRoundedCornersIsClippedToThem) {
    FakeMaps maps;
    // Hides the google place at the top of the file. The url below is chosen by comparing
    // addresses, so the cases must point to this object.
    const auto google = [] {
        MarkdownMapPlace place{48.2, 16.3, std::nullopt, std::nullopt, Provider::google, true};
        return place;
    }();
    struct Case {
        const char* name;
        Rect card;
        const MarkdownMapPlace* place;
        bool withMap;
        bool clipped;  // the map's marks are cut by the card's outline
    };
    const Case cases[] = {
        {"a pin in the middle of a large map", {0, 0, 200, 180}, &apple, false, false},
        {"a pin whose head rises above a low map", {0, 0, 61, 99}, &apple, false, true},
        {"a snapshot, whose corners the outline rounds", {0, 0, 200, 180}, &apple, true, true},
        {"the placeholder of a wide Google map", {0, 0, 300, 200}, &google, false, false},
        {"the placeholder wider than a narrow card", {0, 0, 61, 200}, &google, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = link(
            "Café", "Street 1", std::nullopt,
            c.place == &google ? "https://maps.app.goo.gl/x" : "https://maps.apple.com/place?coordinate=48.2,16.3");
        if (c.withMap) {
            Drawing::drawPlace(maps.recorder, card, *c.place, c.card, &maps.store);
            // Waiting for more than zero changes is enough because a single case uses the store.
            ASSERT_TRUE(testing::runMainQueueUntil(maps.queue, [&] { return maps.changes > 0; }));
        }
        ui::RecordingContext context;
        Drawing::drawPlace(context, card, *c.place, c.card, c.withMap ? &maps.store : nullptr);
        const Rect map(c.card.minX(), c.card.minY(), c.card.width(), c.card.height() - Drawing::captionHeight);
        for (const auto& item : context.items()) {
            // An outline clip is a path of curves; a rectangle's has five elements.
            bool outline = false, strip = false;
            for (const auto& clip : item.clips) {
                outline = outline || (clip.elements().size() > 5 && clip.boundingBox() == c.card);
                strip = strip ||
                        clip.boundingBox() == Rect(c.card.minX(), map.maxY(), c.card.width(), Drawing::captionHeight);
            }
            // A mark that ends within the map and isn't the whole card belongs to the map. The
            // outline clip is expected on all such marks or on none, so a pin over a snapshot is
            // clipped too. Glyphs further down are the caption.
            if (item.bounds.maxY() <= map.maxY() && item.bounds != c.card) {
                EXPECT_EQ(outline, c.clipped)
                    << "a mark of the map at " << item.bounds.minX() << "," << item.bounds.minY();
            } else if (item.kind == Kind::glyphs) {
                EXPECT_TRUE(strip && !outline) << "the caption is cut by its strip alone";
            }
        }
    }
}

}  // namespace
}  // namespace tovu
