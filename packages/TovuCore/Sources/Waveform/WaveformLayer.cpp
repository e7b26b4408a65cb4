/*
 * Moves each drawable through free, drawing, pending and shown under one lock, with at most one
 * pending and one shown. Rendering takes a free one, presenting makes it pending, and painting
 * makes it shown and frees its predecessor.
 */
#include "TovuCore/Waveform/WaveformLayer.h"

#include <utility>

namespace tovu {

void WaveformLayer::setDrawableSize(int width, int height) {
    std::lock_guard guard(lock_);
    // A negative size would turn into a huge byte count in the `std::size_t` casts of
    // `nextDrawable`.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

void WaveformLayer::setOnPresent(std::function<void()> onPresent) {
    std::lock_guard guard(lock_);
    onPresent_ = std::move(onPresent);
}

WaveformLayer::Drawable* WaveformLayer::nextDrawable() {
    std::lock_guard guard(lock_);
    for (auto& drawable : drawables_) {
        if (drawable.state != Drawable::State::free) continue;
        drawable.state = Drawable::State::drawing;
        // Pixels are zeroed only on a size change; otherwise a reused drawable still holds its
        // earlier frame.
        if (drawable.width != width_ || drawable.height != height_) {
            drawable.width = width_;
            drawable.height = height_;
            drawable.pixels.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
        }
        drawable.presented = nullptr;
        return &drawable;
    }
    return nullptr;
}

void WaveformLayer::discard(Drawable* drawable) {
    std::lock_guard guard(lock_);
    // The sink is released without being called.
    drawable->state = Drawable::State::free;
    drawable->presented = nullptr;
}

void WaveformLayer::present(Drawable* drawable) {
    // Sink and callback are carried out of the locked block, since `lock_` is not recursive and
    // either may call back into the layer.
    std::shared_ptr<PresentSink> dropped;
    std::function<void()> notify;
    {
        std::lock_guard guard(lock_);
        if (pending_) {
            dropped = std::move(pending_->presented);
            pending_->presented = nullptr;
            pending_->state = Drawable::State::free;
        }
        drawable->state = Drawable::State::pending;
        pending_ = drawable;
        notify = onPresent_;
    }
    if (dropped) dropped->presented(false);
    if (notify) notify();
}

const WaveformLayer::Drawable* WaveformLayer::takeNewest() {
    std::shared_ptr<PresentSink> shown;
    const Drawable* result = nullptr;
    {
        std::lock_guard guard(lock_);
        if (pending_) {
            if (shown_) shown_->state = Drawable::State::free;
            shown_ = pending_;
            pending_ = nullptr;
            shown_->state = Drawable::State::shown;
            shown = std::move(shown_->presented);
            shown_->presented = nullptr;
        }
        // With nothing pending, a repaint gets the same frame again and no sink is called.
        result = shown_;
    }
    if (shown) shown->presented(true);
    return result;
}

}  // namespace tovu
