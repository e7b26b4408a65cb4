/*
 * Builds small menus in memory and checks how items are found, inserted, outlined and run, with no
 * window involved. sampleMenu gives two of the tests the same tree, whose handlers append to a log
 * that the test owns and that must outlive the menu. The last test goes through a ViewHost, where
 * a callback takes the place of whatever shows menus.
 */
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/Views/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {
namespace {

struct CardContext {
    std::string url;
};

// A menu shaped like a text view's: standard items, a submenu with a check mark, an item that
// only carries an action name.
std::shared_ptr<Menu> sampleMenu(std::vector<std::string>* log) {
    auto menu = std::make_shared<Menu>();
    auto record = [log](const MenuItem& item) {
        // Null both for an item that carries nothing and for one that carries another type, as
        // Bold does with 42; the log then gets " -" instead of a url.
        const auto* card = item.represented<CardContext>();
        log->push_back(item.action + (card ? " " + card->url : std::string(" -")));
    };
    menu->add(MenuItem::command(u"Cut", "cut:", record));
    menu->add(MenuItem::command(u"Copy", "copy:", record, CardContext{"https://a.example"}));
    menu->addSeparator();
    auto format = std::make_shared<Menu>(u"Format");
    format->add(MenuItem::command(u"Bold", "applyMarkdownCommand:", record, 42)).state = MenuItem::State::on;
    format->add(MenuItem::command(u"Italic", "applyMarkdownCommand:", record, CardContext{"italic"}));
    menu->add(MenuItem::parent(u"Format", format));
    MenuItem size;
    size.title = u"Size";  // neither handler nor submenu
    size.action = "resizeRichLink:";
    menu->add(size);
    return menu;
}

TEST(Menu, SearchesInsertsAndOutlinesItsItems) {
    std::vector<std::string> log;
    auto menu = sampleMenu(&log);
    EXPECT_EQ(menu->indexOfAction("cut:"), 0u);
    EXPECT_EQ(menu->indexOfTitle(u"Format"), 3u);
    EXPECT_FALSE(menu->indexOfAction("paste:"));
    EXPECT_FALSE(menu->indexOfTitle(u"")) << "separators have no title to be found by";
    ASSERT_NE(menu->find(u"Italic"), nullptr);
    EXPECT_EQ(menu->find(u"Italic")->action, "applyMarkdownCommand:");

    // Indexes shift with every insert: the new item takes 0 and pushes Cut to 1, so the separator
    // put at 1 lands between the two. 99 is past the end, and that insert appends.
    menu->insert(MenuItem::command(u"Add to Dictionary", "addWordToVaultDictionary:", nullptr), 0);
    menu->insert(MenuItem::separator(), 1);
    menu->insert(MenuItem::command(u"Last", "last:", nullptr), 99);
    menu->remove(99);  // out of range: nothing
    EXPECT_EQ(menu->outline(), "Add to Dictionary\n-\nCut\nCopy\n-\nFormat\n  [x] Bold\n  Italic\nSize\nLast\n");
}

TEST(Menu, ChoosingRunsEnabledItemsWithTheirRepresentedObjects) {
    std::vector<std::string> log;
    auto menu = sampleMenu(&log);
    EXPECT_TRUE(menu->choose(1));
    EXPECT_TRUE(menu->choose({u"Format", u"Italic"}));
    EXPECT_TRUE(menu->choose({u"Format", u"Bold"})) << "a represented object of another kind still runs the handler";
    EXPECT_EQ(log, (std::vector<std::string>{"copy: https://a.example", "applyMarkdownCommand: italic",
                                             "applyMarkdownCommand: -"}));

    // Autoenabling greys out an item with no handler; separators and missing paths never run.
    EXPECT_FALSE(menu->isEnabled((*menu)[4]));
    // Index 4 is Size, 2 the separator, and 17 lies past the five items. The paths fail on an
    // unknown title, on Cut having no submenu, and on holding no title at all.
    EXPECT_FALSE(menu->choose(4));
    EXPECT_FALSE(menu->choose(2));
    EXPECT_FALSE(menu->choose(17));
    EXPECT_FALSE(menu->choose({u"Format", u"Underline"}));
    EXPECT_FALSE(menu->choose({u"Cut", u"Bold"}));
    EXPECT_FALSE(menu->choose(std::vector<std::u16string>{}));
    EXPECT_EQ(log.size(), 3u);

    // Without autoenabling, the item's own flag decides, also over a handler.
    (*menu)[0].enabled = false;
    // Autoenabling is still on and Cut has a handler, so its cleared flag is ignored until the
    // next line turns that off.
    EXPECT_TRUE(menu->choose(0));
    menu->autoenablesItems = false;
    EXPECT_FALSE(menu->choose(0));
    EXPECT_TRUE(menu->isEnabled((*menu)[4]));
}

TEST(Menu, AHandlerMayDropTheMenuThatHoldsIt) {
    auto menu = std::make_shared<Menu>();
    std::string seen;
    menu->add(MenuItem::command(
        u"Remove Link", "removeRichLink:",
        [&menu, &seen](const MenuItem& item) {
            menu.reset();  // the only owner goes while the item runs
            // Reads item and the captures after the menu is gone, so choose has to keep both alive
            // until the handler returns.
            seen = item.action + " " + std::to_string(*item.represented<int>());
        },
        7));
    const Menu* raw = menu.get();
    EXPECT_TRUE(raw->choose(0));
    EXPECT_EQ(seen, "removeRichLink: 7");
}

TEST(Menu, ViewsHandTheirHostMenusAtRootPoints) {
    ViewHost host;
    auto root = std::make_unique<View>(Rect{0, 0, 300, 300});
    View* child = root->addSubview(std::make_unique<View>(Rect{40, 50, 100, 100}));
    host.setRootView(std::move(root));
    auto menu = std::make_shared<Menu>();
    EXPECT_FALSE(child->popUpContextMenu(menu, {5, 6})) << "nothing presents menus yet";

    std::shared_ptr<Menu> shown;
    Point at;
    host.onPopUpMenu = [&](std::shared_ptr<Menu> m, Point p) {
        shown = std::move(m);
        at = p;
    };
    EXPECT_TRUE(child->popUpContextMenu(menu, {5, 6}));
    EXPECT_EQ(shown, menu);
    // The point goes in as the child's and comes out as the root's: 40 + 5 and 50 + 6.
    EXPECT_EQ(at, (Point{45, 56}));
    EXPECT_FALSE(child->popUpContextMenu(nullptr, {5, 6}));

    View orphan;
    EXPECT_FALSE(orphan.popUpContextMenu(menu, {1, 1}));
}

}  // namespace
}  // namespace tovu::ui
