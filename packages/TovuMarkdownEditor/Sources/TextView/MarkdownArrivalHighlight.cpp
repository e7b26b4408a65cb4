/*
 * Scrolls a range into view and lays a fading band over it. show() picks the target, a folded
 * table's grid view or the text's own rectangle, and both ways end in scroll() and fadeBand(). The
 * fade is a chain of callbacks: fade in, wait, fade out, remove.
 */
#include "TovuMarkdownEditor/TextView/MarkdownArrivalHighlight.h"

#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <algorithm>
#include <chrono>

namespace tovu::MarkdownArrivalHighlight {
namespace {

using platform::Utf16Range;

platform::Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}

ui::ScrollView* enclosingScrollView(ui::View& view) {
    for (ui::View* v = view.superview(); v; v = v->superview())
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(v)) return scroll;
    return nullptr;
}

// A short band is centred vertically; a tall one shows its top with 48 points above it.
void scroll(ui::View& view, const ui::Rect& band) {
    ui::ScrollView* scroller = enclosingScrollView(view);
    if (!scroller) return;
    const ui::Rect visible = scroller->documentVisibleRect();
    const double h = visible.height();
    // With 600 points visible, a band 30 high at y 1000 asks for a full-height rectangle from 715,
    // which puts it in the middle. One 300 high asks for 952 to 1348, 48 points spare on both
    // sides. Near the document's top the start is held at 0.
    if (band.height() < h / 3)
        scroller->scrollRectToVisible({band.x(), std::max(band.y() + band.height() / 2 - h / 2, 0.0), band.width(), h});
    else
        scroller->scrollRectToVisible(
            {band.x(), std::max(band.y() - 48, 0.0), band.width(), std::min(h, band.height() + 96)});
}

void fadeBand(ui::View& parent, const ui::Rect& frame, const std::shared_ptr<Context>& context) {
    auto made = std::make_unique<Band>(frame);
    // Set before the band is added, so it is not seen at full strength before the fade in.
    made->setAlpha(0);
    ui::View* band = parent.addSubview(std::move(made));
    // Held weakly, so a pending fade does not keep the context alive; each later step is skipped
    // once it is gone.
    std::weak_ptr<Context> weak = context;
    context->animator.fadeAlpha(*band, 1, fadeIn, [band, weak] {
        auto c = weak.lock();
        if (!c) return;
        c->queue.asyncAfter(seconds(hold), [band, weak] {
            auto c2 = weak.lock();
            if (!c2) return;
            c2->animator.fadeAlpha(*band, 0, fadeOut, [band] { band->removeFromSuperview(); });
        });
    });
}

}  // namespace

void Band::draw(ui::GraphicsContext& context, const ui::Rect&) {
    ui::Path path;
    path.addRoundedRect(bounds(), 6, 6);
    context.setFillColor(ui::SystemColors::systemYellow().withAlpha(0.35));
    context.fill(path);
}

void show(Utf16Range range, NativeMarkdownBackingTextView& view, int retries, const std::shared_ptr<Context>& context) {
    ui::TextStorage& storage = view.textStorage();
    const std::int64_t n = storage.length();
    if (!context || range.location < 0 || range.location >= n) return;

    // Only the range's first unit decides: a range that starts in plain text and runs into a table
    // takes the text path.
    const auto value = storage.attribute(MarkdownAttributeKeys::markdownTableBlock(), range.location);
    if (auto table = value ? value->object<MarkdownTableBlockAttachment>() : nullptr) {
        if (ui::View* grid = context->tableView ? context->tableView(*table) : nullptr; grid && grid->superview()) {
            // Moves the grid's frame up into the text view's coordinates, adding each ancestor's
            // frame origin and taking off its bounds origin, which is its scroll offset. A grid at
            // x 0 in a parent at x 20 scrolled by 50 lands at -30.
            ui::Rect inView = grid->frame();
            for (ui::View* v = grid->superview(); v && v != &view; v = v->superview())
                inView = {inView.x() + v->frame().x() - v->bounds().x(), inView.y() + v->frame().y() - v->bounds().y(),
                          inView.width(), inView.height()};
            scroll(view, inView);
            // The band is the grid's child and moves with it; the converted rectangle serves the
            // scrolling alone.
            fadeBand(*grid, grid->bounds(), context);
        } else if (retries > 0) {
            // The closure holds the view by plain reference, so the handle must be checked before
            // the view is touched.
            std::weak_ptr<void> alive = view.liveness();
            context->queue.asyncAfter(seconds(retryInterval), [range, &view, alive, retries, context] {
                if (!alive.expired()) show(range, view, retries - 1, context);
            });
        }
        return;
    }

    // A range {90, 20} in a text of 100 units is cut to 10.
    const std::int64_t k = std::min(range.length, n - range.location);
    const ui::Rect glyphs = view.layoutManager().boundingRect({range.location, std::max<std::int64_t>(k, 0)});
    const ui::Point origin = view.textContainerOrigin();
    const double width = view.textContainer().size().width;
    // Only the vertical extent comes from the glyphs; for a container 500 wide at x 20 the band
    // runs from 14 to 526.
    const ui::Rect band{origin.x - 6, glyphs.y() + origin.y - 3, width + 12, glyphs.height() + 6};
    scroll(view, band);
    fadeBand(view, band, context);
}

}  // namespace tovu::MarkdownArrivalHighlight
