/*
 * Checks what a Panel tells its presenter, and where the list of screens comes from. A recording
 * presenter turns calls into strings, and the whole sequence is compared after the panel has been
 * destroyed.
 */
#include "TovuUI/Views/Panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu::ui {
namespace {

struct RecordingPresenter : Panel::Presenter {
    // Points at the test's own vector, which must outlive the panel because the last dismiss is
    // written during its destruction.
    std::vector<std::string>* calls;
    explicit RecordingPresenter(std::vector<std::string>* c) : calls(c) {}
    void present(Panel&) override { calls->push_back("present"); }
    void frameChanged(Panel& panel) override {
        // The cast keeps the entry at "frame 206", without the decimals to_string adds to a
        // floating-point number.
        calls->push_back("frame " + std::to_string(static_cast<int>(panel.frame().height())));
    }
    void dismiss(Panel&) override { calls->push_back("dismiss"); }
    void contentChanged(Panel&) override { calls->push_back("draw"); }
};

TEST(Panel, PresenterSeesShowingMovingDrawingAndHiding) {
    std::vector<std::string> calls;
    {
        Panel panel({340, 100});
        panel.setPresenter(std::make_unique<RecordingPresenter>(&calls));
        panel.setFrame({10, 20, 340, 30});  // hidden: nothing to tell
        EXPECT_EQ(panel.host().rootView()->frame(), (Rect{0, 0, 340, 30}));
        // Also made while hidden: the log starts with "present", so neither this nor the resize
        // reached the presenter.
        panel.host().rootView()->setNeedsDisplay();
        panel.orderFront();
        panel.orderFront();
        panel.setFrame({10, 20, 340, 206});
        panel.host().rootView()->setNeedsDisplay();
        panel.orderOut();
        // Repeating orderOut() adds no second "dismiss", just as the repeated orderFront() adds no
        // second "present".
        panel.orderOut();
        panel.orderFront();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.cornerRadius(), 8);
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"present", "draw", "frame 206", "draw", "dismiss", "present", "dismiss"}))
        << "a shown panel is dismissed when it goes";
}

TEST(Panel, ScreensComeFromTheProvider) {
    EXPECT_TRUE(Panel::screens().empty());
    Panel::setScreenProvider([] { return std::vector<Screen>{{{0, 0, 100, 100}, {0, 10, 100, 90}}}; });
    ASSERT_EQ(Panel::screens().size(), 1u);
    EXPECT_EQ(Panel::screens().front().visibleFrame, (Rect{0, 10, 100, 90}));
    // The provider is static and would otherwise stay set for later tests.
    Panel::setScreenProvider(nullptr);
    EXPECT_TRUE(Panel::screens().empty());
}

}  // namespace
}  // namespace tovu::ui
