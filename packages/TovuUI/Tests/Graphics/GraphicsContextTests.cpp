#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"

#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(items[0].bounds, (Rect{12, 22, 4, 6}));
    EXPECT_EQ(items[0].alpha, 0.5);
    EXPECT_EQ(items[0].color, Color::black());  // the text colour in light appearance
    ASSERT_EQ(items[0].clips.size(), 1u);
    EXPECT_EQ(items[0].clips[0].boundingBox(), (Rect{10, 20, 10, 10}));
    EXPECT_EQ(items[1].kind, RecordingContext::Kind::strokePath);
    EXPECT_EQ(items[1].lineWidth, 3);
    EXPECT_EQ(items[1].cap, LineCap::round);
    EXPECT_EQ(items[1].dash, (std::vector<double>{2, 2}));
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
    EXPECT_EQ(line.bounds(), (Rect{0, -8, 23.5, 10}));
    EXPECT_DOUBLE_EQ(line.xOf(3), 12.5);
    EXPECT_EQ(line.indexAt(13), 3);
    EXPECT_EQ(line.indexAt(17), 4);
    EXPECT_EQ(line.indexAt(-5), 0);
    EXPECT_EQ(line.indexAt(500), 6);

    RecordingContext context;
    context.drawTextLine(line, {100, 50});
    ASSERT_EQ(context.items().size(), 2u);
    EXPECT_EQ(context.items()[0].characters, u"ab c");
    EXPECT_EQ(context.items()[0].positions.front(), (Point{100, 50}));
    EXPECT_EQ(context.items()[1].positions.front(), (Point{117.5, 50}));
    EXPECT_EQ(context.items()[1].glyphs.size(), 1u);  // the low half draws nothing
}

}  // namespace
}  // namespace tovu::ui
