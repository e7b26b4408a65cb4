/*
 * Paint lookup against a theme, and the replay of a drawing's ops onto a context, are pinned down
 * here. Hand-built drawings go to a recording context, whose items keep the kind, colour and
 * geometry of each call, so that order and numbers can be compared exactly. The last test instead
 * parses SVG and paints real pixels through QPainter. Drawing has to leave the context's state
 * stack as deep as it found it, whether it painted or gave up early.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramDrawing.h"

#include "TovuUI/Graphics/QPainterContext.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

namespace tovu {
namespace {

using Kind = ui::RecordingContext::Kind;

void ensureApplication() { testing::ensureQtApplication(); }

// A 20 by 20 square at (10, 10). The line style is set even when the stroke is none, so the paint
// alone decides whether it is stroked. The ops test expects this width, dash and geometry back.
ZezuShapeOp square(ZezuPaint fill, ZezuPaint stroke, double fillOpacity = 1) {
    ZezuShapeOp shape;
    shape.path.addRect({10, 10, 20, 20});
    shape.fill = std::move(fill);
    shape.fillOpacity = fillOpacity;
    shape.stroke = std::move(stroke);
    shape.line.width = 2;
    shape.line.dashes = {3, 1};
    return shape;
}

TEST(ZezuPaint, TokensResolveThroughTheThemeElseTheirFallback) {
    const ZezuPaint black = ZezuPaint::rgba(0, 0, 0, 1);
    const ZezuPaint fg = ZezuPaint::token("zezu-fg", black);
    ZezuTheme theme;
    theme.paints["zezu-line"] = ZezuPaint::rgba(0.5, 0.5, 0.5, 1);
    // A theme entry may itself be a token: zezu-fg leads to zezu-line, which holds the grey, so
    // resolving has to follow the chain.
    theme.paints["zezu-fg"] = ZezuPaint::token("zezu-line", ZezuPaint::none());
    EXPECT_EQ(fg.resolve(theme), (ui::Color{0.5, 0.5, 0.5, 1}));
    EXPECT_EQ(fg.resolve(ZezuTheme{}), ui::Color::black());
    EXPECT_EQ(ZezuPaint::token("zezu-x", ZezuPaint::none()).resolve(theme), std::nullopt);
    ZezuTheme loop;
    // Each name leads to the other, so following the chain would never end. The answer is no
    // colour, although both tokens carry black: the fallback serves a name the theme lacks, not a
    // cycle.
    loop.paints["a"] = ZezuPaint::token("b", black);
    loop.paints["b"] = ZezuPaint::token("a", black);
    EXPECT_EQ(ZezuPaint::token("a", black).resolve(loop), std::nullopt);
    // Equality takes in the fallback as well as the name.
    EXPECT_EQ(fg, ZezuPaint::token("zezu-fg", ZezuPaint::rgba(0, 0, 0, 1)));
    EXPECT_NE(fg, ZezuPaint::token("zezu-fg", ZezuPaint::none()));
    EXPECT_NE(black, ZezuPaint::rgba(0, 0, 0, 0.5));
}

TEST(ZezuDrawing, ShapesFillThenStrokeWithOpacitiesScaleAndLayers) {
    ZezuDrawing drawing;
    drawing.width = 100;
    drawing.height = 50;
    drawing.viewBox = {10, 0, 200, 100};  // half size, shifted
    const ZezuPaint red = ZezuPaint::rgba(1, 0, 0, 1);
    drawing.ops.push_back(ZezuBeginLayerOp{0.5});
    // The token's fallback is red and the theme's entry blue, so a blue stroke shows that the
    // theme was asked first.
    drawing.ops.push_back(square(ZezuPaint::rgba(1, 0, 0, 0.5), ZezuPaint::token("zezu-fg", red), 0.5));
    drawing.ops.push_back(ZezuBeginLayerOp{0.5});
    drawing.ops.push_back(square(ZezuPaint::none(), red));
    drawing.ops.push_back(ZezuEndLayerOp{});
    drawing.ops.push_back(ZezuEndLayerOp{});
    ZezuTheme theme;
    theme.paints["zezu-fg"] = ZezuPaint::rgba(0, 0, 1, 1);

    ui::RecordingContext context;
    // The caller's transform stays in force under the drawing's own: the square's corner (10, 10),
    // less the viewBox origin (10, 0), plus (5, 5), lands on (5, 15).
    context.translate(5, 5);
    const std::size_t depth = context.stateDepth();
    drawing.draw(context, theme, ZezuFontCache::shared(), 2);
    EXPECT_EQ(context.stateDepth(), depth);
    EXPECT_EQ(context.ctm(), ui::AffineTransform::translation(5, 5));

    const auto& items = context.items();
    // Six ops give seven items, since the first square is both filled and stroked.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].kind, Kind::beginLayer);
    EXPECT_EQ(items[1].kind, Kind::fillPath);
    EXPECT_EQ(items[1].color, (ui::Color{1, 0, 0, 0.25}));  // its own alpha times the fill opacity
    // Scale 2 of a viewBox twice the size: user units map 1:1, moved by the viewBox origin.
    EXPECT_EQ(items[1].bounds, (ui::Rect{5, 15, 20, 20}));
    EXPECT_EQ(items[2].kind, Kind::strokePath);
    EXPECT_EQ(items[2].color, (ui::Color{0, 0, 1, 1}));
    EXPECT_EQ(items[2].lineWidth, 2);
    EXPECT_EQ(items[2].dash, (std::vector<double>{3, 1}));
    EXPECT_EQ(items[3].kind, Kind::beginLayer);
    EXPECT_EQ(items[4].kind, Kind::strokePath);  // fill none: only stroked
    EXPECT_EQ(items[5].kind, Kind::endLayer);
    EXPECT_EQ(items[6].kind, Kind::endLayer);
}

TEST(ZezuDrawing, DegenerateViewBoxesAndSingularTextTransformsDrawNothing) {
    ZezuDrawing drawing;
    drawing.width = drawing.height = 10;
    drawing.ops.push_back(square(ZezuPaint::rgba(1, 0, 0, 1), ZezuPaint::none()));
    // A zero width, a negative height, and a width that overflows to infinity: none gives a usable
    // scale.
    for (const ui::Rect& box : {ui::Rect{0, 0, 0, 10}, ui::Rect{0, 0, 10, -1}, ui::Rect{0, 0, 1e308 * 10, 10}}) {
        drawing.viewBox = box;
        ui::RecordingContext context;
        drawing.draw(context, ZezuTheme{}, ZezuFontCache::shared(), 1);
        EXPECT_TRUE(context.items().empty());
        EXPECT_EQ(context.stateDepth(), 0u);
    }

    const ui::Font font = ZezuFontCache::shared().font({12, false, false, false});
    ui::AttributedString text(u"Hi", {{ui::AttributeKey::font(), font}});
    ZezuTextLine line;
    line.text = u"Hi";
    line.line = std::make_shared<const ui::TextLine>(text, font);
    line.origin = {3, 4};
    line.fill = ZezuPaint::token("zezu-fg", ZezuPaint::rgba(0, 0, 0, 1));
    // The same line twice: scaling x by 0 has no inverse, while the second op keeps the default
    // transform and must still draw.
    drawing.ops = {ZezuTextOp{{line}, ui::AffineTransform::scaling(0, 1)}, ZezuTextOp{{line}, {}}};
    drawing.viewBox = {0, 0, 10, 10};
    ui::RecordingContext context;
    ZezuTheme theme;
    theme.paints["zezu-fg"] = ZezuPaint::rgba(0, 1, 0, 1);
    drawing.draw(context, theme, ZezuFontCache::shared(), 1);
    ASSERT_EQ(context.items().size(), 1u);  // the text that cannot be inverted is skipped
    EXPECT_EQ(context.items()[0].kind, Kind::glyphs);
    EXPECT_EQ(context.items()[0].color, (ui::Color{0, 1, 0, 1}));
    EXPECT_EQ(context.items()[0].positions[0], (ui::Point{3, 4}));
}

TEST(ZezuDrawing, NestedLayersMultiplyTheirOpacitiesOnScreen) {
    ensureApplication();
    const ZezuDrawing drawing = ZezuDrawing::parse(R"svg(<svg width="20" height="10" viewBox="0 0 40 20">
      <g opacity="0.5"><rect width="20" height="20" fill="red"/><g opacity="0.5"><rect x="20" width="20" height="20" fill="red"/></g></g>
    </svg>)svg",
                                                   {}, ZezuFontCache::shared());
    // One user unit covers one pixel: 20 points at scale 2 are 40 pixels, the viewBox's width.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ui::QPainterContext context(painter, 20);
        drawing.draw(context, ZezuTheme{}, ZezuFontCache::shared(), 2);  // 40 × 20 pixels
        EXPECT_EQ(context.stateDepth(), 0u);
    }
    // Red over white keeps red at 1 and lowers green by the coverage: one layer leaves 0.5, two
    // leave 1 - 0.5 × 0.5 = 0.75.
    EXPECT_NEAR(image.pixelColor(10, 10).greenF(), 0.5, 0.02);
    EXPECT_NEAR(image.pixelColor(30, 10).greenF(), 0.75, 0.02);
    EXPECT_NEAR(image.pixelColor(30, 10).redF(), 1, 0.01);
}

}  // namespace
}  // namespace tovu
