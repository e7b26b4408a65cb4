#pragma once

#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <map>

namespace tovu::ui {

// Fades views' alpha with the platform's ease-out timing, a frame at a time on the main queue and
// its clock (so a test on a manual clock sees every step). One fade per view: a new fade starts
// from the alpha the view has now and replaces the running one, whose completion is not called.
//
// Contract: main thread only; a view must outlive its fade or this animator, whichever ends first.
// Destroying the animator stops its fades where they are, without completions.
class Animator {
public:
    explicit Animator(platform::MainQueue& queue = platform::MainQueue::shared(),
                      platform::Clock::Duration frameInterval = std::chrono::milliseconds(16));
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // Animates `view`'s alpha to `target` over `seconds`; `completion` runs on the main queue
    // once the view has reached it. A duration of 0 or less sets the alpha at once.
    void fadeAlpha(View& view, double target, double seconds, std::function<void()> completion = {});
    bool isAnimating(const View& view) const { return fades_.count(&view) != 0; }

    // The ease-out curve: the cubic Bézier through (0, 0), (0, 0), (0.58, 1), (1, 1), for a time
    // fraction 0 to 1.
    static double easeOut(double t);

private:
    struct Fade {
        double from = 0, to = 0;
        platform::Clock::TimePoint start;
        platform::Clock::Duration duration{};
        std::function<void()> completion;
        platform::CancellationToken timer;
    };
    void step(View* view);

    platform::MainQueue& queue_;
    platform::Clock::Duration frame_;
    std::map<const View*, Fade> fades_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu::ui
