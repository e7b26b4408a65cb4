#include "TovuUI/Views/ProgressIndicator.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovu::ui {
namespace {

struct ProgressIndicatorFixture {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    ViewHost host;
    ProgressIndicator* spinner = nullptr;
    ProgressIndicatorFixture() {
        auto root = std::make_unique<View>(Rect{0, 0, 100, 100});
        spinner = static_cast<ProgressIndicator*>(
            root->addSubview(std::make_unique<ProgressIndicator>(Rect{10, 20, 40, 40}, queue)));
        host.setRootView(std::move(root));
    }
    // The spokes drawn now: their strokes in root coordinates.
    std::vector<RecordingContext::Item> spokes() {
        RecordingContext context;
        host.display(context, {0, 0, 100, 100});
        std::vector<RecordingContext::Item> out;
        for (const auto& item : context.items())
            if (item.kind == RecordingContext::Kind::strokePath) out.push_back(item);
        return out;
    }
    void tick(int steps) {
        for (int i = 0; i < steps; ++i) {
            clock->advance(ProgressIndicator::stepInterval);
            queue.runDue();
        }
    }
};

// The index of the opaque spoke among those drawn.
std::size_t brightest(const std::vector<RecordingContext::Item>& spokes) {
    return static_cast<std::size_t>(
        std::max_element(spokes.begin(), spokes.end(), [](const auto& a, const auto& b) { return a.alpha < b.alpha; }) -
        spokes.begin());
}

TEST(ProgressIndicator, SpinsAStepAnIntervalAndShowsWhileStoppedOnlyWhenAskedTo) {
    ProgressIndicatorFixture f;
    EXPECT_EQ(f.spinner->accessibilityRole(), View::AccessibilityRole::progressIndicator);
    f.spinner->setControlSize(ProgressIndicator::ControlSize::small);
    // Stopped, it draws its spokes still by default, and nothing once told not to.
    EXPECT_EQ(f.spokes().size(), 12u);
    f.spinner->setDisplayedWhenStopped(false);
    EXPECT_TRUE(f.spokes().empty());
    f.tick(3);
    EXPECT_EQ(f.spinner->phase(), 0) << "a stopped indicator does not step";

    f.spinner->startAnimation();
    f.spinner->startAnimation();  // a second start adds no second timer
    auto spokes = f.spokes();
    ASSERT_EQ(spokes.size(), 12u);
    // The small size: 16 points, centred in the 40-point frame at (10, 20).
    Rect all = spokes.front().bounds;
    for (const auto& s : spokes) all = all.unionWith(s.bounds);
    EXPECT_NEAR(all.midX(), 30, 0.01);
    EXPECT_NEAR(all.midY(), 40, 0.01);
    EXPECT_LE(all.width(), 16.01);
    EXPECT_GE(all.width(), 12);
    EXPECT_EQ(brightest(spokes), 0u) << "straight up first";
    EXPECT_LT(spokes[0].bounds.midY(), 40) << "spoke 0 points up";
    EXPECT_NEAR(spokes[1].alpha, 0.25, 1e-9) << "the spoke after the brightest is the faintest";

    f.tick(5);
    EXPECT_EQ(f.spinner->phase(), 5) << "one step an interval";
    spokes = f.spokes();
    EXPECT_EQ(brightest(spokes), 5u);
    EXPECT_GT(spokes[5].bounds.midX(), 30) << "clockwise: spoke 5 is on the right";

    f.spinner->stopAnimation();
    EXPECT_TRUE(f.spokes().empty());
    f.tick(2);
    EXPECT_EQ(f.spinner->phase(), 5);
}

TEST(ProgressIndicator, ATimerOutlivingItsIndicatorTouchesNothing) {
    ProgressIndicatorFixture f;
    f.spinner->startAnimation();
    f.spinner->removeFromSuperview();  // destroyed here, its timer still queued
    f.tick(3);                         // under ASan a step on the freed view would be caught
    EXPECT_TRUE(f.host.rootView()->subviews().empty());
}

}  // namespace
}  // namespace tovu::ui
