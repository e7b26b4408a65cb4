#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramHost.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Images/MarkdownQuickLookContent.h"
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/MainQueueDriving.h"
#include "TovuUI/Pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

#include "../QtTestApplication.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tovu {
namespace {

// Two labels in two text elements, in a drawing `width` points wide.
std::shared_ptr<ZezuDrawing> labels(double width) {
    const std::string w = std::to_string(width);
    return std::make_shared<ZezuDrawing>(
        ZezuDrawing::parse("<svg width=\"" + w + "\" height=\"300\" viewBox=\"0 0 " + w +
                               " 300\"><text x=\"10\" y=\"40\" font-size=\"20\">Start</text><text x=\"10\" y=\"140\" "
                               "font-size=\"20\">End</text></svg>",
                           {}, ZezuFontCache::shared()));
}

// A text view (632 points of line, 16 of padding) whose diagram store lays every source out at
// once: "wide" 900 points wide, anything else 300.
struct HostFixture {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue main{clock};
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("test.diagrams");
    ui::ViewHost window;
    ui::TextView* text = nullptr;
    MarkdownDiagramHost host{main};
    std::vector<std::int64_t> shownSources;

    HostFixture() {
        auto view = std::make_unique<ui::TextView>(ui::Rect{0, 0, 632, 2000});
        view->textContainer().setLineFragmentPadding(16);
        text = view.get();
        window.setRootView(std::move(view));
        host.store = std::make_shared<MarkdownDiagramStore>(main, queue);
        host.store->renderer = [](const std::string& key, double) -> MarkdownDiagramStore::Result {
            const double width = key == "wide" ? 900 : 300;
            return MarkdownDiagramStore::Layout{platform::Uuid::random(), labels(width), {width, 300}};
        };
        host.store->setAvailableWidth(600);
        host.onShowSource = [this](std::int64_t offset) { shownSources.push_back(offset); };
        host.setTextView(text);
    }

    // Sets the text with diagram runs over the given ranges and lays their sources out.
    void setText(const std::u16string& string, const std::vector<std::pair<ui::Utf16Range, std::string>>& diagrams) {
        text->setString(string);
        for (const auto& [range, key] : diagrams) {
            text->textStorage().addAttribute(MarkdownAttributeKeys::markdownDiagram(), key, range);
            host.store->drawnSize(key);
        }
        queue->sync([] {});
        testing::settleMainQueue(main);
        text->layoutManager().ensureLayoutForContainer();
        host.sync();
    }

    MarkdownDiagramView& only() {
        EXPECT_EQ(host.views().size(), 1u);
        return *host.views().begin()->second;
    }

    ui::MouseEvent click(MarkdownDiagramView& view, ui::Point inDrawing, int count,
                         ui::MouseEvent::Type type = ui::MouseEvent::Type::down) {
        ui::MouseEvent event;
        event.type = type;
        event.clickCount = count;
        event.location = view.convertToRoot(view.drawingToView().apply(inDrawing));
        return event;
    }
};

TEST(MarkdownDiagramHost, EqualDiagramsGetViewsNumberedInTextOrder) {
    HostFixture f;
    f.setText(u"a\nXX\nb\nYY\n", {{{2, 2}, "graph"}, {{7, 2}, "graph"}});
    ASSERT_EQ(f.host.views().size(), 2u);
    MarkdownDiagramView* second = f.host.views().at("graph#1");
    ASSERT_TRUE(f.host.views().count("graph#0"));
    EXPECT_EQ(f.host.walks(), 1);
    f.host.sync();  // nothing changed: the same views, placed again without a walk
    EXPECT_EQ(f.host.walks(), 1);
    EXPECT_EQ(f.host.views().at("graph#1"), second);
    // Deleting the first block gives the remaining one number 0: it takes over the first view.
    MarkdownDiagramView* first = f.host.views().at("graph#0");
    f.text->textStorage().replaceCharacters({0, 5}, u"");
    f.host.sync();
    EXPECT_EQ(f.host.walks(), 2);
    ASSERT_EQ(f.host.views().size(), 1u);
    EXPECT_EQ(f.host.views().at("graph#0"), first);
    EXPECT_EQ(f.text->subviews().size(), 1u);
    // A block whose layout is not ready gets no view.
    f.text->textStorage().addAttribute(MarkdownAttributeKeys::markdownDiagram(), std::string("unlaid"), {0, 1});
    f.host.sync();
    EXPECT_EQ(f.host.views().count("unlaid#0"), 0u);
}

// The identities and frames of a host's views, to compare a host that kept its blocks with one
// that reads the whole text.
std::vector<std::pair<std::string, ui::Rect>> placement(const MarkdownDiagramHost& host) {
    std::vector<std::pair<std::string, ui::Rect>> out;
    for (const auto& [identity, view] : host.views()) out.emplace_back(identity, view->frame());
    return out;
}

TEST(MarkdownDiagramHost, AfterAnEditOnlyTheEditedTextIsReadAndTheViewsAreThoseOfAFreshReading) {
    HostFixture f;
    std::u16string filler;
    for (int i = 0; i < 200; ++i) filler += u"some plain paragraph of the note\n";
    const std::u16string start = u"a\nXX\n" + filler + u"YY\n" + filler + u"ZZ\nend\n";
    const auto at = [&](const char16_t* s) { return static_cast<std::int64_t>(start.find(s)); };
    f.setText(start, {{{at(u"XX"), 2}, "graph"}, {{at(u"YY"), 2}, "graph"}, {{at(u"ZZ"), 2}, "other"}});
    ASSERT_EQ(f.host.unitsRead(), f.text->textStorage().length());
    ui::TextStorage& storage = f.text->textStorage();
    const ui::AttributeKey diagram = MarkdownAttributeKeys::markdownDiagram();
    // Each step edits the text and marks (or unmarks) diagram runs around the edit, as the styler does.
    const std::function<void()> edits[] = {
        [&] {
            storage.replaceCharacters({storage.length() - 2, 0}, u"typed");
        },  // far from any block
        [&] {
            storage.replaceCharacters({0, 0}, u"new first line\n");
        },     // every block moves
        [&] {  // the first graph goes: the second takes number 0
            const auto x = static_cast<std::int64_t>(storage.string().find(u"XX"));
            storage.replaceCharacters({x, 3}, u"");
        },
        [&] {  // a block appears between the others, and the graph after it becomes number 1
            const auto p = static_cast<std::int64_t>(storage.string().find(u"some plain"));
            storage.replaceCharacters({p, 0}, u"WW\n");
            storage.addAttribute(diagram, std::string("graph"), {p, 2});
        },
        [&] {  // typing inside a block keeps it one block
            const auto z = static_cast<std::int64_t>(storage.string().find(u"ZZ"));
            storage.replaceCharacters({z + 1, 0}, u"z");
            storage.addAttribute(diagram, std::string("other"), {z, 3});
        },
        [&] {  // a block's mark is taken off without a change of its characters
            const auto w = static_cast<std::int64_t>(storage.string().find(u"WW"));
            storage.removeAttribute(diagram, {w, 2});
        },
    };
    for (const auto& edit : edits) {
        edit();
        f.text->layoutManager().ensureLayoutForContainer();
        const std::int64_t before = f.host.unitsRead();
        f.host.sync();
        EXPECT_LT(f.host.unitsRead() - before, 40) << "the edit, not the note";

        MarkdownDiagramHost fresh{f.main};
        fresh.store = f.host.store;
        fresh.setTextView(f.text);
        fresh.sync();
        EXPECT_EQ(placement(f.host), placement(fresh)) << platform::toUTF8(storage.substring({0, 40}));
        fresh.removeAll();
    }
    EXPECT_EQ(f.host.views().size(), 2u);
    EXPECT_TRUE(f.host.views().count("graph#0") && f.host.views().count("other#0"));
}

TEST(MarkdownDiagramHost, WideDiagramsFitTheLineAndSitEightPointsBelowItsTop) {
    HostFixture f;
    f.setText(u"intro\nXX\n", {{{6, 2}, "wide"}});
    MarkdownDiagramView& view = f.only();
    const ui::Rect fragment = f.text->layoutManager().lineFragmentRect(6);
    EXPECT_EQ(fragment.width(), 632);
    EXPECT_EQ(view.frame().width(), 600);
    EXPECT_EQ(view.frame().height(), 200);
    EXPECT_EQ(view.frame().minX(), 16 + f.text->textContainerOrigin().x);
    EXPECT_EQ(view.frame().minY(), std::round(f.text->textContainerOrigin().y + fragment.minY() + 8));
    EXPECT_EQ(f.host.view({view.frame().midX(), view.frame().midY()}), &view);
    EXPECT_EQ(f.host.view({1, 1}), nullptr);
    EXPECT_EQ(view.accessibilityLabel(), "Diagram: Start, End");
    // Edit Source shows the end of the block's first line.
    view.showSource();
    EXPECT_EQ(f.shownSources, (std::vector<std::int64_t>{9}));
}

TEST(MarkdownDiagramHost, ClicksSelectLabelsAndCopiesCarryThem) {
    HostFixture f;
    f.setText(u"XX\n", {{{0, 2}, "graph"}});
    MarkdownDiagramView& view = f.only();
    const ZezuTextLine& start = view.runs()[0].line;
    const ui::Point inStart{start.origin.x + start.width / 2, start.origin.y - 5};

    f.window.dispatchMouse(f.click(view, inStart, 2));
    EXPECT_TRUE(view.isFirstResponder());
    ASSERT_TRUE(view.selection());
    EXPECT_EQ(view.selection()->first, (ZezuTextPosition{0, 0}));
    EXPECT_EQ(view.selection()->second, (ZezuTextPosition{0, 5}));
    EXPECT_EQ(view.menuItems()[0].title, "Copy");
    f.window.dispatchMouse(f.click(view, inStart, 2, ui::MouseEvent::Type::up));

    f.window.dispatchMouse(f.click(view, inStart, 3));
    EXPECT_EQ(view.selection()->second, (ZezuTextPosition{1, 3}));
    ui::KeyEvent copy;
    copy.characters = copy.charactersIgnoringModifiers = u"c";
    copy.modifiers = ui::commandKey;
    EXPECT_TRUE(f.window.dispatchKey(copy));
    EXPECT_EQ(ui::Pasteboard::general().stringForType(), "Start\nEnd");

    // A drag that starts beside the text selects from the nearest character.
    f.window.dispatchMouse(f.click(view, {start.origin.x - 8, start.origin.y - 5}, 1));
    EXPECT_FALSE(view.selection());
    f.window.dispatchMouse(f.click(view, {start.origin.x - 6, start.origin.y - 5}, 1, ui::MouseEvent::Type::dragged));
    f.window.dispatchMouse(
        f.click(view, {start.origin.x + start.width + 30, start.origin.y - 5}, 1, ui::MouseEvent::Type::dragged));
    ASSERT_TRUE(view.selection());
    EXPECT_EQ(view.selection()->first, (ZezuTextPosition{0, 0}));
    EXPECT_EQ(view.selection()->second, (ZezuTextPosition{0, 5}));

    // A letter returns focus to the text view and types there; Escape only returns focus.
    ui::KeyEvent letter;
    letter.characters = letter.charactersIgnoringModifiers = u"q";
    f.text->setSelectedRange({3, 0});
    f.window.dispatchKey(letter);
    EXPECT_TRUE(f.text->isFirstResponder());
    EXPECT_FALSE(view.selection());
    EXPECT_EQ(f.text->string(), u"XX\nq");
    f.window.makeFirstResponder(&view);
    ui::KeyEvent escape;
    escape.key = ui::Key::escape;
    f.window.dispatchKey(escape);
    EXPECT_TRUE(f.text->isFirstResponder());
    EXPECT_EQ(f.text->string(), u"XX\nq");
    EXPECT_EQ(view.menuItems()[0].title, "Copy Text");
}

// "Open Large", from the menu or the chip, shows the diagram's PDF in the preview panel, drawn on
// the background of the look the note shows it in; the panel loads its page as it loads any PDF.
TEST(MarkdownDiagramHost, OpenLargeShowsTheDiagramAsAPdfInThePreviewPanel) {
    testing::ensureQtApplication();
    HostFixture f;
    f.setText(u"XX\n", {{{0, 2}, "graph"}});
    ui::PreviewPanel panel;
    MarkdownImageInteraction interaction(*f.text);
    interaction.panel = &panel;
    bool dark = false;
    f.host.onExpand = [&](MarkdownDiagramView& view) { interaction.showQuickLook(view, dark); };
    installQuickLookContent();
    struct Shown {
        std::filesystem::path file;
        ui::Image page;
    };
    const auto shown = [&]() -> std::optional<Shown> {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!panel.picture() && std::chrono::steady_clock::now() < until) {
            platform::MainQueue::shared().runDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!panel.isVisible() || !panel.currentItem() || !panel.picture()) return std::nullopt;
        return Shown{*panel.currentItem(), *panel.picture()};
    };

    MarkdownDiagramView& view = f.only();
    view.menuItems()[2].action();
    const auto light = shown();
    ASSERT_TRUE(light);
    EXPECT_EQ(panel.currentController(), &interaction);
    EXPECT_EQ(panel.title(), "Diagram.pdf");
    EXPECT_EQ(light->file.parent_path().parent_path().filename(), "Tovu Diagrams");
    struct stat info {};
    ASSERT_EQ(::stat(light->file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    // The 300-point drawing with its 24-point margin, 348 x 348 points, at the panel's size.
    EXPECT_EQ(light->page.width, ui::PreviewPanel::loadedPixels);
    EXPECT_EQ(light->page.height, ui::PreviewPanel::loadedPixels);
    EXPECT_GT(light->page.rgba[0], 200) << "a light page";
    EXPECT_TRUE(f.text->isFirstResponder()) << "keys reach the panel's delegate, not the diagram";
    EXPECT_TRUE(panel.handleKey({ui::Key::escape, u"\x1b", u"\x1b"}));
    EXPECT_FALSE(panel.isVisible());

    // The chip, in the dark look: a new file, a dark page.
    dark = true;
    view.chips().setShown(true);
    ui::Button& chip = view.chips().chip(0);
    const ui::Point centre = chip.convertToRoot({chip.bounds().midX(), chip.bounds().midY()});
    for (const auto type : {ui::MouseEvent::Type::down, ui::MouseEvent::Type::up}) {
        ui::MouseEvent press;
        press.type = type;
        press.clickCount = 1;
        press.location = centre;
        f.window.dispatchMouse(press);
    }
    const auto darkPage = shown();
    ASSERT_TRUE(darkPage);
    EXPECT_NE(darkPage->file, light->file);
    EXPECT_LT(darkPage->page.rgba[0], 80) << "a dark page";
    panel.orderOut();
    ui::PreviewPanel::setContentLoader(nullptr);
}

}  // namespace
}  // namespace tovu
