/*
 * Paints the assembled editor view into images, light and dark, and counts the pixels inside each
 * attachment's frame that differ from the background. Both tests give a record a session, make its
 * coordinator on the shared main queue, hand the view to a ViewHost and run that queue before they
 * look for attachment views. Text layout comes before the hosts sync or are read, because the
 * frames of their views decide where pixels are counted. The view is dismantled while the window
 * still owns it.
 */
#include <QImage>
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockCellTextView.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockHost.h"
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
    // The pixel at (2, 2) stands for the background, so the count means something only while
    // nothing is drawn in that corner.
    const QColor paper = image.pixelColor(2, 2);
    long inked = 0;
    // Both loops are clamped to the image, so a frame that starts above it or runs past its edge
    // is counted only where they overlap. With minY at -20 the rows start at 0, and a frame wholly
    // outside gives 0.
    for (int y = std::max(0, static_cast<int>(r.minY())); y < std::min(image.height(), static_cast<int>(r.maxY())); ++y)
        for (int x = std::max(0, static_cast<int>(r.minX())); x < std::min(image.width(), static_cast<int>(r.maxX()));
             ++x) {
            const QColor c = image.pixelColor(x, y);
            // The largest of the three channel differences decides. Against a channel of 255, a
            // value of 207 differs by exactly 48 and is not counted, while 206 is.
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
    // The coordinator gets the same queue that the wait below drives. On another queue the
    // editor's posted work would not run during the wait.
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
        // The embed names the note without an extension, so Project is looked up as Project.md. A
        // name with no such file gives nullopt.
        const fs::path file = vault / (platform::toUTF8(name) + ".md");
        return fs::exists(file) ? std::optional<fs::path>(file) : std::nullopt;
    };
    record.knowsEveryNote = [] { return true; };
    auto coordinator = record.makeCoordinator(&main);
    ui::ViewHost window;
    auto made = record.makeView(*coordinator);
    // The raw pointer is taken before the move, since made is empty once the window owns the view.
    ui::ScrollView* scroll = made.get();
    window.setRootView(std::move(made));
    scroll->setFrame({0, 0, 760, 1400});
    NativeMarkdownBackingTextView& text = *NativeMarkdownTextView::textView(*scroll);

    // Used as the wait's condition, so every poll finishes the layout and syncs the hosts before
    // it counts. It holds only when the table, embed and diagram hosts have exactly one view each.
    const auto ready = [&] {
        text.layoutManager().ensureLayoutForContainer();
        coordinator->syncHosts();
        return coordinator->tableBlockHost()->views().size() == 1 && coordinator->embedHost()->views().size() == 1 &&
               coordinator->diagramHost()->views().size() == 1;
    };
    // This has to be an ASSERT: the lines below dereference begin() of each host's views, which is
    // invalid on an empty collection.
    ASSERT_TRUE(testing::runMainQueueUntil(main, ready, std::chrono::seconds(60)));
    const ui::Rect table = coordinator->tableBlockHost()->views().begin()->second.view->frame();
    const ui::Rect embed = coordinator->embedHost()->views().begin()->second->frame();
    const ui::Rect diagram = coordinator->diagramHost()->views().begin()->second->frame();
    EXPECT_LT(table.maxY(), embed.minY());
    EXPECT_LT(embed.maxY(), diagram.minY());
    // The attribute is probed one unit past the start of the fence, at its second backtick, so it
    // must cover the source text itself.
    const std::int64_t card = static_cast<std::int64_t>(text.string().find(u"```richlink"));
    EXPECT_TRUE(text.textStorage().attribute(MarkdownAttributeKeys::markdownRichLink(), card + 1))
        << "the link card is drawn, not its source";

    // The view grows to the full height of the text, rounded up, plus 24 to spare, so the whole
    // note fits without scrolling. A used height of 900.3 with an origin of 10 gives 911 + 24 =
    // 935. The width stays 760, so the lines wrap as before and the frames read above can be used
    // as picture coordinates.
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
        // At least one pixel in 400 must be inked: a frame of 700 by 100 needs more than 175.
        for (const auto& [what, rect] : {std::pair{"table", table}, {"embed", embed}, {"diagram", diagram}})
            EXPECT_GT(inkedPixels(image, rect), rect.width() * rect.height() / 400)
                << name << ": the " << what << " draws";
    }
    NativeMarkdownTextView::dismantleView(*scroll, *coordinator);
}

// A table wider than the note, with a reminder chip in a cell, scrolled sideways inside its view
// while the note is scrolled down to it: saved light and dark for a person to look at. The checks
// catch a table that does not scroll, a chip left as source and a table lost on scrolling.
TEST(EditorAttachmentPictures, AWideTableScrollsSidewaysWithItsReminderChip) {
    testing::ensureQtApplication();
    platform::MainQueue& main = platform::MainQueue::shared();
    std::u16string note = u"# A wide table\n\n";
    // These thirty lines put the table far enough down that a view 360 high has to scroll to reach
    // it.
    for (int i = 0; i < 30; ++i) note += u"A line of the note above the table.\n";
    note +=
        u"\n| Task | Due | Owner | Notes | Where | Cost | State | Next |\n| --- | --- | --- | --- | --- | --- | --- | "
        u"--- "
        u"|\n| Pay the rent | (@2026-03-01, every month) | Ana | The landlord wants it by the first | Bank | 900 | "
        u"open "
        u"| March |\n| Call Bob | (@2026-03-04) | Bob | About the trip and the tickets | Phone | 0 | open | Tickets "
        u"|\n\nBelow the table.";
    NativeMarkdownTextView record;
    record.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
    auto coordinator = record.makeCoordinator(&main);
    ui::ViewHost window;
    auto made = record.makeView(*coordinator);
    ui::ScrollView* scroll = made.get();
    window.setRootView(std::move(made));
    scroll->setFrame({0, 0, 520, 360});
    NativeMarkdownBackingTextView& text = *NativeMarkdownTextView::textView(*scroll);
    testing::settleMainQueue(main);
    text.layoutManager().ensureLayoutForContainer();
    // The text view's height is the target of the scroll below, so it must match the finished
    // layout first.
    text.sizeToFit();

    // The note scrolls down to the table; the host places it by the scroll alone.
    scroll->scrollTo({0, text.frame().height()});
    ASSERT_EQ(coordinator->tableBlockHost()->views().size(), 1u);
    MarkdownTableBlockView& table = *coordinator->tableBlockHost()->views().begin()->second.view;
    ASSERT_FALSE(table.isHidden());
    ui::HorizontalScrollView& sideways = table.scrollView();
    ASSERT_TRUE(sideways.overflows()) << "the table is wider than the note";
    // This leaves 60 points of the note above the table, so the picture shows both.
    scroll->scrollTo({0, table.frame().minY() - 60});
    // Moving by 60% of the first column, 72 points for a column of 120, cuts into that column and
    // brings later ones into view.
    sideways.scrollToX(std::round(table.columnWidths()[0] * 0.6));
    EXPECT_GT(sideways.contentOffset().x, 0);
    // Row 0 is the header, so [1][1] is the Due cell of the first body row. Its text begins with
    // the reminder, which is why the attribute is looked up at offset 0.
    MarkdownTableBlockCellTextView& cell = *table.cellViews()[1][1];
    EXPECT_TRUE(cell.textStorage().attribute(MarkdownAttributeKeys::markdownReminder(), 0))
        << "the reminder shows as a chip";

    const ui::Rect visible = scroll->documentVisibleRect();
    // The table's frame is in the text view's coordinates, while the picture starts at the
    // scrolled position. A table at 700 with the note scrolled to 640 is counted from row 60.
    const ui::Rect shown = table.frame().offsetBy(0, -visible.minY());
    for (const bool dark : {false, true}) {
        const ui::Appearance appearance(dark ? ui::Appearance::Name::dark : ui::Appearance::Name::light);
        window.setAppearance(appearance);
        const QImage image = testing::pictureOnTextBackground(520, 360, appearance, [&](ui::GraphicsContext& context) {
            window.display(context, {0, 0, 520, 360});
        });
        const std::string name = dark ? "dark" : "light";
        ASSERT_TRUE(image.save(QString::fromStdString(
            (testing::screenshotFolder() / ("editor-scrolled-table-" + name + ".png")).string())));
        // The area is that of the whole table, though inkedPixels counts only the part inside the
        // picture.
        EXPECT_GT(inkedPixels(image, shown), shown.width() * shown.height() / 200) << name << ": the table draws";
    }
    NativeMarkdownTextView::dismantleView(*scroll, *coordinator);
}

}  // namespace
}  // namespace tovu
