/*
 * Shows a Popover beside a rectangle in an anchor view and checks its placement and its closing.
 * The fixture supplies a hosted anchor, a 300 by 120 content view and a counter fed by onDidClose.
 * Closing may come from a button, code, a key or destruction, and the count must rise by one per
 * showing. Mouse events for the content go to the popover's own host, not to the anchor's.
 */
#include "TovuUI/Views/Popover.h"

#include "TovuUI/Views/Button.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

struct Recorder : Popover::Presenter {
    std::vector<std::string>* log;
    explicit Recorder(std::vector<std::string>* l) : log(l) {}
    void present(Popover&) override { log->push_back("present"); }
    void dismiss(Popover&) override { log->push_back("dismiss"); }
    void contentChanged(Popover&) override { log->push_back("content"); }
};

struct PopoverFixture {
    ViewHost anchorHost;
    View* anchor = nullptr;
    Popover popover;
    int closes = 0;
    PopoverFixture() {
        auto root = std::make_unique<View>(Rect{0, 0, 400, 400});
        anchor = root->addSubview(std::make_unique<View>(Rect{50, 100, 200, 40}));
        anchorHost.setRootView(std::move(root));
        popover.setContentView(std::make_unique<View>(Rect{0, 0, 300, 120}));
        // The handler captures this, so a fixture has to stay at the address where it was built.
        popover.onDidClose = [this] { ++closes; };
    }
};

TEST(Popover, ShowsBesideTheAnchorOnTheEdgeAskedFor) {
    PopoverFixture f;
    // This view belongs to no host, so there is nothing to place a popover against and show()
    // returns false.
    View orphan;
    EXPECT_FALSE(f.popover.show({0, 0, 10, 10}, orphan, Popover::Edge::maxY));
    EXPECT_FALSE(f.popover.isShown());
    const Rect chip{20, 10, 60, 20};  // root: 70,110 - 130,130
    // The chip's middle is (100, 120) in root coordinates. Above and below, the frame is centred
    // on x: 100 - 300 / 2 = -50, so it may begin left of the root. At the sides it is centred on
    // y: 120 - 120 / 2 = 60.
    const struct {
        Popover::Edge edge;
        Rect frame;
    } cases[] = {
        {Popover::Edge::maxY, {100 - 150, 130 + Popover::anchorGap, 300, 120}},
        {Popover::Edge::minY, {100 - 150, 110 - Popover::anchorGap - 120, 300, 120}},
        {Popover::Edge::maxX, {130 + Popover::anchorGap, 120 - 60, 300, 120}},
        {Popover::Edge::minX, {70 - Popover::anchorGap - 300, 120 - 60, 300, 120}},
    };
    for (const auto& c : cases) {
        // From the second case on the popover is already shown. Showing it again moves it and does
        // not count as a closing, which is why closes is still 0 at the end.
        ASSERT_TRUE(f.popover.show(chip, *f.anchor, c.edge));
        EXPECT_EQ(f.popover.frame(), c.frame);
        EXPECT_EQ(f.popover.positioningRect(), (Rect{70, 110, 60, 20}));
        EXPECT_EQ(f.popover.anchorHost(), &f.anchorHost);
    }
    EXPECT_TRUE(f.popover.isShown());
    EXPECT_EQ(f.closes, 0);
}

TEST(Popover, EveryShowingClosesOnceWhateverClosesIt) {
    PopoverFixture f;
    std::vector<std::string> log;
    f.popover.setPresenter(std::make_unique<Recorder>(&log));
    auto* button =
        static_cast<Button*>(f.popover.contentView()->addSubview(std::make_unique<Button>(Rect{0, 0, 50, 20})));
    // The action closes the popover while its host is still handling the mouse or key event that
    // pressed the button.
    button->action = [&](Button&) { f.popover.close(); };

    // Closed by a control, then twice more by code: one report.
    f.popover.show({0, 0, 10, 10}, *f.anchor, Popover::Edge::maxY);
    f.popover.host().dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {5, 5}});
    f.popover.host().dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, {5, 5}});
    // The popover is already closed, so this adds nothing to the count.
    f.popover.close();
    EXPECT_EQ(f.closes, 1);
    // Escape closes when nothing in the content takes it; other keys do not.
    f.popover.show({0, 0, 10, 10}, *f.anchor, Popover::Edge::maxY);
    EXPECT_FALSE(f.popover.dispatchKey({Key::character, u"x", u"x"}));
    EXPECT_TRUE(f.popover.dispatchKey({Key::escape, {}, {}}));
    EXPECT_FALSE(f.popover.isShown());
    EXPECT_EQ(f.closes, 2);
    // Return presses the default button.
    f.popover.show({0, 0, 10, 10}, *f.anchor, Popover::Edge::maxY);
    button->isDefault = true;
    // The key reaches the button's action, and it is that action which closes the popover.
    EXPECT_TRUE(f.popover.dispatchKey({Key::returnKey, u"\r", u"\r"}));
    EXPECT_EQ(f.closes, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"present", "dismiss", "present", "dismiss", "present", "dismiss"}));
}

TEST(Popover, AHandlerMayDropThePopoverAndADyingShownPopoverReportsItsClosing) {
    int closes = 0;
    ViewHost anchorHost;
    anchorHost.setRootView(std::make_unique<View>(Rect{0, 0, 100, 100}));
    auto popover = std::make_unique<Popover>();
    // The handler destroys the popover that is calling it, so close() can use nothing of the
    // popover once the handler returns.
    popover->onDidClose = [&] {
        ++closes;
        popover.reset();
    };
    popover->show({0, 0, 10, 10}, *anchorHost.rootView(), Popover::Edge::maxY);
    popover->close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(popover);

    auto shown = std::make_unique<Popover>();
    shown->onDidClose = [&] { ++closes; };
    shown->show({0, 0, 10, 10}, *anchorHost.rootView(), Popover::Edge::maxY);
    // Destroyed while still shown, without close(): the count goes from 1 to 2.
    shown.reset();
    EXPECT_EQ(closes, 2);
}

}  // namespace
}  // namespace tovu::ui
