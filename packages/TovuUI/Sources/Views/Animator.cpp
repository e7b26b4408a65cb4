/*
 * Fades view alphas along an ease-out curve, with at most one running fade per view. Each fade has
 * a repeating timer on the queue whose ticks set the alpha from elapsed clock time, so late ticks
 * don't lengthen it; the last tick removes the fade and runs its completion.
 */
#include "TovuUI/Views/Animator.h"

#include <algorithm>
#include <cmath>

namespace tovu::ui {

Animator::Animator(platform::MainQueue& queue, platform::Clock::Duration frameInterval)
    : queue_(queue), frame_(std::max(frameInterval, platform::Clock::Duration(1))) {}

Animator::~Animator() {
    *alive_ = false;
    for (auto& [view, fade] : fades_) fade.timer.cancel();
}

double Animator::easeOut(double t) {
    // Written as a negation so that NaN also gives 0.
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    // With P1 = (0, 0) and P2 = (0.58, 1): solve x(u) = t by bisection (x increases), then y(u).
    const double x1 = 0, y1 = 0, x2 = 0.58, y2 = 1;
    auto bezier = [](double a, double b, double u) {
        const double v = 1 - u;
        return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(x1, x2, mid) < t ? lo : hi) = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

void Animator::fadeAlpha(View& view, double target, double seconds, std::function<void()> completion) {
    target = std::clamp(target, 0.0, 1.0);
    // A replaced fade is dropped without calling its completion; the new one starts from the alpha
    // reached so far.
    if (auto it = fades_.find(&view); it != fades_.end()) {
        it->second.timer.cancel();
        fades_.erase(it);
    }
    if (!(seconds > 0)) {
        view.setAlpha(target);
        // Queued rather than called here, so the completion doesn't run inside fadeAlpha.
        if (completion) queue_.async(std::move(completion));
        return;
    }
    Fade fade;
    fade.from = view.alpha();
    fade.to = target;
    fade.start = queue_.clock().now();
    fade.duration = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
    fade.completion = std::move(completion);
    View* v = &view;
    // A tick arriving after the destructor finds the flag false or gone and leaves the animator
    // alone.
    std::weak_ptr<bool> alive = alive_;
    fade.timer = queue_.repeating(frame_, [this, v, alive] {
        if (const auto live = alive.lock(); live && *live) step(v);
    });
    fades_[v] = std::move(fade);
}

void Animator::step(View* view) {
    auto it = fades_.find(view);
    if (it == fades_.end()) return;
    Fade& fade = it->second;
    const double elapsed = std::chrono::duration<double>(queue_.clock().now() - fade.start).count();
    const double total = std::chrono::duration<double>(fade.duration).count();
    const double progress = std::min(elapsed / total, 1.0);
    // Halfway through a fade from 1 to 0, easeOut(0.5) is about 0.68, so alpha is already near
    // 0.32.
    view->setAlpha(fade.from + (fade.to - fade.from) * easeOut(progress));
    if (progress < 1) return;
    fade.timer.cancel();
    // Taken out before the entry is erased, so the completion may start another fade on the same
    // view.
    std::function<void()> completion = std::move(fade.completion);
    fades_.erase(it);
    if (completion) completion();
}

}  // namespace tovu::ui
