/*
 * Checks how the text of a parsed diagram is hit, selected and copied, using one fixture with
 * labels at known places. The drawing is flattened into runs, and a position is a run's index with
 * a UTF-16 offset inside that run. Runs from one text element share an element number, which
 * decides what joins them in copied text: a space inside an element, a line break between two.
 * Points are given in the drawing's units and pass through each run's transform.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramSelection.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// Two node labels side by side (the second moved by its group), a label on two lines, and a
// label with a character outside the basic plane.
const char* const fixture = R"svg(<svg width="400" height="200">
  <text x="10" y="20" font-size="12">Alpha</text>
  <g transform="translate(100 0)"><text x="10" y="20" font-size="12">Beta</text></g>
  <text font-size="12"><tspan x="10" y="60">first</tspan><tspan x="10" y="80">line</tspan></text>
  <text x="10" y="120" font-size="12">a&#x1F600;b</text>
</svg>)svg";

// The drawing is declared before the runs because they are built from it in member order. Each
// test gets a fresh pair.
struct Selection : ::testing::Test {
    ZezuDrawing drawing = ZezuDrawing::parse(fixture, {}, ZezuFontCache::shared());
    std::vector<ZezuSelectableRun> runs = ZezuSelection::selectableRuns(drawing);

    double xOf(int run, int offset) const {
        const auto& r = runs[static_cast<std::size_t>(run)];
        return r.transform.apply({r.line.origin.x + r.line.line->xOf(offset), 0}).x;
    }
};

TEST_F(Selection, RunsCountTheirElements) {
    // Four text elements give five runs: the two tspans of the third become runs 2 and 3 with the
    // same element number.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1].element, 1);
    EXPECT_EQ(runs[1].transform, ui::AffineTransform::translation(100, 0));
    EXPECT_EQ(runs[2].element, 2);
    EXPECT_EQ(runs[3].element, 2);
    EXPECT_EQ(runs[4].element, 3);
}

TEST_F(Selection, HitTestingGrowsBoxesByTwoUnitsAndFallsBackToTheNearest) {
    struct Case {
        ui::Point point;
        bool nearest;
        std::optional<ZezuTextPosition> position;
    };
    const double right = runs[0].line.origin.x + runs[0].line.width;
    // At x 111 the group's 100 comes off, leaving 11, one unit into Beta and so offset 0. The last
    // point is far below everything; the nearest run is the fourth element's, and its end is
    // offset 4, because the emoji counts as two.
    const Case cases[] = {
        {{9, 16}, false, ZezuTextPosition{0, 0}},  // 1 unit left of the box
        {{7, 16}, false, std::nullopt},            // 3 units left
        {{7, 16}, true, ZezuTextPosition{0, 0}},
        {{right + 1.5, 16}, false, ZezuTextPosition{0, 5}},  // right of the end
        {{111, 16}, false, ZezuTextPosition{1, 0}},          // through the group's transform
        {{10.5, 78}, false, ZezuTextPosition{3, 0}},
        {{300, 190}, false, std::nullopt},
        {{60, 190}, true, ZezuTextPosition{4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y << " nearest " << c.nearest);
        EXPECT_EQ(ZezuSelection::textPosition(c.point, runs, c.nearest), c.position);
    }
    // With no runs there is no position, even when the nearest is asked for.
    EXPECT_EQ(ZezuSelection::textPosition({0, 0}, {}, true), std::nullopt);
}

TEST_F(Selection, OffsetsNeverSplitACharacter) {
    // Every point across "a😀b" lands on 0, 1, 3 or 4: never inside the surrogate pair.
    const double left = runs[4].line.origin.x, width = runs[4].line.width;
    // The steps reach from a tenth of the width before the label to a tenth past its end.
    for (int step = -2; step <= 22; ++step) {
        const auto position = ZezuSelection::textPosition({left + width * step / 20.0, 116}, runs, true);
        ASSERT_TRUE(position);
        EXPECT_NE(position->offset, 2) << step;
        EXPECT_LE(position->offset, 4);
    }
}

TEST_F(Selection, TextAndRectanglesBetweenPositionsInEitherOrder) {
    const ZezuTextPosition a{0, 2}, b{1, 2};
    EXPECT_EQ(ZezuSelection::text(a, b, runs), u"pha\nBe");
    EXPECT_EQ(ZezuSelection::text(b, a, runs), u"pha\nBe");
    // Runs 2 and 3 belong to one element, so a space joins them and not a line break.
    EXPECT_EQ(ZezuSelection::text({2, 0}, {3, 4}, runs), u"first line");
    EXPECT_EQ(ZezuSelection::text(a, a, runs), u"");
    EXPECT_EQ(ZezuSelection::text({4, 1}, {4, 3}, runs), u"\xD83D\xDE00");
    // Beyond the end: to the last run; an empty stretch at the start adds no separator.
    EXPECT_EQ(ZezuSelection::text({3, 4}, {9, 9}, runs),
              u"a\xD83D\xDE00"
              u"b");

    // The ends are passed in reverse, yet the rectangles come in run order. Each is in its run's
    // own units and carries the transform that places it.
    const auto rects = ZezuSelection::selectionRects(b, a, runs);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].run, 0);
    EXPECT_NEAR(rects[0].rect.minX(), 10 + runs[0].line.line->xOf(2), 1e-9);
    EXPECT_NEAR(rects[0].rect.maxX(), 10 + runs[0].line.width, 1e-9);
    EXPECT_NEAR(rects[0].rect.height(), runs[0].line.ascent + runs[0].line.descent, 1e-9);
    EXPECT_EQ(rects[1].transform, ui::AffineTransform::translation(100, 0));
    EXPECT_NEAR(rects[1].rect.width(), runs[1].line.line->xOf(2), 1e-9);
    EXPECT_TRUE(ZezuSelection::selectionRects(a, a, runs).empty());
    // A start beyond the last run selects nothing, whereas an end beyond it is cut back to the
    // last run.
    EXPECT_TRUE(ZezuSelection::selectionRects({9, 0}, {10, 0}, runs).empty());
}

TEST_F(Selection, ADoubleClickTakesTheWholeElement) {
    // The point is on the second line, run 3, but the range starts with run 2 of the same element.
    const auto range = ZezuSelection::runRange({14, 76}, runs);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, (ZezuTextPosition{2, 0}));
    EXPECT_EQ(range->second, (ZezuTextPosition{3, 4}));
    EXPECT_EQ(ZezuSelection::runRange({300, 190}, runs), std::nullopt);
}

}  // namespace
}  // namespace tovu
