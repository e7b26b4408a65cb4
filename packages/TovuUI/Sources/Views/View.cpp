/*
 * Holds a tree of views together with the host that feeds it events, draws it and passes on its
 * redraw requests. A host owns the root, each view owns its subviews, and the links upward are
 * plain pointers, so a view that leaves must first be reported through viewWillGo() while its
 * chain of superviews is whole. Events come in root coordinates and find their view by hitTest();
 * redraw requests climb to the host through convertToRoot(). ScrollView builds on this by moving
 * its bounds origin over one document view.
 */
#include "TovuUI/Views/View.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovu::ui {

ViewHost::~ViewHost() {
    // The loop runs over a copy, since an observer may register or drop observers. The root view
    // is still in place while they run.
    for (const auto& weak : std::vector(destructionObservers_))
        if (const auto observer = weak.lock()) (*observer)();
    // Cleared before the tree is destroyed, as each dying view calls back into viewWillGo().
    firstResponder_ = nullptr;
    mouseView_ = nullptr;
    root_.reset();
}

std::shared_ptr<void> ViewHost::observeDestruction(std::function<void()> observer) {
    // The caller's handle is the one lasting strong reference; letting go of it ends the
    // observation.
    auto handle = std::make_shared<std::function<void()>>(std::move(observer));
    std::erase_if(destructionObservers_, [](const auto& weak) { return weak.expired(); });
    destructionObservers_.push_back(handle);
    return handle;
}

void ViewHost::setRootView(std::unique_ptr<View> root) {
    if (root_) {
        // The old tree is forgotten while its links are intact, before the assignment below
        // destroys it.
        viewWillGo(root_.get());
        root_->setHostOfRoot(nullptr);
    }
    root_ = std::move(root);
    if (root_) root_->setHostOfRoot(this);
    if (onNeedsDisplay && root_) onNeedsDisplay(root_->frame());
}

// Searches upward from the few views the host remembers, which finds descendants of the leaving
// view without walking its whole subtree. The leaving first responder is not asked to resign.
void ViewHost::viewWillGo(View* view) {
    // A view leaving the tree takes its descendants along: forget any of them we point at.
    for (View* v = firstResponder_; v; v = v->superview())
        if (v == view) {
            firstResponder_ = nullptr;
            break;
        }
    for (View* v = mouseView_; v; v = v->superview())
        if (v == view) {
            mouseView_ = nullptr;
            break;
        }
    // Leaving views hear nothing more; the pointer's chain keeps only those that stay.
    std::erase_if(hovered_, [&](View* hovered) {
        for (View* v = hovered; v; v = v->superview())
            if (v == view) return true;
        return false;
    });
}

void ViewHost::viewDidHide(View* view) {
    std::vector<View*> gone;
    for (View* hovered : hovered_)
        for (View* v = hovered; v; v = v->superview())
            if (v == view) {
                gone.push_back(hovered);
                break;
            }
    if (gone.empty()) return;
    // Taken off the list before they are told, so a later pointer move does not send them a second
    // exit.
    std::erase_if(hovered_, [&](View* v) { return std::find(gone.begin(), gone.end(), v) != gone.end(); });
    MouseEvent event;
    event.type = MouseEvent::Type::moved;
    event.location = lastPointer_;
    for (View* v : gone) v->mouseExited(event);
}

// Compares the chain under the pointer with the former one and tells only the difference. Moving
// from a button to the box round it sends one exit, to the button; box and root hear nothing.
// Exits run from the inside out, entries from the outside in.
void ViewHost::updateHover(const std::optional<Point>& point, const MouseEvent& event) {
    std::vector<View*> now;
    // hitTest() takes a point in the superview's coordinates, so the root's frame origin is added
    // to a root point, here and in the other dispatchers.
    if (point && root_)
        for (View* v = root_->hitTest({point->x + root_->frame().x(), point->y + root_->frame().y()}); v;
             v = v->superview())
            now.push_back(v);
    const std::vector<View*> before = hovered_;
    // Stored before the handlers run, so that views leaving the tree meanwhile are erased from the
    // current list.
    hovered_ = now;
    for (View* v : before)
        if (std::find(now.begin(), now.end(), v) == now.end()) v->mouseExited(event);
    for (auto it = now.rbegin(); it != now.rend(); ++it)
        if (std::find(before.begin(), before.end(), *it) == before.end()) (*it)->mouseEntered(event);
}

void ViewHost::dispatchMouseExit() {
    MouseEvent event;
    event.type = MouseEvent::Type::moved;
    event.location = lastPointer_;
    // No point means an empty new chain, so the views hovered until now get their exit.
    updateHover(std::nullopt, event);
}

std::string ViewHost::toolTipAt(Point point) const {
    if (!root_) return {};
    // The innermost view with a text wins; one without takes its superview's.
    for (View* v = root_->hitTest({point.x + root_->frame().x(), point.y + root_->frame().y()}); v; v = v->superview())
        if (!v->toolTip().empty()) return v->toolTip();
    return {};
}

// The old responder may refuse to resign, and then keeps the keyboard. If it resigns but the new
// view declines, nobody has the keyboard and the result is false. Passing null just clears it.
bool ViewHost::makeFirstResponder(View* view) {
    if (view == firstResponder_) return true;
    if (firstResponder_ && !firstResponder_->resignFirstResponder()) return false;
    firstResponder_ = nullptr;
    if (view && view->acceptsFirstResponder() && view->becomeFirstResponder()) firstResponder_ = view;
    if (onFirstResponderChange) onFirstResponderChange();
    return view == nullptr || firstResponder_ == view;
}

bool ViewHost::dispatchDrop(Pasteboard& pasteboard, Point location, DragOperation operation) {
    if (!root_) return false;
    // The drop is offered from the innermost view outward until one takes it.
    for (View* v = root_->hitTest({location.x + root_->frame().x(), location.y + root_->frame().y()}); v;
         v = v->superview())
        if (v->performDrop(pasteboard, location, operation)) return true;
    return false;
}

bool ViewHost::beginDrag(std::shared_ptr<Pasteboard> contents, Point location) {
    if (!contents || !onBeginDrag) return false;
    // The presenter may replace itself while it runs: call a copy.
    auto begin = onBeginDrag;
    begin(std::move(contents), location);
    return true;
}

bool ViewHost::popUpMenu(std::shared_ptr<Menu> menu, Point location) {
    if (!menu || !onPopUpMenu) return false;
    onPopUpMenu(std::move(menu), location);
    return true;
}

void ViewHost::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    if (onNeedsDisplay && root_) onNeedsDisplay(root_->frame());
}

void ViewHost::display(GraphicsContext& context, const Rect& dirty) {
    if (!root_) return;
    context.setAppearance(appearance_);
    // The root's frame origin is where the host puts it; draw in root coordinates.
    context.saveState();
    // displayTree() adds the root's frame origin again, so the two cancel out and the root lands
    // at the context's origin; the dirty rectangle is shifted to match.
    context.translate(-root_->frame().x(), -root_->frame().y());
    root_->displayTree(context, dirty.offsetBy(root_->frame().x(), root_->frame().y()));
    context.restoreState();
}

bool ViewHost::dispatchKey(const KeyEvent& event) {
    // Key equivalents anywhere in the visible tree come before the first responder and its
    // superviews.
    if (root_ && root_->performKeyEquivalent(event)) return true;
    for (View* v = firstResponder_; v; v = v->superview())
        if (v->keyDown(event)) return true;
    return false;
}

void ViewHost::dispatchMouse(const MouseEvent& event) {
    if (!root_) return;
    // A handler may dispatch another event while this one runs; the guard puts the outer event
    // back on every way out.
    const MouseEvent* outer = currentMouse_;
    currentMouse_ = &event;
    struct Restore {
        const MouseEvent*& slot;
        const MouseEvent* value;
        ~Restore() { slot = value; }
    } restore{currentMouse_, outer};
    if (event.type == MouseEvent::Type::down) {
        const Point inParent{event.location.x + root_->frame().x(), event.location.y + root_->frame().y()};
        // The view hit by the press is remembered and gets the drags and the release, even when
        // the pointer has left it.
        mouseView_ = root_->hitTest(inParent);
        if (!mouseView_) return;
        // Focus goes to the nearest view upward that accepts it; a press where none does leaves
        // the focus as it was.
        for (View* v = mouseView_; v; v = v->superview())
            if (v->acceptsFirstResponder()) {
                makeFirstResponder(v);
                break;
            }
        // Changing the first responder runs view code that may remove the pressed view, in which
        // case viewWillGo() has cleared the pointer.
        if (!mouseView_) return;
        if (event.button == MouseEvent::Button::right)
            mouseView_->rightMouseDown(event);
        else if (event.button == MouseEvent::Button::other)
            mouseView_->otherMouseDown(event);
        else
            mouseView_->mouseDown(event);
        return;
    }
    // Kept for the exit events that viewDidHide() and dispatchMouseExit() make up without a real
    // one.
    lastPointer_ = event.location;
    if (event.type == MouseEvent::Type::moved) {
        updateHover(event.location, event);
        if (View* v = root_->hitTest({event.location.x + root_->frame().x(), event.location.y + root_->frame().y()}))
            v->mouseMoved(event);
        return;
    }
    if (!mouseView_) return;
    if (event.type == MouseEvent::Type::dragged)
        mouseView_->mouseDragged(event);
    else {
        View* v = mouseView_;
        // Cleared first, since the handler may remove the view or start another press.
        mouseView_ = nullptr;
        v->mouseUp(event);
    }
}

void ViewHost::dispatchScroll(const ScrollEvent& event) {
    if (!root_) return;
    if (View* v = root_->hitTest({event.location.x + root_->frame().x(), event.location.y + root_->frame().y()}))
        v->scrollWheel(event);
}

Cursor ViewHost::cursorAt(Point point) const {
    if (!root_) return Cursor::arrow;
    View* v = root_->hitTest({point.x + root_->frame().x(), point.y + root_->frame().y()});
    return v ? v->cursorAt(v->convertFromRoot(point)) : Cursor::arrow;
}

View::View(Rect frame) : frame_(frame) {}

View::~View() {
    // Subviews are destroyed here in the body, after the report: the host must still be able to
    // climb from a descendant to this view, and each child's destructor climbs through it too.
    if (ViewHost* h = host()) h->viewWillGo(this);
    subviews_.clear();
}

void View::setFrame(const Rect& frame) {
    if (frame == frame_) return;
    // The superview redraws the place being left, which the view's new frame may no longer cover.
    if (superview_) superview_->setNeedsDisplay(frame_);
    frame_ = frame;
    setNeedsDisplay();
}

void View::setBoundsOrigin(Point origin) {
    boundsOrigin_ = origin;
    setNeedsDisplay();
}

void View::setHidden(bool hidden) {
    // Only the change from shown to hidden ends hovering; hiding a hidden view again sends no
    // exits.
    const bool hiding = hidden && !hidden_;
    hidden_ = hidden;
    if (superview_) superview_->setNeedsDisplay(frame_);
    if (ViewHost* h = hiding ? host() : nullptr) h->viewDidHide(this);
}

void View::setAlpha(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_) return;
    alpha_ = alpha;
    setNeedsDisplay();
}

View* View::addSubview(std::unique_ptr<View> view) {
    if (!view) return nullptr;
    view->superview_ = this;
    // Order in the list is stacking order: later subviews are drawn on top and hit first.
    subviews_.push_back(std::move(view));
    subviews_.back()->setNeedsDisplay();
    return subviews_.back().get();
}

std::unique_ptr<View> View::removeFromSuperview() {
    if (!superview_) return nullptr;
    // Must come before the unlinking below, because host() and viewWillGo() both climb through
    // superview_.
    if (ViewHost* h = host()) h->viewWillGo(this);
    auto& siblings = superview_->subviews_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) { return v.get() == this; });
    if (it == siblings.end()) return nullptr;
    // Ownership passes to the caller; dropping the result destroys the view.
    std::unique_ptr<View> self = std::move(*it);
    siblings.erase(it);
    superview_->setNeedsDisplay(frame_);
    superview_ = nullptr;
    return self;
}

ViewHost* View::host() const {
    // Only the root's host pointer counts, so moving a subtree needs no update of its views.
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return v->host_;
}

// Each step takes off the scroll offset and adds the frame origin; the root's own frame is left
// out. In an unscrolled root, a view at (10, 20) with bounds origin (0, 100) maps (5, 110) to (5,
// 10), then to (15, 30).
Point View::convertToRoot(Point p) const {
    for (const View* v = this; v; v = v->superview_) {
        p = {p.x - v->boundsOrigin_.x, p.y - v->boundsOrigin_.y};
        if (v->superview_) p = {p.x + v->frame_.x(), p.y + v->frame_.y()};
    }
    return p;
}

Point View::convertFromRoot(Point p) const {
    // The inverse must run from the root down, while the links only lead up, so the chain is
    // gathered first.
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        if (v->superview_) p = {p.x - v->frame_.x(), p.y - v->frame_.y()};
        p = {p.x + v->boundsOrigin_.x, p.y + v->boundsOrigin_.y};
    }
    return p;
}

Rect View::convertToRoot(const Rect& r) const {
    // Views are only shifted, not scaled or turned, so the size carries over unchanged.
    const Point o = convertToRoot(r.origin);
    return {o, r.size};
}

void View::setNeedsDisplay(const Rect& rect) {
    ViewHost* h = host();
    if (h && h->onNeedsDisplay) h->onNeedsDisplay(convertToRoot(rect));
}

void View::moveDisplayed(const Rect& rect, double dy) {
    if (dy == 0 || rect.isEmpty()) return;
    // Covers both the old and the new place: y 100, height 20, moved by -30 gives 70 to 120.
    // Subviews inside it are not part of the moved content, so one there forces a plain redraw.
    const Rect span{rect.x(), std::min(rect.minY(), rect.minY() + dy), rect.width(), rect.height() + std::abs(dy)};
    for (const auto& sub : subviews_)
        if (!sub->hidden_ && sub->frame_.intersects(span)) return setNeedsDisplay(span);
    if (!moveShownPixels(rect, dy)) setNeedsDisplay(span);
}

// False means nothing was moved and the caller has to redraw.
bool View::moveShownPixels(const Rect& rect, double dy) {
    ViewHost* h = host();
    if (!h || !h->onMoveDisplayed) return false;
    // Each view draws clipped to its bounds: the pixels shown, and where they may land, lie in
    // all of them.
    Rect clip = convertToRoot(bounds());
    for (const View* v = this; v; v = v->superview_) {
        // Pixels of a faded view are mixed with what lies behind it, which must not move along.
        if (v->hidden_ || v->alpha_ < 1) return false;
        clip = clip.intersection(v->convertToRoot(v->bounds()));
        if (!v->superview_) break;
        // Siblings drawn after it would move with it.
        const auto& siblings = v->superview_->subviews_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == v; });
        for (++it; it != siblings.end(); ++it)
            if (!(*it)->hidden_ && v->superview_->convertToRoot((*it)->frame_).intersects(clip)) return false;
    }
    const Rect source = convertToRoot(rect).intersection(clip);
    // The presenter has the last word and may still decline the move.
    return !source.isEmpty() && h->onMoveDisplayed(source, dy, clip);
}

void View::draw(GraphicsContext&, const Rect&) {}

View* View::hitTest(Point p) {
    if (hidden_ || !frame_.contains(p)) return nullptr;
    // From the superview's coordinates into this view's own, scrolling included. Subviews are then
    // asked from the topmost down, and the view itself answers if none is hit.
    const Point local{p.x - frame_.x() + boundsOrigin_.x, p.y - frame_.y() + boundsOrigin_.y};
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

void View::scrollWheel(const ScrollEvent& event) {
    // Climbs until a view that scrolls overrides this.
    if (superview_) superview_->scrollWheel(event);
}

bool View::performKeyEquivalent(const KeyEvent& event) {
    for (auto& sub : subviews_)
        if (!sub->hidden_ && sub->performKeyEquivalent(event)) return true;
    return false;
}

bool View::isFirstResponder() const {
    ViewHost* h = host();
    return h && h->firstResponder() == this;
}

bool View::popUpContextMenu(std::shared_ptr<Menu> menu, Point pointInView) {
    ViewHost* h = host();
    return h && h->popUpMenu(std::move(menu), convertToRoot(pointInView));
}

void View::displayTree(GraphicsContext& context, const Rect& dirtyInSuperview) {
    if (hidden_ || alpha_ <= 0) return;
    const Rect visible = dirtyInSuperview.intersection(frame_);
    if (visible.isEmpty()) return;
    if (alpha_ < 1) {
        // Overlapping parts of the tree must not show through each other: one layer, faded whole.
        context.saveState();
        context.setAlpha(context.state().alpha * alpha_);
        // The fade is set for the layer as a whole and reset to 1 inside, so it applies once.
        // alpha_ is 1 during the nested call, which sends it down the plain path below instead of
        // back in here.
        context.beginTransparencyLayer();
        context.setAlpha(1);
        const double alpha = alpha_;
        alpha_ = 1;
        displayTree(context, dirtyInSuperview);
        alpha_ = alpha;
        context.endTransparencyLayer();
        context.restoreState();
        return;
    }
    context.saveState();
    // From here on coordinates are this view's own, which are also the superview coordinates its
    // subviews expect.
    context.translate(frame_.x() - boundsOrigin_.x, frame_.y() - boundsOrigin_.y);
    context.clip(bounds());
    const Rect dirty = visible.offsetBy(boundsOrigin_.x - frame_.x(), boundsOrigin_.y - frame_.y());
    draw(context, dirty);
    const auto [first, last] = subviewsDrawingIn(dirty);
    // The range is half open and checked against the list as well, so an override may name an end
    // past the last subview.
    for (std::size_t i = first; i < last && i < subviews_.size(); ++i) subviews_[i]->displayTree(context, dirty);
    context.restoreState();
}

std::pair<std::size_t, std::size_t> View::subviewsDrawingIn(const Rect&) const { return {0, subviews_.size()}; }

ScrollView::ScrollView(Rect frame) : View(frame) {}

View* ScrollView::setDocumentView(std::unique_ptr<View> view) {
    if (document_) document_->removeFromSuperview();
    document_ = addSubview(std::move(view));
    // Forgetting what was told makes observers hear of the new document even at the same offset
    // and size.
    told_.reset();
    scrollTo(contentOffset());
    return document_;
}

void ScrollView::scrollTo(Point offset) {
    const Size content = contentSize();
    // Content 500 high in a view of 200 scrolls from 0 to 300; content smaller than the view stays
    // at 0.
    offset.x = std::clamp(offset.x, 0.0, std::max(0.0, content.width - frame().width()));
    offset.y = std::clamp(offset.y, 0.0, std::max(0.0, content.height - frame().height()));
    if (const Point old = bounds().origin; offset != old) {
        // Scrolled up or down over an opaque document that fills the view, what was shown moves
        // and only the strip it uncovers is drawn.
        const bool moves = offset.x == old.x && document_ && subviews().size() == 1 && !document_->isHidden() &&
                           document_->alpha() == 1 && document_->isOpaque();
        setBoundsOriginWithoutDisplay(offset);
        // The bounds are already at the new offset here, so the test is whether the document fills
        // the view after the scroll. Scrolling down by 30 moves the shown pixels by -30.
        if (!moves || !(document_->frame().intersection(bounds()) == bounds()) ||
            !moveShownPixels(bounds(), old.y - offset.y))
            setNeedsDisplay();
    }
    // Observers hear what changed; a scroll to where the view already is, over the same document,
    // changes nothing they show (and a keystroke asks for that more than once).
    const Shown now{bounds().origin, contentSize(), frame().size};
    if (told_ && *told_ == now) return;
    // Recorded before anyone is told, so an observer that scrolls to the same place does not set
    // off another round.
    told_ = now;
    if (onScroll) onScroll();
    if (scrollObservers_.empty()) return;
    // An observer may add or drop observers, or take the scroll view down: call copies.
    std::erase_if(scrollObservers_, [](const auto& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    for (const auto& weak : scrollObservers_)
        if (auto observer = weak.lock()) observers.push_back(std::move(observer));
    for (const auto& observer : observers) (*observer)();
}

std::shared_ptr<void> ScrollView::observeScrolling(std::function<void()> observer) {
    auto handle = std::make_shared<std::function<void()>>(std::move(observer));
    std::erase_if(scrollObservers_, [](const auto& weak) { return weak.expired(); });
    scrollObservers_.push_back(handle);
    return handle;
}

void ScrollView::scrollRectToVisible(const Rect& r) {
    Point o = contentOffset();
    const Size s = frame().size;
    // The far edge is handled before the near one, so the top wins for a rectangle too tall to
    // fit: 50 to 250 in a view of 100 gives 150, then 50.
    if (r.maxY() > o.y + s.height) o.y = r.maxY() - s.height;
    if (r.minY() < o.y) o.y = r.minY();
    if (r.maxX() > o.x + s.width) o.x = r.maxX() - s.width;
    if (r.minX() < o.x) o.x = r.minX();
    scrollTo(o);
}

void ScrollView::scrollWheel(const ScrollEvent& event) {
    scrollTo({contentOffset().x - event.deltaX, contentOffset().y - event.deltaY});
}

void ScrollView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // The document is as wide as the scroll view (text wraps at its width) and at least as high.
    if (document_)
        document_->setFrame(
            {document_->frame().origin, {frame.width(), std::max(document_->frame().height(), frame.height())}});
    // The new size may make the old offset too large; this pulls it back and tells observers of
    // the resize.
    scrollTo(contentOffset());
}

}  // namespace tovu::ui
