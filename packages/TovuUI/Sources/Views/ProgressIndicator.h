#pragma once

#include "TovuPlatform/queues/CancellationToken.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Views/View.h"

#include <chrono>
#include <memory>

namespace tovu::ui {

// A spinning progress indicator of indeterminate progress: twelve spokes round the centre of its
// bounds, fading behind the brightest one, which steps a twelfth of a turn at a time while the
// indicator animates (a turn a second). Drawn at the side of its control size (16 points small,
// 32 regular), centred in its bounds, in the secondary label colour.
//
// Contract: main thread only. The steps are a repeating timer on the queue given at creation, on
// that queue's clock (a test on a manual clock sees each step); the timer ends at stopAnimation or
// with the view and never touches a view that is gone. A stopped indicator draws nothing unless
// `displayedWhenStopped` is on (the default). It takes no events of its own; whether it is hit by
// a click is View's rule unless a subclass says otherwise.
class ProgressIndicator : public View {
public:
    enum class ControlSize { small, regular };
    static constexpr int spokeCount = 12;
    static constexpr std::chrono::milliseconds stepInterval{1000 / spokeCount};

    explicit ProgressIndicator(Rect frame = {}, platform::MainQueue& queue = platform::MainQueue::shared());
    ~ProgressIndicator() override;

    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize size);
    // The side of the square the spokes fill.
    static double side(ControlSize size) { return size == ControlSize::small ? 16 : 32; }

    bool displayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed);

    // Starting a running indicator or stopping a stopped one changes nothing.
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return animating_; }
    // The brightest spoke, 0 (straight up) to spokeCount - 1 clockwise.
    int phase() const { return phase_; }

    void draw(GraphicsContext& context, const Rect& dirty) override;

private:
    void step();

    platform::MainQueue& queue_;
    ControlSize controlSize_ = ControlSize::regular;
    bool displayedWhenStopped_ = true;
    bool animating_ = false;
    int phase_ = 0;
    platform::CancellationToken timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu::ui
