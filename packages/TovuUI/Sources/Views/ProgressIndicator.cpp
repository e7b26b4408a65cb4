/*
 * Turns a repeating queue timer into a spinning ring of spokes. Starting arms the timer, each tick
 * moves phase_ one spoke on and asks for a redraw, and draw() derives the opacity of each spoke
 * from phase_. Stopping leaves phase_ alone, so a restart goes on from the spoke where it stood.
 */
#include "TovuUI/Views/ProgressIndicator.h"

#include "TovuUI/Graphics/SystemColors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tovu::ui {

ProgressIndicator::ProgressIndicator(Rect frame, platform::MainQueue& queue) : View(frame), queue_(queue) {
    setAccessibilityRole(AccessibilityRole::progressIndicator);
}

ProgressIndicator::~ProgressIndicator() {
    *alive_ = false;
    timer_.cancel();
}

void ProgressIndicator::setControlSize(ControlSize size) {
    if (controlSize_ == size) return;
    controlSize_ = size;
    setNeedsDisplay();
}

void ProgressIndicator::setDisplayedWhenStopped(bool displayed) {
    if (displayedWhenStopped_ == displayed) return;
    displayedWhenStopped_ = displayed;
    // While it animates the spokes are drawn whatever this setting says, so only a stopped
    // indicator changes its look.
    if (!animating_) setNeedsDisplay();
}

void ProgressIndicator::startAnimation() {
    if (animating_) return;
    animating_ = true;
    // The callback holds the flag weakly: once the destructor has run, the flag is false or gone,
    // and a tick that still arrives does not touch this.
    std::weak_ptr<bool> alive = alive_;
    timer_ = queue_.repeating(stepInterval, [this, alive] {
        if (auto flag = alive.lock(); flag && *flag) step();
    });
    setNeedsDisplay();
}

void ProgressIndicator::stopAnimation() {
    if (!animating_) return;
    animating_ = false;
    timer_.cancel();
    setNeedsDisplay();
}

void ProgressIndicator::step() {
    if (!animating_) return;
    phase_ = (phase_ + 1) % spokeCount;
    setNeedsDisplay();
}

void ProgressIndicator::draw(GraphicsContext& context, const Rect& dirty) {
    View::draw(context, dirty);
    if (!animating_ && !displayedWhenStopped_) return;
    const Rect b = bounds();
    // The control size is an upper limit: a regular indicator (32) in bounds of 20 × 40 is drawn
    // 20 wide.
    const double s = std::min({side(controlSize_), b.width(), b.height()});
    if (!(s > 0)) return;
    const Point centre{b.midX(), b.midY()};
    // Spokes from 0.45 to 0.9 of the radius, as wide as a ninth of the side, with round ends.
    const double radius = s / 2;
    // A round cap reaches half the line width, s / 18, past the end of the line, so the outer end
    // is pulled in by that much.
    const double inner = radius * 0.45, outer = radius * 0.9 - s / 18;
    context.saveState();
    context.setStrokeColor(ColorValue(SystemColors::secondaryLabel()));
    context.setLineWidth(s / 9);
    context.setLineCap(LineCap::round);
    for (int i = 0; i < spokeCount; ++i) {
        // Behind the brightest spoke (counter-clockwise from it) the spokes fade to a quarter.
        const int behind = (phase_ - i + spokeCount) % spokeCount;
        // With phase_ 3, spoke 3 has alpha 1, spoke 2 about 0.93, and spoke 4, eleven behind,
        // 0.25.
        context.setAlpha(1.0 - 0.75 * behind / (spokeCount - 1));
        const double angle = 2 * std::numbers::pi * i / spokeCount;
        const double dx = std::sin(angle), dy = -std::cos(angle);  // flipped: up is negative y
        Path spoke;
        spoke.moveTo({centre.x + dx * inner, centre.y + dy * inner});
        spoke.lineTo({centre.x + dx * outer, centre.y + dy * outer});
        context.stroke(spoke);
    }
    context.restoreState();
}

}  // namespace tovu::ui
