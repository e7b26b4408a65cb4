#pragma once

#include "TovuCore/Waveform/WaveformGPU.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tovu {

// The surface a live waveform presents its frames on: three drawables of the layer's pixel size,
// handed out to the render thread, presented, and taken by the view when it paints. Only the
// newest presented frame is ever painted; one replaced before the view painted it is dropped.
// Every drawable's presented handler runs exactly once: true when painted, false when dropped.
//
// Threads: `setDrawableSize` and `takeNewest` on the view's (main) thread; `nextDrawable`,
// `present` and `discard` on the render thread. A frame taken by `takeNewest` stays untouched
// until the next `takeNewest`, so the view may read its pixels without a lock.
class WaveformLayer {
public:
    // Told once per presented drawable whether the view painted it. Shared with the drawable, so
    // a frame still on the layer may outlive the engine that drew it.
    class PresentSink {
    public:
        virtual ~PresentSink() = default;
        virtual void presented(bool shown) = 0;
    };

    struct Drawable {
        WaveformTexture texture() { return {width, height, pixels.data()}; }
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
        std::shared_ptr<PresentSink> presented;

    private:
        friend class WaveformLayer;
        enum class State { free, drawing, pending, shown } state = State::free;
    };

    static constexpr int drawableCount = 3;

    // In pixels; drawables handed out later have this size.
    void setDrawableSize(int width, int height);
    // Called on the render thread after each present, so the view can schedule a paint.
    void setOnPresent(std::function<void()> onPresent);

    // A free drawable of the current size, or null when all three are held.
    Drawable* nextDrawable();
    void present(Drawable* drawable);
    // Gives back a drawable that was not drawn.
    void discard(Drawable* drawable);

    // The newest frame for painting (marking a pending one shown and releasing the one shown
    // before), or null before the first present.
    const Drawable* takeNewest();

private:
    std::mutex lock_;
    std::array<Drawable, drawableCount> drawables_;
    int width_ = 0;
    int height_ = 0;
    Drawable* pending_ = nullptr;
    Drawable* shown_ = nullptr;
    std::function<void()> onPresent_;
};

}  // namespace tovu
