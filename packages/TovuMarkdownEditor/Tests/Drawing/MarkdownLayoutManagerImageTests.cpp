/*
 * Checks where the layout manager puts images, what it draws when a picture is missing, and which
 * points hit them. The fixture lays out one Markdown image as a block on a tall line; a test then
 * draws into a recording context and reads the shapes, or asks the layout for rectangles. Pictures
 * are missing until a test has one made in the temporary folder and runs the main queue until the
 * store has loaded it. Tests of inline images and revealed sources replace the fixture's text but
 * keep its layout and store.
 */
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuUI/Fonts/TestFont.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovu {
namespace {

namespace fs = std::filesystem;
namespace keys = MarkdownAttributeKeys;
using Kind = ui::RecordingContext::Kind;
using ui::Rect;
using ui::Utf16Range;

// "![a](pic.png)" alone on a 100-point line of a 400-point container, then a line of prose; the
// image store reads pictures from a temporary folder, its main queue driven here.
struct MarkdownLayoutManagerImageFixture {
    std::shared_ptr<ui::TestFont> backend = std::make_shared<ui::TestFont>();
    ui::Font font = ui::Font::system(10, ui::FontWeight::regular, false, backend);
    // The folder and the queue come before the store, which is built from the queue and looks up
    // its pictures in the folder; members are destroyed in reverse, so both outlive it.
    testing::TemporaryDirectory folder;
    platform::MainQueue main;
    MarkdownImageStore store{main};
    ui::TextStorage storage;
    ui::TextContainer container{{400, ui::TextContainer::unlimited}};
    MarkdownLayoutManager layout;
    // The source "![a](pic.png)" is 13 units long; the paragraph style below covers 14, to take in
    // the line break.
    Utf16Range image{0, 13};

    explicit MarkdownLayoutManagerImageFixture(double lineHeight = 100, const std::string& source = "pic.png") {
        // Looks in the folder at each call, so a name that was missing at first can be found
        // later. The lambda holds `this`, so a fixture must stay where it was built.
        store.resolve = [this](const std::string& name) -> std::optional<fs::path> {
            if (fs::exists(folder / name)) return folder / name;
            return std::nullopt;
        };
        store.setAvailableWidth(400);
        container.setLineFragmentPadding(0);
        layout.images = &store;
        layout.setDefaultFont(font);
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
        storage.setAttributedString(ui::AttributedString(u"![a](pic.png)\nafter", {{ui::AttributeKey::font(), font}}));
        ui::ParagraphStyle tall;
        tall.minimumLineHeight = lineHeight;
        storage.addAttribute(ui::AttributeKey::paragraphStyle(), tall, {0, 14});
        storage.addAttribute(keys::markdownImage(), source, image);
        storage.addAttribute(ui::AttributeKey::foregroundColor(), ui::Color::clear(), image);  // hidden source
    }
    // Makes a plain red picture with ffmpeg and waits until the store has it. A failed ASSERT
    // leaves only this function, not the test that called it.
    void picture(int width, int height) {
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=" + std::to_string(width) +
                                    "x" + std::to_string(height) + " -frames:v 1 '" + (folder / "pic.png").string() +
                                    "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // The first request starts the load. Its result arrives through the main queue, so the
        // queue has to be run, here for 20 seconds at most.
        store.entry("pic.png");
        ASSERT_TRUE(testing::runMainQueueUntil(
            main, [&] { return store.entry("pic.png").state != MarkdownImageStore::Entry::State::loading; },
            std::chrono::seconds(20)));
        ASSERT_TRUE(store.entry("pic.png").isReady());
    }
    ui::RecordingContext draw() {
        ui::RecordingContext context;
        layout.drawGlyphs({0, storage.length()}, {0, 0}, context);
        return context;
    }
};

TEST(MarkdownLayoutManagerImages, MissingImagesShowTheirSourceOnlyWhenWiderThan150Points) {
    for (const std::string hint : {"150", "151"}) {
        MarkdownLayoutManagerImageFixture f;
        // The width hint has blanks around it, and must be read as the number all the same.
        f.storage.addAttribute(keys::markdownImageSize(), " " + hint + " ", f.image);
        const auto context = f.draw();
        std::vector<ui::RecordingContext::Item> shapes;
        std::u16string text;
        for (const auto& item : context.items()) {
            if (item.kind == Kind::glyphs)
                text += item.characters;
            else
                shapes.push_back(item);
        }
        // Two shapes make the placeholder: the fill first, then its dashed border.
        ASSERT_EQ(shapes.size(), 2u) << hint;
        const double width = std::stod(hint);
        EXPECT_NEAR(shapes[0].bounds.width(), width, 1e-9);
        EXPECT_NEAR(shapes[0].bounds.minY(), 6, 1e-9);
        EXPECT_NEAR(shapes[0].bounds.height(), 72, 1e-9);  // the store's placeholder height, within 100 - 12
        EXPECT_EQ(shapes[1].kind, Kind::strokePath);
        EXPECT_EQ(shapes[1].dash, (std::vector<double>{4, 3}));
        EXPECT_EQ(shapes[1].color, ui::SystemColors::tertiaryLabel().resolved(context.appearance()));
        // The source on this line is hidden and must add no glyphs of its own, or the name would
        // be found at 150 as well.
        EXPECT_EQ(text.find(u"pic.png") != std::u16string::npos, hint == "151") << hint;
    }
}

// The image frame is 12 points lower than its line, 6 above and 6 below. A line of 13 leaves 1
// point and draws nothing; a line of 14 leaves 2 and draws the placeholder.
TEST(MarkdownLayoutManagerImages, FramesOf13PointsOrLessDrawNothing) {
    for (double height : {13.0, 14.0}) {
        MarkdownLayoutManagerImageFixture f(height);
        bool drew = false;
        const auto context = f.draw();
        for (const auto& item : context.items()) drew = drew || item.kind != Kind::glyphs;
        EXPECT_EQ(drew, height > 13) << height;
    }
}

TEST(MarkdownLayoutManagerImages, AReadyImageIsDrawnClippedAndHitOnlyInsideItsFrame) {
    MarkdownLayoutManagerImageFixture f;
    f.picture(80, 40);
    const ui::Size size = f.store.drawnSize("pic.png", false, std::nullopt);
    // The line leaves 100 - 12 = 88 points, which caps the height the store gives.
    const Rect expected{0, 6, size.width, std::min(88.0, size.height)};
    const auto context = f.draw();
    const ui::RecordingContext::Item* drawn = nullptr;
    for (const auto& item : context.items())
        if (item.kind == Kind::image) drawn = &item;
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->bounds, expected);
    ASSERT_EQ(drawn->clips.size(), 1u);
    EXPECT_EQ(drawn->clips[0].boundingBox(), expected);

    const auto hit = f.layout.blockImage({expected.midX(), expected.midY()}, f.container, {0, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, (MarkdownLayoutManager::ImageHit{"pic.png", f.image, expected}));
    // Right of a narrow image, in its line: no hit; nor in the line below.
    EXPECT_FALSE(f.layout.blockImage({expected.maxX() + 5, expected.midY()}, f.container, {0, 0}));
    // The image's line ends at y 100, so 105 lies in the line of prose.
    EXPECT_FALSE(f.layout.blockImage({5, 105}, f.container, {0, 0}));
    // The container's origin moves frames and points alike.
    EXPECT_TRUE(f.layout.blockImage({expected.midX() + 30, expected.midY() + 40}, f.container, {30, 40}));

    // With its source revealed, the image sits in the fragment below the source text.
    f.storage.addAttribute(keys::markdownEmbedRevealed(), true, {0, 1});
    const Rect used = f.layout.lineFragmentUsedRect(0);
    const Rect space = f.layout.blockImageSpace(f.image, f.container, {0, 0});
    // With the source showing, the image's space runs from the bottom of the source text to the
    // end of the 100-point line, over the container's full 400 points.
    EXPECT_EQ(space, (Rect{0, used.maxY(), 400, 100 - used.maxY()}));
}

TEST(MarkdownLayoutManagerImages, AnInlineImageFillsTheBoxOfItsSourcesLastCharacter) {
    MarkdownLayoutManagerImageFixture f;
    // This replaces the block image's text along with its attributes, so the inline image is the
    // only one drawn. The source takes 4 to 16, and unit 16 is its closing bracket.
    f.storage.setAttributedString(
        ui::AttributedString(u"see ![i](pic.png) here", {{ui::AttributeKey::font(), f.font}}));
    ui::ParagraphStyle tall;
    tall.minimumLineHeight = 60;
    f.storage.addAttribute(ui::AttributeKey::paragraphStyle(), tall, {0, 22});
    f.storage.addAttribute(keys::markdownInlineImage(), "pic.png", {4, 13});
    f.storage.addAttribute(ui::AttributeKey::kern(), 132.0, {16, 1});  // the room the styler reserves
    const auto context = f.draw();
    std::vector<Rect> shapes;
    // No picture was made, so the one fill is the placeholder, and its bounds show where the image
    // would go.
    for (const auto& item : context.items())
        if (item.kind == Kind::fillPath) shapes.push_back(item.bounds);
    ASSERT_EQ(shapes.size(), 1u);
    // The last character's box: from its left edge, its advance and kern wide, 6 below the line's top.
    const Rect box = f.layout.boundingRect({16, 1});
    // The box is the bracket's own advance plus 132 of kern, so the image is held to the 132
    // points reserved for it.
    EXPECT_EQ(shapes[0], (Rect{box.minX(), 6, std::min(box.width(), 132.0), 26}));
}

TEST(MarkdownLayoutManagerImages, RevealedEmbedTextRectIsTheUsedRectOfTheIndexLine) {
    MarkdownLayoutManagerImageFixture f;
    const std::u16string text = u"aaaa bbbb cccc\nplain\n";
    f.storage.setAttributedString(ui::AttributedString(text, {{ui::AttributeKey::font(), f.font}}));
    // At 30 points wide the first paragraph wraps, so unit 7, in "bbbb", falls on a later line
    // than unit 0.
    f.container.setSize({30, ui::TextContainer::unlimited});
    EXPECT_FALSE(f.layout.revealedEmbedTextRect(2));  // folded: none
    // Marking the first unit of a paragraph reveals all its lines: unit 7 is answered too, but
    // unit 17, in "plain", is not.
    f.storage.addAttribute(keys::markdownEmbedRevealed(), true, {0, 1});
    const auto second = f.layout.revealedEmbedTextRect(7);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, f.layout.lineFragmentUsedRect(7));
    EXPECT_NE(second->minY(), f.layout.lineFragmentUsedRect(0).minY());
    EXPECT_FALSE(f.layout.revealedEmbedTextRect(17));   // another paragraph
    EXPECT_FALSE(f.layout.revealedEmbedTextRect(999));  // the text ends with a line break
    // Leaves "aaaa bbbb cccc", 14 units with no line break at the end. An index past the end now
    // counts as the last line of that paragraph, the one that holds unit 13.
    f.storage.replaceCharacters({14, 7}, u"");
    EXPECT_EQ(f.layout.revealedEmbedTextRect(999), f.layout.lineFragmentUsedRect(13));
}

}  // namespace
}  // namespace tovu
