/*
 * Drives view trees through a ViewHost and checks hover messages, tool tips and translucent
 * drawing. Hoverable views write their entries and exits into one shared log, which the first test
 * clears before running a step and compares afterwards. The alpha test instead displays the host
 * into a RecordingContext and compares the kinds of drawing commands. Child frames are relative to
 * their superview, while the points sent to the host are in root coordinates.
 */
#include "TovuUI/Views/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu::ui {
namespace {

// Records hover messages as "+name" and "-name" into a shared log.
struct Hoverable : View {
    // The log is held by reference, so the vector must outlive the views. The tests declare it
    // before the ViewHost that takes over the tree, so it is destroyed after them.
    Hoverable(Rect frame, std::string name, std::vector<std::string>& log)
        : View(frame), name(std::move(name)), log(log) {}
    void mouseEntered(const MouseEvent&) override { log.push_back("+" + name); }
    void mouseExited(const MouseEvent&) override { log.push_back("-" + name); }
    void draw(GraphicsContext& context, const Rect&) override { context.fill(bounds()); }
    std::string name;
    std::vector<std::string>& log;
};

MouseEvent moved(Point at) { return {MouseEvent::Type::moved, MouseEvent::Button::left, at}; }

TEST(ViewHover, MovesAndHidingSendEntriesAndExitsAlongTheChain) {
    std::vector<std::string> log;
    ViewHost host;
    auto root = std::make_unique<Hoverable>(Rect{0, 0, 100, 100}, "root", log);
    // The plain pointers stay usable after root is moved into the host, because moving a
    // unique_ptr leaves the view where it is.
    auto* a = static_cast<Hoverable*>(root->addSubview(std::make_unique<Hoverable>(Rect{10, 10, 30, 30}, "a", log)));
    auto* inner = static_cast<Hoverable*>(a->addSubview(std::make_unique<Hoverable>(Rect{5, 5, 10, 10}, "inner", log)));
    auto* b = static_cast<Hoverable*>(root->addSubview(std::make_unique<Hoverable>(Rect{50, 10, 30, 30}, "b", log)));
    host.setRootView(std::move(root));

    struct Step {
        std::function<void()> act;
        std::vector<std::string> heard;
    } steps[] = {
        {[&] {
             // In root coordinates a covers 10 to 40 and inner starts at 10 + 5 = 15 and ends at
             // 25, so (20, 20) lies in root, a and inner.
             host.dispatchMouse(moved({20, 20}));
         },
         {"+root", "+a", "+inner"}},  // outermost first
        {[&] {
             // Still inside a, but short of inner's corner at (15, 15), so one exit is heard and a
             // stays entered.
             host.dispatchMouse(moved({12, 12}));
         },
         {"-inner"}},
        {[&] {
             host.dispatchMouse(moved({12, 13}));
         },
         {}},  // no change, no message
        {[&] {
             // b covers x 50 to 80 and y 10 to 40. The exit from a comes before the entry to b,
             // and root, which holds both, hears nothing.
             host.dispatchMouse(moved({60, 20}));
         },
         {"-a", "+b"}},
        {[&] { b->setHidden(true); }, {"-b"}},  // hiding exits at once
        {[&] {
             host.dispatchMouse(moved({61, 20}));
         },
         {}},  // the root already has it
        {[&] {
             b->setHidden(false);
             // Showing b again is followed by a move, and the entry is expected once both have
             // run.
             host.dispatchMouse(moved({62, 20}));
         },
         {"+b"}},
        {[&] { host.dispatchMouseExit(); }, {"-b", "-root"}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // The log is emptied before the step, so heard lists the messages of that step alone,
        // while the hover state carries over from one step to the next.
        log.clear();
        steps[i].act();
        EXPECT_EQ(log, steps[i].heard) << "step " << i;
    }
    // A view that leaves the tree is forgotten without a message.
    host.dispatchMouse(moved({20, 20}));
    // The move just made entered root, a and inner again after the exit from the host. Those
    // messages are dropped so that the check below sees what removal and the next move cause.
    log.clear();
    a->removeFromSuperview();
    host.dispatchMouse(moved({90, 90}));
    EXPECT_EQ(log, (std::vector<std::string>{}));
    // At (90, 90) the pointer is over root alone, and neither a nor inner may linger in the
    // hovered list after leaving the tree.
    EXPECT_EQ(host.hoveredViews().size(), 1u);
    (void)inner;
}

TEST(ViewHover, ToolTipsComeFromTheDeepestViewThatHasOne) {
    std::vector<std::string> log;
    ViewHost host;
    auto root = std::make_unique<Hoverable>(Rect{0, 0, 100, 100}, "root", log);
    auto* a = root->addSubview(std::make_unique<Hoverable>(Rect{10, 10, 30, 30}, "a", log));
    auto* inner = a->addSubview(std::make_unique<Hoverable>(Rect{5, 5, 10, 10}, "inner", log));
    a->setToolTip("Copy");
    host.setRootView(std::move(root));
    EXPECT_EQ(host.toolTipAt({17, 17}), "Copy");  // inner has none: its superview's
    inner->setToolTip("Inner");
    EXPECT_EQ(host.toolTipAt({17, 17}), "Inner");
    // The point lies outside a, and root has no tool tip, so the search ends with an empty string.
    EXPECT_EQ(host.toolTipAt({90, 90}), "");
    a->setAccessibilityLabel("Copy code");
    a->setAccessibilityRole(View::AccessibilityRole::group);
    EXPECT_EQ(a->accessibilityLabel(), "Copy code");
    EXPECT_EQ(a->accessibilityRole(), View::AccessibilityRole::group);
}

TEST(ViewAlpha, ATranslucentTreeIsDrawnAsOneLayerAtItsAlpha) {
    std::vector<std::string> log;
    ViewHost host;
    auto root = std::make_unique<View>(Rect{0, 0, 100, 100});
    // The root is a plain View that adds no command of its own, so the two fills counted below
    // come from bar and its child chip.
    auto* bar = root->addSubview(std::make_unique<Hoverable>(Rect{10, 10, 50, 20}, "bar", log));
    bar->addSubview(std::make_unique<Hoverable>(Rect{0, 0, 10, 10}, "chip", log));
    host.setRootView(std::move(root));
    using Kind = RecordingContext::Kind;
    struct Case {
        double alpha;
        std::vector<Kind> kinds;
        double layerAlpha;
    } cases[] = {
        {1, {Kind::fillPath, Kind::fillPath}, 1},
        {0.4, {Kind::beginLayer, Kind::fillPath, Kind::fillPath, Kind::endLayer}, 0.4},
        {0, {}, 0},
        {-3, {}, 0},  // clamped to 0
    };
    for (const auto& c : cases) {
        // The same bar is reused with a fresh context, so a case must not depend on the alpha left
        // by the one before.
        bar->setAlpha(c.alpha);
        RecordingContext context;
        host.display(context, {0, 0, 100, 100});
        std::vector<Kind> kinds;
        for (const auto& item : context.items()) kinds.push_back(item.kind);
        EXPECT_EQ(kinds, c.kinds) << c.alpha;
        // Four commands mean the layer case: item 0 is beginLayer and carries 0.4, and item 1 is
        // the first fill inside it.
        if (c.kinds.size() == 4) {
            EXPECT_DOUBLE_EQ(context.items()[0].alpha, c.layerAlpha);
            EXPECT_DOUBLE_EQ(context.items()[1].alpha, 1);  // inside the layer the views draw opaque
        }
        // Saved graphics states must be balanced even when alpha 0 skips the drawing.
        EXPECT_EQ(context.stateDepth(), 0u);
    }
    // The last case set -3, and the getter gives back the clamped value.
    EXPECT_EQ(bar->alpha(), 0);
}

}  // namespace
}  // namespace tovu::ui
