/*
 * Checks drawing by looking at what a RecordingContext has noted, not at pixels. Calls change a
 * current state of colour, alpha, transform and clips, and each fill, stroke or run of text adds
 * an item with that state already applied: bounds are in the context's outer coordinates and
 * dynamic colours are resolved for its appearance. Further tests check how a TextLine measures its
 * text and finds indexes, how a Path builds arcs from cubic curves, and how the selection colour
 * differs between appearances.
 */
#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"

#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovu::ui {
namespace {

TEST(GraphicsContext, StateStackTransformsAndClipsReachTheRecording) {
    RecordingContext context;
    context.setFillColor(Color{1, 0, 0, 1});
    context.saveState();
    context.translate(10, 20);
    context.scale(2, 2);
    context.clip(Rect{0, 0, 5, 5});
    context.setAlpha(0.5);
    context.setFillColor(SystemColors::text());
    context.fill(Rect{1, 1, 2, 3});
    context.restoreState();
    context.restoreState();  // one too many: ignored
    context.setLineWidth(3);
    context.setLineCap(LineCap::round);
    context.setLineDash(1, {2, 2});
    context.setStrokeColor(Color{0, 1, 0, 1});
    Path path;
    path.moveTo({0, 0});
    path.lineTo({4, 0});
    context.stroke(path);
    context.fill(Rect{0, 0, 1, 1});

    const auto& items = context.items();
    ASSERT_EQ(items.size(), 3u);
    // The scale applies first and the translation after it: x is 1 * 2 + 10 = 12, y is 1 * 2 + 20
    // = 22, and the size 2 by 3 becomes 4 by 6.
    EXPECT_EQ(items[0].bounds, (Rect{12, 22, 4, 6}));
    EXPECT_EQ(items[0].alpha, 0.5);
    EXPECT_EQ(items[0].color, Color::black());  // the text colour in light appearance
    ASSERT_EQ(items[0].clips.size(), 1u);
    // The clip is recorded under the transform in force when it was set, so 5 by 5 at the origin
    // becomes 10 by 10 at (10, 20).
    EXPECT_EQ(items[0].clips[0].boundingBox(), (Rect{10, 20, 10, 10}));
    EXPECT_EQ(items[1].kind, RecordingContext::Kind::strokePath);
    EXPECT_EQ(items[1].lineWidth, 3);
    EXPECT_EQ(items[1].cap, LineCap::round);
    EXPECT_EQ(items[1].dash, (std::vector<double>{2, 2}));
    // The restore brought back the clips, the alpha and the red fill set before the save; the
    // stroke colour set later does not touch the fill.
    EXPECT_TRUE(items[2].clips.empty());
    EXPECT_EQ(items[2].color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(items[2].alpha, 1);

    RecordingContext dark(true, Appearance(Appearance::Name::dark));
    dark.setFillColor(SystemColors::text());
    dark.fill(Rect{0, 0, 1, 1});
    EXPECT_EQ(dark.items()[0].color, Color::white());
}

TEST(GraphicsContext, TextLinesMeasureAndFindIndexes) {
    auto backend = std::make_shared<TestFont>();
    const Font font = Font::system(10, FontWeight::regular, false, backend);
    AttributedString text(u"ab c", {{AttributeKey::font(), font}});
    text.append(u"\xD83D\xDE00", {{AttributeKey::font(), font}, {AttributeKey::kern(), 1.0}});
    const TextLine line(text, font);
    EXPECT_DOUBLE_EQ(line.width(), 23.5);  // 5 + 5 + 2.5 + 5 + (5 + 1); the low half takes no kern
    // The baseline is at y 0, so the box starts at minus the ascender, 8, and is 8 + 2 = 10 high.
    EXPECT_EQ(line.bounds(), (Rect{0, -8, 23.5, 10}));
    EXPECT_DOUBLE_EQ(line.xOf(3), 12.5);
    // The nearer edge of a character wins. The "c" spans 12.5 to 17.5, so 13 gives the index
    // before it and 17 the one after it.
    EXPECT_EQ(line.indexAt(13), 3);
    EXPECT_EQ(line.indexAt(17), 4);
    EXPECT_EQ(line.indexAt(-5), 0);
    // Positions outside the line are held to its ends; the end is 6, as the emoji takes two UTF-16
    // units.
    EXPECT_EQ(line.indexAt(500), 6);

    RecordingContext context;
    context.drawTextLine(line, {100, 50});
    ASSERT_EQ(context.items().size(), 2u);
    EXPECT_EQ(context.items()[0].characters, u"ab c");
    EXPECT_EQ(context.items()[0].positions.front(), (Point{100, 50}));
    // The second run starts where the first ends: 100 + 5 + 5 + 2.5 + 5 = 117.5.
    EXPECT_EQ(context.items()[1].positions.front(), (Point{117.5, 50}));
    EXPECT_EQ(context.items()[1].glyphs.size(), 1u);  // the low half draws nothing
}

TEST(GraphicsContext, ATextLineDrawnInOneColourIgnoresTheColoursOfItsText) {
    auto backend = std::make_shared<TestFont>();
    const Font font = Font::system(10, FontWeight::regular, false, backend);
    AttributedString text(u"ab", {{AttributeKey::font(), font}, {AttributeKey::foregroundColor(), Color{1, 0, 0, 1}}});
    // The bold weight starts a second run, and this part has no colour of its own, so the test
    // covers both a coloured and an uncoloured run.
    text.append(u"cd", {{AttributeKey::font(), font.withWeight(FontWeight::bold)}});
    const TextLine line(text, font);
    ASSERT_EQ(line.glyphRuns().size(), 2u);
    RecordingContext context(true, Appearance(Appearance::Name::dark));
    context.drawTextLine(line, {5, 7}, SystemColors::text());
    ASSERT_EQ(context.items().size(), 2u);
    for (const auto& item : context.items()) EXPECT_EQ(item.color, Color::white());
    EXPECT_EQ(context.items()[0].positions[0], (Point{5, 7}));
}

// The largest distance from the unit circle of points sampled along a path of cubic curves.
double largestRadiusError(const Path& path) {
    double worst = 0;
    // A curve element holds its two control points and its end but not its start, so the start is
    // carried along from element to element. The path must begin with an element that has a point.
    Point from = *path.elements().front().points;
    for (const auto& e : path.elements()) {
        if (e.type != Path::ElementType::curveTo) {
            // A close element has no point to read, so it is left out here.
            if (e.type != Path::ElementType::close) from = e.points[0];
            continue;
        }
        // Takes 17 points of the curve, both ends included, from the cubic Bernstein formula.
        for (int i = 0; i <= 16; ++i) {
            const double t = i / 16.0, u = 1 - t;
            const double x = u * u * u * from.x + 3 * u * u * t * e.points[0].x + 3 * u * t * t * e.points[1].x +
                             t * t * t * e.points[2].x;
            const double y = u * u * u * from.y + 3 * u * u * t * e.points[0].y + 3 * u * t * t * e.points[1].y +
                             t * t * t * e.points[2].y;
            worst = std::max(worst, std::abs(std::hypot(x, y) - 1));
        }
        from = e.points[2];
    }
    return worst;
}

TEST(GraphicsContext, ArcsAreCubicsOfAtMostAQuarterTurn) {
    const double pi = 3.14159265358979323846;
    struct Case {
        double start, sweep;
        std::size_t curves;
    };
    // A sweep just over a quarter turn needs a second curve, three quarters backwards need three,
    // and a full turn needs four.
    for (const Case& c : {Case{0, pi / 2, 1}, Case{0, pi / 2 + 0.01, 2}, Case{pi, -3 * pi / 2, 3}, Case{0.3, 2 * pi, 4},
                          Case{0, 0.001, 1}}) {
        SCOPED_TRACE(c.sweep);
        Path path;
        path.addArc(c.start, c.sweep);
        // The extra element is the move to the start of the arc, since the path was empty.
        ASSERT_EQ(path.elements().size(), c.curves + 1);
        EXPECT_EQ(path.elements()[0].type, Path::ElementType::moveTo);
        EXPECT_NEAR(path.elements()[0].points[0].x, std::cos(c.start), 1e-12);
        const Point end = path.elements().back().points[2];
        EXPECT_NEAR(end.x, std::cos(c.start + c.sweep), 1e-12);
        EXPECT_NEAR(end.y, std::sin(c.start + c.sweep), 1e-12);
        // A cubic over a quarter turn strays from the circle by about 2.7e-4 of the radius;
        // shorter arcs stray less.
        EXPECT_LT(largestRadiusError(path), 3e-4);
    }
    // Mapped by a transform, joined to the current point by a line only when it starts elsewhere.
    Path path;
    path.moveTo({20, 10});
    path.addArc(0, pi, AffineTransform::scaling(10, 5).concatenating(AffineTransform::translation(10, 10)));
    // Angle 0 maps to (1 * 10 + 10, 0 * 5 + 10) = (20, 10), which is the current point, so there
    // is no line: one move and two quarter curves. The first curve ends at (10, 15), the second at
    // (0, 10).
    ASSERT_EQ(path.elements().size(), 3u);
    EXPECT_EQ(path.elements()[1].type, Path::ElementType::curveTo);
    EXPECT_NEAR(path.elements()[1].points[2].y, 15, 1e-12);
    EXPECT_NEAR(path.elements()[2].points[2].x, 0, 1e-12);
    path.close();
    // Closing returns the current point to where the subpath began. The next arc starts at (6, 5),
    // so a line has to join it.
    EXPECT_EQ(path.currentPoint(), (Point{20, 10}));
    path.addArc(0, pi / 4, AffineTransform::translation(5, 5));
    EXPECT_EQ(path.elements()[4].type, Path::ElementType::lineTo);
}

TEST(GraphicsContext, UnfocusedSelectionIsAGreyOfEachAppearance) {
    const Color light =
        SystemColors::unemphasizedSelectedTextBackground().resolved(Appearance(Appearance::Name::light));
    const Color dark = SystemColors::unemphasizedSelectedTextBackground().resolved(Appearance(Appearance::Name::dark));
    // Equal red and blue stand for a colour without a tint, and the limits keep the light one
    // bright and the dark one dim.
    EXPECT_EQ(light.red, light.blue);
    EXPECT_GT(light.red, 0.7);
    EXPECT_LT(dark.red, 0.4);
    EXPECT_NE(light, SystemColors::selectedTextBackground().resolved(Appearance(Appearance::Name::light)));
}

}  // namespace
}  // namespace tovu::ui
