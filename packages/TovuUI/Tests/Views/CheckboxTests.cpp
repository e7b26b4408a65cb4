/*
 * Drives a checkbox with clicks and keys through a host and records what its change callback
 * reports, to show that user input is told and setting the state from code is not.
 */
#include "TovuUI/Views/Checkbox.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

TEST(Checkbox, ClicksAndSpaceFlipItAndTellOnlyThen) {
    ViewHost host;
    auto root = std::make_unique<View>(Rect{0, 0, 200, 40});
    auto* box = static_cast<Checkbox*>(root->addSubview(std::make_unique<Checkbox>(u"Time", Rect{10, 10, 80, 20})));
    host.setRootView(std::move(root));
    std::vector<bool> told;
    box->onChange = [&](bool on) { told.push_back(on); };
    box->setOn(true);  // from code: silent
    const auto click = [&](Point at) {
        host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, at});
        host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, at});
    };
    // The checkbox spans x from 10 to 90, so 80 is still inside it and 150, used below, is not.
    click({80, 20});  // on the title
    click({12, 20});  // on the box
    host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {12, 20}});
    host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, {150, 20}});  // released outside
    ASSERT_TRUE(host.makeFirstResponder(box));
    EXPECT_TRUE(host.dispatchKey({Key::character, u" ", u" "}));
    EXPECT_FALSE(host.dispatchKey({Key::character, u"x", u"x"}));
    // It starts on: the title click turns it off, the box click on and the space off. The outside
    // release and the "x" add nothing.
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(box->isOn());
    EXPECT_GT(box->fittingWidth(), Checkbox::boxSize + Checkbox::titleGap);
    EXPECT_EQ(box->accessibilityLabel(), "Time");
}

}  // namespace
}  // namespace tovu::ui
