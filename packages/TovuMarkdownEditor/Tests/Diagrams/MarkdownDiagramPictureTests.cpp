#include <QImage>
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuMarkdownEditor/Styling/MarkdownStyler.h"
#include "TovuTestSupport/MainQueueDriving.h"

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <chrono>
#include <cmath>

namespace tovu {
namespace {

// The mean luminance (0-255) of a rectangle of a picture.
double meanLuminance(const QImage& image, const QRect& area) {
    double sum = 0;
    long count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
            ++count;
        }
    return count ? sum / static_cast<double>(count) : 0;
}

// How many pixels of a rectangle differ from its top-left pixel by more than 48 in a channel.
long inkedPixels(const QImage& image, const QRect& area) {
    const QColor paper = image.pixelColor(area.topLeft());
    long inked = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({std::abs(c.red() - paper.red()), std::abs(c.green() - paper.green()),
                          std::abs(c.blue() - paper.blue())}) > 48)
                ++inked;
        }
    return inked;
}

QRect pixels(const ui::Rect& r) {
    return QRect(static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(r.minY())),
                 static_cast<int>(std::floor(r.width())), static_cast<int>(std::floor(r.height())));
}

// A note with a real Mermaid flowchart and MathJax formulas, styled, laid out and drawn with the
// diagram host's view over its block as the editor shows it, light and dark, saved for a person to
// look at. The checks catch a view drawn in the wrong look, a formula left as source and a diagram
// that draws nothing.
TEST(MarkdownDiagramPicture, DiagramAndFormulasInTheNoteLightAndDark) {
    testing::ensureQtApplication();
    platform::MainQueue& main = platform::MainQueue::shared();
    auto diagrams = std::make_shared<MarkdownDiagramStore>(main);
    MarkdownMathStore math(main);
    MarkdownStyler styler({}, {nullptr, nullptr, diagrams.get(), &math});
    const std::u16string note =
        u"# Diagrams and formulas\n\nEuler's identity $e^{i\\pi} + 1 = 0$ sits in the line.\n\n$$\n"
        u"\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\n```mermaid\nflowchart LR\n  A[Write the note] --> "
        u"B{Draw it?}\n  B -->|yes| C[Diagram]\n  B -->|no| D[Source]\n```\n\nThe end.";

    ui::ViewHost window;
    auto made =
        std::make_unique<ui::TextView>(ui::Rect{0, 0, 640, 900}, nullptr, std::make_unique<MarkdownLayoutManager>());
    ui::TextView* text = made.get();
    window.setRootView(std::move(made));
    text->textContainer().setLineFragmentPadding(16);
    text->setString(note);
    diagrams->setAvailableWidth(text->textContainer().size().width - 32);
    MarkdownDiagramHost host(main);
    host.store = diagrams;
    host.setTextView(text);

    // Style until every diagram and formula has arrived: each arrival styles the note again.
    const auto styled = [&] {
        styler.applyFullStyling(text->textStorage(), text->textStorage().length());
        bool pending = false;
        for (const auto& [tex, display] : std::vector<std::pair<std::string, bool>>{
                 {"e^{i\\pi} + 1 = 0", false}, {"\\int_0^1 x^2\\,dx = \\frac{1}{3}", true}})
            pending |=
                math.touch(MarkdownMathStore::key(tex, display)).state == MarkdownMathStore::Entry::State::rendering;
        text->layoutManager().ensureLayoutForContainer();
        host.sync();
        return !pending && host.views().size() == 1;
    };
    ASSERT_TRUE(testing::runMainQueueUntil(main, styled, std::chrono::seconds(60)));
    MarkdownDiagramView& view = *host.views().begin()->second;
    const std::u16string shown(text->string());
    EXPECT_TRUE(text->textStorage().attribute(MarkdownAttributeKeys::markdownMath(),
                                              static_cast<std::int64_t>(shown.find(u"$e^"))))
        << "the inline formula is drawn, not its source";
    EXPECT_TRUE(text->textStorage().attribute(MarkdownAttributeKeys::markdownMathBlock(),
                                              static_cast<std::int64_t>(shown.find(u"\\int"))));
    EXPECT_EQ(view.allText(), u"yes\nno\nWrite the note\nDraw it?\nDiagram\nSource");

    const double height = std::ceil(text->layoutManager().usedRect().maxY() + text->textContainerOrigin().y) + 24;
    text->setFrame({0, 0, 640, height});
    text->layoutManager().ensureLayoutForContainer();
    host.sync();
    const QRect diagram = pixels(view.frame());
    // The formula lines: the inline one is the third line, the displayed one follows it.
    const ui::Rect inlineLine = text->layoutManager().lineFragmentRect(25);
    const QRect formulas = pixels({0, inlineLine.minY() + text->textContainerOrigin().y, 640,
                                   diagram.top() - inlineLine.minY() - text->textContainerOrigin().y});
    double diagramLuminance[2] = {}, formulaInk[2] = {};
    for (const bool dark : {false, true}) {
        const ui::Appearance appearance(dark ? ui::Appearance::Name::dark : ui::Appearance::Name::light);
        window.setAppearance(appearance);
        const QImage image =
            testing::pictureOnTextBackground(640, height, appearance, [&](ui::GraphicsContext& context) {
                window.display(context, {0, 0, 640, height});
            });
        const std::string name = dark ? "dark" : "light";
        ASSERT_TRUE(image.save(QString::fromStdString(
            (testing::screenshotFolder() / ("diagrams-and-formulas-" + name + ".png")).string())));
        diagramLuminance[dark] = meanLuminance(image, diagram);
        formulaInk[dark] = static_cast<double>(inkedPixels(image, formulas));
        EXPECT_GT(inkedPixels(image, diagram), diagram.width() * diagram.height() / 50)
            << name << ": the diagram draws";
        EXPECT_GT(formulaInk[dark], 800) << name << ": the formulas draw";
    }
    EXPECT_GT(diagramLuminance[0], diagramLuminance[1] + 60) << "the diagram takes the dark look";
}

}  // namespace
}  // namespace tovu
