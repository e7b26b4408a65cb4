#include <QImage>
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"
#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlockHost.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <cmath>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// How many pixels of a rectangle differ from the background by more than 48 in a channel.
long inkedPixels(const QImage& image, const ui::Rect& r) {
    const QColor paper = image.pixelColor(2, 2);
    long inked = 0;
    for (int y = std::max(0, static_cast<int>(r.minY())); y < std::min(image.height(), static_cast<int>(r.maxY())); ++y)
        for (int x = std::max(0, static_cast<int>(r.minX())); x < std::min(image.width(), static_cast<int>(r.maxX()));
             ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({std::abs(c.red() - paper.red()), std::abs(c.green() - paper.green()),
                          std::abs(c.blue() - paper.blue())}) > 48)
                ++inked;
        }
    return inked;
}

// A note with a table, an embedded note, a link card and a Mermaid diagram, shown by the editor
// view as its host would assemble it, drawn light and dark and saved for a person to look at. The
// checks catch a host left unwired: each attachment must have its view over the text, and draw.
TEST(EditorAttachmentPictures, ATableAnEmbedALinkCardAndADiagramInTheEditorView) {
    testing::ensureQtApplication();
    platform::MainQueue& main = platform::MainQueue::shared();
    testing::TemporaryDirectory vault;
    testing::writeFile(vault / "Project.md", "# Project\n\nThe plan, in short: ship the editor.\n");
    const std::u16string note =
        u"# Attachments\n\nA table of the week:\n\n| Day | Task | Done |\n| --- | --- | --- |\n| Mon | Write **the "
        u"note** | yes |\n| Tue | Draw `it` | no |\n\nThe project note:\n\n![[Project]]\n\n```richlink\nurl: "
        u"https://example.org/a\ntitle: A card\ndescription: Its description wraps onto a second line of the card's "
        u"column if long.\nhost: example.org\n```\n\n```mermaid\nflowchart LR\n  A[Write] --> B{Draw?}\n  B -->|yes| "
        u"C[Diagram]\n```\n\nThe end.";

    NativeMarkdownTextView record;
    record.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
    record.resolveNote = [&](const std::u16string& name) -> std::optional<fs::path> {
        const fs::path file = vault / (platform::toUTF8(name) + ".md");
        return fs::exists(file) ? std::optional<fs::path>(file) : std::nullopt;
    };
    record.knowsEveryNote = [] { return true; };
    auto coordinator = record.makeCoordinator(&main);
    ui::ViewHost window;
    auto made = record.makeView(*coordinator);
    ui::ScrollView* scroll = made.get();
    window.setRootView(std::move(made));
    scroll->setFrame({0, 0, 760, 1400});
    NativeMarkdownBackingTextView& text = *NativeMarkdownTextView::textView(*scroll);

    const auto ready = [&] {
        text.layoutManager().ensureLayoutForContainer();
        coordinator->syncHosts();
        return coordinator->tableBlockHost()->views().size() == 1 && coordinator->embedHost()->views().size() == 1 &&
               coordinator->diagramHost()->views().size() == 1;
    };
    ASSERT_TRUE(testing::runMainQueueUntil(main, ready, std::chrono::seconds(60)));
    const ui::Rect table = coordinator->tableBlockHost()->views().begin()->second.view->frame();
    const ui::Rect embed = coordinator->embedHost()->views().begin()->second->frame();
    const ui::Rect diagram = coordinator->diagramHost()->views().begin()->second->frame();
    EXPECT_LT(table.maxY(), embed.minY());
    EXPECT_LT(embed.maxY(), diagram.minY());
    const std::int64_t card = static_cast<std::int64_t>(text.string().find(u"```richlink"));
    EXPECT_TRUE(text.textStorage().attribute(MarkdownAttributeKeys::markdownRichLink(), card + 1))
        << "the link card is drawn, not its source";

    const double height = std::ceil(text.layoutManager().usedRect().maxY() + text.textContainerOrigin().y) + 24;
    scroll->setFrame({0, 0, 760, height});
    text.layoutManager().ensureLayoutForContainer();
    coordinator->syncHosts();
    for (const bool dark : {false, true}) {
        const ui::Appearance appearance(dark ? ui::Appearance::Name::dark : ui::Appearance::Name::light);
        window.setAppearance(appearance);
        const QImage image =
            testing::pictureOnTextBackground(760, height, appearance, [&](ui::GraphicsContext& context) {
                window.display(context, {0, 0, 760, height});
            });
        const std::string name = dark ? "dark" : "light";
        ASSERT_TRUE(image.save(
            QString::fromStdString((testing::screenshotFolder() / ("editor-attachments-" + name + ".png")).string())));
        for (const auto& [what, rect] : {std::pair{"table", table}, {"embed", embed}, {"diagram", diagram}})
            EXPECT_GT(inkedPixels(image, rect), rect.width() * rect.height() / 400)
                << name << ": the " << what << " draws";
    }
    NativeMarkdownTextView::dismantleView(*scroll, *coordinator);
}

}  // namespace
}  // namespace tovu
