/*
 * Scrolls a wide document sideways under a thin knob. Wheel events, frame changes and document
 * size changes end in scrollToX(), which moves the content first and then places the knob from the
 * resulting offset. The knob is an ordinary subview, so it is owned by the view tree, and
 * scroller_ only points at it.
 */
#include "TovuUI/Views/HorizontalScrollView.h"

#include "TovuUI/Graphics/SystemColors.h"

#include <algorithm>
#include <cmath>

namespace tovu::ui {

// The knob, drawn over the document and never hit.
class HorizontalScrollView::Scroller : public View {
public:
    void draw(GraphicsContext& context, const Rect&) override {
        Color c = context.resolve(SystemColors::label());
        c.alpha *= 0.35;
        context.setFillColor(c);
        Path knob;
        knob.addRoundedRect(bounds(), scrollerThickness / 2, scrollerThickness / 2);
        context.fill(knob);
    }
    View* hitTest(Point) override { return nullptr; }
};

HorizontalScrollView::HorizontalScrollView(Rect frame) : ScrollView(frame) {}

void HorizontalScrollView::scrollToX(double x) {
    scrollTo({x, 0});
    placeScroller();
}

void HorizontalScrollView::placeScroller() {
    // Kept as the last subview so that it draws over the document.
    if (!scroller_) scroller_ = addSubview(std::make_unique<Scroller>());
    // A subview added after the knob would cover it. Removing hands over ownership, which
    // addSubview() takes back, so the knob survives the move.
    if (subviews().back().get() != scroller_) {
        auto knob = scroller_->removeFromSuperview();
        scroller_ = addSubview(std::move(knob));
    }
    scroller_->setHidden(!isScrollerShown());
    if (isScrollerShown()) scroller_->setFrame(scrollerRect());
    setNeedsDisplay();
}

bool HorizontalScrollView::overflows() const {
    // The half point absorbs rounding: a document 200.4 wide in a view 200 wide does not overflow.
    return documentView() && documentView()->frame().width() > frame().width() + 0.5;
}

bool HorizontalScrollView::isScrollerShown() const { return overflows(); }

// The knob scrolls with the content, so the offset is added to cancel that. With 200 visible of
// 800 and offset 300, length is 50, travel 150 and x = 300 + 150 * 300 / 600 = 375, which is 75
// from the visible left edge.
Rect HorizontalScrollView::scrollerRect() const {
    if (!overflows()) return {};
    const double visible = frame().width();
    const double content = contentSize().width;
    const double length = std::max(visible * visible / content, 2 * scrollerThickness);
    const double travel = visible - length;
    const double maxOffset = content - visible;
    const double x = contentOffset().x + (maxOffset > 0 ? travel * contentOffset().x / maxOffset : 0);
    return {x, frame().height() - scrollerThickness - 1, length, scrollerThickness};
}

void HorizontalScrollView::setFrame(const Rect& frame) {
    // The document keeps its size: only the view's own frame changes.
    View::setFrame(frame);  // NOLINT(bugprone-parent-virtual-call): ScrollView's would resize the document, which keeps
                            // its size here
    documentSizeDidChange();
}

void HorizontalScrollView::documentSizeDidChange() { scrollToX(contentOffset().x); }

void HorizontalScrollView::scrollWheel(const ScrollEvent& event) {
    // Equal deltas count as vertical and are forwarded.
    if (overflows() && std::abs(event.deltaX) > std::abs(event.deltaY)) {
        scrollToX(contentOffset().x - event.deltaX);
        return;
    }
    if (forwardVerticalScroll) forwardVerticalScroll(event);
}

}  // namespace tovu::ui
