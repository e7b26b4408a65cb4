/*
 * Keeps live table views laid over the placeholder runs of a note's text view. The central pass
 * finds the table attachments near the visible area, makes or updates a view for each, sizes the
 * placeholder's line, places the view over it and hides the views that were left behind. Edits
 * travel the other way: a view's callbacks store its new grid or size in the attachment, and a
 * changed height is written back to the text as a minimum line height and laid out. Both
 * directions meet in the attachment, which is held weakly so that its lifetime decides how long an
 * entry lasts.
 */
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockHost.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuUI/Text/ParagraphStyle.h"
#include "TovuUI/TextView/TextView.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tovu {

using platform::Utf16Range;
namespace Keys = MarkdownAttributeKeys;

namespace {
// The smallest horizontal text inset of the note text view: a table may use the text view's
// whole width but this much on each side.
constexpr double noteInset = 32;
// Added above and below the visible area but not at its sides: a visible height of 600 is scanned
// as 1000.
constexpr double scanMargin = 200;

// Has the window move what `view` shows of `rect` (its bounds' coordinates) `dy` lower, its
// subviews there included (the caller moved them): false when no picture of it can move as one
// (a hidden or faded ancestor, a view drawn over it), and then nothing moved.
bool moveShownWithSubviews(ui::View& view, const ui::Rect& rect, double dy) {
    // Returning false leaves the drawing to the caller, so a missing host, a host without
    // onMoveDisplayed and a zero distance end here before anything is touched.
    ui::ViewHost* h = view.host();
    if (!h || !h->onMoveDisplayed || dy == 0) return false;
    ui::Rect clip = view.convertToRoot(view.bounds());
    for (const ui::View* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 1) return false;
        // The clip shrinks to what every ancestor lets through, in root coordinates. The sibling
        // test below uses the clip as narrowed so far.
        clip = clip.intersection(v->convertToRoot(v->bounds()));
        const ui::View* parent = v->superview();
        if (!parent) break;
        const auto& siblings = parent->subviews();
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == v; });
        // Siblings later in the list draw over this one. One that overlaps the clip would have its
        // pixels carried along with the picture, so the move is refused.
        for (++it; it != siblings.end(); ++it)
            if (!(*it)->isHidden() && parent->convertToRoot((*it)->frame()).intersects(clip)) return false;
    }
    // The clip goes to the host as well as the source, because the source moved by dy may reach
    // outside what the view shows.
    const ui::Rect source = view.convertToRoot(rect).intersection(clip);
    return !source.isEmpty() && h->onMoveDisplayed(source, dy, clip);
}
}  // namespace

MarkdownTableBlockHost::MarkdownTableBlockHost(platform::MainQueue& queue) : queue_(queue) {}

MarkdownTableBlockHost::~MarkdownTableBlockHost() {
    *alive_ = false;
    removeAll();
}

// Clears the former text view's tables first, while textView_ still names it. The scroll view is
// looked up just this once, so a text view put into one later needs another attach to sync on
// scrolling. Null detaches. No views are made until the next sync.
void MarkdownTableBlockHost::attach(ui::TextView* textView) {
    removeAll();
    textView_ = textView;
    if (auto* scroll = textView ? dynamic_cast<ui::ScrollView*>(textView->superview()) : nullptr) {
        std::weak_ptr<bool> alive = alive_;
        scrollObservation_ = scroll->observeScrolling([this, alive] {
            if (alive.lock()) sync();
        });
    }
}

// Observation ends before the views go, so no scroll step can start a sync halfway through. The
// text view owns the table views and the entries hold plain pointers, so taking a view out of its
// superview comes last for each entry. An attachment's hosted view is cleared only if it is still
// this entry's view.
void MarkdownTableBlockHost::removeAll() {
    scrollObservation_.reset();
    for (auto& [id, entry] : views_) {
        entry.view->setDocumentUndoManager(nullptr);
        if (auto attachment = entry.attachment.lock(); attachment && attachment->hostedView() == entry.view)
            attachment->setHostedView(nullptr, {});
        entry.view->removeFromSuperview();
    }
    views_.clear();
    visible_.clear();
}

void MarkdownTableBlockHost::sync() {
    if (syncing_ || !textView_) return;
    ui::TextView& text = *textView_;
    ui::Rect visible = text.bounds();
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(text.superview())) visible = scroll->documentVisibleRect();
    const double containerWidth = text.textContainer().size().width;
    if (visible.width() <= 1 || visible.height() <= 0 || containerWidth <= 1) return;
    // Set after the early returns and cleared on the last line: a return added in between would
    // have to clear it, or no later sync would run.
    syncing_ = true;

    // Attachments that went away take their entries with them: their IDs are never reused.
    for (auto it = views_.begin(); it != views_.end();) {
        if (it->second.attachment.expired()) {
            it->second.view->removeFromSuperview();
            it = views_.erase(it);
        } else {
            ++it;
        }
    }

    // The layout manager works in text container coordinates, so the container's origin is taken
    // off the visible rectangle here and added back in placement().
    const ui::Point origin = text.textContainerOrigin();
    const ui::Rect scan{visible.x() - origin.x, visible.y() - origin.y - scanMargin, visible.width(),
                        visible.height() + 2 * scanMargin};
    ui::LayoutManager& layout = text.layoutManager();
    const Utf16Range scanRange = layout.characterRangeForGlyphRange(layout.glyphRangeForBoundingRect(scan));
    const double padding = text.textContainer().lineFragmentPadding();
    // With a container 600 wide, padding 5 and a frame 1000 wide, the text column is 590 and a
    // table may use max(590, 1000 - 2 * 37) = 926.
    const double textWidth = std::max(containerWidth - 2 * padding, 1.0);
    const double available = std::max(textWidth, text.frame().width() - 2 * (padding + noteInset));

    std::vector<std::uint64_t> shown;
    std::set<std::uint64_t> met;
    ui::TextStorage& storage = text.textStorage();
    // Collected first and handled afterwards, since the loop below adds attributes to the same
    // storage that is being enumerated here.
    std::vector<std::pair<std::shared_ptr<MarkdownTableBlockAttachment>, Utf16Range>> runs;
    storage.enumerateAttribute(Keys::markdownTableBlock(), scanRange,
                               [&](const ui::AttributeValue* value, Utf16Range run, bool&) {
                                   auto attachment = value ? value->object<MarkdownTableBlockAttachment>() : nullptr;
                                   // An attachment met in several runs is taken once, at its first
                                   // run.
                                   if (!attachment || !met.insert(attachment->serialID()).second) return;
                                   Utf16Range whole;
                                   // The enumerated run is cut off at the scan range, so the
                                   // attribute is read again for its full extent; styling and
                                   // placing need the whole placeholder.
                                   storage.attribute(Keys::markdownTableBlock(), run.location, &whole);
                                   runs.emplace_back(attachment, whole);
                               });
    bool needsLayout = false;
    for (auto& [attachment, range] : runs) {
        attachment->setAvailableWidth(available);
        auto found = views_.find(attachment->serialID());
        MarkdownTableBlockView* view = nullptr;
        if (found != views_.end()) {
            view = found->second.view;
            view->setDocumentUndoManager(documentUndoManager);
            view->setReminderDefaultTime(reminderDefaultTime);
            // A change made in the table view has already been stored in the attachment by
            // onGridChange, so the grids compare equal and the view being edited is not handed its
            // own grid again.
            if (!(view->grid() == attachment->grid())) view->setGrid(attachment->grid());
            view->setAvailableWidth(available);
        } else {
            auto made = std::make_unique<MarkdownTableBlockView>(attachment->grid(), queue_);
            made->setDocumentUndoManager(documentUndoManager);
            made->setAvailableWidth(available);
            made->setEditable(text.isEditable());
            made->setReminderDefaultTime(reminderDefaultTime);
            // Wired after the setters, so setting the view up reports nothing to the host; its
            // first size is read directly through preferredContentSize() below.
            wire(*made, attachment);
            view = static_cast<MarkdownTableBlockView*>(text.addSubview(std::move(made)));
            views_[attachment->serialID()] = Entry{attachment, view};
            attachment->setHostedView(view, view->liveness());
            attachment->updateContentSize(view->preferredContentSize());
        }
        // The placeholder's line is exactly as tall as the table.
        const auto style = storage.attribute(ui::AttributeKey::paragraphStyle(), range.location);
        const ui::ParagraphStyle* current = style ? style->get<ui::ParagraphStyle>() : nullptr;
        // Written only when the height differs. An unconditional write would change the text on
        // every sync, and layout leads to another sync. The present style is copied so that its
        // other settings survive.
        if (!current || current->minimumLineHeight != attachment->displaySize().height) {
            ui::ParagraphStyle next = current ? *current : ui::ParagraphStyle{};
            next.minimumLineHeight = attachment->displaySize().height;
            storage.addAttribute(ui::AttributeKey::paragraphStyle(), next, range);
            needsLayout = true;
        }
        // Measured after the line height was set, so that the frame follows the new height.
        const ui::Rect frame = placement(*attachment, range, textWidth);
        if (!(frame == view->frame())) view->setFrame(frame);
        // Showing a shown view draws all of it again: a sync follows every restyle of the note.
        if (view->isHidden()) view->setHidden(false);
        shown.push_back(attachment->serialID());
    }

    // Tables that left the scan area hide, unless a cell of theirs is being edited.
    const ui::View* responder = text.host() ? text.host()->firstResponder() : nullptr;
    // visible_ still holds the tables shown by the previous sync; those not met this time are the
    // ones to hide.
    for (std::uint64_t id : visible_) {
        if (met.count(id)) continue;
        auto found = views_.find(id);
        if (found == views_.end()) continue;
        bool editing = false;
        // The focused view is a descendant of the table, so the walk goes up from the first
        // responder until it meets the table's view.
        for (const ui::View* v = responder; v; v = v->superview())
            if (v == found->second.view) editing = true;
        // Staying in the list lets a later sync look at the table again and hide it once the
        // editing has ended.
        if (editing)
            shown.push_back(id);
        else if (!found->second.view->isHidden())
            found->second.view->setHidden(true);
    }
    visible_ = std::move(shown);
    if (needsLayout) text.setNeedsDisplay();
    syncing_ = false;
}

// Gives the table's frame in the text view's coordinates. A table wider than the text column is
// centred on it, then kept within the side margins. With the column 590 wide at x0 = 205, a frame
// of 1000, c = 37 and a table of 800: the width is 800, the centred x is 205 - 105 = 100, and the
// limits 37 and 163 leave it there.
ui::Rect MarkdownTableBlockHost::placement(const MarkdownTableBlockAttachment& attachment, Utf16Range range,
                                           double textWidth) {
    ui::TextView& text = *textView_;
    ui::LayoutManager& layout = text.layoutManager();
    const Utf16Range glyphs = layout.glyphRangeForCharacterRange(range);
    ui::Rect rect = layout.boundingRect(glyphs);
    if (glyphs.length > 0) {
        // The used rectangle of the line is preferred to the glyphs' bounding rectangle as long as
        // it has a real height.
        const ui::Rect used = layout.lineFragmentUsedRect(glyphs.location);
        if (used.height() > 1) rect = used;
    }
    const ui::Point origin = text.textContainerOrigin();
    const double x0 = rect.x() + origin.x, y = rect.y() + origin.y;
    const double c = text.textContainer().lineFragmentPadding() + noteInset;
    const double b = text.frame().width();
    const double e = b - 2 * c;
    const double f = std::max({rect.width(), attachment.displaySize().width, 1.0});
    const double d = textWidth;
    // sync() passes a textWidth of at least 1, so its calls take the first case: the table's own
    // width, limited by the wider of the column and the room between the margins.
    const double width = d >= 1 ? std::min(std::max(d, e), f) : e >= 1 ? std::min(e, f) : 1;
    double x = x0;
    if (width > d) {
        const double lo = std::min(x0, c);
        const double hi = std::max(lo, b - c - width);
        x = std::min(hi, std::max(lo, x0 - (width - d) / 2));
    }
    return {x, y, width, std::max(rect.height(), attachment.displaySize().height)};
}

// The attachment is captured weakly because the view lives as long as its entry: a strong capture
// would keep the attachment alive, and sync() would never find it expired. The host's own
// callbacks are looked up when an event arrives, so they may be set or replaced after the view was
// made.
void MarkdownTableBlockHost::wire(MarkdownTableBlockView& view,
                                  const std::shared_ptr<MarkdownTableBlockAttachment>& attachment) {
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<MarkdownTableBlockAttachment> weak = attachment;
    view.onRequestNoteFocus = [this, alive] {
        if (alive.lock() && onRequestNoteFocus) onRequestNoteFocus();
    };
    view.onForwardScroll = [this, alive](const ui::ScrollEvent& e) {
        if (!alive.lock()) return;
        if (onForwardScroll)
            onForwardScroll(e);
        else if (auto* scroll = textView_ ? dynamic_cast<ui::ScrollView*>(textView_->superview()) : nullptr)
            scroll->scrollWheel(e);
    };
    view.onOpenURL = [this, alive](const std::u16string& s) {
        if (alive.lock() && onOpenURL) onOpenURL(s);
    };
    view.onOpenWikilink = [this, alive](const std::u16string& s) {
        if (alive.lock() && onOpenWikilink) onOpenWikilink(s);
    };
    view.onOpenTag = [this, alive](const std::u16string& s) {
        if (alive.lock() && onOpenTag) onOpenTag(s);
    };
    view.onGridChange = [this, alive, weak](const MarkdownTableGrid& grid) {
        auto a = weak.lock();
        if (!alive.lock() || !a) return;
        // Stored before the report, so a listener reading the attachment finds the new grid.
        a->updateGrid(grid);
        if (onGridChange) onGridChange(a);
    };
    view.onContentSizeChange = [this, alive, weak](ui::Size size) {
        if (alive.lock()) contentSizeChanged(weak, size);
    };
    view.onRowsMoved = [this, alive, table = &view](double fromY, double by) {
        return alive.lock() && rowsMoved(*table, fromY, by);
    };
}

// True tells the table that the move is dealt with, false that it has to be drawn again. The text
// view must be opaque, as the moved pixels would otherwise carry along what lies behind it.
bool MarkdownTableBlockHost::rowsMoved(const MarkdownTableBlockView& view, double fromY, double by) {
    // The placeholder's line took the table's new height (contentSizeChanged laid it out), so the
    // note's text after the table lies `by` lower too, as do the table's rows under `fromY`: one
    // picture moves, from that line to the bottom of the note's window.
    if (!textView_ || view.superview() != textView_ || !textView_->isOpaque()) return false;
    const ui::Rect b = textView_->bounds();
    const double y = view.frame().y() + fromY;
    // Under the window's bottom edge nothing shown moves, nor comes into sight.
    ui::Rect visible = b;
    if (auto* scroll = dynamic_cast<ui::ScrollView*>(textView_->superview())) visible = scroll->documentVisibleRect();
    // When rows move up, what is shown next comes from below the edge, so the test uses the upper
    // of the old and new positions. With the edge at 600 and y at 620, by = 30 changes nothing
    // shown, while by = -30 reaches 590 and has to be drawn.
    if (y + std::min(by, 0.0) >= visible.maxY()) return true;
    return moveShownWithSubviews(*textView_, {b.x(), y, b.width(), std::max(0.0, b.maxY() - y)}, by);
}

void MarkdownTableBlockHost::contentSizeChanged(const std::weak_ptr<MarkdownTableBlockAttachment>& weak,
                                                ui::Size size) {
    auto attachment = weak.lock();
    if (!attachment || !textView_) return;
    const ui::Size before = attachment->displaySize();
    attachment->updateContentSize(size);
    // The displayed size is compared, not the reported one, so a report that leaves it unchanged
    // costs no layout.
    if (attachment->displaySize() == before) return;
    // The placeholder line follows the table's new height; the next layout syncs again.
    ui::TextStorage& storage = textView_->textStorage();
    std::optional<Utf16Range> found;
    // No text position is kept for a table, as edits to the note would shift it; the whole storage
    // is searched until the attachment turns up.
    storage.enumerateAttribute(Keys::markdownTableBlock(), {0, storage.length()},
                               [&](const ui::AttributeValue* value, Utf16Range run, bool& stop) {
                                   if (value && value->object<MarkdownTableBlockAttachment>() == attachment) {
                                       found = run;
                                       stop = true;
                                   }
                               });
    // Without a placeholder in the text there is no line to resize, but the attachment keeps the
    // new size.
    if (!found) return;
    // The placeholder is drawn as nothing whatever restyled it since: a tiny clear font, so its
    // line is exactly the table's height.
    ui::ParagraphStyle style;
    style.minimumLineHeight = attachment->displaySize().height;
    // Grouped so that the text system handles the four attribute changes as one edit.
    storage.beginEditing();
    storage.addAttribute(ui::AttributeKey::paragraphStyle(), style, *found);
    storage.addAttribute(ui::AttributeKey::font(), ui::Font::system(0.001), *found);
    storage.addAttribute(ui::AttributeKey::foregroundColor(), ui::Color::clear(), *found);
    storage.addAttribute(Keys::markdownTableBlock(), attachment, *found);
    storage.endEditing();
    textView_->layoutManager().invalidateLayout(*found);
    // Laid out now, so that the text below is told to move while the table says what it drew.
    textView_->layoutManager().ensureLayout(*found);
    textView_->setNeedsDisplay();
}

}  // namespace tovu
