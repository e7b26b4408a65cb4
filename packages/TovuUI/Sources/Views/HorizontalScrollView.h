#pragma once

#include "TovuUI/Views/View.h"

namespace tovu::ui {

// A view that shows part of a document wider than itself and scrolls it sideways only; the
// document keeps its own size. A thin scroller shows along the bottom edge only while the
// document overflows (it hides by itself when there is nothing to scroll) and marks the part
// shown. `forwardVerticalScroll` takes the events that are not clearly horizontal over an
// overflowing document, so that vertical gestures reach what encloses the view.
//
// Contract: main thread only. The offset is always within 0 and the overflow (0 without one),
// and its y is 0; resizing the view or the document clamps it again.
class HorizontalScrollView : public ScrollView {
public:
    static constexpr double scrollerThickness = 5;

    explicit HorizontalScrollView(Rect frame = {});

    // The document is wider than the view by more than half a point.
    bool overflows() const;
    // Whether the scroller is shown, and where (in the view's bounds).
    bool isScrollerShown() const;
    Rect scrollerRect() const;

    std::function<void(const ScrollEvent&)> forwardVerticalScroll;

    void setFrame(const Rect& frame) override;
    void scrollWheel(const ScrollEvent& event) override;
    // Re-clamps the offset and places the scroller after the document's size changed.
    void documentSizeDidChange();
    void scrollToX(double x);

private:
    class Scroller;
    void placeScroller();
    View* scroller_ = nullptr;
};

}  // namespace tovu::ui
