#include "MarkdownAttributeDump.h"
#include "MarkdownStylerFixture.h"

#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuPlatform/queues/SerialQueue.h"
#include "TovuPlatform/text/Utf16Text.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include <algorithm>
#include <random>

namespace tovu {
namespace {

namespace keys = MarkdownAttributeKeys;
using testing::StylerTest;

// Stores that answer at once, on a manual clock: formulas starting "bad" fail, a formula "tall"
// reaches far below its baseline, every other renders 500 units square; diagrams are 300 high.
class PictureStylerTest : public StylerTest {
protected:
    // Members are built in the order declared, and the stores take the queues, which in turn need
    // the clock, so this order has to stay.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue main{clock};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("test.styler.pictures");
    MarkdownMathStore math{main, queue};
    MarkdownDiagramStore diagrams{main, queue};
    MarkdownImageStore images{main};
    MarkdownEmbedStore embeds;

    void SetUp() override {
        StylerTest::SetUp();
        math.renderer = [](const std::string& tex, bool) -> MarkdownMathStore::Result {
            // A string result means failure; a rendering means success.
            if (tex.rfind("bad", 0) == 0) return std::string("Undefined control sequence");
            ZezuDrawing drawing;
            drawing.width = drawing.height = 500;
            // The box starts 400 units above the baseline. With a height of 500 it reaches 100
            // below, with 3000 it reaches 2600 below.
            drawing.viewBox = tex == "tall" ? ui::Rect{0, -400, 500, 3000} : ui::Rect{0, -400, 500, 500};
            return std::make_shared<const MarkdownMathRendering>(drawing, 0.5);
        };
        diagrams.renderer = [](const std::string&, double) -> MarkdownDiagramStore::Result {
            auto drawing = std::make_shared<ZezuDrawing>();
            drawing->width = 400;
            drawing->height = 300;
            drawing->viewBox = {0, 0, 400, 300};
            return MarkdownDiagramStore::Layout{platform::Uuid::random(), drawing, {400, 300}};
        };
        // Set before the first pass, so that a width is known when diagrams are laid out.
        diagrams.setAvailableWidth(600);
        // Only this one file is found, and no note is, so other targets stay unresolved.
        embeds.resolve = [](const std::string& target) -> std::optional<std::filesystem::path> {
            if (target == "paper.pdf") return std::filesystem::path("/files/paper.pdf");
            return std::nullopt;
        };
        embeds.resolveNote = [](const std::string&) -> std::optional<std::filesystem::path> { return std::nullopt; };
        styler = std::make_unique<MarkdownStyler>(MarkdownEditorTheme(),
                                                  MarkdownStyler::Stores{&images, &embeds, &diagrams, &math});
    }
    // Styles, lets the stores finish what the pass asked for, and styles again.
    void styleSettled(const std::u16string& text, int64_t cursor) {
        style(text, cursor);
        // The queue is serial, so an empty block waits until the work queued before it is done.
        // Draining the main queue afterwards delivers the results; the other way round they could
        // arrive too late for the second pass.
        queue->sync([] {});
        testing::settleMainQueue(main);
        // Styles the existing storage instead of calling style(), which would load the text into a
        // new one.
        styler->applyFullStyling(*storage, cursor);
    }
};

TEST_F(PictureStylerTest, InlineFormulaFoldsOnceRenderedAndShowsAtTheCaret) {
    const std::u16string text = u"Sum $x+y$ here\n";
    load(text);
    const int64_t open = at(u"$x");
    styleSettled(text, 0);
    ASSERT_TRUE(value(keys::markdownMath(), open + 1));
    EXPECT_EQ(*value(keys::markdownMathSource(), open)->get<std::string>(), "x+y");
    EXPECT_EQ(*value(keys::markdownMathFont(), open)->get<ui::Font>(), system(16));
    // Scale: x-height 0.5 × 16 ÷ 0.5 ÷ 1000 per unit; 500 units wide; the line height of the text
    // is kept (the picture reaches 6.4 up and 1.6 down: within the font's 12.8 and 3.2).
    const double s = 16 * 0.5 / 0.5 / 1000;
    // The formula covers units 4 to 8, so its closing "$" is four behind the opening one.
    const int64_t close = open + 4;
    EXPECT_DOUBLE_EQ(font(close).pointSize(), 0.1);
    // The picture is 0.016 × 500 = 8 wide. The "$" at size 0.1 already advances by 0.05, which
    // leaves 7.95 for the kerning.
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), close)->number(), s * 500 - 0.05);
    // A caret right after the closing "$" shows the source.
    style(text, close + 1);
    // The rendering is in the store by now, so it is the caret alone that keeps the formula
    // unfolded.
    EXPECT_FALSE(value(keys::markdownMath(), open + 1));
    EXPECT_EQ(foreground(open), ui::ColorValue(ui::SystemColors::secondaryLabel()));
}

TEST_F(PictureStylerTest, TallFormulaRaisesItsLineAndFailuresShowRed) {
    const std::u16string text = u"a $tall$ b $bad$\n";
    load(text);
    styleSettled(text, 0);
    const int64_t close = at(u"$ b");
    const double s = 16.0 / 1000;
    // Up stays at the font's 12.8, since 400 × 0.016 is only 6.4; down becomes 2600 × 0.016 = 41.6
    // instead of 3.2.
    const double up = std::max(12.8, 400 * s), down = std::max(3.2, 2600 * s);
    const ui::Font reference = system(100);
    // The line is raised by enlarging the font of the closing "$". The test font is 1 high per
    // point, so 12.8 + 41.6 needs size 54.4.
    EXPECT_NEAR(font(close).pointSize(), (up + down) / ((reference.ascender() + reference.descender()) / 100), 1e-9);
    // At 54.4 the ascender is 43.52, so an offset of -30.72 lowers the unit until it reaches 12.8
    // above the baseline and the rest below.
    EXPECT_NEAR(*value(ui::AttributeKey::baselineOffset(), close)->number(), up - font(close).ascender(), 1e-9);
    EXPECT_EQ(foreground(at(u"bad")), ui::ColorValue(ui::SystemColors::systemRed()));
}

TEST_F(PictureStylerTest, DisplayFormulaAloneIsCentred) {
    const std::u16string text = u"$$x$$\nwords $$y$$\n";
    load(text);
    styleSettled(text, text.size());
    EXPECT_EQ(paragraph(0).alignment, ui::TextAlignment::center);
    // The index follows the pointer returned by get(), so the whole string is compared. Display
    // formulas are recorded with a leading \x01, inline ones without it.
    EXPECT_EQ(value(keys::markdownMathSource(), 0)->get<std::string>()[0], "\x01x");
    EXPECT_NE(paragraph(at(u"words")).alignment, ui::TextAlignment::center);
}

TEST_F(PictureStylerTest, MathBlocks) {
    const std::u16string closed = u"intro\n$$\nx^2\n$$\nafter\n";
    load(closed);
    styleSettled(closed, 0);
    const int64_t open = at(u"$$");
    ASSERT_TRUE(value(keys::markdownMathBlock(), open));
    EXPECT_EQ(*value(keys::markdownMathSource(), open)->get<std::string>(), "\x01x^2");
    const double s = 16.0 / 1000;
    // 1.6 below the baseline plus 6.4 above plus 12 of margin gives 20, all on the opening line;
    // the following lines collapse.
    EXPECT_DOUBLE_EQ(paragraph(open).minimumLineHeight, s * 100 - s * -400 + 12);
    EXPECT_DOUBLE_EQ(paragraph(at(u"x^2")).maximumLineHeight, 0.1);

    // A block that failed to render, then lost its closing line: never folded, still red.
    styleSettled(u"$$\nbad\n$$\n", 10);
    EXPECT_FALSE(value(keys::markdownMathBlock(), 0));
    const std::u16string unclosed = u"$$\nbad\n";
    load(unclosed);
    styleSettled(unclosed, unclosed.size());
    EXPECT_FALSE(value(keys::markdownMathBlock(), 0));
    EXPECT_EQ(foreground(at(u"bad")), ui::ColorValue(ui::SystemColors::systemRed()));
    EXPECT_EQ(foreground(0), ui::ColorValue(ui::SystemColors::secondaryLabel()));

    // A block holding only spaces has no formula to draw, so its markers stay visible.
    const std::u16string blank = u"$$\n  \n$$\n";
    load(blank);
    styleSettled(blank, blank.size());
    EXPECT_FALSE(value(keys::markdownMathBlock(), 0));
    EXPECT_EQ(foreground(0), ui::ColorValue(ui::SystemColors::secondaryLabel()));
}

TEST_F(PictureStylerTest, MermaidBlocksAreCodeUntilLaidOut) {
    // The spaces around the language and its capital letter are deliberate: the block must still
    // be taken for a diagram.
    const std::u16string text = u"x\n``` Mermaid \ngraph TD\n```\n";
    load(text);
    // The steps of styleSettled are written out here so that the state between the two passes can
    // be checked.
    style(text, 0);
    EXPECT_TRUE(value(keys::markdownCodeBlock(), at(u"graph")));
    queue->sync([] {});
    testing::settleMainQueue(main);
    styler->applyFullStyling(*storage, 0);
    ASSERT_TRUE(value(keys::markdownDiagram(), at(u"graph")));
    EXPECT_EQ(*value(keys::markdownDiagram(), at(u"graph"))->get<std::string>(), "graph TD");
    EXPECT_FALSE(value(keys::markdownCodeBlock(), at(u"graph")));
    // The layout's 300 plus 16 of margin, carried by the opening fence.
    EXPECT_DOUBLE_EQ(paragraph(at(u"```")).minimumLineHeight, 316);
}

TEST_F(PictureStylerTest, ImagesReserveRoomBlockOrInline) {
    const std::u16string text = u"![a](pic.png)\nwords ![b](pic.png) more\n";
    load(text);
    style(text, text.size());
    // The expected sizes come from the store itself, so the test does not need a real picture
    // file.
    const ui::Size block = images.drawnSize("pic.png", false, std::nullopt);
    const ui::Size inlined = images.drawnSize("pic.png", true, std::nullopt);
    EXPECT_EQ(*value(keys::markdownImage(), 0)->get<std::string>(), "pic.png");
    EXPECT_DOUBLE_EQ(paragraph(0).minimumLineHeight, block.height + 12);
    // Minimum and maximum are equal, which fixes the line at exactly the picture's room. An inline
    // image leaves the maximum at 0 and widens its closing parenthesis instead.
    EXPECT_DOUBLE_EQ(paragraph(0).maximumLineHeight, block.height + 12);
    const int64_t second = at(u"![b]");
    EXPECT_EQ(*value(keys::markdownInlineImage(), second)->get<std::string>(), "pic.png");
    EXPECT_DOUBLE_EQ(paragraph(second).maximumLineHeight, 0);
    EXPECT_DOUBLE_EQ(*value(ui::AttributeKey::kern(), at(u") more"))->number(), inlined.width);

    style(text, 3);  // the caret on the block image: its syntax shows, room stays below
    EXPECT_TRUE(value(keys::markdownEmbedRevealed(), 0));
    EXPECT_DOUBLE_EQ(paragraph(0).paragraphSpacing, block.height + 12);
    EXPECT_EQ(foreground(at(u"pic")), ui::ColorValue(ui::SystemColors::link()));

    // Has to be set before the pass. The address then stays plain source, and the caret at 40 is
    // beyond the 32 units, so it is not what reveals it.
    images.allowsRemoteImages = false;
    load(u"![r](https://example.org/r.png)\n");
    style(u"![r](https://example.org/r.png)\n", 40);
    EXPECT_FALSE(value(keys::markdownImage(), 0));
    EXPECT_EQ(foreground(0), ui::ColorValue(ui::SystemColors::secondaryLabel()));
}

TEST_F(PictureStylerTest, EmbedsFoldWhenFoundAndAlone) {
    const std::u16string text = u"![[paper.pdf]]\nsee ![[paper.pdf]] here\n![[Missing]]\n";
    load(text);
    style(text, text.size());
    const double height = embeds.height("paper.pdf", MarkdownEmbedKind::pdf);
    EXPECT_EQ(*value(keys::markdownEmbed(), 0)->get<std::string>(), "paper.pdf");
    EXPECT_DOUBLE_EQ(paragraph(0).minimumLineHeight, height + 12);
    // Searching from 5 skips the embed that opens the text and finds the one among words, which
    // stays unfolded although its file exists.
    EXPECT_FALSE(value(keys::markdownEmbed(), at(u"![[paper", 5)));
    EXPECT_EQ(*value(keys::markdownUnresolvedEmbed(), at(u"![[Missing"))->get<std::string>(), "Missing");
}

TEST_F(PictureStylerTest, PassesAgreeWhenPicturesAreReady) {
    const std::u16string pieces[] = {u"Inline $a+b$ and $tall$ and $bad$.\n",
                                     u"$$\nx^2\n$$\n",
                                     u"$$y$$\n",
                                     u"![a](pic.png)\n",
                                     u"text ![b](pic.png) text\n",
                                     u"![[paper.pdf]]\n",
                                     u"![[Missing]]\n",
                                     u"```mermaid\ngraph TD\n```\n",
                                     u"plain words\n",
                                     u"\n"};
    std::mt19937 random(99);
    for (int round = 0; round < 30; ++round) {
        std::u16string text;
        for (int i = 0; i < 8; ++i) text += pieces[random() % std::size(pieces)];
        const int64_t caret = std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(text.size()))(random);
        SCOPED_TRACE(::testing::Message() << "caret " << caret << "\n" << platform::toUTF8(text));
        // The reference has to be taken after the stores have settled. A picture arriving between
        // two passes would change the attributes and look like a disagreement.
        styleSettled(text, caret);
        ASSERT_EQ(storage->string(), text);
        const std::string full = testing::dumpAttributes(*storage);
        styler->applyFullStyling(*storage, caret);
        EXPECT_EQ(testing::dumpAttributes(*storage), full);
        std::vector<Utf16Range> paragraphs;
        for (int64_t at = 0; at < static_cast<int64_t>(text.size());) {
            paragraphs.push_back(platform::paragraphRange(text, {at, 0}));
            at = paragraphs.back().end();
        }
        std::shuffle(paragraphs.begin(), paragraphs.end(), random);
        ui::TextStorage pieceByPiece(text);
        // The same styler and stores serve this storage, so the pictures are ready and no further
        // settling is needed. Each paragraph has to reach its final state whatever the order.
        for (const Utf16Range& paragraph : paragraphs) styler->applyParagraphStyling(pieceByPiece, paragraph, caret);
        EXPECT_EQ(testing::dumpAttributes(pieceByPiece), full);
    }
}

}  // namespace
}  // namespace tovu
