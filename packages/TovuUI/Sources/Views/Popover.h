#pragma once

#include "TovuUI/Graphics/Geometry.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <memory>

namespace tovu::ui {

// A small window of content shown next to a rectangle of a view, with its own tree of views and
// the keyboard while it is shown (the controls in it take keys; Escape closes it). A transient
// popover closes when the user acts outside it; the presenter (the Qt adapter's popup window)
// reports that by calling close(). Without a presenter it is a model only, which tests drive.
//
// Contract: main thread only. show() anchors the popover to a rectangle of a view that lives in a
// host; frame() is then in that host's root coordinates, below the rectangle for `maxY` (views are
// flipped), above it for `minY`, beside it for `minX`/`maxX`, centred on it along the other axis.
// close() hides a shown popover and calls onDidClose exactly once per showing, whatever closed it
// (a control, Escape, an outside click); closing a popover that is not shown does nothing. The
// popover never animates.
class Popover {
public:
    enum class Behavior { applicationDefined, transient };
    enum class Edge { minX, minY, maxX, maxY };

    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void present(Popover& popover) = 0;
        virtual void dismiss(Popover& popover) = 0;
        virtual void contentChanged(Popover& popover) = 0;  // redraw
    };

    // The gap between the anchoring rectangle and the popover, where the arrow would be.
    static constexpr double anchorGap = 6;

    Popover();
    ~Popover();
    Popover(const Popover&) = delete;
    Popover& operator=(const Popover&) = delete;

    Behavior behavior = Behavior::transient;
    // Told after each closing.
    std::function<void()> onDidClose;

    ViewHost& host() { return host_; }
    View* contentView() const { return host_.rootView(); }
    // The content view sets the popover's size.
    View* setContentView(std::unique_ptr<View> view);
    Size contentSize() const;

    // Shows the content next to `rect` (in `view`'s bounds) on `edge`; false, and nothing shown,
    // when the view is in no host. Showing again moves a shown popover.
    bool show(const Rect& rect, View& view, Edge edge);
    bool isShown() const { return shown_; }
    void close();

    // Where the popover stands, in the root coordinates of the anchoring view's host.
    Rect frame() const;
    const Rect& positioningRect() const { return positioningRect_; }
    Edge preferredEdge() const { return edge_; }
    ViewHost* anchorHost() const { return anchorHost_; }

    // Keys for the content: a control's key equivalent or the first responder's key; an
    // unhandled Escape closes the popover.
    bool dispatchKey(const KeyEvent& event);

    void setPresenter(std::unique_ptr<Presenter> presenter);
    Presenter* presenter() const { return presenter_.get(); }
    // How a host shows the popovers its views open: the Qt adapter installs one; none leaves
    // popovers headless.
    static void setPresenterFactory(std::function<std::unique_ptr<Presenter>(ViewHost& anchorHost)> factory);

private:
    ViewHost host_;
    bool shown_ = false;
    Rect positioningRect_;
    Edge edge_ = Edge::maxY;
    ViewHost* anchorHost_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
};

}  // namespace tovu::ui
