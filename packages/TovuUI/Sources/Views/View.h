#pragma once

#include "TovuUI/Graphics/GraphicsContext.h"
#include "TovuUI/Views/Events.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu::ui {

class Menu;
class Pasteboard;
class View;

// What a tree of views lives in: a window, or a widget in the Qt adapter. It routes events, keeps
// the first responder and hears which parts need drawing. Views are flipped: y grows downward.
// What a drop does with what was dragged: copies it, or moves it (the drag's source lets go of it).
// A drag moves unless Ctrl is held.
enum class DragOperation { copy, move };

class ViewHost {
public:
    ViewHost() = default;
    virtual ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    View* rootView() const { return root_.get(); }
    void setRootView(std::unique_ptr<View> root);

    View* firstResponder() const { return firstResponder_; }
    // Asks the current responder to resign and the view to accept; false when either refuses.
    bool makeFirstResponder(View* view);

    const Appearance& appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);

    // Draws the tree into a context whose origin is the root view's.
    void display(GraphicsContext& context, const Rect& dirty);

    // Events in the root view's coordinates. Key equivalents go down the whole tree first, then the
    // key goes to the first responder and up its superviews. A mouse-down picks the view under it,
    // which then gets the drags and the up.
    bool dispatchKey(const KeyEvent& event);
    void dispatchMouse(const MouseEvent& event);
    void dispatchScroll(const ScrollEvent& event);
    // The mouse event being dispatched, while it is: a view asked to become first responder by a
    // click can tell what the click is about.
    const MouseEvent* currentMouseEvent() const { return currentMouse_; }
    Cursor cursorAt(Point point) const;
    // The tool tip of the deepest visible view under a point that has one (its own or an
    // ancestor's); empty when none does.
    std::string toolTipAt(Point point) const;
    // The pointer left the host: every view it was over hears mouseExited.
    void dispatchMouseExit();
    // The views the pointer is over, deepest first.
    const std::vector<View*>& hoveredViews() const { return hovered_; }

    // Told when a rect (root coordinates) needs drawing again.
    std::function<void(const Rect&)> onNeedsDisplay;
    // Asked to move the pixels shown in `source` (root coordinates) `dy` down (up when negative),
    // keeping them inside `clip`, and to draw again what that uncovers and what lands from
    // outside the shown part. What was asked to be drawn again before, where the pixels were,
    // moves with them: it was where things were drawn until then. False when the host cannot:
    // then the caller redraws.
    std::function<bool(const Rect& source, double dy, const Rect& clip)> onMoveDisplayed;
    // Told when the first responder changed (caret, input method).
    std::function<void()> onFirstResponderChange;

    // Shows a context menu with its top-left corner at a point of the root view's coordinates,
    // through `onPopUpMenu` (the Qt adapter shows a QMenu; tests record it). False when nothing
    // presents menus here. The presenter keeps the menu alive while it is shown.
    bool popUpMenu(std::shared_ptr<Menu> menu, Point location);
    std::function<void(std::shared_ptr<Menu>, Point)> onPopUpMenu;

    // Where a point of the root view stands on screen (screen coordinates grow downward): what
    // `onMapToScreen` answers (the Qt adapter's widget sets it), the point itself without one.
    Point screenPoint(Point rootPoint) const { return onMapToScreen ? onMapToScreen(rootPoint) : rootPoint; }
    std::function<Point(Point)> onMapToScreen;

    // Contents dropped at a point of the root view: offered to the deepest view under it, then to
    // its superviews, until one takes them; false when none does.
    bool dispatchDrop(Pasteboard& pasteboard, Point location, DragOperation operation = DragOperation::copy);

    // Told when the host begins to go, for as long as the returned handle is held (what runs over
    // a host, such as a sheet, ends with it).
    [[nodiscard]] std::shared_ptr<void> observeDestruction(std::function<void()> observer);

    // Drags contents out of a view (a text view's selection) from a point of the root view, through
    // `onBeginDrag` (the Qt adapter runs a drag of them; tests record it). False when nothing
    // here drags. The presenter may run the drag before it returns: the mouse-up that ends it
    // never reaches the views.
    bool beginDrag(std::shared_ptr<Pasteboard> contents, Point location);
    std::function<void(std::shared_ptr<Pasteboard>, Point)> onBeginDrag;

private:
    friend class View;
    void viewWillGo(View* view);
    // A view is hidden: it and its descendants are no longer under the pointer.
    void viewDidHide(View* view);
    // Moves the pointer's chain to the views under `point` (none without a point), sending exits
    // deepest first and then entries outermost first.
    void updateHover(const std::optional<Point>& point, const MouseEvent& event);

    std::unique_ptr<View> root_;
    View* firstResponder_ = nullptr;
    View* mouseView_ = nullptr;
    const MouseEvent* currentMouse_ = nullptr;
    std::vector<View*> hovered_;
    Point lastPointer_;
    Appearance appearance_{Appearance::Name::light};
    std::vector<std::weak_ptr<std::function<void()>>> destructionObservers_;
};

// A rectangle of the interface that draws itself and takes events; it owns its subviews. Hosts
// of embedded content (tables, embeds, diagrams) lay their views over a text view as subviews.
class View {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    const Rect& frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBoundsOrigin(Point origin);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // The view and its subviews are drawn as one picture at this opacity (0 to 1; 1 draws
    // directly, 0 draws nothing). Hit testing ignores it.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);

    // Shown by the host when the pointer rests over the view; empty for none.
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
    // What assistive technology would announce. Kept for the views' own use and tests: no
    // accessibility bridge reads it on Linux.
    enum class AccessibilityRole { none, group, button, image, staticText, progressIndicator };
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    AccessibilityRole accessibilityRole() const { return accessibilityRole_; }
    void setAccessibilityRole(AccessibilityRole role) { accessibilityRole_ = role; }

    View* superview() const { return superview_; }
    const std::vector<std::unique_ptr<View>>& subviews() const { return subviews_; }
    View* addSubview(std::unique_ptr<View> view);
    std::unique_ptr<View> removeFromSuperview();
    ViewHost* host() const;

    // Between this view's bounds and the root view's coordinates.
    Point convertToRoot(Point p) const;
    Point convertFromRoot(Point p) const;
    Rect convertToRoot(const Rect& r) const;

    void setNeedsDisplay() { setNeedsDisplay(bounds()); }
    void setNeedsDisplay(const Rect& rect);
    // What this view drew in `rect` (its bounds' coordinates) now belongs `dy` lower (higher when
    // negative). The host moves the pixels when it can and redraws only what that uncovers;
    // else, or when another view draws over or under the rect (a faded or hidden ancestor, a
    // subview, a sibling on top), the rect and where it goes are drawn again. Only for a view
    // that paints every pixel of the rect itself.
    void moveDisplayed(const Rect& rect, double dy);

    // Draws this view (in its bounds' coordinates); subviews draw after it, on top.
    virtual void draw(GraphicsContext& context, const Rect& dirty);
    // Whether draw fills every pixel of the dirty rect opaquely, so nothing beneath shows.
    virtual bool isOpaque() const { return false; }
    // The deepest visible view under a point of the superview's coordinates.
    virtual View* hitTest(Point pointInSuperview);

    virtual void mouseDown(const MouseEvent&) {}
    virtual void mouseDragged(const MouseEvent&) {}
    virtual void mouseUp(const MouseEvent&) {}
    virtual void mouseMoved(const MouseEvent&) {}
    // The pointer came over the view (or a subview of it), or left it, or the view was hidden
    // while the pointer was over it (then `event` is a moved event at the last known point).
    virtual void mouseEntered(const MouseEvent&) {}
    virtual void mouseExited(const MouseEvent&) {}
    virtual void rightMouseDown(const MouseEvent&) {}
    // A press of a button that is neither the left nor the right one (its number in the event).
    virtual void otherMouseDown(const MouseEvent&) {}
    virtual void scrollWheel(const ScrollEvent& event);
    // Contents dropped at a point of the root view's coordinates; true when the view took them.
    // Views take no drops unless they say so.
    virtual bool performDrop(Pasteboard&, Point, DragOperation) { return false; }
    // Whether the key was handled; unhandled keys go to the superview.
    virtual bool keyDown(const KeyEvent&) { return false; }
    virtual bool performKeyEquivalent(const KeyEvent& event);
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }
    bool isFirstResponder() const;
    virtual Cursor cursorAt(Point) const { return Cursor::arrow; }
    // Hands a menu to the host to show at a point of this view's bounds; false without a host or
    // presenter.
    bool popUpContextMenu(std::shared_ptr<Menu> menu, Point pointInView);

    void displayTree(GraphicsContext& context, const Rect& dirtyInSuperview);

protected:
    // Sets the frame and draws nothing again: for a view that says itself what its new frame
    // changes on the screen.
    void setFrameWithoutDisplay(const Rect& frame) { frame_ = frame; }
    void setBoundsOriginWithoutDisplay(Point origin) { boundsOrigin_ = origin; }
    // Has the host move the pixels shown of a rect of the bounds by `dy`, when no faded or hidden
    // ancestor and no view drawn over it in an ancestor keeps it from being one picture that
    // moves; false when they did not move (nothing was asked to be drawn).
    bool moveShownPixels(const Rect& rect, double dy);
    // The subviews (as indices into subviews(), first to last) that draw in `dirty`, of this
    // view's bounds' coordinates: all of them, unless a view that knows where its many subviews
    // lie narrows it. Those left out must not meet `dirty`.
    virtual std::pair<std::size_t, std::size_t> subviewsDrawingIn(const Rect& dirty) const;

private:
    friend class ViewHost;
    void setHostOfRoot(ViewHost* host) { host_ = host; }

    Rect frame_;
    Point boundsOrigin_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::string toolTip_;
    std::string accessibilityLabel_;
    AccessibilityRole accessibilityRole_ = AccessibilityRole::none;
    View* superview_ = nullptr;
    ViewHost* host_ = nullptr;  // set on the root only
    std::vector<std::unique_ptr<View>> subviews_;
};

// A view that shows part of a larger document view and scrolls it vertically; the document takes
// the scroll view's width.
class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});

    View* documentView() const { return document_; }
    View* setDocumentView(std::unique_ptr<View> view);
    // The document's top-left point shown at the scroll view's top-left, clamped to the document.
    Point contentOffset() const { return bounds().origin; }
    void scrollTo(Point offset);
    Rect documentVisibleRect() const { return bounds(); }
    Size contentSize() const { return document_ ? document_->frame().size : Size{}; }
    // Scrolls as little as possible to show a rect of the document view.
    void scrollRectToVisible(const Rect& rectInDocument);
    void scrollWheel(const ScrollEvent& event) override;
    void setFrame(const Rect& frame) override;

    // Told after the offset, the document's size or the view's own size changed (scroll bars
    // follow); a scroll that changes none of them tells nothing.
    std::function<void()> onScroll;
    // Also told after onScroll, for as long as the returned handle is held: each of several
    // observers (hosts of views over the document) keeps its own, and dropping it ends the
    // observation, also when the scroll view is gone first.
    [[nodiscard]] std::shared_ptr<void> observeScrolling(std::function<void()> observer);

private:
    View* document_ = nullptr;
    std::vector<std::weak_ptr<std::function<void()>>> scrollObservers_;
    // What observers were last told of.
    struct Shown {
        Point offset;
        Size content, frame;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> told_;
};

}  // namespace tovu::ui
