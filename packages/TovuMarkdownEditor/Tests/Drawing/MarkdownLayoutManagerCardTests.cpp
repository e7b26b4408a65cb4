/*
 * Checks how link cards are laid out and drawn, by recording the drawing calls and reading back
 * texts, clips and filled shapes instead of pixels. Most tests call the static drawing functions
 * with a card rectangle of their own, and often a null image store, and compare what was drawn
 * with sums done by hand. The last one goes the whole way: a text storage carries the card as an
 * attribute, the layout manager finds its frame, answers hit tests and draws it. Expected
 * rectangles are absolute, so a changed inset or line height shows up in several tests.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"

#include "DrawingExpectations.h"

#include "TovuMarkdown/Model/MarkdownRichLinkPalette.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownRichLinkAttribute.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using Kind = ui::RecordingContext::Kind;
using ui::Rect;
using ui::Utf16Range;

// Leaves every field but address and title at its default. The host stays unset, which is not the
// same as empty: unset is worked out from the address, empty shows no host.
MarkdownRichLink card(std::string url, std::string title = "Title") {
    MarkdownRichLink link;
    link.url = std::move(url);
    link.title = std::move(title);
    return link;
}

std::vector<std::pair<std::u16string, Rect>> texts(const ui::RecordingContext& context) { return drawnTexts(context); }

TEST(MarkdownLayoutManagerCards, ShownTitleAndHostFallBackToTheAddress) {
    struct Case {
        MarkdownRichLink link;
        std::u16string title, host;
    } cases[] = {
        {card("https://example.org/a", ""), u"https://example.org/a", u"example.org"},
        {card("http://sub.example.org/path?q=1"), u"Title", u"sub.example.org"},
        {[] {
             auto link = card("https://example.org/a");
             link.host = "";
             return link;
         }(),
         u"Title", u""},
        {card("https:no-host"), u"Title", u"https:no-host"},
    };
    for (const auto& c : cases) {
        ui::RecordingContext context;
        // At 600 points wide no text here needs cutting, so the strings can be compared in full.
        MarkdownLayoutManager::drawSmallRichLink(context, c.link, false, {0, 0, 600, 30}, nullptr);
        const auto drawn = texts(context);
        std::vector<std::u16string> shown;
        for (const auto& [text, clip] : drawn) shown.push_back(text);
        std::vector<std::u16string> expected;
        // The host is drawn before the title, and an empty one is not drawn at all, so the list
        // then holds the title alone.
        if (!c.host.empty()) expected.push_back(c.host);
        expected.push_back(c.title);
        EXPECT_EQ(shown, expected) << c.link.url;
    }
}

TEST(MarkdownLayoutManagerCards, ASmallCardGivesALongHostAThirdAndTheTitleTheRest) {
    auto link = card("https://example.org", "A title");
    link.host = std::string(1 << 20, 'h');  // a megabyte host is measured only up to its cap
    ui::RecordingContext context;
    const Rect r{10, 20, 400, 30};
    MarkdownLayoutManager::drawSmallRichLink(context, link, false, r, nullptr);
    const auto drawn = texts(context);
    ASSERT_EQ(drawn.size(), 2u);
    // The insets of 12 leave x 22 to 398, which is 376 points, so the host gets at most 125.33. It
    // stands at the right edge, from 272.67 to 398.
    const double cap = (r.maxX() - 12 - (r.minX() + 12)) / 3;
    expectRect(drawn[0].second, {r.maxX() - 12 - cap, r.midY() - 7.5, cap, 16});
    EXPECT_EQ(drawn[0].first.back(), u'\u2026');
    EXPECT_LT(drawn[0].first.size(), 200u);
    // The title takes what the host leaves, less a gap of 10: 376 - 125.33 - 10 = 240.67 points
    // from x 22.
    expectRect(drawn[1].second, {r.minX() + 12, r.midY() - 9.5, r.maxX() - 12 - cap - 10 - (r.minX() + 12), 19});
    // With a favicon (ready or not) and a place the text starts past the 16-point icon.
    ui::RecordingContext place;
    MarkdownLayoutManager::drawSmallRichLink(place, card("https://example.org"), true, r, nullptr);
    // The title is drawn last, so `back()` is the title. It starts at 10 + 12 + 16 + 8 = 46.
    EXPECT_EQ(texts(place).back().second.minX(), r.minX() + 12 + 16 + 8);
    // Too small: nothing.
    ui::RecordingContext tiny;
    MarkdownLayoutManager::drawSmallRichLink(tiny, link, false, {0, 0, 40, 30}, nullptr);
    EXPECT_TRUE(tiny.items().empty());
}

// The width is 1.6 times the card's height, held between 56 and 150, and then at most 42 % of the
// card's width. A height of 40 gives 64; a height of 20 gives 32, raised to 56; a 120-point card
// allows only 50.4, below the minimum.
TEST(MarkdownLayoutManagerCards, ThumbnailWidthsFollowTheAspectWithinTheirBounds) {
    platform::MainQueue main;
    MarkdownImageStore store{main};
    store.resolve = [](const std::string&) { return std::nullopt; };  // pictures never arrive
    struct Case {
        Rect cardRect;
        double width;
    } cases[] = {
        {{0, 0, 400, 96}, 150},   // 1.6 × 96 = 153.6, capped at 150
        {{0, 0, 120, 96}, 50.4},  // 42 % of the card wins over the 56-point minimum
        {{0, 0, 400, 40}, 64},
        {{0, 0, 400, 20}, 56},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MarkdownLayoutManager::richLinkThumbnailRect("pic.png", c.cardRect, &store).width(), c.width);
    // Without a picture the rectangle is empty, whatever the card's size, so the text gets the
    // whole width.
    EXPECT_EQ(MarkdownLayoutManager::richLinkThumbnailRect(std::nullopt, {0, 0, 400, 96}, &store), Rect{});

    // A medium card with a picture not ready shows the placeholder there and the text beside it.
    auto link = card("https://example.org", std::string(1 << 20, 'w'));
    link.image = "pic.png";
    link.description = "Two lines of description fit under the title.";
    ui::RecordingContext context;
    MarkdownLayoutManager::drawRichLink(context, link, {0, 0, 400, 96}, &store);
    bool placeholder = false;
    // The shape is known by its exact bounds: the thumbnail fills the card's left end from top to
    // bottom, with no inset.
    for (const auto& item : context.items())
        placeholder = placeholder || (item.kind == Kind::fillPath && item.bounds == Rect{0, 0, 150, 96});
    EXPECT_TRUE(placeholder);
    const auto drawn = texts(context);
    ASSERT_EQ(drawn.size(), 3u);
    // The text starts 14 points right of the 150-point thumbnail and ends 14 before the card's
    // edge: 400 - 14 - 164 = 222. Title, description and host follow at 11 to 32, 34 to 68 and 74
    // to 90.
    EXPECT_EQ(drawn[0].second, (Rect{164, 11, 222, 21}));
    EXPECT_LT(drawn[0].first.size(), 200u);  // a megabyte title lays out only its first line
    EXPECT_EQ(drawn[1].second, (Rect{164, 34, 222, 34}));
    EXPECT_EQ(drawn[2].second, (Rect{164, 74, 222, 16}));
}

// Wrapping may drop the blank or line break at a line's end, so drawn lines joined together can
// differ from the source in blanks alone. Both sides are compared without them.
std::u16string withoutBlanks(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u' ' && c != u'\n') out += c;
    return out;
}

// Runs every mix of three cards, four titles and five descriptions, 60 in all, and checks rules
// rather than fixed strings, so the test doesn't depend on where a font breaks its lines.
TEST(MarkdownLayoutManagerCards, AMediumCardShowsOnlyWholeLinesAndEndsCutTextInAnEllipsis) {
    const std::string word = "Wandering ";
    auto repeat = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += word;
        return out + "end";
    };
    // The last title is one word of 300 letters, with no blank to wrap at; the others go from a
    // text that is short to one far too long for its area.
    const std::string titles[] = {"Short", repeat(3), repeat(12), std::string(300, 'W')};
    const std::optional<std::string> descriptions[] = {std::nullopt, "One line.", repeat(6), repeat(40),
                                                       "First\nsecond\nthird\nfourth"};
    // The third card is the narrowest and lies away from the origin, so a rectangle worked out
    // without the card's own position would fail here.
    const Rect cards[] = {{0, 0, 400, 88}, {0, 0, 220, 88}, {10, 30, 120, 88}};
    for (const auto& r : cards)
        for (const auto& t : titles)
            for (const auto& d : descriptions) {
                auto link = card("https://a-rather-long-host-name.example.org/page", t);
                link.description = d;
                ui::RecordingContext context;
                MarkdownLayoutManager::drawRichLink(context, link, r, nullptr);
                // -1 stands for a card with no description, so a failure message tells that from
                // an empty one.
                const std::string label = fmt::format("card {}x{} title {} description {}", r.width(), r.height(),
                                                      t.size(), d ? static_cast<int>(d->size()) : -1);
                // Each area: the text it was asked to show, and what was drawn there, line by line.
                std::vector<std::pair<Rect, std::vector<std::u16string>>> areas;
                for (const auto& item : context.items()) {
                    if (item.kind != Kind::glyphs) continue;
                    ASSERT_FALSE(item.clips.empty()) << label;
                    const Rect area = item.clips.back().boundingBox();
                    // The whole line box (ascent to descent) lies inside its area: nothing shows cut.
                    EXPECT_GE(item.bounds.minY(), area.minY() - 1e-6) << label;
                    EXPECT_LE(item.bounds.maxY(), area.maxY() + 1e-6) << label;
                    EXPECT_LE(item.bounds.maxX(), area.maxX() + 1e-6) << label;
                    // Items that follow each other under the same clip belong to one area, and a
                    // new clip starts the next. Each item counts as one line, which the limit of
                    // two lines below relies on.
                    if (areas.empty() || areas.back().first != area) areas.push_back({area, {}});
                    areas.back().second.push_back(item.characters);
                }
                // Title, description when there is one, host: in that order, each with at least a line.
                ASSERT_EQ(areas.size(), d && !d->empty() ? 3u : 2u) << label;
                // Built in drawing order, so that `asked[i]` is the source of `areas[i]`. The two
                // lists must stay in step when there is no description.
                std::vector<std::string> asked{t};
                if (d) asked.push_back(*d);
                asked.push_back("a-rather-long-host-name.example.org");
                for (std::size_t i = 0; i < areas.size(); ++i) {
                    const auto& lines = areas[i].second;
                    std::u16string shown;
                    for (const auto& line : lines) shown += line;
                    const std::u16string whole = withoutBlanks(platform::toUTF16(asked[i]));
                    if (withoutBlanks(shown) == whole) continue;  // all of it fits
                    // Cut: the last shown line ends in the ellipsis and what precedes it is the text's start.
                    ASSERT_EQ(shown.back(), u'\u2026') << label << " area " << i;
                    // Without its ellipsis the shown text must be a prefix: "Wandering Wand…"
                    // becomes "WanderingWand", which begins the source once that has lost its
                    // blanks too.
                    const std::u16string kept = withoutBlanks(std::u16string_view(shown).substr(0, shown.size() - 1));
                    EXPECT_EQ(whole.substr(0, kept.size()), kept) << label << " area " << i;
                }
                // A description area 34 points high holds two 12-point lines, never a third.
                if (d && !d->empty()) {
                    EXPECT_LE(areas[1].second.size(), 2u) << label;
                    // This text has 403 characters, too many for two lines on any of the cards, so
                    // both lines must be used; one line alone would mean that room was wasted.
                    if (*d == repeat(40)) {
                        EXPECT_EQ(areas[1].second.size(), 2u) << label;
                    }
                }
            }
}

TEST(MarkdownLayoutManagerCards, ALargeCardWithoutPictureShowsThePlaceholderAndTextBelow) {
    auto link = card("https://example.org");
    link.favicon = "icon.png";
    ui::RecordingContext context;
    MarkdownLayoutManager::drawLargeRichLink(context, link, {0, 0, 300, 252}, nullptr);
    const auto drawn = texts(context);
    ASSERT_EQ(drawn.size(), 2u);
    // The picture area takes the top 176 points and the title starts 10 below it, with insets of
    // 12: 300 - 24 = 276 wide.
    EXPECT_EQ(drawn[0].second, (Rect{12, 186, 276, 19}));
    // The store is null, so the favicon can't be loaded, yet its room is kept: 12 + 12 + 5 = 29,
    // which leaves 259 up to x 288.
    EXPECT_EQ(drawn[1].second, (Rect{29, 228, 259, 16}));  // after the 12-point favicon's room
    std::vector<Rect> fills;
    for (const auto& item : context.items())
        if (item.kind == Kind::fillPath) fills.push_back(item.bounds);
    ASSERT_EQ(fills.size(), 2u);
    // Order matters: the placeholder is the second fill, so it lies over the first and covers the
    // full width of the picture area.
    EXPECT_EQ(fills[1], (Rect{0, 0, 300, 176}));
}

TEST(MarkdownLayoutManagerCards, SurfacesFollowTheAccentInBothAppearances) {
    for (const char* accent : {"#2266dd", "#808080", "#101010"}) {
        // One surface colour is resolved for both appearances. It must keep the accent and work
        // out the shade when resolved, not settle on light or dark when it is made.
        const auto surface = MarkdownLayoutManager::richLinkSurface(std::string(accent));
        for (bool dark : {false, true}) {
            const auto expected = MarkdownRichLinkPalette::surface(std::string(accent), dark);
            const ui::Color c =
                surface.resolved(ui::Appearance(dark ? ui::Appearance::Name::dark : ui::Appearance::Name::light));
            EXPECT_EQ(c, (ui::Color{expected.red, expected.green, expected.blue, expected.opacity})) << accent;
        }
    }
    const ui::Color neutral =
        MarkdownLayoutManager::richLinkSurface(std::nullopt).resolved(ui::Appearance(ui::Appearance::Name::light));
    // A card without an accent looks like one whose accent is the mid grey "#808080".
    EXPECT_EQ(neutral, MarkdownLayoutManager::richLinkSurface(std::string("#808080"))
                           .resolved(ui::Appearance(ui::Appearance::Name::light)));
}

// A card block folded onto its fence line, styled as high as its card and 8, in a 400-point
// container with 5 points of padding.
struct MarkdownLayoutManagerCardFixture {
    // A test font instead of an installed one keeps line heights, and so the expected frames, the
    // same on each machine.
    std::shared_ptr<ui::TestFont> backend = std::make_shared<ui::TestFont>();
    ui::Font font = ui::Font::system(10, ui::FontWeight::regular, false, backend);
    ui::TextStorage storage;
    ui::TextContainer container{{400, ui::TextContainer::unlimited}};
    // Declared after the storage and the container it is given pointers to, so it is destroyed
    // before them.
    MarkdownLayoutManager layout;
    // "text" and its line break take 0 to 4. The block is 12 + 25 + 3 = 40 units long: the opening
    // fence line, the address line and the closing fence.
    Utf16Range block{5, 40};

    MarkdownLayoutManagerCardFixture(MarkdownRichLinkSize size, double lineHeight) {
        container.setLineFragmentPadding(5);
        layout.setDefaultFont(font);
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
        storage.setAttributedString(ui::AttributedString(u"text\n```richlink\nurl: https://example.org\n```",
                                                         {{ui::AttributeKey::font(), font}}));
        auto link = card("https://example.org");
        link.size = size;
        storage.addAttribute(keys::markdownRichLink(), std::make_shared<MarkdownRichLinkAttribute>(link), block);
        ui::ParagraphStyle tall;
        tall.minimumLineHeight = lineHeight;
        // Covers the opening fence line with its line break, 11 + 1 units, so only that line grows
        // to make room for the card.
        storage.addAttribute(ui::AttributeKey::paragraphStyle(), tall, {5, 12});
    }
};

// A card is 8 points lower than its line: 52 gives 44, 104 gives 96 and 260 gives 252. It starts
// after the padding at x 5 and is 400 - 2 × 5 = 390 wide, but for the large one, which stops at
// 320.
TEST(MarkdownLayoutManagerCards, CardFramesAndTheirHitTest) {
    struct Case {
        MarkdownRichLinkSize size;
        double lineHeight;
        Rect frame;
    } cases[] = {
        {MarkdownRichLinkSize::small, 52, {5, 14, 390, 44}},
        {MarkdownRichLinkSize::medium, 104, {5, 14, 390, 96}},
        {MarkdownRichLinkSize::large, 260, {5, 14, 320, 252}},  // no map store: at most 320 wide
    };
    for (const auto& c : cases) {
        MarkdownLayoutManagerCardFixture f(c.size, c.lineHeight);
        const auto frame = f.layout.richLinkRect(f.block, f.container, {0, 0});
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, c.frame);
        // The hit carries the range of the whole block, hidden lines included, and not just that
        // of the fence line the card is drawn on.
        const auto hit = f.layout.richLink({frame->midX(), frame->midY()}, f.container, {0, 0});
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->range, f.block);
        EXPECT_EQ(hit->metadata.url, "https://example.org");
        // Beside the card on its line, in the prose above, past the text: no card.
        EXPECT_EQ(f.layout.richLink({frame->maxX() + 2, frame->midY()}, f.container, {0, 0}).has_value(), false);
        EXPECT_FALSE(f.layout.richLink({2, 5}, f.container, {0, 0}));
        EXPECT_FALSE(f.layout.richLink({20, 500}, f.container, {0, 0}));
        // The foreground pass draws the card once, from the block's first character.
        ui::RecordingContext context;
        f.layout.drawGlyphs({0, f.storage.length()}, {0, 0}, context);
        bool surface = false;
        // Compared with the frame from `richLinkRect`, so that drawing and hit testing can't drift
        // apart.
        for (const auto& item : context.items())
            surface = surface || (item.kind == Kind::fillPath && item.bounds == c.frame);
        EXPECT_TRUE(surface);
    }
}

}  // namespace
}  // namespace tovu
