#include "TovuUI/Views/HorizontalScrollView.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu::ui {
namespace {

TEST(HorizontalScrollView, ScrollsSidewaysOnlyOverAnOverflowingDocument) {
    HorizontalScrollView scroll({0, 0, 300, 100});
    View* document = scroll.setDocumentView(std::make_unique<View>(Rect{0, 0, 500, 100}));
    scroll.documentSizeDidChange();
    std::vector<double> forwarded;
    scroll.forwardVerticalScroll = [&](const ScrollEvent& e) { forwarded.push_back(e.deltaY); };
    // The document keeps its width when the view is resized.
    scroll.setFrame({0, 0, 320, 100});
    EXPECT_EQ(document->frame().width(), 500);
    EXPECT_TRUE(scroll.overflows());
    EXPECT_TRUE(scroll.isScrollerShown());

    const struct {
        double dx, dy;
        double offsetAfter;
        std::size_t forwardedAfter;
    } steps[] = {
        {-50, 0, 50, 0},    // clearly horizontal: scrolls
        {-10, -40, 50, 1},  // mostly vertical: goes on
        {-500, 0, 180, 1},  // clamped at the overflow
        {1000, 10, 0, 1},   // back, clamped at 0
        {0, 0, 0, 2},       // no direction: not horizontal
    };
    for (const auto& s : steps) {
        scroll.scrollWheel({{}, s.dx, s.dy, 0});
        EXPECT_EQ(scroll.contentOffset().x, s.offsetAfter) << s.dx << "," << s.dy;
        EXPECT_EQ(scroll.contentOffset().y, 0);
        EXPECT_EQ(forwarded.size(), s.forwardedAfter);
    }

    // The scroller marks the part shown and travels with the offset, inside the view.
    scroll.scrollToX(180);
    const Rect end = scroll.scrollerRect();
    EXPECT_NEAR(end.width(), 320.0 * 320 / 500, 1e-9);
    EXPECT_NEAR(end.maxX(), 180 + 320, 1e-9);
    scroll.scrollToX(0);
    EXPECT_NEAR(scroll.scrollerRect().minX(), 0, 1e-9);

    // A document that fits shows no scroller and forwards even horizontal gestures.
    document->setFrame({0, 0, 320.4, 100});
    scroll.documentSizeDidChange();
    EXPECT_FALSE(scroll.isScrollerShown());
    scroll.scrollWheel({{}, -50, 0, 0});
    EXPECT_EQ(scroll.contentOffset().x, 0);
    EXPECT_EQ(forwarded.size(), 3u);
}

}  // namespace
}  // namespace tovu::ui
