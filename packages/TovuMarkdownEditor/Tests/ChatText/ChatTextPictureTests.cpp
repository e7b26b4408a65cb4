/*
 * Draws chat text views and the composer into images, saves them for a person to look at, and
 * counts pixels where a colour can be checked by machine. `picture` sets up the canvas and calls
 * back into the test to paint; `pixelsNear` then reads regions of the returned image. Both work in
 * points at scale 2, and regions taken from a view or layout must be moved by `margin` before they
 * match the image.
 */
#include "TovuMarkdownEditor/ChatText/ChatComposerLayoutManager.h"
#include "TovuMarkdownEditor/ChatText/ChatComposerStyle.h"
#include "TovuMarkdownEditor/ChatText/ChatMarkdownText.h"
#include "TovuMarkdownEditor/ChatText/ChatMentionText.h"

#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Points left free on each side of the drawing. The tests add it to view coordinates to find the
// same spot in the image.
constexpr double margin = 16;

// The environment variable wins over the temporary directory. Creating a folder that already
// exists is no error, so each picture can ask for it again.
fs::path screenshotFolder() {
    const char* dir = std::getenv("TOVU_SCREENSHOT_DIR");
    fs::path path = dir ? fs::path(dir) : fs::temp_directory_path() / "tovu-screenshots";
    fs::create_directories(path);
    return path;
}

QColor qColor(const ui::Color& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

// A picture `width` points wide at scale 2 on the text background, with `paint` drawing at a
// margin, saved for a person to look at.
QImage picture(const std::string& name, double width, double height, ui::Appearance appearance,
               const std::function<void(ui::GraphicsContext&)>& paint) {
    // Qt needs its application object before text can be drawn, so this comes before any painting.
    testing::ensureQtApplication();
    const double scale = 2;
    // Rounded up so that a fractional text height is not cut off: a height of 50.3 gives 82.3 with
    // both margins, then 83 points or 166 pixels.
    const double total = std::ceil(height + 2 * margin);
    QImage image(static_cast<int>((width + 2 * margin) * scale), static_cast<int>(total * scale),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Filling it with the resolved page colour also gives the
    // tests a known background to compare with.
    image.fill(qColor(ui::SystemColors::textBackground().resolved(appearance)));
    {
        // The inner block ends the painter before the image is saved and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::QPainterContext context(painter, total, true, appearance);
        // Scaling comes before the translation, so the margin counts in points: 16 points become
        // 32 pixels.
        context.scale(scale, scale);
        context.translate(margin, margin);
        paint(context);
    }
    image.save(QString::fromStdString((screenshotFolder() / (name + ".png")).string()));
    return image;
}

// How many pixels of a region (points) lie within `tolerance` of a colour in every channel.
int pixelsNear(const QImage& image, const ui::Rect& region, const ui::Color& color, int tolerance = 40) {
    int count = 0;
    const QColor target = qColor(color);
    // The factor 2 must match `scale` in `picture`. The upper bounds are excluded, so a region of
    // 3 by 3 points on whole coordinates covers 6 by 6 pixels. Alpha is not compared.
    for (int y = static_cast<int>(region.minY() * 2); y < static_cast<int>(region.maxY() * 2); ++y) {
        for (int x = static_cast<int>(region.minX() * 2); x < static_cast<int>(region.maxX() * 2); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - target.red()) <= tolerance && std::abs(p.green() - target.green()) <= tolerance &&
                std::abs(p.blue() - target.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// The code block has to stay the second to last block, with one paragraph after it, because the
// test below finds it by counting from the end.
const char* const referenceMessage =
    "# Trip plan\n"
    "Here is what I found in **your notes** about the *trip*, see [[Packing list]] and "
    "[the schedule](https://example.org/schedule). Use `pack --light` and ~~skip~~ nothing.\n"
    "## Before leaving\n"
    "- Book the train\n"
    "- Pack the [[Packing list|list]] and a long item that wraps onto a second line of the column\n"
    "1. Water the plants\n"
    "2. Lock the door\n"
    "10. Leave\n"
    "### A quotation\n"
    "> The best time to start was yesterday. The next best time is now, said someone wise.\n"
    "```python\n"
    "def greet(name):\n"
    "    return f\"Hello {name}\"\n"
    "```\n"
    "That is all.";

TEST(ChatTextPictures, AReferenceMessageInBothAppearances) {
    for (const auto& [suffix, appearance] : {std::pair{"light", ui::Appearance(ui::Appearance::Name::light)},
                                             std::pair{"dark", ui::Appearance(ui::Appearance::Name::dark)}}) {
        ChatMarkdownText view(referenceMessage);
        const double width = 420;
        // The height depends on the width through wrapping, so it is asked for first and then used
        // for both the frame and the picture.
        view.setFrame({0, 0, width, view.heightForWidth(width)});
        const QImage image = picture(std::string("chat-message-") + suffix, width, view.frame().height(), appearance,
                                     [&](ui::GraphicsContext& context) { view.displayTree(context, view.frame()); });
        const auto& frames = view.blockFrames();
        // The code block's background differs from the page around it; the quotation's bar is drawn.
        const ui::Rect code = frames.at(frames.size() - 2).frame.offsetBy(margin, margin);
        const ui::Color page = ui::SystemColors::textBackground().resolved(appearance);
        // A small square just inside the block's corner. It covers 64 pixels, none of which may
        // have the page colour.
        const ui::Rect inside{code.minX() + 2, code.minY() + 2, 4, 4};
        EXPECT_EQ(pixelsNear(image, inside, page, 2), 0) << suffix;
        // This square ends one point left of the block, where all 36 pixels must still be page.
        EXPECT_EQ(pixelsNear(image, {code.minX() - 4, code.minY() + 4, 3, 3}, page, 2), 36) << suffix;
    }
}

// Has no expectations of its own: it draws the default and the coloured look for comparison by
// eye.
TEST(ChatTextPictures, MentionText) {
    const ui::ColorValue purple(ui::SystemColors::systemPurple());
    for (const auto& [suffix, color] : {std::pair{"plain", std::optional<ui::ColorValue>()},
                                        std::pair{"coloured", std::optional<ui::ColorValue>(purple)}}) {
        ChatMentionText view("What changed in [[Trip plan]] since [[Packing list|the list]] was made?", color);
        view.setFrame({0, 0, 300, view.heightForWidth(300)});
        picture(std::string("chat-mentions-") + suffix, 300, view.frame().height(),
                ui::Appearance(ui::Appearance::Name::light),
                [&](ui::GraphicsContext& context) { view.draw(context, view.bounds()); });
    }
}

// The composer with the caret outside every token, and inside the first one.
TEST(ChatTextPictures, ComposerWithTheCaretOutsideAndInsideAToken) {
    const std::u16string text = u"Compare [[Trip plan]] with [[Packing list|the list]] please";
    const ui::Appearance light(ui::Appearance::Name::light);
    const ui::Color blue = ui::SystemColors::systemBlue().resolved(light);
    int iconPixels[2] = {0, 0};
    // The first token starts at 8, after "Compare ", and its title at 10. Caret 12 is therefore
    // inside "Trip", while caret 0 touches no token.
    for (const std::int64_t caret : {std::int64_t{0}, std::int64_t{12}}) {
        ui::TextStorage storage(text);
        ui::TextContainer container({360, ui::TextContainer::unlimited});
        // Without padding the text starts at the container's edge, so adding `margin` alone maps
        // layout positions to the image.
        container.setLineFragmentPadding(0);
        ChatComposerLayoutManager layout;
        layout.addTextContainer(&container);
        layout.setTextStorage(&storage);
        // Styling depends on the caret and decides what is hidden or drawn, so it must be applied
        // before layout and measuring.
        ChatComposerStyle::apply(storage, ui::Font::system(13), ui::SystemColors::label(), caret);
        layout.ensureLayoutForContainer();
        // The two opening brackets of the first token, the place where the icon appears.
        const ui::Rect brackets = layout.boundingRect({8, 2}).offsetBy(margin, margin);
        const QImage image = picture(caret == 0 ? "chat-composer-caret-outside" : "chat-composer-caret-inside", 360,
                                     layout.usedRect().maxY(), light, [&](ui::GraphicsContext& context) {
                                         layout.drawGlyphs({0, storage.length()}, {0, 0}, context);
                                     });
        iconPixels[caret == 0 ? 0 : 1] = pixelsNear(image, brackets, blue);
    }
    // The icon is drawn in blue where the brackets were hidden; with the caret inside, the
    // brackets show in grey and no icon.
    EXPECT_GT(iconPixels[0], 20);
    // The tolerance of 40 per channel keeps the grey of the brackets from counting as blue.
    EXPECT_EQ(iconPixels[1], 0);
}

}  // namespace
}  // namespace tovu
