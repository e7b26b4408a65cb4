#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"

#include "DrawingExpectations.h"

#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Basics/MarkdownFootnoteMark.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuMarkdownEditor/Reminders/MarkdownReminderChip.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using Kind = ui::RecordingContext::Kind;
using ui::Color;
using ui::Point;
using ui::Rect;
using ui::Utf16Range;

const ui::Appearance light{ui::Appearance::Name::light};
const ui::Appearance dark{ui::Appearance::Name::dark};

// A markdown layout manager over a 300-point container without padding, on the test font: at 10
// points units are 5 wide and lines 10 high with the baseline 8 down.
struct MarkdownLayoutManagerFixture {
    std::shared_ptr<ui::TestFont> backend;
    ui::Font font;
    ui::TextStorage storage;
    ui::TextContainer container{{300, ui::TextContainer::unlimited}};
    MarkdownLayoutManager layout;

    explicit MarkdownLayoutManagerFixture(double size = 10, bool hasBullet = true)
        : backend(std::make_shared<ui::TestFont>(hasBullet)),
          font(ui::Font::system(size, ui::FontWeight::regular, false, backend)) {
        container.setLineFragmentPadding(0);
        layout.setDefaultFont(font);
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
    }
    void set(const std::u16string& text) {
        storage.setAttributedString(ui::AttributedString(text, {{ui::AttributeKey::font(), font}}));
    }
    ui::RecordingContext draw(bool background, Utf16Range range = {0, -1}, bool flipped = true,
                              ui::Appearance appearance = light) {
        ui::RecordingContext context(flipped, appearance);
        if (range.length < 0) range = {0, storage.length()};
        if (background)
            layout.drawBackground(range, {0, 0}, context);
        else
            layout.drawGlyphs(range, {0, 0}, context);
        return context;
    }
};

std::vector<ui::RecordingContext::Item> shapes(const ui::RecordingContext& context) {
    std::vector<ui::RecordingContext::Item> out;
    for (const auto& item : context.items())
        if (item.kind == Kind::fillPath || item.kind == Kind::strokePath) out.push_back(item);
    return out;
}

std::u16string glyphText(const ui::RecordingContext& context) {
    std::u16string out;
    for (const auto& item : context.items())
        if (item.kind == Kind::glyphs) out += item.characters;
    return out;
}

TEST(MarkdownLayoutManager, BulletsReplaceTheMarkerGlyphOnlyWhereTheFontHasOne) {
    for (bool hasBullet : {true, false}) {
        MarkdownLayoutManagerFixture f(10, hasBullet);
        f.set(u"- item\n- two");
        f.storage.addAttribute(keys::markdownBullet(), true, {0, 1});
        EXPECT_EQ(f.layout.glyphAt(0), hasBullet ? ui::Glyph{0x2022} : ui::Glyph{u'-'});
        EXPECT_EQ(f.layout.glyphAt(7), ui::Glyph{u'-'});
        EXPECT_EQ(f.storage.string(), u"- item\n- two");
    }
}

TEST(MarkdownLayoutManager, BulletsFollowTheirMarksAnywhereInALine) {
    // Marks at the start, in the middle, side by side and at the end of one line, which is laid
    // out as one run of glyphs: each marked unit, and only those, becomes a bullet.
    const std::u16string text = u"- a - b -- c -\n- d";
    const std::vector<std::vector<platform::Utf16Range>> cases = {
        {{0, 1}}, {{4, 1}}, {{8, 2}}, {{13, 1}}, {{0, 1}, {4, 1}, {8, 2}, {13, 1}}, {{15, 1}}, {}};
    for (const auto& marks : cases) {
        MarkdownLayoutManagerFixture f(10, true);
        f.set(text);
        std::set<std::int64_t> marked;
        for (const auto& mark : marks) {
            f.storage.addAttribute(keys::markdownBullet(), true, mark);
            for (std::int64_t i = mark.location; i < mark.end(); ++i) marked.insert(i);
        }
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(text.size()); ++i) {
            if (text[static_cast<std::size_t>(i)] == u'\n') continue;
            const ui::Glyph expected =
                marked.count(i) ? ui::Glyph{0x2022} : ui::Glyph{text[static_cast<std::size_t>(i)]};
            EXPECT_EQ(f.layout.glyphAt(i), expected) << "unit " << i << " of " << marks.size() << " marks";
        }
    }
}

TEST(MarkdownLayoutManager, TaskBoxesPerStateInFlippedAndUnflippedContexts) {
    // At 20 points the box run "[x]" is 30 by 20: the side is the theme's 12.64.
    const double s = 12.64;
    const Rect box{1, 10 - s / 2, s, s};
    struct Case {
        const char* value;
        std::vector<Kind> kinds;
        Color first;
    } cases[] = {
        {"open", {Kind::strokePath}, ui::SystemColors::tertiaryLabel().resolved(light)},
        {"done", {Kind::fillPath, Kind::strokePath}, ui::SystemColors::controlAccent().resolved(light)},
        {"inProgress", {Kind::strokePath, Kind::fillPath}, ui::SystemColors::controlAccent().resolved(light)},
        {"cancelled", {Kind::strokePath, Kind::strokePath}, ui::SystemColors::tertiaryLabel().resolved(light)},
        {"checked", {}, {}},  // names no task state
    };
    for (const auto& c : cases) {
        for (bool flipped : {true, false}) {
            MarkdownLayoutManagerFixture f(20);
            f.set(u"[x] task");
            f.storage.addAttribute(keys::markdownCheckbox(), c.value, {0, 3});
            const auto drawn = shapes(f.draw(false, {0, -1}, flipped));
            std::vector<Kind> kinds;
            for (const auto& item : drawn) kinds.push_back(item.kind);
            ASSERT_EQ(kinds, c.kinds) << c.value;
            if (drawn.empty()) continue;
            EXPECT_EQ(drawn[0].color, c.first) << c.value;
            expectRect(drawn[0].bounds, box);
            if (std::string(c.value) == "done") {
                // The check's first point lies 0.48 of the side below the box's top on screen.
                const auto& check = drawn[1];
                EXPECT_EQ(check.color, Color::white());
                EXPECT_NEAR(check.lineWidth, std::max(0.14 * s, 1.4), 1e-9);
                EXPECT_EQ(check.cap, ui::LineCap::round);
                const Point p = check.path.elements()[0].points[0];
                EXPECT_NEAR(p.x, box.minX() + 0.24 * s, 1e-9);
                EXPECT_NEAR(p.y, flipped ? box.minY() + 0.48 * s : box.maxY() - 0.48 * s, 1e-9);
            }
            if (std::string(c.value) == "inProgress") {
                expectRect(drawn[1].bounds, {box.minX(), box.minY(), s / 2, s});
                ASSERT_EQ(drawn[1].clips.size(), 1u);
            }
        }
    }
    // A run 2 points high or less draws nothing.
    MarkdownLayoutManagerFixture tiny(2);
    tiny.set(u"[x]");
    tiny.storage.addAttribute(keys::markdownCheckbox(), "done", {0, 3});
    EXPECT_TRUE(shapes(tiny.draw(false)).empty());
}

TEST(MarkdownLayoutManager, ARuleSpansTheUsableWidthWhateverItsSource) {
    MarkdownLayoutManagerFixture f;
    f.container.setLineFragmentPadding(5);
    f.set(u"text\n---\n");
    f.storage.addAttribute(keys::markdownHorizontalRule(), true, {5, 3});
    const auto drawn = shapes(f.draw(false));
    ASSERT_EQ(drawn.size(), 1u);
    expectRect(drawn[0].bounds, {5, 14.5, 290, 1});
    EXPECT_EQ(drawn[0].color, ui::SystemColors::separator().resolved(light));
}

TEST(MarkdownLayoutManager, AFootnoteSplitAcrossRunsIsNumberedOnceAtItsEnd) {
    MarkdownLayoutManagerFixture f;
    f.set(u"word[^1] more");
    const auto mark = std::make_shared<MarkdownFootnoteMark>("12", f.font);
    f.storage.addAttribute(keys::markdownFootnote(), mark, {4, 4});
    f.storage.addAttribute(ui::AttributeKey::foregroundColor(), Color::clear(), {4, 4});
    f.storage.addAttribute(ui::AttributeKey::kern(), 1.0, {5, 1});  // a second run inside the mark
    auto context = f.draw(false);
    std::vector<ui::RecordingContext::Item> numbers;
    for (const auto& item : context.items())
        if (item.kind == Kind::glyphs && item.characters == u"12") numbers.push_back(item);
    ASSERT_EQ(numbers.size(), 1u);
    // 1 point right of the last glyph's left edge; its baseline 0.28 of 10 points above the line's.
    const double lastGlyphX = f.layout.boundingRect({7, 1}).minX();
    EXPECT_NEAR(numbers[0].positions[0].x, lastGlyphX + 1, 1e-9);
    EXPECT_NEAR(numbers[0].positions[0].y, 8 - 2.8, 1e-9);
    EXPECT_EQ(numbers[0].color, ui::SystemColors::link().resolved(light));
    EXPECT_EQ(numbers[0].fontSize, 7.5);
    // Drawing only the mark's first half draws no number.
    auto half = f.draw(false, {0, 6});
    EXPECT_EQ(glyphText(half).find(u"12"), std::u16string::npos);
}

// A fenced block "```swift", "let x = 1", "```" after one line of prose.
struct CodeFixture : MarkdownLayoutManagerFixture {
    Utf16Range block{5, 24};
    explicit CodeFixture(std::u16string fence = u"```swift") {
        set(u"text\n" + fence + u"\nlet x = 1\n```\nafter");
        block = {5, static_cast<std::int64_t>(fence.size()) + 15};
        storage.addAttribute(keys::markdownCodeBlock(), "swift", block);
    }
};

TEST(MarkdownLayoutManager, CodeBlockChromeSitsAtTheSlabsTopRightOrNotAtAll) {
    CodeFixture f;
    const auto slab = f.layout.codeSlabRect(f.block, f.container, {0, 0});
    ASSERT_TRUE(slab);
    expectRect(*slab, {0, 8, 300, 34});  // three 10-point lines, 2 more above and below
    const auto chrome = f.layout.codeBlockChrome(f.block, f.container, {0, 0});
    ASSERT_TRUE(chrome);
    const ui::Font& chips = MarkdownLayoutManager::chromeFont();
    EXPECT_EQ(chips.pointSize(), 10);
    EXPECT_EQ(chips.weight(), ui::FontWeight::medium);
    const double copyWidth = chips.width(u"Copy") + 14;
    expectRect(chrome->copy, {300 - 6 - copyWidth, 14, copyWidth, 17});
    const double pickerWidth = chips.width(MarkdownLayoutManager::pickerLabel("swift")) + 25;
    expectRect(chrome->picker, {chrome->copy.minX() - 5 - pickerWidth, 14, pickerWidth, 17});
    EXPECT_EQ(chrome->language, "swift");
    EXPECT_EQ(chrome->block, f.block);

    // Drawn: the slab behind, the two chips over the text, the copy chip keeping its width.
    const auto background = shapes(f.draw(true));
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0].color, codeSlabFillColor().resolved(light));
    auto foreground = f.draw(false);
    EXPECT_NE(glyphText(foreground).find(u"Copy"), std::u16string::npos);
    f.layout.copiedBlock = f.block.location;
    foreground = f.draw(false);
    EXPECT_NE(glyphText(foreground).find(u"Copied"), std::u16string::npos);
    EXPECT_EQ(f.layout.codeBlockChrome(f.block, f.container, {0, 0})->copy, chrome->copy);

    // A redraw starting below the block's first character draws no chips; the block's start does.
    EXPECT_EQ(glyphText(f.draw(false, {20, 10})).find(u"Cop"), std::u16string::npos);
    // Turned off: nothing drawn, still answered.
    f.layout.drawsCodeBlockChrome = false;
    EXPECT_EQ(glyphText(f.draw(false)).find(u"Cop"), std::u16string::npos);
    EXPECT_TRUE(f.layout.codeBlockChrome(f.block, f.container, {0, 0}));
}

TEST(MarkdownLayoutManager, AFenceLineReachingNearThePickerHidesBothChips) {
    const ui::Font& chips = MarkdownLayoutManager::chromeFont();
    const double pickerLeft =
        300 - 6 - (chips.width(u"Copy") + 14) - 5 - (chips.width(MarkdownLayoutManager::pickerLabel("swift")) + 25);
    // Fence lines of n units end at 5n: shown only while 5n + 12 < the picker's left edge.
    const auto longest = static_cast<std::size_t>(std::ceil((pickerLeft - 12) / 5)) - 1;
    for (std::size_t units : {longest, longest + 1}) {
        CodeFixture f(u"```swift" + std::u16string(units - 8, u'x'));
        EXPECT_EQ(f.layout.codeBlockChrome(f.block, f.container, {0, 0}).has_value(), units == longest) << units;
        EXPECT_TRUE(f.layout.codeSlabRect(f.block, f.container, {0, 0}));
    }
}

TEST(MarkdownLayoutManager, PickerLabelsArePlainTitledOrCutAtSixteenCharacters) {
    EXPECT_EQ(MarkdownLayoutManager::pickerLabel(""), u"Plain");
    EXPECT_EQ(MarkdownLayoutManager::pickerLabel("abcdefghijklmnop"), u"abcdefghijklmnop");
    EXPECT_EQ(MarkdownLayoutManager::pickerLabel("abcdefghijklmnopq"), u"abcdefghijklmno\u2026");
    // Characters are user-perceived: a flag of two scalars counts once.
    const std::string flags = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += flags;
    EXPECT_EQ(MarkdownLayoutManager::pickerLabel(sixteen).size(), 64u);
}

TEST(MarkdownLayoutManager, BackgroundsOfCalloutsQuotesTagsAndInlineCode) {
    MarkdownLayoutManagerFixture f;
    f.container.setSize({60, ui::TextContainer::unlimited});
    f.set(u"> quote\nsee #tag here\nand `code spans wrap`");
    f.storage.addAttribute(keys::markdownBlockquote(), true, {0, 8});
    f.storage.addAttribute(keys::markdownTag(), "tag", {12, 4});
    f.storage.addAttribute(keys::markdownInlineCode(), true, {26, 17});
    f.storage.addAttribute(keys::markdownCallout(), ui::ColorValue(ui::SystemColors::systemBlue()), {0, 8});
    for (ui::Appearance appearance : {light, dark}) {
        const auto drawn = shapes(f.draw(true, {0, -1}, true, appearance));
        ASSERT_EQ(drawn.size(), 6u);
        const Color blue = ui::SystemColors::systemBlue().resolved(appearance);
        const bool isDark = appearance == dark;
        // Callout: box and border across the full width.
        expectRect(drawn[0].bounds, {0, 0, 60, 10});
        EXPECT_EQ(drawn[0].color, blue.withAlpha(isDark ? 0.13 : 0.075));
        expectRect(drawn[1].bounds, {0.5, 0.5, 59, 9});
        EXPECT_EQ(drawn[1].color, blue.withAlpha(isDark ? 0.28 : 0.22));
        // Quote bar: 2 points shorter than its line, 1 below its top.
        expectRect(drawn[2].bounds, {0, 1, 3, 8});
        // Tag pill: from 6 left of "#tag" (x 17.5) to 3 short of its end, 4 shorter than the line.
        expectRect(drawn[3].bounds, {11.5, 10, 23, 6});
        EXPECT_EQ(drawn[3].color, ui::SystemColors::controlAccent().resolved(appearance).withAlpha(0.12));
        // Inline code over two lines: two boxes, the font's height, 2 wider each side.
        EXPECT_EQ(drawn[4].color, inlineCodeFillColor().resolved(appearance));
        EXPECT_NE(drawn[4].bounds.minY(), drawn[5].bounds.minY());
        EXPECT_NEAR(drawn[4].bounds.height(), 10, 1e-9);
        EXPECT_NEAR(drawn[4].bounds.minX(), f.layout.boundingRect({26, 1}).minX() - 2, 1e-9);
    }
    // A tag whose first character lies before the drawn range is left to the pass that draws it.
    EXPECT_EQ(shapes(f.draw(true, {14, 2})).size(), 0u);
}

TEST(MarkdownLayoutManager, ACalloutIconSitsOnTheMiddleOfItsFirstLinesTallestCapitals) {
    struct Case {
        const char* symbol;
        bool drawn;
    } cases[] = {{"exclamationmark.triangle.fill", true}, {"no.such.symbol", false}, {nullptr, false}};
    for (const auto& c : cases) {
        MarkdownLayoutManagerFixture f;
        f.set(u"> [!warning] Title\n> body\n");
        const ui::Font heading = ui::Font::system(20, ui::FontWeight::bold, false, f.backend);
        f.storage.addAttribute(ui::AttributeKey::font(), heading, {13, 5});
        f.storage.addAttribute(keys::markdownCallout(), ui::ColorValue(ui::SystemColors::systemOrange()), {0, 26});
        if (c.symbol) f.storage.addAttribute(keys::markdownCalloutIcon(), c.symbol, {0, 19});
        const auto context = f.draw(true);
        std::vector<ui::RecordingContext::Item> images;
        for (const auto& item : context.items())
            if (item.kind == Kind::image) images.push_back(item);
        EXPECT_EQ(shapes(context).size(), 2u);  // box and border either way
        ASSERT_EQ(images.size(), c.drawn ? 1u : 0u) << (c.symbol ? c.symbol : "none");
        if (!c.drawn) continue;
        // The first line's baseline is 16 down (the 20-point heading); its capitals are 14 tall.
        const double centre = f.layout.locationForGlyph(0).y - 14.0 / 2;
        EXPECT_EQ(images[0].bounds, (Rect{16, std::round(centre - 8.5), 17, 17}));
    }
}

TEST(MarkdownLayoutManager, ThePickersChevronPointsDownInFlippedAndUnflippedContexts) {
    for (bool flipped : {true, false}) {
        CodeFixture f;
        const auto chrome = f.layout.codeBlockChrome(f.block, f.container, {0, 0});
        ASSERT_TRUE(chrome);
        const auto drawn = shapes(f.draw(false, {0, -1}, flipped));
        std::vector<ui::RecordingContext::Item> chevrons;
        for (const auto& item : drawn)
            if (item.kind == Kind::strokePath && item.path.elements().size() == 3) chevrons.push_back(item);
        ASSERT_EQ(chevrons.size(), 1u);
        const auto& points = chevrons[0].path.elements();
        const Rect box{chrome->picker.maxX() - 14, chrome->picker.midY() - 3.5, 7, 7};
        EXPECT_NEAR(points[0].points[0].x, box.minX(), 1e-9);
        EXPECT_NEAR(points[2].points[0].x, box.maxX(), 1e-9);
        // The tip lies 0.72 of the box from its top on screen, the arms 0.25.
        EXPECT_NEAR(points[0].points[0].y, flipped ? box.minY() + 0.25 * 7 : box.maxY() - 0.25 * 7, 1e-9);
        EXPECT_NEAR(points[1].points[0].y, flipped ? box.minY() + 0.72 * 7 : box.maxY() - 0.72 * 7, 1e-9);
        EXPECT_EQ(chevrons[0].lineWidth, 1.3);
        EXPECT_EQ(chevrons[0].join, ui::LineJoin::round);
    }
}

TEST(MarkdownLayoutManager, ReminderChipsSitOnTheirTokensEndAndAreDrawnOnce) {
    MarkdownLayoutManagerFixture f(16);
    f.set(u"call (@2026-01-02) now");
    const ui::Font text = ui::Font::system(16);  // the chip's numbers come from its own font
    const auto chip = std::make_shared<MarkdownReminderChip>(MarkdownReminder{}, "Jan 2", text);
    const Utf16Range token{5, 13};
    f.storage.addAttribute(keys::markdownReminder(), chip, token);
    f.storage.addAttribute(ui::AttributeKey::foregroundColor(), Color::clear(), token);
    const auto rect = f.layout.reminderChipRect(token, f.container, {10, 20});
    ASSERT_TRUE(rect);
    const Rect last = f.layout.boundingRect({17, 1});
    const double baseline = f.layout.locationForGlyph(17).y;
    expectRect(*rect, {10 + last.maxX() - chip->width() + 2, 20 + baseline - text.ascender() - 1, chip->width() - 4,
                       std::ceil(text.ascender() + text.descender()) + 2});
    // Drawn by the run holding the token's last character only.
    auto labels = [&](Utf16Range range) {
        ui::RecordingContext context;
        f.layout.drawGlyphs(range, {0, 0}, context);
        int found = 0;
        for (const auto& item : context.items())
            if (item.kind == Kind::glyphs && item.characters == u"Jan 2") {
                ++found;
                EXPECT_EQ(item.fontSize, 16 * 0.88);
                EXPECT_EQ(item.color, ui::SystemColors::systemOrange().resolved(light));
            }
        return found;
    };
    EXPECT_EQ(labels({0, f.storage.length()}), 1);
    EXPECT_EQ(labels({0, 10}), 0);
    EXPECT_EQ(labels({10, 12}), 1);
    // Not a chip, or past the text: none.
    EXPECT_FALSE(f.layout.reminderChipRect({0, 4}, f.container, {0, 0}));
    EXPECT_FALSE(f.layout.reminderChipRect({18, 10}, f.container, {0, 0}));
}

// A formula drawing 1000 units square whose baseline lies 800 units below its top, as the
// renderer measures with an x-height of 0.5 units.
std::shared_ptr<MarkdownMathRendering> square(double width = 1000) {
    ZezuDrawing drawing;
    drawing.width = width;
    drawing.height = 1000;
    drawing.viewBox = {0, -800, width, 1000};
    ZezuShapeOp shape;
    shape.path.addRect({0, -800, width, 1000});
    shape.fill = ZezuPaint::rgba(0, 0, 1, 1);
    drawing.ops.push_back(shape);
    return std::make_shared<MarkdownMathRendering>(std::move(drawing), 0.5);
}

TEST(MarkdownLayoutManager, FormulasTakeTheTextsXHeightAndBlocksShrinkToFit) {
    // At 16 points the test font's x-height is 8: a scale of 8 / 0.5 / 1000 = 0.016.
    MarkdownLayoutManagerFixture f(16);
    f.set(u"x $a$ y\n$$\nwide\n$$");
    f.storage.addAttribute(keys::markdownMath(), square(), {2, 3});
    f.storage.addAttribute(keys::markdownMathFont(), f.font, {2, 3});
    auto fills = [&](Utf16Range range) {
        std::vector<Rect> out;
        for (const auto& item : shapes(f.draw(false, range)))
            if (item.kind == Kind::fillPath) out.push_back(item.bounds);
        return out;
    };
    auto inlineFills = fills({0, 8});
    ASSERT_EQ(inlineFills.size(), 1u);
    // Its baseline on the text's, at the left edge of the span's last glyph ("$" at 28).
    expectRect(inlineFills[0], {28, 12.8 - 12.8, 16, 16});

    struct Case {
        double width;
        Rect drawn;
    } cases[] = {
        {1000, {(300 - 16) / 2.0, 16, 16, 16}},  // narrow: its own size, centred in the fragment
        {40000, {0, 16 + (16 - 16 * 300 / 640.0) / 2, 300, 16 * 300 / 640.0}},  // 640 wide: shrunk to 300
    };
    for (const auto& c : cases) {
        f.storage.addAttribute(keys::markdownMathBlock(), square(c.width), {8, 10});
        f.storage.addAttribute(keys::markdownMathFont(), f.font, {8, 10});
        ASSERT_EQ(f.layout.lineFragmentRect(8), (Rect{0, 16, 300, 16}));
        const auto block = fills({8, 10});
        ASSERT_EQ(block.size(), 1u);
        expectRect(block[0], c.drawn);
    }
}

TEST(MarkdownLayoutManager, AnEmptyTextDrawsOnlyThePlatformsBackground) {
    MarkdownLayoutManagerFixture f;
    EXPECT_TRUE(f.draw(true).items().empty());
    EXPECT_TRUE(f.draw(false).items().empty());
}

}  // namespace
}  // namespace tovu
