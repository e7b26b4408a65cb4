/*
 * Builds the editor's context menus for given clicks and selections, and checks their items, their
 * ticks and what choosing them does. clickOn() turns a character index into a right click,
 * menuForEvent() or cardMenu() makes the menu, topLevel() or titles() flattens its first level for
 * comparison, and choose() runs an item by title path or index. The click decides which word or
 * link the menu is about, while the formatting commands and the session's hooks work at the
 * selection, so tests place the two separately. After a change of selection, hooks or editability
 * the tests build a new menu.
 */
#include "EditorHarness.h"

#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuPlatform/text/SpellChecker.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tovu {
namespace {

using platform::Utf16Range;
using testing::Editor;

// A right click on the middle of a character, in root coordinates.
ui::MouseEvent clickOn(const Editor& e, std::int64_t index) {
    // The box is in the text container's coordinates, so the container's origin is added before
    // the view converts the point to the root's. The middle is used because a point on the edge
    // could fall to the neighbouring character.
    const ui::Rect box = e.view->layoutManager().boundingRect({index, 1});
    const ui::Point origin = e.view->textContainerOrigin();
    ui::MouseEvent event;
    event.button = ui::MouseEvent::Button::right;
    event.location =
        e.view->convertToRoot({box.x() + origin.x + box.width() / 2, box.y() + origin.y + box.height() / 2});
    return event;
}

std::string topLevel(const ui::Menu& menu) {
    std::string out;
    // Each entry ends in "|" and a separator reads "-", so a separator between Insert and Cut
    // gives "Insert|-|Cut|".
    for (const auto& item : menu.items())
        out += (item.isSeparator ? std::string("-") : platform::toUTF8(item.title)) + "|";
    return out;
}

TEST(EditorContextMenu, MarkdownSubmenusShowTheSelectionsFormatting) {
    Editor e(u"## Title with **bold** text\n");
    e.view->setSelectedRange({16, 0});  // inside "bold"
    auto menu = e.view->menuForEvent(clickOn(e, 16));
    EXPECT_EQ(topLevel(*menu), "Format|Paragraph|Insert|-|Cut|Copy|Paste|");
    const std::string outline = menu->outline();
    // The leading blanks are part of the check. A ticked item reads "  [x] Bold", so finding "
    // Italic" with two blanks before it shows that Italic is listed without a tick. "Red" has four
    // because it sits one submenu deeper.
    for (const char* expected :
         {"  [x] Bold\n", "  Italic\n", "    Red\n", "  [x] Heading 2\n", "  Body\n", "  Location\u2026\n"})
        EXPECT_NE(outline.find(expected), std::string::npos) << expected << "\n" << outline;
    EXPECT_EQ(menu->find(u"Red")->image->width, 12) << "a swatch";
    for (const auto& item : menu->items()) EXPECT_TRUE(item.keyEquivalent.empty());

    // Choosing "Italic" runs the command at the selection as one edit.
    e.view->setSelectedRange({3, 5});
    menu = e.view->menuForEvent(clickOn(e, 3));
    ASSERT_TRUE(menu->choose({u"Format", u"Italic"}));
    EXPECT_EQ(platform::toUTF8(e.view->string()), "## *Title* with **bold** text\n");
    EXPECT_EQ(e.kinds(), std::vector<testing::Kind>{testing::Kind::paste});
    // Body takes off the heading mark and leaves the italic marks that the edit before put in.
    ASSERT_TRUE(e.view->menuForEvent(clickOn(e, 3))->choose({u"Paragraph", u"Body"}));
    EXPECT_EQ(platform::toUTF8(e.view->string()), "*Title* with **bold** text\n");
}

TEST(EditorContextMenu, TemplatesRecordingAndTheLockedView) {
    Editor e(u"text\n");
    std::vector<std::string> chosen;
    e.session->selectTemplateMenuItem = [&](const std::string& id, Utf16Range r) {
        chosen.push_back(id + "@" + std::to_string(r.location));
    };
    e.session->recordAudio = [] { return std::function<void(Utf16Range)>(); };  // offers nothing
    EXPECT_EQ(topLevel(*e.view->menuForEvent(clickOn(e, 1))), "Format|Paragraph|Insert|-|Cut|Copy|Paste|");

    e.session->templateMenuItems = {{"daily", u"Daily"}, {"meeting", u"Meeting"}};
    // The hook is called to get a recorder, and a non-empty one brings the menu item. The recorder
    // itself runs when the item is chosen and is given the selection's range.
    e.session->recordAudio = [&] {
        return std::function<void(Utf16Range)>(
            [&](Utf16Range r) { chosen.push_back("record@" + std::to_string(r.location)); });
    };
    // The caret is at 2 and the click at 1, so the "@2" recorded below shows that both hooks get
    // the selection, not the clicked place.
    e.view->setSelectedRange({2, 0});
    auto menu = e.view->menuForEvent(clickOn(e, 1));
    EXPECT_EQ(topLevel(*menu), "Format|Paragraph|Insert|Insert Template|Record Audio|-|Cut|Copy|Paste|");
    // Format, Paragraph, Insert and Insert Template take 0 to 3, so 4 is Record Audio.
    EXPECT_EQ((*menu)[4].symbolName, "waveform");
    EXPECT_TRUE(menu->choose({u"Insert Template", u"Meeting"}));
    EXPECT_TRUE(menu->choose({u"Record Audio"}));
    EXPECT_EQ(chosen, (std::vector<std::string>{"meeting@2", "record@2"}));

    e.view->setEditable(false);
    // Locking drops the Markdown submenus and Record Audio although its hook is still set. Insert
    // Template stays but moves below the standard items.
    EXPECT_EQ(topLevel(*e.view->menuForEvent(clickOn(e, 1))), "Cut|Copy|Paste|-|Insert Template|");
}

TEST(EditorContextMenu, AddToDictionaryOnlyForAWordTheCheckerFlagsWhole) {
    auto checker = platform::SpellChecker::open("en_US");
    ASSERT_NE(checker, nullptr);
    Editor e(u"a quikc word 1234\n");
    // The view is given a bare pointer, so the checker is declared before the editor and outlives
    // it.
    e.view->spellChecker = [&checker] { return checker.get(); };
    std::vector<std::u16string> added;
    auto menuAt = [&](std::int64_t i) { return topLevel(*e.view->menuForEvent(clickOn(e, i))); };
    // Index 3 is the "u" of "quikc". A misspelled word alone does not bring the item; the session
    // must also have a hook to receive the word.
    EXPECT_EQ(menuAt(3), "Format|Paragraph|Insert|-|Cut|Copy|Paste|") << "no dictionary hook yet";
    e.session->addWordToDictionary = [&](const std::u16string& word) { added.push_back(word); };
    auto menu = e.view->menuForEvent(clickOn(e, 3));
    EXPECT_EQ(topLevel(*menu), "Add to Dictionary|-|Format|Paragraph|Insert|-|Cut|Copy|Paste|");
    // Index 0 is Add to Dictionary. The hook gets the whole word, though the click was on its
    // second letter.
    EXPECT_TRUE(menu->choose(0));
    EXPECT_EQ(added, std::vector<std::u16string>{u"quikc"});
    // Index 9 is the "o" of "word"; 14, used below, is the "2" of "1234".
    EXPECT_EQ(menuAt(9), "Format|Paragraph|Insert|-|Cut|Copy|Paste|") << "a correct word";
    EXPECT_EQ(menuAt(14), "Format|Paragraph|Insert|-|Cut|Copy|Paste|") << "no letter";

    // A click beside the line's end hits no word.
    ui::MouseEvent beside = clickOn(e, 3);
    // Only x changes, so the click keeps the height of the line but lands to the right of the
    // text.
    beside.location.x += 300;
    EXPECT_FALSE(e.view->misspelledWordRange(beside));
}

TEST(EditorContextMenu, ARightClickPopsTheMenuUpThroughTheHost) {
    Editor e(u"text\n");
    std::shared_ptr<ui::Menu> shown;
    e.host.onPopUpMenu = [&](std::shared_ptr<ui::Menu> menu, ui::Point) { shown = std::move(menu); };
    // This click takes the path of a real one, through the host to the view, where the other tests
    // ask the view for a menu directly.
    e.host.dispatchMouse(clickOn(e, 1));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->indexOfTitle(u"Format"));
}

// Unlike topLevel() this keeps the entries apart, so a test can compare the first few or count a
// title. Items inside submenus are left out.
std::vector<std::string> titles(const ui::Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items()) out.push_back(item.isSeparator ? "-" : platform::toUTF8(item.title));
    return out;
}

TEST(EditorContextMenu, ALinkCardGetsItsOwnMenuAndItsActionsEditTheBlockOnce) {
    const std::u16string block = u"```richlink\nurl: https://example.org/a\ntitle: A card\n```\n";
    Editor e(u"Intro\n\n" + block + u"\nend");
    e.coordinator->applyFullStyling();
    Utf16Range range;
    // "Intro" and two line breaks take 0 to 6, so the block starts at 7 and 8 lies inside it. The
    // search may extend over the whole text, so range comes back as the attribute's full run.
    ASSERT_TRUE(e.view->textStorage().attribute(MarkdownAttributeKeys::markdownRichLink(), 8, &range,
                                                {0, e.view->textStorage().length()}));
    ASSERT_EQ(e.view->textStorage().substring(range), block) << "the card's whole block";
    const auto card = MarkdownRichLink::parse(platform::toUTF8(block));
    ASSERT_TRUE(card);
    const MarkdownLayoutManager::RichLinkHit hit{*card, range};
    std::vector<MarkdownLayoutManager::RichLinkHit> refreshed;
    e.view->refreshRichLinkMetadata = [&](const MarkdownLayoutManager::RichLinkHit& h) { refreshed.push_back(h); };

    auto menu = e.view->cardMenu(hit);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"View Markdown Source", "Copy Link", "Refresh Metadata", "Size",
                                                       "Remove Link"}));
    const ui::MenuItem* medium = menu->find(u"Medium");
    ASSERT_TRUE(medium);
    EXPECT_EQ(medium->state, ui::MenuItem::State::on) << "a card naming no size shows the default";

    ASSERT_TRUE(menu->choose({u"Copy Link"}));
    EXPECT_EQ(e.board.stringForType(), "https://example.org/a");
    ASSERT_TRUE(menu->choose({u"Refresh Metadata"}));
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0], hit);
    ASSERT_TRUE(menu->choose({u"View Markdown Source"}));
    // One past the block's start at 7, which puts the caret inside the block.
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{8, 0}));

    // Large: the block is rewritten as one edit naming the size, the caret inside it moves after it.
    ASSERT_TRUE(menu->choose({u"Size", u"Large"}));
    const std::u16string resized(e.view->string());
    const auto after = MarkdownRichLink::first(platform::toUTF8(resized));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->displaySize(false), MarkdownRichLinkSize::large);
    EXPECT_EQ(after->url, "https://example.org/a");
    EXPECT_EQ(after->title, card->title);
    EXPECT_TRUE(resized.ends_with(u"```\n\nend")) << "the block keeps its line break and the text after it";
    // Three backticks and a line break are 4 characters, so the caret is expected at the start of
    // the empty line behind the block.
    EXPECT_EQ(e.view->selectedRange().location, static_cast<std::int64_t>(resized.find(u"```\n\nend")) + 4);
    // Copying, refreshing and showing the source made no edits, so the resize accounts for the
    // single record.
    EXPECT_EQ(e.kinds().size(), 1u);
    // The rewrite changed the block's length, so the range in hit no longer fits. The new one runs
    // from the same start up to the break of the empty line before "end".
    const Utf16Range large{range.location, static_cast<std::int64_t>(resized.find(u"\nend")) - range.location};
    EXPECT_FALSE(e.view->resizeRichLink(large, MarkdownRichLinkSize::large)) << "the same size changes nothing";
    e.view->undoManager()->undo();
    EXPECT_EQ(e.view->string(), u"Intro\n\n" + block + u"\nend");

    // Remove Link leaves the address; a locked view offers neither refresh nor size and edits nothing.
    ASSERT_TRUE(e.view->cardMenu(hit)->choose({u"Remove Link"}));
    EXPECT_EQ(e.view->string().find(u"```"), std::u16string::npos);
    EXPECT_NE(e.view->string().find(u"https://example.org/a"), std::u16string::npos);
    e.view->undoManager()->undo();
    e.view->setEditable(false);
    menu = e.view->cardMenu(hit);
    EXPECT_EQ(titles(*menu), (std::vector<std::string>{"View Markdown Source", "Copy Link", "Remove Link"}));
    // choose() returns true although the locked view edits nothing, so its result says only that
    // the item ran; the text has to be compared as well.
    ASSERT_TRUE(menu->choose({u"Remove Link"}));
    EXPECT_EQ(e.view->string(), u"Intro\n\n" + block + u"\nend");
}

TEST(EditorContextMenu, LinkItemsStandAboveTheStandardMenu) {
    Editor e(u"See [the site](https://example.org/x) and [[Other note]] here.");
    e.coordinator->applyFullStyling();
    e.queue.runDue();
    // The selection stays at the start, outside both links, so the link items below come from the
    // clicked place.
    e.view->setSelectedRange({0, 0});
    std::vector<MarkdownWebLink> converted;
    e.view->convertMarkdownLinkToRichLink = [&](const MarkdownWebLink& link) { converted.push_back(link); };
    // Both offsets are taken from the original text. The one for the wiki link is used after an
    // edit, and it holds because the undo before it brings that text back.
    const std::u16string text(e.view->string());
    const auto web = static_cast<std::int64_t>(text.find(u"the site"));
    const auto wiki = static_cast<std::int64_t>(text.find(u"Other"));

    auto menu = e.view->menuForEvent(clickOn(e, web + 2));
    auto shown = titles(*menu);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
              (std::vector<std::string>{"Convert to Rich Link", "Remove Link", "-"}));
    EXPECT_TRUE(menu->find(u"Copy"));
    // The hook here only records the link, so the text is unchanged and the same menu can still
    // remove the link afterwards.
    ASSERT_TRUE(menu->choose({u"Convert to Rich Link"}));
    ASSERT_EQ(converted.size(), 1u);
    EXPECT_EQ(converted[0].url.absoluteString(), "https://example.org/x");
    ASSERT_TRUE(menu->choose({u"Remove Link"}));
    EXPECT_EQ(e.view->string(), u"See the site and [[Other note]] here.");
    e.view->undoManager()->undo();

    // A wiki link can be removed, not converted; a view without the conversion hook offers none.
    e.view->convertMarkdownLinkToRichLink = nullptr;
    shown = titles(*e.view->menuForEvent(clickOn(e, wiki + 1)));
    EXPECT_EQ(shown.front(), "Remove Link");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Convert to Rich Link"), 0);
    // Plain words get the standard menu with the Markdown submenus.
    EXPECT_EQ(titles(*e.view->menuForEvent(clickOn(e, 1))).front(), "Format");
}

}  // namespace
}  // namespace tovu
