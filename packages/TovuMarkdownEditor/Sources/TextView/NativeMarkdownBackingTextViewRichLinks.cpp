// The spinners shown over link cards while their pages' details are fetched.

#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuMarkdownEditor/TextView/RichLinkFetchSpinner.h"

namespace tovu {

platform::Uuid NativeMarkdownBackingTextView::beginRichLinkFetch(platform::Utf16Range range) {
    flushChange();
    auto made = std::make_unique<RichLinkFetchSpinner>(
        ui::Rect{0, 0, RichLinkFetchSpinner::side, RichLinkFetchSpinner::side}, *deferredQueue_);
    // The view tree takes ownership of the spinner. The map keeps a plain pointer, so an entry
    // must be erased whenever its spinner is removed.
    auto* spinner = static_cast<RichLinkFetchSpinner*>(addSubview(std::move(made)));
    spinner->startAnimation();
    const platform::Uuid id = platform::Uuid::random();
    richLinkFetches_[id] = {range, spinner};
    positionRichLinkFetchSpinners();
    return id;
}

void NativeMarkdownBackingTextView::endRichLinkFetch(const platform::Uuid& id) {
    const auto it = richLinkFetches_.find(id);
    if (it == richLinkFetches_.end()) return;
    RichLinkFetchSpinner* spinner = it->second.spinner;
    richLinkFetches_.erase(it);
    // The frame is read before removal, which may destroy the spinner.
    setNeedsDisplay(spinner->frame());
    spinner->removeFromSuperview();
}

// The id passed on refers to the key inside the entry being erased, so endRichLinkFetch must not
// read it after its erase.
void NativeMarkdownBackingTextView::endAllRichLinkFetches() {
    while (!richLinkFetches_.empty()) endRichLinkFetch(richLinkFetches_.begin()->first);
}

void NativeMarkdownBackingTextView::positionRichLinkFetchSpinners() {
    if (richLinkFetches_.empty()) return;
    auto* layout = dynamic_cast<MarkdownLayoutManager*>(&layoutManager());
    for (auto& [id, fetch] : richLinkFetches_) {
        const auto card =
            layout ? layout->richLinkRect(fetch.range, textContainer(), textContainerOrigin()) : std::nullopt;
        // A missing or very small card hides the spinner but keeps the fetch, so a later call can
        // show it again.
        if (!card || card->width() <= 40 || card->height() <= 20) {
            fetch.spinner->setHidden(true);
            continue;
        }
        // A card with its right edge at 300 and its bottom at 120 gets the spinner at (270, 98).
        const ui::Rect frame{card->maxX() - 30, card->maxY() - 22, RichLinkFetchSpinner::side,
                             RichLinkFetchSpinner::side};
        if (!(fetch.spinner->frame() == frame)) {
            // The old place must be marked for redrawing before the frame changes, or the
            // spinner's last image could stay there.
            setNeedsDisplay(fetch.spinner->frame());
            fetch.spinner->setFrame(frame);
        }
        fetch.spinner->setHidden(false);
        fetch.spinner->setNeedsDisplay();
    }
}

}  // namespace tovu
