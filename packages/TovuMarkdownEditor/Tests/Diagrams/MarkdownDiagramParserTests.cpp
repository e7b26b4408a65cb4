/*
 * Feeds small SVG strings to the diagram parser and checks the flat list of operations it returns:
 * shapes, text and the marks that open and close layers, in document order. Tests call parse(),
 * then pick one kind of operation with shapes() or texts(), so an index in a check counts
 * operations of that kind alone. The layer test reads the raw list instead, because there the
 * order between kinds is the point. Expected numbers follow from the transforms in the SVG; text
 * widths depend on the installed fonts, so they are compared with each other.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"

#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// The cache is the shared one that the last test also measures with, so both sides of that
// comparison use the same fonts.
ZezuDrawing parse(const std::string& svg) { return ZezuDrawing::parse(svg, {}, ZezuFontCache::shared()); }

// The pointers lead into d.ops, so the drawing has to be a named variable that outlives the
// result; a temporary would leave them dangling.
std::vector<const ZezuShapeOp*> shapes(const ZezuDrawing& d) {
    std::vector<const ZezuShapeOp*> out;
    for (const auto& op : d.ops)
        if (auto* s = std::get_if<ZezuShapeOp>(&op)) out.push_back(s);
    return out;
}

// One operation stands for a whole text element and holds its runs in lines, so the size here
// counts elements, not runs. The pointers live as long as the drawing.
std::vector<const ZezuTextOp*> texts(const ZezuDrawing& d) {
    std::vector<const ZezuTextOp*> out;
    for (const auto& op : d.ops)
        if (auto* t = std::get_if<ZezuTextOp>(&op)) out.push_back(t);
    return out;
}

std::string text(const ZezuTextLine& line) { return platform::toUTF8(line.text); }

TEST(ZezuDrawingParse, RootSizeAndViewBox) {
    struct Case {
        std::string svg;
        double width, height;
        ui::Rect viewBox;
    };
    // A viewBox needs four numbers: with three, the root's size takes its place. Commas and spaces
    // both separate them. A width in em and a missing height both read as 0, and the viewBox is
    // still kept.
    const Case cases[] = {
        {R"svg(<svg width="100" height="50"/>)svg", 100, 50, {0, 0, 100, 50}},
        {R"svg(<svg width="100px" height="50" viewBox="0 0 10"/>)svg", 100, 50, {0, 0, 100, 50}},
        {R"svg(<svg width="100" height="50" viewBox="-5,-5 20 10"/>)svg", 100, 50, {-5, -5, 20, 10}},
        {R"svg(<svg width="2em" viewBox="0 0 300 200"/>)svg", 0, 0, {0, 0, 300, 200}},
    };
    for (const Case& c : cases) {
        const ZezuDrawing d = parse(c.svg);
        EXPECT_EQ(d.width, c.width) << c.svg;
        EXPECT_EQ(d.height, c.height) << c.svg;
        EXPECT_EQ(d.viewBox, c.viewBox) << c.svg;
    }
}

TEST(ZezuDrawingParse, MalformedXmlAndDocumentTypesThrow) {
    // An unclosed element, empty input, an unknown entity, and last a string whose entity is
    // properly declared, so there it is the document type that is refused.
    for (const char* svg : {"<svg><g></svg>", "", "<svg>&undefined;</svg>",
                            R"svg(<!DOCTYPE svg [<!ENTITY a "aaaa">]><svg>&a;</svg>)svg"}) {
        // A plain try block, because the error's code and message are checked as well as its type.
        try {
            parse(svg);
            ADD_FAILURE() << svg;
        } catch (const ZezuDrawingError& error) {
            EXPECT_EQ(error.code(), 1);
            EXPECT_STRNE(error.what(), "");
        }
    }
}

TEST(ZezuDrawingParse, ShapesTakeInheritedStylesAndTransforms) {
    // The group's transform attribute counts and the transform in its style does not: with scale 2
    // and a move by 10, the rect's x of 1 lands on 1 × 2 + 10 = 12.
    const ZezuDrawing d = parse(R"svg(<svg width="200" height="100">
      <g fill="red" stroke="var(--zezu-line, #333)" stroke-width="2" transform="translate(10 0) scale(2)"
         style="--w: 3; stroke-linecap: round ;transform: scale(5)">
        <rect x="1" y="1" width="10" height="4" rx="5"/>
        <circle cx="5" cy="5" r="1" style="stroke-width: var(--w); fill-opacity: .5; stroke-dasharray: 1 2"/>
        <title>ignored <rect width="1" height="1"/></title>
        <line x1="0" y1="0" x2="1" y2="0" stroke="currentColor" color="blue"/>
        <polygon points="0,0 1,0 1,1 7" fill="none"/>
        <path d="M0 0 L3 0" fill="rgb(0, 255, 0)" stroke-linejoin="bevel"/>
        <defs><ellipse rx="2" ry="1" stroke-width="bad"/></defs>
      </g>
    </svg>)svg");
    const auto s = shapes(d);
    // Rect, circle, line, polygon, path and ellipse. The rect inside the title is skipped, but the
    // ellipse inside defs is drawn like the others.
    ASSERT_EQ(s.size(), 6u);
    // The rect: radii limited to half its size, mapped by scale 2 then moved by 10.
    EXPECT_EQ(s[0]->path.boundingBox(), (ui::Rect{12, 2, 20, 8}));
    EXPECT_EQ(s[0]->fill, ZezuPaint::rgba(1, 0, 0, 1));
    // The variable is kept as a named token without its dashes, so a theme can still colour it
    // later; #333 goes along as the fallback.
    EXPECT_EQ(s[0]->stroke,
              ZezuPaint::token("zezu-line", ZezuPaint::rgba(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 1)));
    EXPECT_EQ(s[0]->line.width, 4);  // 2, times the transform's scale
    EXPECT_EQ(s[0]->line.cap, ui::LineCap::round);
    EXPECT_EQ(s[0]->path.elements().size(), 10u);  // a rounded rect, not a plain one
    // The circle reads --w from the group's style: 3 times the scale of 2. Its dashes are scaled
    // in the same way, from 1 2 to 2 4.
    EXPECT_EQ(s[1]->line.width, 6);
    EXPECT_EQ(s[1]->fillOpacity, 0.5);
    EXPECT_EQ(s[1]->line.dashes, (std::vector<double>{2, 4}));
    // currentColor takes the color attribute of the line itself, and this stroke wins over the
    // group's.
    EXPECT_EQ(s[2]->stroke, ZezuPaint::rgba(0, 0, 1, 1));
    EXPECT_EQ(s[3]->fill, ZezuPaint::none());
    EXPECT_EQ(s[3]->path.elements().size(), 4u);  // three points and a close; the odd number is dropped
    EXPECT_EQ(s[4]->fill, ZezuPaint::rgba(0, 1, 0, 1));
    EXPECT_EQ(s[4]->line.join, ui::LineJoin::bevel);
    // The inherited 2 is not used here, as that would give 4.
    EXPECT_EQ(s[5]->line.width, 2);  // an unreadable width is 1, times the scale
}

TEST(ZezuDrawingParse, DashesThatAddUpToNothingLeaveTheLineSolid) {
    // One negative number discards the whole list, even where the sum is above zero, as in 4 -1. A
    // zero dash with a real gap, 0 3, is kept.
    const struct {
        const char* dasharray;
        std::vector<double> dashes;
    } cases[] = {
        {"0", {}}, {"0 0", {}}, {"0, 0, 0", {}}, {"4 -1", {}}, {"none", {}}, {"0 3", {0, 3}}, {"2,1", {2, 1}},
    };
    for (const auto& c : cases) {
        // No transform applies to this path, so the dashes come back unscaled.
        const ZezuDrawing d = parse(std::string("<svg width=\"10\" height=\"10\"><path d=\"M0 0 L9 9\" stroke=\"#000\" "
                                                "style=\"stroke-dasharray: ") +
                                    c.dasharray + "\"/></svg>");
        const auto s = shapes(d);
        ASSERT_EQ(s.size(), 1u) << c.dasharray;
        EXPECT_EQ(s[0]->line.dashes, c.dashes) << c.dasharray;
    }
}

TEST(ZezuDrawingParse, AnEmptyAttributeInheritsAsIfAbsent) {
    const ZezuDrawing d = parse(R"svg(<svg width="10" height="10">
      <g fill="red" stroke="#000" stroke-width="3">
        <rect width="4" height="4" fill="" stroke-width=" "/>
        <rect width="4" height="4" fill="blue" stroke-width="1"/>
      </g>
    </svg>)svg");
    const auto s = shapes(d);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->fill, ZezuPaint::rgba(1, 0, 0, 1));
    // A value of only spaces counts as empty too: the width is the group's 3, not the 1 that an
    // unreadable width gives.
    EXPECT_EQ(s[0]->line.width, 3);
    EXPECT_EQ(s[1]->fill, ZezuPaint::rgba(0, 0, 1, 1));
    EXPECT_EQ(s[1]->line.width, 1);
}

TEST(ZezuDrawingParse, OpacityOpensLayersOutsideTextOnly) {
    const ZezuDrawing d = parse(R"svg(<svg width="10" height="10">
      <g style="opacity: 0.5"><g opacity="0.25"><rect width="1" height="1"/></g></g>
      <g opacity="1"><rect width="1" height="1"/></g>
      <text opacity="0.5" x="0" y="5">A</text>
    </svg>)svg");
    // Two layers open, a shape, two layers close, then a shape and a text. An opacity of 1 opens
    // no layer, and neither does the text's 0.5. The style and the attribute form both work.
    ASSERT_EQ(d.ops.size(), 7u);
    EXPECT_EQ(std::get<ZezuBeginLayerOp>(d.ops[0]).opacity, 0.5);
    EXPECT_EQ(std::get<ZezuBeginLayerOp>(d.ops[1]).opacity, 0.25);
    EXPECT_TRUE(std::holds_alternative<ZezuShapeOp>(d.ops[2]));
    EXPECT_TRUE(std::holds_alternative<ZezuEndLayerOp>(d.ops[3]));
    EXPECT_TRUE(std::holds_alternative<ZezuEndLayerOp>(d.ops[4]));
    EXPECT_TRUE(std::holds_alternative<ZezuShapeOp>(d.ops[5]));
    EXPECT_TRUE(std::holds_alternative<ZezuTextOp>(d.ops[6]));
}

TEST(ZezuDrawingParse, NestedSvgMapsItsViewBox) {
    const ZezuDrawing d = parse(R"svg(<svg width="100" height="100">
      <svg x="10" y="20" width="50" height="50" viewBox="100 100 10 10"><rect x="100" y="100" width="10" height="10"/></svg>
    </svg>)svg");
    ASSERT_EQ(shapes(d).size(), 1u);
    // Ten viewBox units fill 50, so the scale is 5: x is (100 - 100) × 5 + 10 = 10 and each side
    // is 10 × 5 = 50.
    EXPECT_EQ(shapes(d)[0]->path.boundingBox(), (ui::Rect{10, 20, 50, 50}));
}

TEST(ZezuDrawingParse, TextRunsJoinSplitAndAnchor) {
    const ZezuDrawing d = parse(R"svg(<svg width="100" height="100">
      <text x="10" y="20">A<tspan font-weight="bold">B</tspan>C</text>
      <text x="10" y="20">A<tspan>B</tspan>C</text>
      <text text-anchor="middle" x="50">
        <tspan x="50" y="10">one</tspan>
        <tspan x="50" y="30">second</tspan>
      </text>
      <text x="0" y="0">  a
           b  </text>
      <text x="0" y="0" xml:space="preserve">  a	b </text>
      <text x="1px" y="5" fill="var(--zezu-fg, #000)" font-size="20px" font-family="ui-monospace">&lt;x&gt;&#x1F600;</text>
      <desc>nothing</desc>
      <text> </text>
    </svg>)svg");
    const auto t = texts(d);
    // The desc and the text that holds only a space yield no operation.
    ASSERT_EQ(t.size(), 6u);

    // A, bold B, C: three runs on one line, the pen moving on from x 10.
    ASSERT_EQ(t[0]->lines.size(), 3u);
    EXPECT_EQ(text(t[0]->lines[0]), "A");
    EXPECT_EQ(t[0]->lines[0].origin, (ui::Point{10, 20}));
    EXPECT_EQ(text(t[0]->lines[1]), "B");
    EXPECT_DOUBLE_EQ(t[0]->lines[1].origin.x, 10 + t[0]->lines[0].width);
    EXPECT_EQ(t[0]->lines[1].origin.y, 20);
    EXPECT_DOUBLE_EQ(t[0]->lines[2].origin.x, t[0]->lines[1].origin.x + t[0]->lines[1].width);
    // If widths were 0, the origin checks above would pass with a pen that never moves.
    EXPECT_GT(t[0]->lines[1].width, 0);
    // Had the tspan not been bold, C joins B's run.
    ASSERT_EQ(t[1]->lines.size(), 2u);
    // The plain tspan still starts a run of its own after A, although the style is the same.
    EXPECT_EQ(text(t[1]->lines[1]), "BC");

    // Two lines, each centred on x 50 by itself; the space before the first tspan is trimmed,
    // the one between them stays at the end of the first run.
    ASSERT_EQ(t[2]->lines.size(), 2u);
    EXPECT_EQ(text(t[2]->lines[0]), "one ");
    EXPECT_EQ(text(t[2]->lines[1]), "second");
    EXPECT_DOUBLE_EQ(t[2]->lines[0].origin.x, 50 - t[2]->lines[0].width / 2);
    EXPECT_DOUBLE_EQ(t[2]->lines[1].origin.x, 50 - t[2]->lines[1].width / 2);
    EXPECT_EQ(t[2]->lines[1].origin.y, 30);

    // The line break and the spaces around it shrink to one space, and both ends are trimmed. With
    // xml:space="preserve" the ends stay and the tab turns into a space.
    EXPECT_EQ(text(t[3]->lines[0]), "a b");
    EXPECT_EQ(text(t[4]->lines[0]), "  a b ");
    // A px coordinate counts as absent; entities arrive resolved; the fill stays a token.
    EXPECT_EQ(text(t[5]->lines[0]), "<x>\xF0\x9F\x98\x80");
    EXPECT_EQ(t[5]->lines[0].origin, (ui::Point{0, 5}));
    EXPECT_EQ(t[5]->lines[0].fill, ZezuPaint::token("zezu-fg", ZezuPaint::rgba(0, 0, 0, 1)));
    EXPECT_GT(t[5]->lines[0].ascent, 12);
    // Unlike a coordinate, a font size may carry px.
    EXPECT_EQ(t[5]->lines[0].line->glyphRuns().front().font.pointSize(), 20);
    EXPECT_TRUE(t[5]->lines[0].line->glyphRuns().front().font.isMonospaced());
}

TEST(ZezuDrawingParse, TextTakesItsElementsTransformAndFontCacheWidthsMatchLines) {
    const ZezuDrawing d = parse(
        R"svg(<svg width="10" height="10"><g transform="translate(5 6)"><text x="1" y="2" text-anchor="end" font-size="12">Label</text></g></svg>)svg");
    const auto t = texts(d);
    ASSERT_EQ(t.size(), 1u);
    // Text keeps its transform beside the origin, which stays in the element's own units; shapes
    // have theirs worked into the path.
    EXPECT_EQ(t[0]->transform, ui::AffineTransform::translation(5, 6));
    const double width = ZezuFontCache::shared().width("Label", 12, 0);
    // The cache and the laid-out line measure separately, so they need only agree within one
    // percent.
    EXPECT_NEAR(t[0]->lines[0].width, width, 0.01 * width);
    // An end anchor puts the right edge on x 1, so the run starts one full width to the left of
    // it.
    EXPECT_NEAR(t[0]->lines[0].origin.x, 1 - t[0]->lines[0].width, 1e-9);
    // The smaller-text bits measure at the size divided by 1.2.
    EXPECT_DOUBLE_EQ(ZezuFontCache::shared().width("Label", 12, 8), ZezuFontCache::shared().width("Label", 10, 0));
    EXPECT_GT(ZezuFontCache::shared().width("Label", 12, 1), width);
}

}  // namespace
}  // namespace tovu
