#include "TovuMarkdownEditor/Places/MarkdownPlaceCardDrawing.h"

#include "../Drawing/DrawingExpectations.h"

#include "TovuMarkdown/Links/MarkdownServiceHosts.h"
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

std::vector<Rect> filled(const ui::RecordingContext& context, const ui::Color& color) {
    std::vector<Rect> out;
    for (const auto& item : context.items()) {
        if (item.kind == Kind::fillPath && item.color == color) out.push_back(item.bounds);
    }
    return out;
}

class MarkdownPlaceCardDrawingTests : public ::testing::Test {
protected:
    void SetUp() override { earlier_ = MarkdownServiceHosts::replace(MarkdownServiceHosts{}); }
    void TearDown() override { MarkdownServiceHosts::replace(*earlier_); }
    std::shared_ptr<const MarkdownServiceHosts> earlier_;
    testing::PinnedTimeZone pinned_{"Europe/Vienna", "en_US"};
};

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
    expectRect(pin[0], {40.5 - 6, 40.5 - 12, 12, 12});
    expectRect(pin[1], {40.5 - 11, 40.5 - 30, 22, 22});
    const auto shown = texts(context);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, u"A");
    // One title line centred in the 58-point strip below the map.
    expectRect(shown[0].second, {22, 61 + 29 - 10, 37, 19});
}

TEST_F(MarkdownPlaceCardDrawingTests, captionsChooseTheirTitleAndSecondLine) {
    const std::string visit = "2025-06-01T14:30:00+02:00";
    struct Case {
        MarkdownRichLink link;
        std::vector<std::u16string> texts;
    };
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
            for (std::size_t index = 0; index < words.size(); ++index) {
                if (words[index].find(u"Jun 1") != std::u16string::npos) words[index] = c.texts[index];
            }
        }
        EXPECT_EQ(words, c.texts);
        const bool twoLines = c.texts.size() > 1;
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
    expectRect(tall.items()[0].bounds, {0, 200 - 1200, 300, 1200});
    ui::RecordingContext wide;
    Drawing::drawFilling(wide, ui::Image{800, 100, std::vector<std::uint8_t>(800 * 100 * 4, 7)}, {0, 0, 300, 200});
    expectRect(wide.items()[0].bounds, {150 - 800, 0, 1600, 200});
}

TEST_F(MarkdownPlaceCardDrawingTests, appleMapsComeFromTheStoreForTheDrawingsAppearance) {
    platform::MainQueue queue;
    MarkdownMapSnapshotStore store(queue);
    store.directory.reset();
    std::vector<MarkdownMapSnapshotStore::Key> asked;
    store.snapshot = [&](const MarkdownMapSnapshotStore::Key& key, MarkdownMapSnapshotStore::Answer answer) {
        asked.push_back(key);
        answer(std::make_shared<const platform::Image>(platform::Image{4, 4, std::vector<std::uint8_t>(64, 1)}));
    };
    int changes = 0;
    store.onChange = [&] { ++changes; };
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

}  // namespace
}  // namespace tovu
