/*
 * Shows a laid-out diagram and lets the user select the text in it. The layout's drawing yields
 * `runs_`, the selectable lines of text, and `selection_` holds two positions that index into
 * them, so the two have to change together. Mouse events go from root coordinates through the view
 * into the drawing's own space before they are matched with text, while the highlight goes the
 * other way through `drawingToView`. Copying, the accessibility label and the highlight read the
 * same `runs_`; the chip bar and the context menu meet in `expand` and `showSource`, which call
 * the host.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramView.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramStore.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Pasteboard/Pasteboard.h"

#include <algorithm>
#include <cmath>

namespace tovu {

MarkdownDiagramView::MarkdownDiagramView(std::string source, Layout layout, platform::MainQueue& queue)
    : source_(std::move(source)), diagram_(std::move(layout)) {
    if (diagram_.drawing) runs_ = ZezuSelection::selectableRuns(*diagram_.drawing);
    auto chips = std::make_unique<MarkdownChipBar>(
        std::vector<MarkdownChipBar::Item>{{"arrow.up.left.and.arrow.down.right", std::nullopt, "Open Large"},
                                           {"chevron.left.forwardslash.chevron.right", std::nullopt, "Edit Source"}},
        "Block actions", MarkdownChipBar::Look::glass, queue);
    // Matched to the items above by position: the first action belongs to "Open Large", the second
    // to "Edit Source".
    chips->actions = {[this] { expand(); }, [this] { showSource(); }};
    // The view hierarchy owns the bar; `chips_` only points at it, so the bar must stay a subview
    // as long as this view lives.
    chips_ = static_cast<MarkdownChipBar*>(addSubview(std::move(chips)));
    setAccessibilityRole(AccessibilityRole::image);
    updateAccessibility();
}

void MarkdownDiagramView::update(const Layout& layout) {
    if (layout.id == diagram_.id) return;
    diagram_ = layout;
    runs_ = diagram_.drawing ? ZezuSelection::selectableRuns(*diagram_.drawing) : std::vector<ZezuSelectableRun>{};
    // Positions are run and character indexes into the old `runs_`; kept, they could point past
    // the end of the new ones.
    selection_.reset();
    dragging_ = false;
    updateAccessibility();
    setNeedsDisplay();
}

std::u16string MarkdownDiagramView::allText() const {
    // `runs_.back()` needs at least one run. The end position is one past the last character: with
    // three runs, the last 5 units long, the text goes from {0, 0} to {2, 5}.
    if (runs_.empty()) return u"";
    return ZezuSelection::text(
        {0, 0}, {static_cast<int>(runs_.size()) - 1, static_cast<int>(runs_.back().line.text.size())}, runs_);
}

void MarkdownDiagramView::updateAccessibility() {
    std::u16string text = allText();
    std::u16string label;
    // Line breaks between labels become ", ", so the whole diagram is described in one line:
    // "A\nB" gives "Diagram: A, B".
    for (char16_t c : text) {
        if (c == u'\n') {
            label += u", ";
        } else {
            label += c;
        }
    }
    setAccessibilityLabel("Diagram: " + platform::toUTF8(label));
}

void MarkdownDiagramView::copy() {
    const std::u16string text =
        selection_ ? ZezuSelection::text(selection_->first, selection_->second, runs_) : allText();
    // Leaves before the pasteboard is cleared, so a diagram without text does not wipe what the
    // user copied earlier.
    if (text.empty()) return;
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(platform::toUTF8(text));
}

void MarkdownDiagramView::selectAll() {
    if (runs_.empty()) return;
    selection_ = std::make_pair(
        ZezuTextPosition{0, 0},
        ZezuTextPosition{static_cast<int>(runs_.size()) - 1, static_cast<int>(runs_.back().line.text.size())});
    setNeedsDisplay();
}

void MarkdownDiagramView::expand() {
    if (onExpand) onExpand(*this);
}

void MarkdownDiagramView::showSource() {
    if (onShowSource) onShowSource(*this);
}

std::vector<MarkdownDiagramView::MenuItem> MarkdownDiagramView::menuItems() {
    return {{selection_ ? "Copy" : "Copy Text", [this] { copy(); }},
            {"", nullptr},
            {"Open Large", [this] { expand(); }},
            {"Edit Source", [this] { showSource(); }}};
}

ui::AffineTransform MarkdownDiagramView::drawingToView() const {
    const ZezuDrawing* drawing = diagram_.drawing.get();
    // Written as "not greater than zero" so that a NaN size is caught too; the divisions below
    // need a view box with a real extent.
    if (!drawing || !(drawing->viewBox.width() > 0) || !(drawing->viewBox.height() > 0)) return {};
    // With a drawing 800 by 400, a view box 1600 by 800 and a frame 400 wide, s is 0.5 and both
    // axes scale by 0.25. The frame's height plays no part.
    const double s = diagram_.drawing->width > 0 ? frame().width() / drawing->width : 1;
    return ui::AffineTransform::translation(-drawing->viewBox.x(), -drawing->viewBox.y())
        .concatenating(ui::AffineTransform::scaling(drawing->width * s / drawing->viewBox.width(),
                                                    drawing->height * s / drawing->viewBox.height()));
}

ui::Point MarkdownDiagramView::drawingPoint(ui::Point p) const {
    const ui::AffineTransform t = drawingToView();
    const double determinant = t.a * t.d - t.b * t.c;
    // Inverts the transform by hand. A frame of zero width gives a determinant of 0, and the point
    // then comes back unchanged instead of as infinity or NaN.
    if (determinant == 0 || !std::isfinite(determinant)) return p;
    const double x = p.x - t.tx, y = p.y - t.ty;
    return {(t.d * x - t.c * y) / determinant, (-t.b * x + t.a * y) / determinant};
}

void MarkdownDiagramView::setFrame(const ui::Rect& frame) {
    // Comes first because the bar is placed from `bounds()`, which has to reflect the new frame.
    // In bounds 400 wide, a bar of 60 with an inset of 6 starts at x 334.
    View::setFrame(frame);
    const ui::Size bar = chips_->barSize();
    const double inset = chips_->style().cornerOffset;
    chips_->setFrame({bounds().maxX() - bar.width - inset, bounds().minY() + inset, bar.width, bar.height});
}

void MarkdownDiagramView::draw(ui::GraphicsContext& context, const ui::Rect&) {
    if (!diagram_.drawing) return;
    const ZezuDrawing& drawing = *diagram_.drawing;
    const ZezuTheme theme = MarkdownDiagramStore::theme(context.appearance().isDark());
    const double s = drawing.width > 0 ? frame().width() / drawing.width : 1;
    drawing.draw(context, theme, ZezuFontCache::shared(), s);
    if (!selection_) return;
    const ui::ColorValue highlight = isFirstResponder()
                                         ? ui::ColorValue(ui::SystemColors::selectedTextBackground())
                                         : ui::ColorValue(ui::SystemColors::unemphasizedSelectedTextBackground());
    const ui::AffineTransform toView = drawingToView();
    // The highlight is filled over the finished drawing and hides the letters there, so the line
    // is drawn once more on top, clipped to the selected part. Saving and restoring for each
    // rectangle keeps its clip and transforms from reaching the next.
    for (const ZezuSelectionRect& r : ZezuSelection::selectionRects(selection_->first, selection_->second, runs_)) {
        const ZezuTextLine& line = runs_[static_cast<std::size_t>(r.run)].line;
        context.saveState();
        context.concat(toView);
        context.concat(r.transform);
        context.clip(r.rect);
        context.setFillColor(highlight);
        context.fill(r.rect);
        if (auto fill = line.fill.resolve(theme); fill && line.line)
            context.drawTextLine(*line.line, line.origin, *fill);
        context.restoreState();
    }
}

ui::Point MarkdownDiagramView::viewPoint(const ui::MouseEvent& event) const { return convertFromRoot(event.location); }

void MarkdownDiagramView::mouseDown(const ui::MouseEvent& event) {
    if (ui::ViewHost* owner = host()) owner->makeFirstResponder(this);
    const ui::Point p = drawingPoint(viewPoint(event));
    // A double click that hits no run falls through to the single-click handling below.
    if (event.clickCount == 2) {
        if (auto range = ZezuSelection::runRange(p, runs_)) {
            selection_ = *range;
            dragging_ = false;
            setNeedsDisplay();
            return;
        }
    } else if (event.clickCount >= 3 && !runs_.empty()) {
        selectAll();
        dragging_ = false;
        return;
    }
    if (auto exact = ZezuSelection::textPosition(p, runs_, false)) {
        // An empty selection marks the anchor: dragging moves only `second`, which may end up
        // before `first`.
        selection_ = std::make_pair(*exact, *exact);
        dragging_ = true;
    } else {
        selection_.reset();
        // A drag that starts beside the text can still select it.
        dragging_ = ZezuSelection::textPosition(p, runs_, true).has_value();
    }
    setNeedsDisplay();
}

void MarkdownDiagramView::mouseDragged(const ui::MouseEvent& event) {
    if (!dragging_) return;
    const auto nearest = ZezuSelection::textPosition(drawingPoint(viewPoint(event)), runs_, true);
    if (!nearest) return;
    // Reached when the press landed beside the text: the first nearest position becomes the
    // anchor.
    if (!selection_) selection_ = std::make_pair(*nearest, *nearest);
    selection_->second = *nearest;
    setNeedsDisplay();
}

void MarkdownDiagramView::mouseUp(const ui::MouseEvent&) {
    dragging_ = false;
    // A click without a drag leaves both ends equal. Dropping that pair makes `copy` and the menu
    // treat it as no selection, so they offer the whole text.
    if (selection_ && selection_->first == selection_->second) {
        selection_.reset();
        setNeedsDisplay();
    }
}

void MarkdownDiagramView::mouseEntered(const ui::MouseEvent&) { chips_->setShown(true); }
void MarkdownDiagramView::mouseExited(const ui::MouseEvent&) { chips_->setShown(false); }

void MarkdownDiagramView::rightMouseDown(const ui::MouseEvent& event) {
    if (onMenu) onMenu(menuItems(), viewPoint(event));
}

bool MarkdownDiagramView::keyDown(const ui::KeyEvent& event) {
    selection_.reset();
    setNeedsDisplay();
    // Held in a local so that the key goes to the same view that was just made first responder.
    View* text = superview();
    if (ui::ViewHost* owner = host(); owner && text) owner->makeFirstResponder(text);
    if (event.key != ui::Key::escape && text) text->keyDown(event);
    return true;
}

bool MarkdownDiagramView::performKeyEquivalent(const ui::KeyEvent& event) {
    if (!isFirstResponder()) return View::performKeyEquivalent(event);
    // Caps Lock is masked out, and both letter cases are accepted below because it may turn "c"
    // into "C". Shift stays in the mask, so Shift-Command-C is left to the base class.
    const unsigned m = event.modifiers & ui::deviceIndependentModifiers & ~ui::capsLockKey;
    if (m == ui::commandKey &&
        (event.charactersIgnoringModifiers == u"c" || event.charactersIgnoringModifiers == u"C")) {
        copy();
        return true;
    }
    if (m == ui::commandKey &&
        (event.charactersIgnoringModifiers == u"a" || event.charactersIgnoringModifiers == u"A")) {
        selectAll();
        return true;
    }
    return View::performKeyEquivalent(event);
}

bool MarkdownDiagramView::becomeFirstResponder() {
    setNeedsDisplay();
    return true;
}

bool MarkdownDiagramView::resignFirstResponder() {
    selection_.reset();
    dragging_ = false;
    setNeedsDisplay();
    return true;
}

ui::Cursor MarkdownDiagramView::cursorAt(ui::Point point) const {
    // The bar lies over the drawing, so while it shows it wins over text beneath it; hidden, it
    // must not block the I-beam.
    if (!chips_->isHidden() && chips_->frame().contains(point)) return ui::Cursor::arrow;
    return ZezuSelection::textPosition(drawingPoint(point), runs_, false) ? ui::Cursor::iBeam : ui::Cursor::arrow;
}

}  // namespace tovu
