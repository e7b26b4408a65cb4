/*
 * Checks fades against a clock that moves only when a test advances it, so each alpha value can be
 * predicted. The fixture ties one clock, one queue and an animator with a 10 ms step to a view.
 * Tests start a fade, advance time, run the work that is due, then read the alpha and the
 * completions.
 */
#include "TovuUI/Views/Animator.h"

#include <gtest/gtest.h>

namespace tovu::ui {
namespace {

using namespace std::chrono_literals;

struct AnimatorFixture {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    Animator animator{queue, 10ms};
    View view;
    void advance(platform::Clock::Duration d) {
        // Time moves first and the queue runs second, because the steps are run by runDue and
        // become due by the clock.
        clock->advance(d);
        queue.runDue();
    }
};

TEST(Animator, TheEaseOutCurveStartsFastAndEndsExactly) {
    EXPECT_DOUBLE_EQ(Animator::easeOut(0), 0);
    EXPECT_NEAR(Animator::easeOut(1), 1, 1e-12);
    double last = 0;
    for (int i = 1; i <= 20; ++i) {
        const double y = Animator::easeOut(i / 20.0);
        EXPECT_GT(y, last);
        last = y;
    }
    EXPECT_GT(Animator::easeOut(0.5), 0.5);             // ahead of linear halfway
    EXPECT_NEAR(Animator::easeOut(0.5), 0.6846, 1e-3);  // the CSS ease-out curve's value
}

TEST(Animator, AFadeStepsOnTheClockAndCompletesOnce) {
    AnimatorFixture f;
    f.view.setAlpha(0);
    int completions = 0;
    f.animator.fadeAlpha(f.view, 1, 0.15, [&] { ++completions; });
    EXPECT_TRUE(f.animator.isAnimating(f.view));
    EXPECT_EQ(f.view.alpha(), 0);
    for (int i = 0; i < 7; ++i) f.advance(10ms);
    // Seven steps of 10 ms are 70 of the fade's 150 ms, so the linear progress of about 0.467 goes
    // through the curve.
    EXPECT_NEAR(f.view.alpha(), Animator::easeOut(70.0 / 150), 1e-9);
    for (int i = 0; i < 8; ++i) f.advance(10ms);
    // The eighth further step lands on 150 ms, where the alpha must equal the target exactly, not
    // nearly.
    EXPECT_EQ(f.view.alpha(), 1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(f.animator.isAnimating(f.view));
    f.advance(100ms);
    EXPECT_EQ(completions, 1);
}

TEST(Animator, ANewFadeTakesOverFromTheAlphaReachedWithoutTheOldCompletion) {
    AnimatorFixture f;
    std::vector<std::string> done;
    f.animator.fadeAlpha(f.view, 0, 0.1, [&] { done.push_back("out"); });
    for (int i = 0; i < 5; ++i) f.advance(10ms);
    const double reached = f.view.alpha();
    EXPECT_LT(reached, 1);
    EXPECT_GT(reached, 0);
    // Started halfway through the first fade, this one replaces it: "out" never reaches the list.
    f.animator.fadeAlpha(f.view, 1, 0.1, [&] { done.push_back("in"); });
    f.advance(10ms);
    EXPECT_GT(f.view.alpha(), reached);
    for (int i = 0; i < 20; ++i) f.advance(10ms);
    EXPECT_EQ(f.view.alpha(), 1);
    EXPECT_EQ(done, (std::vector<std::string>{"in"}));
    // No duration: at once, the completion on the queue.
    f.animator.fadeAlpha(f.view, 0.25, 0, [&] { done.push_back("now"); });
    EXPECT_EQ(f.view.alpha(), 0.25);
    f.queue.runDue();
    EXPECT_EQ(done.back(), "now");
}

TEST(Animator, DestroyingTheAnimatorStopsItsFades) {
    auto clock = std::make_shared<platform::ManualClock>();
    platform::MainQueue queue{clock};
    View view;
    bool completed = false;
    {
        // The inner scope ends the animator before any step has run, while the queue and view live
        // on, so the alpha stays at 1.
        Animator animator{queue, 10ms};
        animator.fadeAlpha(view, 0, 0.1, [&] { completed = true; });
    }
    clock->advance(1s);
    queue.runDue();
    EXPECT_EQ(view.alpha(), 1);
    EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace tovu::ui
