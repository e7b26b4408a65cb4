#include "TovuMarkdown/Embeds/MarkdownAttachmentResolution.h"
#include "TovuMarkdown/Embeds/MarkdownEmbedStore.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuMarkdownEditor/Embeds/MarkdownEmbedHost.h"
#include "TovuMarkdownEditor/Images/MarkdownImageStore.h"
#include "TovuMarkdownEditor/Math/MarkdownMathStore.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockHost.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextView.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include "EditorHarness.h"

#include <sys/stat.h>

#include <algorithm>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::Editor;

// The lengths of the ranges restyled while `body` runs and the main queue turns once.
std::vector<std::int64_t> restyledLengths(Editor& e, const std::function<void()>& body) {
    std::vector<std::int64_t> lengths;
    e.coordinator->onStyled = [&](std::int64_t length) { lengths.push_back(length); };
    body();
    e.queue.runDue();
    e.coordinator->onStyled = nullptr;
    std::sort(lengths.begin(), lengths.end());
    return lengths;
}

std::int64_t length(std::u16string_view paragraph) { return static_cast<std::int64_t>(paragraph.size()); }

// Paragraphs of distinct lengths, so a restyled length names its paragraph.
const std::u16string imageParagraph = u"![a](a.png)\n";
const std::u16string otherImageParagraph = u"![bb](b.png)\n";
const std::u16string secondUseParagraph = u"Inline ![a](a.png) again.\n";
const std::u16string diagramParagraph = u"```mermaid\nflowchart LR\n  A --> B\n```\n";
const std::u16string formulaParagraph = u"$$\nx^2\n$$\n";
const std::u16string plainParagraph = u"Plain words only.\n";

std::u16string fixtureNote() {
    return imageParagraph + u"\n" + otherImageParagraph + u"\n" + secondUseParagraph + u"\n" + diagramParagraph +
           u"\n" + formulaParagraph + u"\n" + formulaParagraph + u"\n" + plainParagraph;
}

TEST(EditorAttachmentHosts, StoreEventsOfOneTurnRestyleEachParagraphThatShowsThemOnce) {
    Editor e(fixtureNote());
    e.coordinator->applyFullStyling();
    e.queue.runDue();
    MarkdownImageStore& images = e.coordinator->images();
    const int passes = e.coordinator->imageRestylePasses();

    // Ten arrivals of one picture in a turn: one pass, each of its two paragraphs once.
    EXPECT_EQ(restyledLengths(e,
                              [&] {
                                  for (int i = 0; i < 10; ++i) images.onLoad(std::string("a.png"));
                              }),
              (std::vector<std::int64_t>{length(imageParagraph), length(secondUseParagraph)}));
    EXPECT_EQ(e.coordinator->imageRestylePasses(), passes + 1);

    // One source, then all: every picture and every diagram paragraph, and no plain text.
    auto all = std::vector<std::int64_t>{length(imageParagraph), length(otherImageParagraph),
                                         length(secondUseParagraph), length(diagramParagraph)};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(restyledLengths(e,
                              [&] {
                                  images.onLoad(std::string("b.png"));
                                  images.onLoad(std::nullopt);
                              }),
              all);

    // A formula used twice restyles both of its paragraphs, with a diagram that arrived in the
    // same turn, in one pass.
    const std::string key = MarkdownMathStore::key("x^2", true);
    EXPECT_EQ(
        restyledLengths(e,
                        [&] {
                            e.coordinator->math().onChange({key});
                            e.coordinator->diagrams().onChange(std::nullopt);
                        }),
        (std::vector<std::int64_t>{length(formulaParagraph), length(formulaParagraph), length(diagramParagraph)}));

    // A source no paragraph shows restyles nothing.
    EXPECT_TRUE(restyledLengths(e, [&] { images.onLoad(std::string("elsewhere.png")); }).empty());
}

TEST(EditorAttachmentHosts, EventsWhileTheNoteIsEmptyWaitForTheNextPass) {
    Editor e(u"");
    e.coordinator->images().onLoad(std::string("a.png"));
    EXPECT_TRUE(restyledLengths(e, [] {}).empty());
    // The text arrives; the next event's pass still serves the first source.
    e.view->insertText(imageParagraph);
    e.queue.runDue();
    EXPECT_EQ(restyledLengths(e, [&] { e.coordinator->images().onLoad(std::string("b.png")); }),
              (std::vector<std::int64_t>{length(imageParagraph)}));
}

TEST(EditorAttachmentHosts, ANewAttachmentRestylesOnlyParagraphsNamingAFileThatHadFailed) {
    const std::u16string missing = u"![[clip.m4a]]\n";
    const std::u16string present = u"![[paper.pdf]] here\n";
    Editor e(missing + u"\n" + present + u"\n" + plainParagraph);
    MarkdownEmbedStore& embeds = e.coordinator->embeds();
    embeds.resolve = [](const std::string& target) -> std::optional<fs::path> {
        if (target == "paper.pdf") return fs::path("/tmp/paper.pdf");
        return std::nullopt;
    };
    EXPECT_FALSE(embeds.url("clip.m4a"));
    EXPECT_TRUE(embeds.url("paper.pdf"));
    EXPECT_EQ(restyledLengths(e, [] { MarkdownAttachmentResolution::retryUnresolved(); }),
              (std::vector<std::int64_t>{length(missing)}));
    // The file arrives: its paragraph restyles once more, and then nothing is left to retry.
    embeds.resolve = [](const std::string&) -> std::optional<fs::path> { return fs::path("/tmp/any"); };
    EXPECT_EQ(restyledLengths(e, [] { MarkdownAttachmentResolution::retryUnresolved(); }),
              (std::vector<std::int64_t>{length(missing)}));
    EXPECT_TRUE(restyledLengths(e, [] { MarkdownAttachmentResolution::retryUnresolved(); }).empty());
}

// Embedded files come from synced or shared notes: only documents go to the desktop.
TEST(EditorAttachmentHosts, OnlyDocumentsOpenWithTheDesktop) {
    tovu::testing::TemporaryDirectory folder;
    tovu::testing::writeFile(folder / "paper.pdf", "%PDF");
    tovu::testing::writeFile(folder / "tool.pdf", "#!/bin/sh\n");
    ::chmod((folder / "tool.pdf").c_str(), 0755);
    tovu::testing::writeFile(folder / "launcher.Desktop", "[Desktop Entry]\n");
    fs::create_directory(folder / "dir.pdf");
    const struct {
        const char* name;
        bool opens;
    } cases[] = {{"paper.pdf", true},
                 {"tool.pdf", false},
                 {"launcher.Desktop", false},
                 {"dir.pdf", false},
                 {"missing.pdf", false}};
    for (const auto& c : cases)
        EXPECT_EQ(NativeMarkdownTextViewCoordinator::opensAsDocument(folder / c.name), c.opens) << c.name;
}

// The assembled editor view: a note with a table and a file embed, in a scroll view.
struct AssembledEditor {
    std::shared_ptr<const ui::FontBackend> previous = ui::FontBackend::standard();
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    tovu::testing::TemporaryDirectory vault;
    ui::ViewHost host;
    NativeMarkdownTextView record;
    std::shared_ptr<NativeMarkdownTextView::Coordinator> coordinator;
    ui::ScrollView* scroll = nullptr;
    NativeMarkdownBackingTextView* text = nullptr;
    std::vector<fs::path> opened;
    std::vector<fs::path> offered;
    bool hostOpens = false;

    explicit AssembledEditor(const std::u16string& note) {
        ui::FontBackend::setStandard(std::make_shared<ui::TestFont>());
        tovu::testing::writeFile(vault / "paper.pdf", "x");
        record.session = std::make_shared<MarkdownEditorSession>(note, platform::Uuid::random(), 0);
        record.resolveImage = [this](const std::u16string& name) -> std::optional<fs::path> {
            const fs::path file = vault / platform::toUTF8(name);
            return fs::exists(file) ? std::optional<fs::path>(file) : std::nullopt;
        };
        record.onOpenEmbed = [this](const fs::path& file) {
            offered.push_back(file);
            return hostOpens;
        };
        coordinator = record.makeCoordinator(&queue);
        coordinator->openFileURL = [this](const fs::path& file) { opened.push_back(file); };
        auto made = record.makeView(*coordinator);
        scroll = made.get();
        host.setRootView(std::move(made));
        scroll->setFrame({0, 0, 800, 400});
        text = NativeMarkdownTextView::textView(*scroll);
        queue.runDue();
        text->layoutManager().ensureLayoutForContainer();
        text->sizeToFit();
        coordinator->syncHosts();
    }
    ~AssembledEditor() {
        if (scroll && NativeMarkdownTextView::textView(*scroll))
            NativeMarkdownTextView::dismantleView(*scroll, *coordinator);
        host.setRootView(nullptr);
        ui::FontBackend::setStandard(previous);
    }
};

TEST(EditorAttachmentHosts, TheEditorViewHostsTablesAndEmbedsAndLetsGoOfThemWhenTakenDown) {
    std::u16string note = u"# Hosts\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\n![[paper.pdf]]\n\n";
    for (int i = 0; i < 80; ++i) note += u"filler line\n";
    note += u"\n| x | y |\n| --- | --- |\n| 3 | 4 |\n\nend";
    AssembledEditor e(note);
    ASSERT_TRUE(e.coordinator->tableBlockHost() && e.coordinator->embedHost() && e.coordinator->diagramHost());
    // The first table and the embed are on screen; the second table is far below.
    ASSERT_EQ(e.coordinator->tableBlockHost()->views().size(), 1u);
    MarkdownTableBlockView* table = e.coordinator->tableBlockHost()->views().begin()->second.view;
    EXPECT_EQ(table->superview(), e.text);
    EXPECT_FALSE(table->isHidden());
    ASSERT_EQ(e.coordinator->embedHost()->views().count("paper.pdf#0"), 1u);
    MarkdownEmbedBlockView* card = e.coordinator->embedHost()->views().at("paper.pdf#0");
    EXPECT_EQ(card->superview(), e.text);
    EXPECT_GT(card->frame().minY(), table->frame().maxY()) << "the card lies below the table";

    // A scroll to the end brings the second table by the scroll alone.
    e.scroll->scrollTo({0, e.text->frame().height()});
    EXPECT_EQ(e.coordinator->tableBlockHost()->views().size(), 2u);
    EXPECT_TRUE(table->isHidden());

    // The card's file goes to the host first, and to the desktop only when the host declines.
    ASSERT_TRUE(e.coordinator->embedHost()->onOpen);
    e.coordinator->embedHost()->onOpen(e.vault / "paper.pdf");
    e.hostOpens = true;
    e.coordinator->embedHost()->onOpen(e.vault / "paper.pdf");
    EXPECT_EQ(e.offered.size(), 2u);
    EXPECT_EQ(e.opened, (std::vector<fs::path>{e.vault / "paper.pdf"}));
    // A wiki link to a file opens it; one to a note is no file.
    EXPECT_TRUE(e.coordinator->openFile("paper.pdf"));
    EXPECT_FALSE(e.coordinator->openFile("Some note"));

    // Taken down, the view keeps none of the hosts' subviews.
    NativeMarkdownTextView::dismantleView(*e.scroll, *e.coordinator);
    EXPECT_FALSE(e.coordinator->tableBlockHost());
    EXPECT_FALSE(e.coordinator->embedHost());
}

// A window that closes without taking the editor down: the hosts let go of their views while the
// text view still holds them, and nothing reaches a freed view later.
TEST(EditorAttachmentHosts, AViewThatGoesWithoutTeardownTakesTheHostsFirst) {
    AssembledEditor e(u"| a | b |\n| --- | --- |\n| 1 | 2 |\n\n![[paper.pdf]]\n\nend");
    ASSERT_EQ(e.coordinator->tableBlockHost()->views().size(), 1u);
    e.host.setRootView(nullptr);
    e.scroll = nullptr;
    EXPECT_FALSE(e.coordinator->tableBlockHost());
    EXPECT_FALSE(e.coordinator->embedHost());
    e.coordinator->images().onLoad(std::nullopt);
    e.queue.runDue();
    e.coordinator->syncHosts();
}

// Progressive styling far below what the scroller shows draws nothing again; a step reaching
// the shown text draws the view.
TEST(EditorAttachmentHosts, AStylingStepFarFromTheShownTextDrawsNothing) {
    std::u16string note;
    while (note.size() < 80000) note += u"Some **bold** words and a [link](https://example.com) in a line.\n\n";
    // Before the editor, which draws once more as it is taken apart.
    std::vector<ui::Rect> drawn;
    AssembledEditor e(note);
    e.host.onNeedsDisplay = [&](const ui::Rect& rect) { drawn.push_back(rect); };
    const auto shownArea = [&] { return e.scroll->convertToRoot(e.scroll->documentVisibleRect()); };
    e.coordinator->applyFullStyling();
    drawn.clear();
    ASSERT_LT(e.coordinator->progressiveStyledThrough(), e.text->textStorage().length());
    e.queue.runDue();
    for (const ui::Rect& rect : drawn) EXPECT_FALSE(rect.intersects(shownArea())) << "a step far below";

    // Scrolled to the end, the next full styling's steps reach the shown text.
    e.scroll->scrollTo({0, e.text->frame().height() - e.scroll->frame().height()});
    e.coordinator->applyFullStyling();
    while (e.coordinator->progressiveStyledThrough() < e.text->textStorage().length() - 20000) e.queue.runDue();
    drawn.clear();
    while (e.coordinator->progressiveStyledThrough() < e.text->textStorage().length()) e.queue.runDue();
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const ui::Rect& r) { return r.intersects(shownArea()); }));
}

}  // namespace
}  // namespace tovu
