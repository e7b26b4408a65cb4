/*
 * Sends mouse events through a host to a button inside a root view, then checks its action, hover
 * look and symbol placement. Drawing goes into a recording context, whose items are counted and
 * measured instead of compared as pixels. The last test lays out a horizontal stack without any
 * host.
 */
#include "TovuUI/Views/Button.h"

#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Views/StackView.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

const Appearance light{Appearance::Name::light};

MouseEvent mouse(MouseEvent::Type type, Point at) { return {type, MouseEvent::Button::left, at}; }

struct ButtonFixture {
    ViewHost host;
    Button* button = nullptr;
    int presses = 0;
    ButtonFixture() {
        auto root = std::make_unique<View>(Rect{0, 0, 100, 100});
        // The root view owns the button and the host then owns the root, so this raw pointer is
        // good only as long as the host keeps that tree.
        button = static_cast<Button*>(root->addSubview(std::make_unique<Button>(Rect{10, 10, 20, 20})));
        host.setRootView(std::move(root));
    }
};

TEST(Button, APressInsideRunsTheActionOnceAndOnlyWithOne) {
    ButtonFixture f;
    EXPECT_EQ(f.button->accessibilityRole(), View::AccessibilityRole::button);
    // Without an action a press does nothing.
    f.host.dispatchMouse(mouse(MouseEvent::Type::down, {15, 15}));
    f.host.dispatchMouse(mouse(MouseEvent::Type::up, {15, 15}));
    // The tag lets the action show that it was handed this very button.
    f.button->tag = 3;
    std::vector<std::int64_t> tags;
    f.button->action = [&](Button& b) { tags.push_back(b.tag); };
    f.host.dispatchMouse(mouse(MouseEvent::Type::down, {15, 15}));
    f.host.dispatchMouse(mouse(MouseEvent::Type::up, {16, 16}));
    // Released outside: no press.
    f.host.dispatchMouse(mouse(MouseEvent::Type::down, {15, 15}));
    f.host.dispatchMouse(mouse(MouseEvent::Type::up, {60, 60}));
    // Of three presses only the second counts: the first had no action to run and the third was
    // released at 60, 60, outside the button's 10 to 30 range.
    EXPECT_EQ(tags, (std::vector<std::int64_t>{3}));
}

TEST(Button, HoverShowsTheBorderAndRecoloursTheSymbol) {
    ButtonFixture f;
    f.button->setSymbol("xmark", 10);
    f.button->setBorderShape(Button::BorderShape::circle);
    f.button->setShowsBorderOnlyWhileHovering(true);
    f.button->setTint(ColorValue(SystemColors::tertiaryLabel()));
    f.button->setHoverTint(ColorValue(SystemColors::label()));
    f.button->setImageLift(0.5);
    // Centring a 10 point symbol in a 20 point button gives 5 on both axes, and the lift of 0.5
    // takes y to 4.5.
    EXPECT_EQ(f.button->symbolRect(), (Rect{5, 4.5, 10, 10}));  // half a point above centre
    // Paints the whole host and returns the number of filled paths, taken as borders, with the
    // bounds of the last image drawn.
    auto draw = [&] {
        RecordingContext context;
        f.host.display(context, {0, 0, 100, 100});
        int borders = 0;
        Rect image;
        for (const auto& item : context.items()) {
            if (item.kind == RecordingContext::Kind::fillPath) ++borders;
            if (item.kind == RecordingContext::Kind::image) image = item.bounds;
        }
        return std::pair{borders, image};
    };
    // The recorded bounds are in root coordinates: the button's origin 10, 10 plus the symbol's 5,
    // 4.5.
    EXPECT_EQ(draw(), (std::pair{0, Rect{15, 14.5, 10, 10}}));
    EXPECT_EQ(f.button->symbolColor().resolved(light), SystemColors::tertiaryLabel().resolved(light));
    f.host.dispatchMouse(mouse(MouseEvent::Type::moved, {15, 15}));
    EXPECT_TRUE(f.button->isHovering());
    EXPECT_EQ(draw().first, 1);
    EXPECT_EQ(f.button->symbolColor().resolved(light), SystemColors::label().resolved(light));
    // Hidden while hovered: back to the tint.
    f.button->setHidden(true);
    // No mouse event is sent here, so hiding alone must end the hover.
    EXPECT_FALSE(f.button->isHovering());
    EXPECT_EQ(f.button->symbolColor().resolved(light), SystemColors::tertiaryLabel().resolved(light));
    // No tint: the secondary label colour.
    f.button->setTint(std::nullopt);
    EXPECT_EQ(f.button->symbolColor().resolved(light), SystemColors::secondaryLabel().resolved(light));
}

TEST(HorizontalStackView, ArrangesViewsLeftToRightCentredWithSpacing) {
    HorizontalStackView stack(Rect{0, 0, 200, 30});
    View* a = stack.addArrangedSubview(std::make_unique<View>(), {26, 24});
    View* b = stack.addArrangedSubview(std::make_unique<View>(), {40, 20});
    stack.setSpacing(4);
    // Each view is centred on the height of 30: (30 - 24) / 2 is 3 and (30 - 20) / 2 is 5. The
    // second starts at 26 + 4 = 30.
    EXPECT_EQ(a->frame(), (Rect{0, 3, 26, 24}));
    EXPECT_EQ(b->frame(), (Rect{30, 5, 40, 20}));
    // The width is 26 + 4 + 40 and the height is that of the tallest view, not the stack's own 200
    // by 30.
    EXPECT_EQ(stack.fittingSize(), (Size{70, 24}));
    stack.setArrangedSize(0, {10, 30});
    // Resizing the first view moves the second at once: 10 + 4 is 14.
    EXPECT_EQ(b->frame().x(), 14);
    EXPECT_EQ(stack.fittingSize(), (Size{54, 30}));
    EXPECT_EQ(HorizontalStackView().fittingSize(), (Size{0, 0}));
}

}  // namespace
}  // namespace tovu::ui
