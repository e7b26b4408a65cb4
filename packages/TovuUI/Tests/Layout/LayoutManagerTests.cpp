/*
 * Drives a LayoutManager over a storage, a container and a test font whose plain widths let rects
 * and positions be worked out by hand. Most of the first tests compare single queries with such
 * numbers; many later ones edit, resize or discard and then hold the result to a second layout or
 * to records taken before. Layout runs on demand, so the order of queries matters: a read lays out
 * what it needs, and display callbacks go in after the first layout so that they record later
 * changes only. Subclasses of the manager and the typesetter count, swap or split what is laid
 * out.
 */
#include "TovuUI/Layout/LayoutManager.h"

#include "TovuTestSupport/Slowdown.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tovu::ui {
namespace {

// Marks the units whose glyph BulletLayout swaps.
const AttributeKey bulletKey{"TestBullet"};
// Marks a unit that ends a piece of its paragraph. It has an effect only where a
// BreakingTypesetter is installed; other layouts carry it as a plain attribute.
const AttributeKey breakKey{"TestLineBreak"};

// A storage, a container of the given width without padding, and a layout manager, all on the
// test font at 10 points: units 5 wide, spaces 2.5, lines 10 high with the baseline 8 down.
struct LayoutManagerFixture {
    // Stands before font, which is built from it: members are initialised in the order of their
    // declaration.
    std::shared_ptr<TestFont> backend = std::make_shared<TestFont>();
    Font font = Font::system(10, FontWeight::regular, false, backend);
    TextStorage storage;
    TextContainer container;
    // Declared last, so it is destroyed first, while the storage and the container it was given by
    // address still exist.
    std::unique_ptr<LayoutManager> layout;

    // Takes the manager as an argument so that a test can pass a subclass. The layout is handed
    // the addresses of this object's own container and storage, so a fixture has to stay where it
    // was built.
    explicit LayoutManagerFixture(double width,
                                  std::unique_ptr<LayoutManager> manager = std::make_unique<LayoutManager>())
        : container({width, TextContainer::unlimited}), layout(std::move(manager)) {
        // Without padding a line starts at x 0 and has the container's whole width, which the
        // expected rects rely on.
        container.setLineFragmentPadding(0);
        // Gives text without a font attribute, such as an empty storage, the same metrics as the
        // rest.
        layout->setDefaultFont(font);
        layout->addTextContainer(&container);
        layout->setTextStorage(&storage);
    }
    // Replaces the whole text. The font is put in last, so it wins over a font in extra, and
    // everything in extra covers the whole string.
    void set(std::u16string text, Attributes extra = {}) {
        extra.set(AttributeKey::font(), font);
        storage.setAttributedString(AttributedString(std::move(text), extra));
    }
    // The ranges include terminators and hanging spaces, so they join without gaps: "abcd\nef" at
    // two units a line gives {0, 2}, {2, 3} and {5, 2}.
    std::vector<Utf16Range> lines() {
        std::vector<Utf16Range> out;
        layout->enumerateLineFragments({0, storage.length()},
                                       [&](const Rect&, const Rect&, Utf16Range r, bool&) { out.push_back(r); });
        return out;
    }
};

// A limit of 0 means none. The natural 10 is raised to the minimum, cut to the maximum and then
// spaced. For 14, 12 and 1: raised to 14, cut to 12, the 2 gained lie above the text, so the
// baseline is 8 + 2 = 10, and 1 of spacing below makes the height 13.
TEST(LayoutManager, LineHeightIsClampedByMinimumAndMaximumThenSpaced) {
    struct Case {
        double minimum, maximum, spacing, height, baseline;
    } cases[] = {
        {0, 0, 0, 10, 8},     // natural: ascender 8 + descender 2
        {14, 0, 3, 17, 12},   // raised to 14, the room goes above the text
        {0, 6, 0, 6, 4},      // cut to 6
        {14, 12, 1, 13, 10},  // the maximum wins over a larger minimum
    };
    for (const auto& c : cases) {
        LayoutManagerFixture f(100);
        ParagraphStyle style;
        style.minimumLineHeight = c.minimum;
        style.maximumLineHeight = c.maximum;
        style.lineSpacing = c.spacing;
        f.set(u"abc", {{AttributeKey::paragraphStyle(), style}});
        const Rect rect = f.layout->lineFragmentRect(0);
        EXPECT_EQ(rect, (Rect{0, 0, 100, c.height})) << c.minimum << " " << c.maximum;
        // Three units of 5 make the used width 15. Line spacing counts as used height, unlike the
        // paragraph spacing in the next test.
        EXPECT_EQ(f.layout->lineFragmentUsedRect(0), (Rect{0, 0, 15, c.height}));
        EXPECT_EQ(f.layout->locationForGlyph(1), (Point{5, c.baseline}));
    }
}

TEST(LayoutManager, ParagraphSpacingLiesInsideTheFragmentsAndOutsideTheUsedRects) {
    LayoutManagerFixture f(12);  // two units to a line
    ParagraphStyle style;
    style.paragraphSpacingBefore = 4;
    style.paragraphSpacing = 6;
    f.set(u"abcd\nef", {{AttributeKey::paragraphStyle(), style}});
    // Two units take 10 of the 12 and a third would need 15. The newline adds no width, so it
    // stays on the line of "cd".
    ASSERT_EQ(f.lines(), (std::vector<Utf16Range>{{0, 2}, {2, 3}, {5, 2}}));
    EXPECT_EQ(f.layout->lineFragmentRect(0), (Rect{0, 0, 12, 14}));  // before + line
    EXPECT_EQ(f.layout->lineFragmentUsedRect(0), (Rect{0, 4, 10, 10}));
    EXPECT_EQ(f.layout->lineFragmentRect(2), (Rect{0, 14, 12, 16}));  // line + after
    EXPECT_EQ(f.layout->lineFragmentUsedRect(2), (Rect{0, 14, 10, 10}));
    // A paragraph of one line is both first and last, so its fragment is 4 + 10 + 6 = 20 high. It
    // starts at 14 + 16 = 30, below the two fragments of the first paragraph.
    EXPECT_EQ(f.layout->lineFragmentRect(5), (Rect{0, 30, 12, 20}));  // both
    EXPECT_EQ(f.layout->lineFragmentUsedRect(5), (Rect{0, 34, 10, 10}));
    // Locations count from the top of the fragment, spacing included: 4 before plus the baseline
    // at 8.
    EXPECT_EQ(f.layout->locationForGlyph(6), (Point{5, 12}));
    // The text does not end in a terminator, so there is no empty line after it and the rect is
    // empty.
    EXPECT_EQ(f.layout->extraLineFragmentRect(), Rect{});
}

TEST(LayoutManager, KernWidensAndBaselineOffsetRaises) {
    LayoutManagerFixture f(100);
    f.set(u"abc");
    f.storage.addAttribute(AttributeKey::kern(), 2.0, {1, 1});
    f.storage.addAttribute(AttributeKey::baselineOffset(), 3.0, {1, 1});
    // The raised unit lifts the ascent of the whole line to 8 + 3 = 11, so its neighbours, though
    // not raised themselves, get a baseline of 11 and b sits at 11 - 3 = 8.
    EXPECT_EQ(f.layout->locationForGlyph(0), (Point{0, 11}));
    EXPECT_EQ(f.layout->locationForGlyph(1), (Point{5, 8}));    // raised by 3
    EXPECT_EQ(f.layout->locationForGlyph(2), (Point{12, 11}));  // 5 + 2 of kern later
    EXPECT_EQ(f.layout->lineFragmentRect(0).height(), 13);      // ascender 8 + 3, descender 2
    // Kern belongs to the unit that carries it: 5 + 2 = 7 wide. The height is that of the line,
    // not of the unit.
    EXPECT_EQ(f.layout->boundingRect({1, 1}), (Rect{5, 0, 7, 13}));
}

class BulletLayout : public LayoutManager {
protected:
    // Changes glyphs on their way into the base class, so the layout keeps the substitute while
    // the characters in the storage stay as they are.
    void setGlyphs(const Glyph* glyphs, const std::int64_t* indexes, const Font& font, Utf16Range range) override {
        const Glyph bullet = font.glyphForScalar(0x2022);
        // The incoming glyphs are const, so the swap happens in a copy of the same length. One
        // glyph replaces one glyph, which keeps the indexes and the range valid for the base call.
        std::vector<Glyph> copy(glyphs, glyphs + range.length);
        // Position i counts within this call, while indexes[i] is the character in the storage,
        // which is where the mark is looked up. A bullet of 0 means the font has no such glyph,
        // and the original then stays.
        for (std::int64_t i = 0; i < range.length; ++i)
            if (bullet != 0 && textStorage()->attribute(bulletKey, indexes[i])) copy[i] = bullet;
        LayoutManager::setGlyphs(copy.data(), indexes, font, range);
    }
};

// Counts the glyphs made for each paragraph, by the paragraph's first unit.
class CountingLayout : public LayoutManager {
public:
    // Goes up by one for each call with a non-empty range, however long, so a paragraph handed
    // over in several calls counts several times.
    std::map<std::int64_t, int> generated;

protected:
    void setGlyphs(const Glyph* glyphs, const std::int64_t* indexes, const Font& font, Utf16Range range) override {
        // The length is tested before indexes[0] is read, since an empty range need not have a
        // first index. The key is a position in the current text, so counts can be compared only
        // as long as no edit moves the paragraph starts.
        if (range.length > 0) ++generated[textStorage()->paragraphRange({indexes[0], 0}).location];
        LayoutManager::setGlyphs(glyphs, indexes, font, range);
    }
};

TEST(LayoutManager, RestylingOneParagraphAgainAndAgainKeepsTheOthersGlyphs) {
    // A long paragraph restyled on every keystroke, as a code block is, between two short ones
    // drawn beside it: their glyphs stay made however often the long one is laid out again,
    // whether an edit replaces its paragraph or it is laid out again in place.
    auto counting = std::make_unique<CountingLayout>();
    // Taken before the pointer moves into the fixture. The move passes on ownership and leaves the
    // object where it is, so the reference stays good for as long as the fixture lives.
    CountingLayout& layout = *counting;
    LayoutManagerFixture f(1000, std::move(counting));
    const std::u16string longParagraph(4000, u'a');
    f.set(u"before\n" + longParagraph + u"\nafter\n");
    // "before\n" is 7 units long, so the last paragraph starts at 7 + 4000 + 1 = 4008.
    const std::int64_t longStart = 7, afterStart = longStart + static_cast<std::int64_t>(longParagraph.size()) + 1;
    EXPECT_EQ(f.layout->glyphAt(1), Glyph{u'e'});
    EXPECT_EQ(f.layout->glyphAt(afterStart), Glyph{u'a'});
    // Even rounds set a kern of 0 (i = 0, 4, ...) or 1 (i = 2, 6, ...), so each one after the
    // first really changes the value. Their range, 107 to 3907, stays inside the long paragraph,
    // which runs from 7 to 4007. Odd rounds change nothing in the storage and only invalidate.
    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0)
            f.storage.addAttribute(AttributeKey::kern(), 0.5 * (i % 4), {longStart + 100, 3800});
        else
            f.layout->invalidateLayout({longStart + 10, 10});
        // The reads make the layout do its work in this round. Without them the invalidations
        // would pile up until the end, and the count for the long paragraph would stay far below
        // 100.
        EXPECT_EQ(f.layout->glyphAt(longStart + 10), Glyph{u'a'});
        EXPECT_EQ(f.layout->glyphAt(2), Glyph{u'f'});
        EXPECT_EQ(f.layout->glyphAt(afterStart + 1), Glyph{u'f'});
    }
    // A lower bound, because the kern splits the paragraph into attribute runs and it may arrive
    // in more than one call per round. The neighbours carry a single run and were made once,
    // before the loop.
    EXPECT_GE(layout.generated[longStart], 100);
    EXPECT_EQ(layout.generated[0], 1);
    EXPECT_EQ(layout.generated[afterStart], 1);
}

TEST(LayoutManager, ARestyleRedrawsOnlyTheParagraphsWhoseAttributesChanged) {
    // Three paragraphs of one line, 10 high, laid out and drawn; each case restyles all of them
    // in one batch, as a styler does, and changes at most a unit's colour.
    const AttributeKey mark{"TestMark"};
    struct Case {
        const char* what;
        std::int64_t changed;  // the unit whose colour changes; -1 for none
        std::vector<Rect> redrawn;
    };
    const Case cases[] = {
        {"everything set as it was", -1, {}},
        {"a unit of the middle paragraph", 9, {{0, 10, TextContainer::unlimited, 10}}},
        {"a unit of the last paragraph", 16, {{0, 20, TextContainer::unlimited, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto counting = std::make_unique<CountingLayout>();
        CountingLayout& layout = *counting;
        LayoutManagerFixture f(1000, std::move(counting));
        f.set(u"first\nsecond\nthird");
        // Covers "sec" in the second paragraph, so that the restyle below has an attribute to drop
        // and put back.
        f.storage.addAttribute(mark, 1, {6, 3});
        f.layout->ensureLayoutForContainer();
        EXPECT_EQ(f.layout->glyphAt(13), Glyph{u't'});
        std::vector<Rect> told;
        // Installed after the first layout, so told holds only what the restyle reports.
        f.layout->setDisplayInvalidation([&](const Rect& r) { told.push_back(r); });
        // Within the batch the mark is removed by setAttributes and set again by the next call.
        // Only the state at endEditing counts, and there the middle paragraph is what it was
        // unless the colour changed.
        f.storage.beginEditing();
        f.storage.setAttributes({{AttributeKey::font(), f.font}}, {0, f.storage.length()});
        f.storage.addAttribute(mark, 1, {6, 3});
        if (c.changed >= 0) f.storage.addAttribute(AttributeKey::foregroundColor(), Color::white(), {c.changed, 1});
        f.storage.endEditing();
        // Unit 9 lies in "second", units 6 to 11 on the line at y 10, and unit 16 in "third",
        // units 13 to 17 at y 20. The whole line is reported over the unlimited width, not just
        // the changed unit.
        EXPECT_EQ(told, c.redrawn);
        // Paragraphs whose attributes stayed keep their glyphs.
        EXPECT_EQ(f.layout->glyphAt(13), Glyph{u't'});
        EXPECT_EQ(layout.generated[0], 1);
    }
    // Drawn again on request although nothing of the text changed: the paragraphs as laid out.
    LayoutManagerFixture f(1000);
    f.set(u"first\nsecond\nthird");
    f.layout->ensureLayoutForContainer();
    std::vector<Rect> told;
    f.layout->setDisplayInvalidation([&](const Rect& r) { told.push_back(r); });
    // Units 8 to 14 reach from "second" into "third", so one rect covers both lines: y 10, 20
    // high.
    f.layout->invalidateDisplay({8, 7});
    EXPECT_EQ(told, (std::vector<Rect>{{0, 10, TextContainer::unlimited, 20}}));
}

// Typing at the end of a paragraph wrapped onto three lines (two 8-unit words a line, 100 wide)
// draws again only the lines it changed, also when it wraps onto a new line: the lines above stay
// as drawn, what lies below moves down by the new line.
TEST(LayoutManager, TypingDrawsOnlyTheLinesItChangedAlsoWhenItWraps) {
    struct Case {
        const char* what;
        std::u16string typed;
        std::vector<Rect> redrawn;
        std::vector<std::pair<double, double>> moved;  // from y, by
    };
    const double U = TextContainer::unlimited;
    // Two words and their space take 40 + 2.5 + 40 = 82.5. With " b" the line grows to 90 and
    // still fits into 100; with a third word it would need 125, so that word wraps.
    const Case cases[] = {
        {"a letter that stays on the last line", u" b", {{0, 20, U, 10}}, {}},
        {"a word that wraps onto a fourth line", u" bbbbbbbb", {{0, 20, U, 20}, {0, 20, U, 20}}, {{30, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutManagerFixture f(100);
        f.set(u"aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa aaaaaaaa\nnext");
        f.layout->ensureLayoutForContainer();
        // Three lines for the long paragraph and one for "next", which therefore starts at y 30.
        ASSERT_EQ(f.lines().size(), 4u);
        f.layout->glyphAt(0);  // drawn: its glyphs kept
        std::vector<Rect> told;
        std::vector<std::pair<double, double>> moves;
        f.layout->setDisplayInvalidation([&](const Rect& r) { told.push_back(r); });
        f.layout->setDisplayMove([&](double from, double by) { moves.emplace_back(from, by); });
        // Six words and five spaces are 6 * 8 + 5 = 53 units, so this inserts just before the
        // newline and the typed text still belongs to the wrapped paragraph.
        f.storage.replaceCharacters({53, 0}, c.typed);
        f.layout->ensureLayoutForContainer();
        // Compared as a list, so the number and the order of the reports count too: the wrap is
        // expected to report the same rect twice. Its move of {30, 10} is "next" dropping from y
        // 30 to y 40.
        EXPECT_EQ(told, c.redrawn);
        EXPECT_EQ(moves, c.moved);
    }
}

TEST(LayoutManager, GlyphSubstitutionSwapsBulletsOnlyWhereTheFontHasOne) {
    for (bool hasBullet : {true, false}) {
        LayoutManagerFixture f(100, std::make_unique<BulletLayout>());
        // Backend and font are replaced before set, which stamps f.font on the text. The layout's
        // default font is still the first one, but here the units all carry a font of their own.
        f.backend = std::make_shared<TestFont>(hasBullet);
        f.font = Font::system(10, FontWeight::regular, false, f.backend);
        f.set(u"- item");
        f.storage.addAttribute(bulletKey, true, {0, 1});
        EXPECT_EQ(f.layout->glyphAt(0), hasBullet ? Glyph{0x2022} : Glyph{u'-'});
        EXPECT_EQ(f.layout->glyphAt(2), Glyph{u'i'});
        EXPECT_EQ(f.storage.string(), u"- item");
    }
}

// Ends a paragraph piece at each unit marked as a folded line break, the way an editor shows a
// hidden break tag as a new line, and drops the paragraph spacing at the seams.
class BreakingTypesetter : public Typesetter {
public:
    // Runs at the start of each piece, not just of each paragraph, so both flags are cleared
    // first. For "ab|cd|ef\n" the range {0, 9} finds the break at 2 and the piece ends at 3; the
    // rest, {3, 6}, starts after a break and ends at 6; {6, 3} also starts after one and has no
    // break of its own.
    void beginParagraph() override {
        endsAtBreak = startsAfterBreak = false;
        const Utf16Range p = paragraphCharacterRange();
        // The test for a location above 0 keeps the lookup from asking for unit -1. This comes
        // before the return for an empty range, so that an empty piece after a break still loses
        // the spacing before it.
        if (p.location > 0 && attributedString()->attribute(breakKey, p.location - 1)) startsAfterBreak = true;
        if (p.length == 0) return;
        std::optional<Utf16Range> found;
        // A null value stands for a run without the mark. The search stops at the first hit, as
        // later breaks are found when the rest of the paragraph begins as a piece of its own.
        attributedString()->enumerateAttribute(breakKey, p, [&](const AttributeValue* v, Utf16Range r, bool& stop) {
            if (v) {
                found = r;
                stop = true;
            }
        });
        // A break that reaches the end of the range leaves nothing to split off. In "gh|" the
        // range {9, 3} and the break {11, 1} both end at 12, so the paragraph stays whole and
        // keeps its spacing after.
        if (found && found->end() < p.end()) {
            // The second range takes the place of the terminator: the marked unit closes this
            // piece, and the next one starts right after it.
            setParagraphGlyphRange({p.location, found->location - p.location}, *found);
            endsAtBreak = true;
        }
    }
    // Reads the flag left by the latest beginParagraph, so the answer holds only for the piece now
    // being laid out.
    double paragraphSpacingBeforeGlyph(std::int64_t i, const Rect& r) const override {
        return startsAfterBreak ? 0 : Typesetter::paragraphSpacingBeforeGlyph(i, r);
    }
    double paragraphSpacingAfterGlyph(std::int64_t i, const Rect& r) const override {
        return endsAtBreak ? 0 : Typesetter::paragraphSpacingAfterGlyph(i, r);
    }
    bool endsAtBreak = false, startsAfterBreak = false;
};

TEST(LayoutManager, ATypesetterSplitsAParagraphTwiceWithoutSpacingAtTheSeams) {
    LayoutManagerFixture f(100);
    f.layout->setTypesetter(std::make_unique<BreakingTypesetter>());
    ParagraphStyle style;
    style.paragraphSpacingBefore = 4;
    style.paragraphSpacing = 6;
    f.set(u"ab|cd|ef\ngh|", {{AttributeKey::paragraphStyle(), style}});
    f.storage.addAttribute(breakKey, 2, {2, 1});
    f.storage.addAttribute(breakKey, 5, {5, 1});
    f.storage.addAttribute(breakKey, 11, {11, 1});  // at the paragraph's end: no split
    // The marked unit stays on the line it ends, just as a newline does, hence {0, 3} and not {0,
    // 2}.
    ASSERT_EQ(f.lines(), (std::vector<Utf16Range>{{0, 3}, {3, 3}, {6, 3}, {9, 3}}));
    // The outer edges keep their spacing and the seams have none: 4 + 10 = 14, then 10, then 10 +
    // 6 = 16, and 4 + 10 + 6 = 20 for the second paragraph. The tops are the running sums 0, 14,
    // 24 and 40.
    EXPECT_EQ(f.layout->lineFragmentRect(0), (Rect{0, 0, 100, 14}));
    EXPECT_EQ(f.layout->lineFragmentRect(3), (Rect{0, 14, 100, 10}));
    EXPECT_EQ(f.layout->lineFragmentRect(6), (Rect{0, 24, 100, 16}));
    EXPECT_EQ(f.layout->lineFragmentRect(9), (Rect{0, 40, 100, 20}));
    EXPECT_EQ(f.layout->locationForGlyph(3).x, 0);
}

TEST(LayoutManager, ClearTextDrawsNoGlyphsAndDottedUnderlinesAreDashedStrokes) {
    LayoutManagerFixture f(100);
    f.set(u"ab cd ef gh");
    // Includes the space after "ab", so the text drawn is expected to begin with c.
    f.storage.addAttribute(AttributeKey::foregroundColor(), Color::clear(), {0, 3});
    f.storage.addAttribute(AttributeKey::foregroundColor(), Color{1, 0, 0, 0.01}, {3, 3});
    const auto dotted =
        static_cast<std::int64_t>(UnderlineStyle::patternDot) | static_cast<std::int64_t>(UnderlineStyle::single);
    f.storage.addAttribute(AttributeKey::underlineStyle(), dotted, {3, 2});
    f.storage.addAttribute(AttributeKey::underlineStyle(), static_cast<std::int64_t>(UnderlineStyle::patternDot),
                           {6, 2});
    f.storage.addAttribute(AttributeKey::underlineStyle(), static_cast<std::int64_t>(UnderlineStyle::single), {9, 2});
    RecordingContext context;
    f.layout->drawGlyphs({0, f.storage.length()}, {0, 0}, context);
    std::u16string drawn;
    std::vector<RecordingContext::Item> lines;
    // Glyph items are joined into one string, so it does not matter how many runs the drawing is
    // split into. Anything else must be an underline, in the order of the text.
    for (const auto& item : context.items()) {
        if (item.kind == RecordingContext::Kind::glyphs)
            drawn += item.characters;
        else
            lines.push_back(item);
    }
    // A barely visible colour is still drawn; only a fully clear one is skipped.
    EXPECT_EQ(drawn, u"cd ef gh");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, RecordingContext::Kind::strokePath);
    EXPECT_EQ(lines[0].dash.size(), 2u);
    // The clear text is not drawn but keeps its room: "ab " takes 5 + 5 + 2.5 = 12.5, and the two
    // underlined letters end 10 further on.
    EXPECT_DOUBLE_EQ(lines[0].bounds.minX(), 12.5);
    EXPECT_DOUBLE_EQ(lines[0].bounds.maxX(), 22.5);
    // The pattern alone is a dotted single line.
    EXPECT_EQ(lines[1].kind, RecordingContext::Kind::strokePath);
    EXPECT_EQ(lines[1].dash.size(), 2u);
    // Dash and gap are both as long as the line is thick, which gives square, evenly spaced dots.
    EXPECT_EQ(lines[1].dash[0], lines[1].lineWidth);
    EXPECT_EQ(lines[1].dash[1], lines[1].lineWidth);
    EXPECT_EQ(lines[0].color, (Color{1, 0, 0, 0.01}));
    // A solid underline is a filled shape, while the dotted ones above are strokes, since only a
    // stroke takes a dash pattern.
    EXPECT_EQ(lines[2].kind, RecordingContext::Kind::fillPath);
    EXPECT_TRUE(lines[2].dash.empty());
    // Drawing must leave no saved graphics state behind in the context.
    EXPECT_EQ(context.stateDepth(), 0u);
}

// In the first row "aaa " takes 17.5 and one more letter would reach 22.5, past 20. In the second,
// four letters fill 20 exactly, which still fits, and the three spaces stay with them. A carriage
// return and line feed end one line together, not two.
TEST(LayoutManager, LinesBreakAtOpportunitiesWithSpacesHangingAndInsideBreaks) {
    struct Case {
        std::u16string text;
        double width;
        std::vector<Utf16Range> lines;
    } cases[] = {
        {u"aaa bbb", 20, {{0, 4}, {4, 3}}},
        {u"aaaa   bb", 20, {{0, 7}, {7, 2}}},  // spaces past the edge hang
        {u"aaaaaaa", 20, {{0, 4}, {4, 3}}},    // no opportunity: by unit
        {u"ab\u2028cd\u0085e", 100, {{0, 3}, {3, 3}, {6, 1}}},
        {u"a\xD83D\xDE00\xD83D\xDE00", 8, {{0, 1}, {1, 2}, {3, 2}}},  // never between a pair's halves
        {u"ab\r\ncd\u2029", 100, {{0, 4}, {4, 3}}},
        {u"abc", 0, {{0, 1}, {1, 1}, {2, 1}}},  // a zero-width container: one unit a line
    };
    for (const auto& c : cases) {
        // A line takes at least one unit, or a whole surrogate pair, even if that is wider than
        // the container. Without this rule the layout could not get past the first unit at width
        // 0.
        LayoutManagerFixture f(c.width);
        f.set(c.text);
        EXPECT_EQ(f.lines(), c.lines) << c.width;
    }
    LayoutManagerFixture f(100);
    ParagraphStyle style;
    style.paragraphSpacingBefore = 3;
    f.set(u"ab\u2028cd", {{AttributeKey::paragraphStyle(), style}});
    EXPECT_EQ(f.layout->lineFragmentRect(3), (Rect{0, 13, 100, 10}));  // one paragraph: spacing once
}

TEST(LayoutManager, TabsTinyFontsAndAlignment) {
    LayoutManagerFixture f(100);
    f.set(u"a\tb");
    // A tab leads to a stop and has no fixed advance: a ends at 5, and the tab fills the room up
    // to b at 28.
    EXPECT_EQ(f.layout->locationForGlyph(2).x, 28);
    // At this size the metrics nearly vanish, so only the sign of the height is checked. The next
    // set puts the font of 10 points back.
    f.storage.addAttribute(AttributeKey::font(), Font::system(0.001, FontWeight::regular, false, f.backend), {0, 3});
    EXPECT_GE(f.layout->lineFragmentRect(0).height(), 0);
    ParagraphStyle style;
    style.alignment = TextAlignment::right;
    f.set(u"ab ", {{AttributeKey::paragraphStyle(), style}});
    // The trailing space does not count for alignment: 100 - 10 = 90, not 87.5.
    EXPECT_EQ(f.layout->locationForGlyph(0).x, 90);
    style.alignment = TextAlignment::center;
    f.set(u"ab", {{AttributeKey::paragraphStyle(), style}});
    // Half of the free room lies on the left: (100 - 10) / 2 = 45.
    EXPECT_EQ(f.layout->locationForGlyph(0).x, 45);
    // Justified: the spaces of every line but the last take up the slack.
    LayoutManagerFixture narrow(30);
    style.alignment = TextAlignment::justified;
    narrow.set(u"a b c d e f", {{AttributeKey::paragraphStyle(), style}});
    // "a b c d" is 4 * 5 + 3 * 2.5 = 27.5 wide, and e would bring it to 35. The missing 2.5 are
    // shared by the three inner spaces, which become 10/3 wide each, so d starts at 15 + 10 = 25.
    // The space after d hangs and gets no share.
    ASSERT_EQ(narrow.lines(), (std::vector<Utf16Range>{{0, 8}, {8, 3}}));
    EXPECT_EQ(narrow.layout->locationForGlyph(6).x, 25);    // "a b c d": 4 letters, 3 spaces of 10/3 + 2.5
    EXPECT_EQ(narrow.layout->locationForGlyph(10).x, 7.5);  // the last line is not stretched
}

TEST(LayoutManager, TheExtraFragmentFollowsAFinalTerminator) {
    struct Case {
        std::u16string text;
        Rect extra;
    } cases[] = {
        {u"", {0, 0, 50, 10}}, {u"ab\n", {0, 10, 50, 10}}, {u"ab\r\n", {0, 10, 50, 10}}, {u"ab\u2029", {0, 10, 50, 10}},
        {u"ab", {}},           {u"ab\u2028", {}}};
    for (const auto& c : cases) {
        LayoutManagerFixture f(50);
        f.set(c.text);
        // A paragraph end at the end of the text opens one more empty line; a line separator does
        // not. An empty text has just this fragment, at the top.
        EXPECT_EQ(f.layout->extraLineFragmentRect(), c.extra);
        EXPECT_EQ(f.layout->characterIndexForInsertion({40, c.extra.isEmpty() ? 5.0 : c.extra.midY()}),
                  c.extra.isEmpty() ? static_cast<std::int64_t>(c.text.size()) - (c.text == u"ab\u2028" ? 1 : 0)
                                    : static_cast<std::int64_t>(c.text.size()));
    }
}

TEST(LayoutManager, EveryDrawnUnitIsFoundAgainAtItsLocation) {
    LayoutManagerFixture f(37);
    // Mixes the cases that upset hit testing: tabs, both halves of a pair, a lone high half before
    // y, a no-break space, an attachment character and blank lines.
    f.set(u"one two\tthree\r\nfour\xD83D\xDE00 \u00A0five\u2028six \uFFFCseven\u2029\u0085x\xD800y");
    f.storage.addAttribute(AttributeKey::kern(), 1.5, {3, 4});
    // Units 10 to 15 are "ree", the line ending and "f", so lines on both sides of the break mix
    // two font sizes.
    f.storage.addAttribute(AttributeKey::font(), Font::system(17, FontWeight::regular, false, f.backend), {10, 6});
    for (std::int64_t i = 0; i < f.storage.length(); ++i) {
        const double advance = f.layout->advanceOfGlyph(i);
        // Units without a width of their own have no point that belongs to them alone.
        if (advance <= 0) continue;
        const Rect line = f.layout->lineFragmentRect(i);
        const Point at = f.layout->locationForGlyph(i);
        double fraction = -1;
        // A location is relative to its line fragment, so the origin of the line is added. One
        // point above the baseline lies inside the line, and a quarter of the advance must come
        // back as the fraction.
        EXPECT_EQ(f.layout->glyphIndex({line.x() + at.x + advance * 0.25, line.y() + at.y - 1}, &fraction), i);
        EXPECT_NEAR(fraction, 0.25, 1e-4);
        // Near the right edge the caret goes after the unit: i + 1, or i + 2 for a high half with
        // its low half, as a caret cannot stand inside a pair. A space or tab that ends its line
        // is the exception: the caret goes before it, as i + 1 would belong to the next line.
        // Reading line i + 1 is in range because the text ends in y.
        EXPECT_EQ(f.layout->characterIndexForInsertion({line.x() + at.x + advance * 0.9, line.y() + at.y - 1}),
                  i +
                      (f.storage.string()[i] >= 0xD800 && f.storage.string()[i] <= 0xDBFF &&
                               i + 1 < f.storage.length() && f.storage.string()[i + 1] >= 0xDC00
                           ? 2
                           : 1) -
                      ((f.storage.string()[i] == u' ' || f.storage.string()[i] == u'\t') &&
                               f.layout->lineFragmentRect(i + 1).y() != line.y()
                           ? 1
                           : 0));
    }
}

struct LineRecord {
    Rect rect, used;
    Utf16Range range;
    // Compares member by member and without tolerance, so a layout that drifts by a rounding error
    // fails as well.
    friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

// Enumerating the whole text also lays it out, so calling this changes the state of a layout that
// was only partly laid out.
std::vector<LineRecord> allLines(LayoutManager& layout, std::int64_t length) {
    std::vector<LineRecord> out;
    layout.enumerateLineFragments({0, length}, [&](const Rect& r, const Rect& u, Utf16Range g, bool&) {
        out.push_back({r, u, g});
    });
    return out;
}

TEST(LayoutManager, IncrementalLayoutEqualsAFreshOneAfterRandomEdits) {
    // The fixed seed makes a failing run repeatable with the same standard library; another one
    // may draw other numbers from the same generator.
    std::mt19937 random(7);
    // Gives 0 to n - 1, so n must be at least 1.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    LayoutManagerFixture f(61);
    f.set(u"start");
    // Characters are drawn unit by unit, so edits can also leave half of a pair alone or pull a
    // carriage return and its line feed apart.
    static const std::u16string alphabet = u"aaab  \n\r\u2028\u2029\t\xD83D\xDE00";
    ParagraphStyle spaced;
    spaced.paragraphSpacingBefore = 2;
    spaced.paragraphSpacing = 3;
    spaced.lineSpacing = 1;
    spaced.headIndent = 4;
    for (int step = 0; step < 5000; ++step) {
        const std::int64_t n = f.storage.length();
        // The start may equal n, which appends. The end is at most three units on and cut at n, so
        // pure insertions and empty attribute ranges occur as well.
        const std::int64_t a = std::uniform_int_distribution<std::int64_t>(0, n)(random);
        const std::int64_t b = std::min(n, a + pick(4));
        const int kind = pick(6);
        // Kinds 0 to 2 edit the text, so about half of the steps do; the other three each change
        // one attribute.
        if (kind < 3) {
            std::u16string s;
            for (int i = pick(5); i > 0; --i) s += alphabet[pick(static_cast<int>(alphabet.size()))];
            f.storage.replaceCharacters({a, b - a}, s);
        } else if (kind == 3) {
            f.storage.addAttribute(AttributeKey::paragraphStyle(), spaced, {a, b - a});
        } else if (kind == 4) {
            f.storage.addAttribute(AttributeKey::font(),
                                   Font::system(5 + pick(3) * 5, FontWeight::regular, false, f.backend), {a, b - a});
        } else {
            f.storage.addAttribute(AttributeKey::kern(), static_cast<double>(pick(3)), {a, b - a});
        }
        // Queries in between lay out only parts of the text.
        if (f.storage.length() > 0)
            f.layout->lineFragmentRect(std::uniform_int_distribution<std::int64_t>(0, f.storage.length() - 1)(random));
        // Comparing lays out the whole text and so clears up stale state. Doing it only every 500
        // steps lets many edits and partial layouts act on each other first.
        if (step % 500 == 499 || step == 4999) {
            LayoutManagerFixture fresh(61);
            // Takes text and attributes over as they are, so the two layouts differ only in how
            // they got there.
            fresh.storage.setAttributedString(f.storage.attributedString());
            ASSERT_EQ(allLines(*f.layout, f.storage.length()), allLines(*fresh.layout, fresh.storage.length())) << step;
            ASSERT_EQ(f.layout->extraLineFragmentRect(), fresh.layout->extraLineFragmentRect());
            ASSERT_EQ(f.layout->usedRect(), fresh.layout->usedRect());
        }
    }
}

// A new container width or padding breaks the lines again from what was measured, making no glyph
// again: every line, glyph position and advance is a fresh layout's at that width, over texts of
// every kind of break (CJK, combining marks, hyphens, words longer than a line, tabs, right-to-left
// script laid out in storage order, pairs, breaks inside a paragraph) and styles.
TEST(LayoutManager, ANewWidthBreaksTheMeasuredLinesAgainAsAFreshLayout) {
    ParagraphStyle justified, right, centered, indented;
    justified.alignment = TextAlignment::justified;
    right.alignment = TextAlignment::right;
    centered.alignment = TextAlignment::center;
    indented.firstLineHeadIndent = 7;
    indented.headIndent = 3;
    indented.tailIndent = -4;
    indented.lineSpacing = 1.5;
    indented.paragraphSpacingBefore = 2;
    indented.paragraphSpacing = 3;
    indented.defaultTabInterval = 17;
    const struct {
        std::u16string text;
        ParagraphStyle style;
    } texts[] = {
        {u"\u65E5\u672C\u8A9E\u306E\u6587\u306F\u5358\u8A9E\u306E\u9593\u306B\u7A7A\u767D\u304C\u306A\u304F\u3066\u3082"
         u"\u6298\u308A\u8FD4\u3057\u307E\u3059\u3002\u300C\u62EC\u5F27\u300D\u306E\u524D\u3067\u306F\u6298\u308C\u306A"
         u"\u3044",
         {}},
        {u"e\u0301te\u0301 cafe\u0301 na\u0308ive re\u0301sume\u0301 a\u0323\u0302 o\u0308\u0304", justified},
        {u"well-known state-of-the-art co-op re-enter x-ray", right},
        {u"a supercalifragilisticexpialidocious word and pneumonoultramicroscopic", centered},
        {u"name\tvalue\tmore\tend of line\t\tafter two tabs", indented},
        {u"a\tb\tc\td\te\tf\tg h\ti", {}},
        {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD and \u0645\u0631\u062D\u0628\u0627 "
         u"\u0628\u0627\u0644\u0639\u0627\u0644\u0645 mixed \u05D0\u05D1\u05D2 text",
         {}},
        {u"one two\r\nthree\u2028four \xD83D\xDE00\xD83D\xDE00 five\n\nsix seven eight nine ten\u2029end", indented},
    };
    // Large steps, and steps of a point or less that mostly break alike.
    const double widths[] = {200, 61,  62,     60.5, 37,   36,  23.5, 24,   9,  0,
                             140, 141, 139.25, 61,   1000, 999, 85,   83.5, 57, 55};
    for (const auto& t : texts) {
        // Each text runs with and without the splitting typesetter, as its pieces must also
        // survive a new width.
        for (const bool breaking : {false, true}) {
            SCOPED_TRACE(std::to_string(&t - texts) + (breaking ? " split by a typesetter" : ""));
            // Builds both the layout under test and the fresh ones, so that they have the same
            // text, styles and typesetter and differ only in the manager, the width and the
            // padding.
            auto made = [&](double width, double padding, std::unique_ptr<LayoutManager> manager) {
                // On the heap, because the layout points at the container and storage inside the
                // fixture: the pointer can be returned while the fixture stays in place.
                auto f = std::make_unique<LayoutManagerFixture>(width, std::move(manager));
                f->container.setLineFragmentPadding(padding);
                if (breaking) f->layout->setTypesetter(std::make_unique<BreakingTypesetter>());
                f->set(t.text, {{AttributeKey::paragraphStyle(), t.style}});
                // The styled ranges are fractions of the length, so that they fall inside each
                // text whatever its size. For 100 units the larger font covers 20 to 35.
                const std::int64_t n = f->storage.length();
                f->storage.addAttribute(AttributeKey::font(), Font::system(17, FontWeight::regular, false, f->backend),
                                        {n / 5, n / 6});
                f->storage.addAttribute(AttributeKey::kern(), 1.25, {n / 3, n / 7});
                f->storage.addAttribute(AttributeKey::baselineOffset(), 2.0, {n / 2, 3});
                f->storage.addAttribute(breakKey, true, {n / 2 + 5, 1});
                return f;
            };
            auto counting = std::make_unique<CountingLayout>();
            CountingLayout& layout = *counting;
            auto f = made(300, 0, std::move(counting));
            f->layout->ensureLayoutForContainer();
            // A copy of the counts after the first layout at width 300, not a reference, so it
            // stays fixed while layout.generated can go on growing.
            const auto generated = layout.generated;
            std::vector<std::pair<double, double>> steps;
            for (const double w : widths) steps.emplace_back(w, 0.0);
            steps.emplace_back(61, 4.0);  // the padding too
            // The same layout goes through all the steps, so each width starts from the lines of
            // the one before, while fresh is built anew every time.
            for (const auto& [width, padding] : steps) {
                SCOPED_TRACE("width " + std::to_string(width) + " padding " + std::to_string(padding));
                f->container.setLineFragmentPadding(padding);
                f->container.setSize({width, TextContainer::unlimited});
                auto fresh = made(width, padding, std::make_unique<LayoutManager>());
                const std::int64_t n = f->storage.length();
                ASSERT_EQ(allLines(*f->layout, n), allLines(*fresh->layout, n));
                EXPECT_EQ(f->layout->usedRect(), fresh->layout->usedRect());
                EXPECT_EQ(f->layout->extraLineFragmentRect(), fresh->layout->extraLineFragmentRect());
                for (std::int64_t i = 0; i < n; ++i) {
                    ASSERT_EQ(f->layout->glyphAt(i), fresh->layout->glyphAt(i)) << i;
                    ASSERT_EQ(f->layout->locationForGlyph(i), fresh->layout->locationForGlyph(i)) << i;
                    ASSERT_EQ(f->layout->advanceOfGlyph(i), fresh->layout->advanceOfGlyph(i)) << i;
                }
            }
            // The maps are compared as a whole after all the widths: not one more call for any
            // paragraph, even though each glyph was read at each width.
            EXPECT_EQ(layout.generated, generated);
            // Anything but the container makes them again: invalidating everything, a new font.
            f->layout->invalidateAll();
            f->layout->ensureLayoutForContainer();
            const int invalidated = layout.generated[0];
            // Paragraph 0 exists in each text, so at(0) is there to compare with. Together with
            // the next check it shows that the counter does react, so the equality above is not an
            // idle one.
            EXPECT_GT(invalidated, generated.at(0));
            f->storage.addAttribute(AttributeKey::font(), Font::system(5, FontWeight::regular, false, f->backend),
                                    {0, 2});
            f->layout->ensureLayoutForContainer();
            EXPECT_GT(layout.generated[0], invalidated);
        }
    }
}

// Thousands of paragraphs, so that edits, splits and joins fall in many blocks of paragraphs and
// across them: line fragments, glyph positions and hit tests stay those of a fresh layout.
TEST(LayoutManager, ThousandsOfParagraphsRelayoutLikeAFreshLayout) {
    std::mt19937 random(58);
    // Gives 0 to n - 1, and 0 when n is 0, so ranges and lengths can be drawn without a check for
    // an empty text.
    auto below = [&](std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, n - 1))(random);
    };
    // Four of the thirteen units end a paragraph and one only ends a line, so 12,000 units make
    // more than three thousand paragraphs, many of them blank.
    static const std::u16string alphabet = u"aaaab   \n\n\r\u2029\u2028";
    auto text = [&](std::int64_t n) {
        std::u16string t;
        for (std::int64_t i = 0; i < n; ++i)
            t += alphabet[static_cast<std::size_t>(below(static_cast<std::int64_t>(alphabet.size())))];
        return t;
    };
    LayoutManagerFixture f(61);
    f.set(text(12'000));
    f.layout->ensureLayoutForContainer();
    // An ASSERT in here leaves the lambda, not the test, so after a mismatch the remaining steps
    // still run. The lambda must return void for ASSERT to compile.
    auto compare = [&](int step) {
        LayoutManagerFixture fresh(61);
        fresh.storage.setAttributedString(f.storage.attributedString());
        ASSERT_EQ(allLines(*f.layout, f.storage.length()), allLines(*fresh.layout, fresh.storage.length())) << step;
        ASSERT_EQ(f.layout->usedRect(), fresh.layout->usedRect()) << step;
        const double height = fresh.layout->usedRect().maxY();
        for (int probe = 0; probe < 40; ++probe) {
            const std::int64_t i = below(f.storage.length());
            ASSERT_EQ(f.layout->locationForGlyph(i), fresh.layout->locationForGlyph(i)) << step << " " << i;
            ASSERT_EQ(f.layout->advanceOfGlyph(i), fresh.layout->advanceOfGlyph(i)) << step << " " << i;
            // Reaches past the container's width of 61 and up to 19 points below the last line, so
            // hits outside the text are compared too.
            const Point point{static_cast<double>(below(70)),
                              static_cast<double>(below(static_cast<std::int64_t>(height) + 20))};
            ASSERT_EQ(f.layout->characterIndexForInsertion(point), fresh.layout->characterIndexForInsertion(point))
                << step;
            const Rect area{0, point.y, 61, 35};
            ASSERT_EQ(f.layout->glyphRangeForBoundingRect(area), fresh.layout->glyphRangeForBoundingRect(area)) << step;
        }
    };
    for (int step = 0; step < 900; ++step) {
        const std::int64_t n = f.storage.length();
        const int kind = static_cast<int>(below(10));
        const std::int64_t at = below(n + 1);
        // Six in ten steps replace up to 2 units by up to 2 others, three in ten up to 2,999 by as
        // many, which joins or splits hundreds of paragraphs at once. The rest change the font
        // size to 5, 10 or 15.
        if (kind < 6) {
            f.storage.replaceCharacters({at, std::min(n - at, below(3))}, text(below(3)));
        } else if (kind < 9) {
            f.storage.replaceCharacters({at, std::min(n - at, below(3000))}, text(below(3000)));
        } else {
            f.storage.addAttribute(
                AttributeKey::font(),
                Font::system(5 + static_cast<double>(below(3)) * 5, FontWeight::regular, false, f.backend),
                {at, std::min(n - at, below(400))});
        }
        // Asks by unit and by point between the edits, so that later edits meet a layout brought
        // up to date only in part. The point may lie below the text.
        if (f.storage.length() > 0) {
            f.layout->lineFragmentRect(below(f.storage.length()));
            f.layout->characterIndexForInsertion({static_cast<double>(below(60)), static_cast<double>(below(20'000))});
        }
        if (step % 300 == 299) compare(step);
    }
    // Past the glyphs kept for drawing: positions made again are the same, and less stays than
    // a glyph and a position for every unit.
    LayoutManagerFixture wide(700);
    std::u16string prose;
    while (prose.size() < 600'000) prose += u"lorem ipsum dolor sit amet lorem ipsum dolor sit amet lorem ipsum\n";
    // Each line of prose is 54 letters and 11 spaces, 297.5 wide, so at width 700 each paragraph
    // is a single line and there are more than nine thousand of them.
    wide.set(prose);
    // Read first, while little else is laid out, to be compared once the rest of the text has been
    // gone through.
    const Point early = wide.layout->locationForGlyph(10);
    const Rect earlyLine = wide.layout->lineFragmentRect(10);
    wide.layout->ensureLayoutForContainer();
    // Reads the far end, so that glyphs kept for the start may be given up. The next two checks
    // then show that this cannot be seen from outside.
    wide.layout->locationForGlyph(wide.storage.length() - 1);
    EXPECT_EQ(wide.layout->locationForGlyph(10), early);
    EXPECT_EQ(wide.layout->lineFragmentRect(10), earlyLine);
    // Storing one glyph and one float for each unit would alone reach this bound, so staying below
    // it, lines included, means that not all of them are kept.
    EXPECT_LT(wide.layout->layoutBytes(),
              static_cast<std::size_t>(wide.storage.length()) * (sizeof(Glyph) + sizeof(float)));
}

// Non-contiguous layout: a query near the end of thousands of paragraphs lays out only what it
// reads, its lines exact relative to their paragraph; an attribute change above leaves later
// positions where they were; once everything is laid out, after edits in between, it is a
// contiguous layout's line for line.
// Paragraphs of random words past the length laid out lazily, some of them blank.
std::u16string longerThanLaidOutAtOnce(std::mt19937& random) {
    auto below = [&](std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, n - 1))(random);
    };
    std::u16string text;
    // Goes beyond the limit by a margin, so that the text is still long enough after a few hundred
    // small edits.
    while (text.size() < static_cast<std::size_t>(LayoutManager::contiguousLayoutLimit) + 10'000) {
        // One to thirty words of one to nine letters, each with a space, so a paragraph has 2 to
        // 300 units before its terminator and many wrap at width 61.
        for (std::int64_t words = 1 + below(30); words > 0; --words)
            text += std::u16string(static_cast<std::size_t>(1 + below(9)), u'a') + u" ";
        // About one paragraph in eight is followed by a blank one.
        text += below(8) == 0 ? u"\n\n" : u"\n";
    }
    return text;
}

TEST(LayoutManager, NonContiguousLayoutLaysOutWhatIsReadAndEndsAsAContiguousLayout) {
    std::mt19937 random(4812);
    auto below = [&](std::int64_t n) {
        return std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, n - 1))(random);
    };
    const std::u16string text = longerThanLaidOutAtOnce(random);
    // Both get the same text, but only lazy may skip parts. exact gives the true positions to
    // measure the estimates against.
    LayoutManagerFixture lazy(61), exact(61);
    lazy.layout->setAllowsNonContiguousLayout(true);
    lazy.set(text);
    exact.set(text);
    const std::int64_t n = lazy.storage.length();

    const std::int64_t late = n - 40;
    const Utf16Range paragraph = lazy.storage.paragraphRange({late, 0});
    // Must be the first query on lazy: any earlier read could lay out other paragraphs and spoil
    // the checks below.
    const Rect line = lazy.layout->lineFragmentRect(late);
    EXPECT_TRUE(lazy.layout->isLaidOut(late));
    EXPECT_FALSE(lazy.layout->isLaidOut(0)) << "nothing before the paragraph read is laid out";
    EXPECT_FALSE(lazy.layout->hasFullLayout());
    const Rect exactLine = exact.layout->lineFragmentRect(late);
    // The absolute y rests on estimated heights above and may differ from the exact one. The
    // height of the line and its distance from the first line of its paragraph do not depend on
    // them.
    EXPECT_EQ(line.height(), exactLine.height());
    EXPECT_EQ(line.y() - lazy.layout->lineFragmentRect(paragraph.location).y(),
              exactLine.y() - exact.layout->lineFragmentRect(paragraph.location).y());
    // The height mixes paragraphs laid out and estimated ones, so only a factor of two either way
    // is asked for.
    const double estimated = lazy.layout->usedRect().height(), laidOut = exact.layout->usedRect().height();
    EXPECT_GT(estimated, laidOut * 0.5);
    EXPECT_LT(estimated, laidOut * 2);
    EXPECT_FALSE(lazy.layout->isLaidOut(n / 2)) << "usedRect lays nothing out";

    // A rect in the middle: what it shows is laid out, and it shows text.
    const Rect middle{0, estimated / 2, 61, 100};
    const Utf16Range shown = lazy.layout->glyphRangeForBoundingRect(middle);
    // Has to stop the test when nothing is shown, as shown.end() - 1 would then not be a unit of
    // the range.
    ASSERT_GT(shown.length, 0);
    EXPECT_TRUE(lazy.layout->isLaidOut(shown.location));
    EXPECT_TRUE(lazy.layout->isLaidOut(shown.end() - 1));

    // A long paragraph above the line read, laid out: its height is no longer the estimate, so
    // the line moves. Kern on it then leaves the line where it is until the paragraph is laid
    // out again.
    std::int64_t above = n / 4;
    while (lazy.storage.paragraphRange({above, 0}).length < 120) above = lazy.storage.paragraphRange({above, 0}).end();
    // Three readings of one line: here with the paragraph above still estimated, then with it laid
    // out, and at last with it invalidated again.
    const Rect estimatedLine = lazy.layout->lineFragmentRect(late);
    lazy.layout->lineFragmentRect(above);
    const Rect before = lazy.layout->lineFragmentRect(late);
    ASSERT_NE(before, estimatedLine);
    lazy.storage.addAttribute(AttributeKey::kern(), 1.0, lazy.storage.paragraphRange({above, 0}));
    EXPECT_FALSE(lazy.layout->isLaidOut(above));
    // Reading the line neither lays out the changed paragraph nor goes back to an estimate: its
    // last known height stands in, so what is on the screen does not jump.
    EXPECT_EQ(lazy.layout->lineFragmentRect(late), before);

    static const std::u16string alphabet = u"aaab  \n";
    // Two steps in three edit up to three units, the third restyles up to 199. One read at a
    // random unit follows each, so laid out, outdated and estimated paragraphs mix.
    for (int step = 0; step < 300; ++step) {
        const std::int64_t at = below(lazy.storage.length() + 1);
        const std::int64_t removed = std::min(lazy.storage.length() - at, below(4));
        if (step % 3 == 0) {
            lazy.storage.addAttribute(
                AttributeKey::font(),
                Font::system(5 + static_cast<double>(below(3)) * 5, FontWeight::regular, false, lazy.backend),
                {at, std::min(lazy.storage.length() - at, below(200))});
        } else {
            std::u16string typed;
            for (std::int64_t k = below(4); k > 0; --k) typed += alphabet[static_cast<std::size_t>(below(8))];
            lazy.storage.replaceCharacters({at, removed}, typed);
        }
        if (lazy.storage.length() > 0) lazy.layout->lineFragmentRect(below(lazy.storage.length()));
    }
    // Lays out all that is left, after which no estimate remains and the exact comparison with a
    // fresh layout is due.
    lazy.layout->ensureLayout({0, lazy.storage.length()});
    EXPECT_TRUE(lazy.layout->hasFullLayout());
    LayoutManagerFixture fresh(61);
    fresh.storage.setAttributedString(lazy.storage.attributedString());
    ASSERT_EQ(allLines(*lazy.layout, lazy.storage.length()), allLines(*fresh.layout, fresh.storage.length()));
    EXPECT_EQ(lazy.layout->usedRect(), fresh.layout->usedRect());
    EXPECT_EQ(lazy.layout->extraLineFragmentRect(), fresh.layout->extraLineFragmentRect());
    const double height = fresh.layout->usedRect().maxY();
    for (int probe = 0; probe < 40; ++probe) {
        const Point point{static_cast<double>(below(70)),
                          static_cast<double>(below(static_cast<std::int64_t>(height)))};
        EXPECT_EQ(lazy.layout->characterIndexForInsertion(point), fresh.layout->characterIndexForInsertion(point));
        const Rect area{0, point.y, 61, 35};
        EXPECT_EQ(lazy.layout->glyphRangeForBoundingRect(area), fresh.layout->glyphRangeForBoundingRect(area));
    }
}

TEST(LayoutManager, DiscardedLinesKeepTheirHeightsAndComeBackAsTheyWere) {
    std::mt19937 random(9051);
    const std::u16string text = longerThanLaidOutAtOnce(random);
    LayoutManagerFixture lazy(61);
    lazy.layout->setAllowsNonContiguousLayout(true);
    lazy.set(text);
    const std::int64_t n = lazy.storage.length();
    // Lays out the whole text while recording it, which the next check confirms, so these records
    // are exact and hold no estimates.
    const std::vector<LineRecord> laidOut = allLines(*lazy.layout, n);
    ASSERT_TRUE(lazy.layout->hasFullLayout());
    const Rect used = lazy.layout->usedRect();
    const std::size_t bytes = lazy.layout->layoutBytes();
    std::vector<std::pair<double, double>> moves;
    std::vector<Rect> told;
    // Set up after the full layout, so both lists hold only what the discard and the reads after
    // it report. Both have to stay empty.
    lazy.layout->setDisplayMove([&](double from, double by) { moves.emplace_back(from, by); });
    lazy.layout->setDisplayInvalidation([&](const Rect& r) { told.push_back(r); });

    // The middle half goes: only paragraphs wholly inside the range, their heights kept.
    const Utf16Range first = lazy.storage.paragraphRange({n / 4, 0});
    // Runs from a quarter to three quarters of the text. A paragraph only partly inside keeps its
    // lines, so those of first stay and the discarding begins at first.end().
    lazy.layout->discardLayout({n / 4, n / 2});
    EXPECT_TRUE(lazy.layout->isLaidOut(first.location)) << "the paragraph the range starts inside stays";
    EXPECT_FALSE(lazy.layout->isLaidOut(first.end()));
    EXPECT_FALSE(lazy.layout->isLaidOut(n / 2));
    EXPECT_TRUE(lazy.layout->isLaidOut(n - 1));
    EXPECT_FALSE(lazy.layout->hasFullLayout());
    EXPECT_EQ(lazy.layout->usedRect(), used);
    // Half of the text is discarded, and at least a quarter of the memory has to go with it; the
    // kept heights and the rest account for the difference.
    EXPECT_LT(lazy.layout->layoutBytes(), bytes - bytes / 4);
    // Everything below stays in place: a line after the range is where it was, read before the
    // middle is laid out again.
    EXPECT_EQ(lazy.layout->lineFragmentRect(n - 1), laidOut.back().rect);

    // Read again, each comes back as it was, and nothing on the screen moves or is drawn again.
    EXPECT_EQ(allLines(*lazy.layout, n), laidOut);
    EXPECT_TRUE(lazy.layout->hasFullLayout());
    EXPECT_TRUE(moves.empty());
    EXPECT_TRUE(told.empty());

    // A text laid out at once keeps its lines.
    LayoutManagerFixture small(61);
    small.layout->setAllowsNonContiguousLayout(true);
    // Far shorter than contiguousLayoutLimit, so the permission above has no effect and the
    // discard below is expected to do nothing.
    small.set(u"a few words\nand more");
    small.layout->ensureLayout({0, small.storage.length()});
    small.layout->discardLayout({0, small.storage.length()});
    EXPECT_TRUE(small.layout->isLaidOut(0));
    EXPECT_TRUE(small.layout->hasFullLayout());
}

TEST(LayoutManager, AMegabyteParagraphWrapsInNearLinearTime) {
    LayoutManagerFixture f(700);
    std::u16string text;
    while (text.size() < 1'000'000) text += u"lorem ipsum dolor sit amet ";
    // One paragraph without any terminator, so the breaking cannot be divided up by paragraph and
    // a cost that grows with the square of its length would show.
    f.set(text);
    // Started once the text is set, so that building the string is not timed. The steady clock is
    // not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    f.layout->ensureLayoutForContainer();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, tovu::testing::scaled(5.0));
    // Shows that the time went into real wrapping: each copy of the phrase is 122.5 wide, and some
    // 37,000 of them make over 6,000 lines, each 10 high.
    EXPECT_GT(f.layout->usedRect().height(), 10000);
    EXPECT_EQ(f.storage.string(), text);
}

TEST(LayoutManager, StorageListsTheManagersLayingItOut) {
    TextStorage storage(u"text");
    TextStorage other;
    // On the heap so that it can be destroyed in the middle of the test; second lives until the
    // end and is detached by hand instead.
    auto first = std::make_unique<LayoutManager>();
    LayoutManager second;
    EXPECT_TRUE(storage.layoutManagers().empty());
    first->setTextStorage(&storage);
    second.setTextStorage(&storage);
    // The managers are listed in the order in which they were attached.
    EXPECT_EQ(storage.layoutManagers(), (std::vector<LayoutManager*>{first.get(), &second}));
    // Moving to another storage leaves the first one's list; setting the same storage again does
    // not list a manager twice.
    second.setTextStorage(&other);
    second.setTextStorage(&other);
    EXPECT_EQ(storage.layoutManagers(), (std::vector<LayoutManager*>{first.get()}));
    EXPECT_EQ(other.layoutManagers(), (std::vector<LayoutManager*>{&second}));
    // Destroying a manager takes it off its storage's list, which holds plain pointers and would
    // otherwise keep one to an object that is gone.
    first.reset();
    EXPECT_TRUE(storage.layoutManagers().empty());
    // Setting no storage detaches the manager without destroying it.
    second.setTextStorage(nullptr);
    EXPECT_TRUE(other.layoutManagers().empty());
}

}  // namespace
}  // namespace tovu::ui
