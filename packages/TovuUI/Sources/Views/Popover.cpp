/*
 * Shows a view tree beside an anchor rectangle and reports its closing once. show() records the
 * anchor in root coordinates, from which frame() derives the position on demand, and close() is
 * the single way out for Escape, the presenter and the destructor. Presenter calls are skipped
 * when there is none, while the state still changes.
 */
#include "TovuUI/Views/Popover.h"

namespace tovu::ui {
namespace {

std::function<std::unique_ptr<Popover::Presenter>(ViewHost&)>& popoverPresenterFactory() {
    static std::function<std::unique_ptr<Popover::Presenter>(ViewHost&)> factory;
    return factory;
}

}  // namespace

Popover::Popover() {
    host_.onNeedsDisplay = [this](const Rect&) {
        if (shown_ && presenter_) presenter_->contentChanged(*this);
    };
}

Popover::~Popover() {
    // A popover going away while shown is closed, so its owner hears of it once.
    close();
}

View* Popover::setContentView(std::unique_ptr<View> view) {
    // Taken before the move, which leaves `view` empty.
    View* content = view.get();
    host_.setRootView(std::move(view));
    if (shown_ && presenter_) presenter_->contentChanged(*this);
    return content;
}

Size Popover::contentSize() const { return contentView() ? contentView()->frame().size : Size{}; }

bool Popover::show(const Rect& rect, View& view, Edge edge) {
    ViewHost* anchor = view.host();
    // Returns before anything is changed, so a popover already shown stays where it was.
    if (!anchor) return false;
    anchorHost_ = anchor;
    host_.setAppearance(anchor->appearance());
    positioningRect_ = view.convertToRoot(rect);
    edge_ = edge;
    // Made at the first show that has a factory, then kept for later ones.
    if (!presenter_ && popoverPresenterFactory()) presenter_ = popoverPresenterFactory()(*anchor);
    shown_ = true;
    if (presenter_) presenter_->present(*this);
    return true;
}

void Popover::close() {
    if (!shown_) return;
    // Cleared first, so that a close() made from dismiss() or the handler returns at once and
    // onDidClose is not called twice.
    shown_ = false;
    if (presenter_) presenter_->dismiss(*this);
    if (onDidClose) {
        // The handler may drop the popover: it runs from a copy.
        const auto handler = onDidClose;
        handler();
    }
}

// For an anchor at (100, 50) sized 40 by 20 and content 200 by 100, maxY gives x = 120 - 100 = 20
// and y = 70 + 6 = 76; minY gives y = 50 - 6 - 100 = -56.
Rect Popover::frame() const {
    const Size size = contentSize();
    const Rect& r = positioningRect_;
    switch (edge_) {
        case Edge::maxY:
            return {r.midX() - size.width / 2, r.maxY() + anchorGap, size.width, size.height};
        case Edge::minY:
            return {r.midX() - size.width / 2, r.minY() - anchorGap - size.height, size.width, size.height};
        case Edge::maxX:
            return {r.maxX() + anchorGap, r.midY() - size.height / 2, size.width, size.height};
        case Edge::minX:
            return {r.minX() - anchorGap - size.width, r.midY() - size.height / 2, size.width, size.height};
    }
    return {};
}

bool Popover::dispatchKey(const KeyEvent& event) {
    if (!shown_) return false;
    // The content goes first, so a control can use Escape for itself.
    if (host_.dispatchKey(event)) return true;
    if (event.key == Key::escape) {
        close();
        return true;
    }
    return false;
}

void Popover::setPresenter(std::unique_ptr<Presenter> presenter) { presenter_ = std::move(presenter); }

void Popover::setPresenterFactory(std::function<std::unique_ptr<Presenter>(ViewHost&)> factory) {
    popoverPresenterFactory() = std::move(factory);
}

}  // namespace tovu::ui
