/*
 * Clicks a PopUpButton through its host and follows the menu it asks for. The host's onPopUpMenu
 * callback catches the menu and its position, and choosing an item there changes the button's
 * selection and calls onSelect.
 */
#include "TovuUI/Views/PopUpButton.h"

#include "TovuUI/Menus/Menu.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

TEST(PopUpButton, AClickPopsUpItsItemsBelowItAndChoosingOneSelectsIt) {
    ViewHost host;
    auto root = std::make_unique<View>(Rect{0, 0, 300, 200});
    auto* button = static_cast<PopUpButton*>(root->addSubview(std::make_unique<PopUpButton>(Rect{20, 30, 120, 22})));
    host.setRootView(std::move(root));
    std::shared_ptr<Menu> shown;
    Point where;
    host.onPopUpMenu = [&](std::shared_ptr<Menu> menu, Point at) {
        shown = std::move(menu);
        where = at;
    };
    button->setItems({u"Never", u"Every day", u"Every week"}, 2);
    EXPECT_EQ(button->selectedTitle(), u"Every week");
    std::vector<std::size_t> told;
    button->onSelect = [&](std::size_t i) { told.push_back(i); };

    // The button covers x 20 to 140 and y 30 to 52, so this press lands inside it.
    host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {30, 40}});
    ASSERT_TRUE(shown);
    // The menu opens at the button's lower left corner: x 20, y 30 + 22 = 52.
    EXPECT_EQ(where, (Point{20, 52}));
    EXPECT_EQ(shown->outline(), "Never\nEvery day\n[x] Every week\n");
    ASSERT_TRUE(shown->choose(0));
    EXPECT_EQ(button->selectedIndex(), 0u);
    EXPECT_EQ(button->accessibilityLabel(), "Never");
    button->selectItem(1);  // from code: silent
    button->selectItem(7);  // out of range: nothing
    EXPECT_EQ(button->selectedIndex(), 1u);
    // One entry, from the menu choice; both selectItem() calls left the list alone.
    EXPECT_EQ(told, (std::vector<std::size_t>{0}));
    EXPECT_GT(button->fittingWidth(), 0);
}

}  // namespace
}  // namespace tovu::ui
