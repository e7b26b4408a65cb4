#include "TovuUI/Views/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu::ui {
namespace {

struct Probe : View {
    using View::View;
    bool accepts = true;
    bool resigns = true;
    int downs = 0, drags = 0, ups = 0;
    Point lastLocal;
    bool acceptsFirstResponder() const override { return accepts; }
    bool resignFirstResponder() override { return resigns; }
    void mouseDown(const MouseEvent& e) override {
        ++downs;
        lastLocal = convertFromRoot(e.location);
    }
    void mouseDragged(const MouseEvent&) override { ++drags; }
    void mouseUp(const MouseEvent&) override { ++ups; }
};

TEST(View, HitTestingConversionMouseCaptureAndTheFirstResponder) {
    ViewHost host;
    auto root = std::make_unique<ScrollView>(Rect{0, 0, 100, 100});
    auto* scroller = root.get();
    auto* document = static_cast<Probe*>(scroller->setDocumentView(std::make_unique<Probe>(Rect{0, 0, 100, 400})));
    auto* overlay = static_cast<Probe*>(document->addSubview(std::make_unique<Probe>(Rect{10, 150, 30, 30})));
    host.setRootView(std::move(root));

    scroller->scrollTo({0, 130});
    EXPECT_EQ(scroller->contentOffset(), (Point{0, 130}));
    EXPECT_EQ(overlay->convertToRoot(Point{0, 0}), (Point{10, 20}));
    host.dispatchMouse({MouseEvent::Type::down, MouseEvent::Button::left, {15, 25}});
    EXPECT_EQ(overlay->downs, 1);
    EXPECT_EQ(overlay->lastLocal, (Point{5, 5}));
    EXPECT_EQ(host.firstResponder(), overlay);
    // Drags and the up go to the view that took the down, wherever the pointer is.
    host.dispatchMouse({MouseEvent::Type::dragged, MouseEvent::Button::left, {90, 90}});
    host.dispatchMouse({MouseEvent::Type::up, MouseEvent::Button::left, {90, 90}});
    EXPECT_EQ(overlay->drags, 1);
    EXPECT_EQ(overlay->ups, 1);
    EXPECT_EQ(document->downs, 0);

    overlay->resigns = false;
    EXPECT_FALSE(host.makeFirstResponder(document));
    EXPECT_EQ(host.firstResponder(), overlay);
    overlay->resigns = true;
    // A view leaving the tree stops being the first responder.
    auto gone = overlay->removeFromSuperview();
    EXPECT_EQ(host.firstResponder(), nullptr);
    host.dispatchScroll({{50, 50}, 0, -1000});
    EXPECT_EQ(scroller->contentOffset(), (Point{0, 300}));  // clamped to the document
}

TEST(ScrollView, EveryObserverHearsScrollingWhileItHoldsItsHandle) {
    std::vector<std::string> heard;
    std::shared_ptr<void> second;
    auto scroll = std::make_unique<ScrollView>(Rect{0, 0, 100, 100});
    scroll->setDocumentView(std::make_unique<View>(Rect{0, 0, 100, 1000}));
    scroll->onScroll = [&] { heard.push_back("bars"); };
    // The first observer drops the second while both are being told: the second still hears this
    // step (it was told from a copy), and no later one.
    auto first = scroll->observeScrolling([&] {
        heard.push_back("first");
        second.reset();
    });
    second = scroll->observeScrolling([&] { heard.push_back("second"); });
    scroll->scrollTo({0, 10});
    EXPECT_EQ(heard, (std::vector<std::string>{"bars", "first", "second"}));
    heard.clear();
    scroll->scrollTo({0, 20});
    EXPECT_EQ(heard, (std::vector<std::string>{"bars", "first"}));
    // A handle may outlive its scroll view.
    scroll.reset();
    first.reset();
}

// Observers hear a change of what the scroll view shows: its offset, the document's size, its
// own size, a new document; a scroll to where it already is tells them nothing.
TEST(ScrollView, ObserversHearOnlyScrollsThatChangeWhatIsShown) {
    ScrollView scroll(Rect{0, 0, 100, 100});
    View* document = scroll.setDocumentView(std::make_unique<View>(Rect{0, 0, 100, 1000}));
    int heard = 0;
    auto observing = scroll.observeScrolling([&] { ++heard; });
    const auto hears = [&](const std::function<void()>& change) {
        heard = 0;
        change();
        return heard > 0;
    };
    EXPECT_FALSE(hears([&] { scroll.scrollTo({0, 0}); })) << "to where it is";
    EXPECT_TRUE(hears([&] { scroll.scrollTo({0, 50}); })) << "down";
    EXPECT_FALSE(hears([&] { scroll.scrollTo({0, 50}); })) << "to where it is again";
    EXPECT_TRUE(hears([&] { scroll.scrollTo({0, 5000}); })) << "to the end";
    EXPECT_FALSE(hears([&] { scroll.scrollTo({0, 9000}); })) << "past the end, clamped to where it is";
    document->setFrame({0, 0, 100, 1200});
    EXPECT_TRUE(hears([&] { scroll.scrollTo(scroll.contentOffset()); })) << "a longer document";
    EXPECT_TRUE(hears([&] { scroll.setFrame({0, 0, 100, 150}); })) << "a taller view";
    EXPECT_TRUE(hears([&] {
        scroll.setDocumentView(std::make_unique<View>(Rect{0, 0, 100, 1200}));
    })) << "a new document of the same size";
}

}  // namespace
}  // namespace tovu::ui
