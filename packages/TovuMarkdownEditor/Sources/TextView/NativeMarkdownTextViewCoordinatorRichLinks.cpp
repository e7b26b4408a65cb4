// Link cards in the editor: a placeholder at once, the page's details when they arrive.

#include "TovuMarkdown/Links/MarkdownRichLinkFetcher.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownMainRelay.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"
#include "TovuPlatform/queues/ThreadPool.h"
#include "TovuPlatform/text/Utf.h"

namespace tovu {

using platform::Utf16Range;

bool NativeMarkdownTextViewCoordinator::insertPastedRichLink(const std::u16string& pasted) {
    auto* view = textView();
    if (!view || !allowsRichLinks) return false;
    const auto url = MarkdownRichLink::pastedURL(platform::toUTF8(pasted));
    if (!url) return false;
    const auto edit = MarkdownRichLink::editPasting(pasted, view->string(), view->selectedRange());
    return edit && applyRichLink(*edit, *url);
}

void NativeMarkdownTextViewCoordinator::convertMarkdownLinkToRichLink(const MarkdownWebLink& link) {
    auto* view = textView();
    if (!view || !allowsRichLinks) return;
    if (const auto edit = MarkdownRichLink::editConverting(link, view->string(), view->selectedRange()))
        applyRichLink(*edit, link.url);
}

bool NativeMarkdownTextViewCoordinator::applyRichLink(const MarkdownEdit& edit, const platform::URL& url) {
    auto* view = textView();
    if (!view || !session_ || !view->apply(edit)) return false;
    const Utf16Range card{edit.range.location, static_cast<std::int64_t>(edit.replacement.size())};
    // Beginning reports the edit first when a paste still holds it, so the revision is read after.
    const platform::Uuid id = view->beginRichLinkFetch(card);
    startCardFetch({id, url, card, session_->id(), session_->revision, edit.replacement, false});
    return true;
}

void NativeMarkdownTextViewCoordinator::refreshRichLink(const MarkdownLayoutManager::RichLinkHit& hit) {
    auto* view = textView();
    if (!view || !session_ || !view->isEditable()) return;
    const auto url = platform::URL::parse(hit.metadata.url);
    if (!url) return;
    const Utf16Range r = hit.range;
    if (r.location < 0 || r.length < 0 || r.end() > view->textStorage().length()) return;
    const std::u16string block = view->textStorage().substring(r);
    const platform::Uuid id = view->beginRichLinkFetch(r);
    startCardFetch({id, *url, r, session_->id(), session_->revision, block, true});
}

void NativeMarkdownTextViewCoordinator::startCardFetch(CardFetch fetch) {
    std::weak_ptr<NativeMarkdownTextViewCoordinator> weak = weak_from_this();
    const platform::CancellationToken token = cardFetches_;
    // The page loads on the pool; only its result comes back to the main queue, through the relay,
    // which closes with the coordinator.
    platform::ThreadPool::shared().async([relay = relay_, weak, token, fetch = std::move(fetch)]() mutable {
        std::optional<MarkdownRichLink> card = MarkdownRichLinkFetcher::fetch(fetch.url, fetch.reloading, token);
        relay->post([weak, token, fetch = std::move(fetch), card = std::move(card)] {
            if (auto self = weak.lock(); self && !token.isCancelled()) self->finishCardFetch(fetch, card);
        });
    });
}

void NativeMarkdownTextViewCoordinator::finishCardFetch(const CardFetch& fetch,
                                                        const std::optional<MarkdownRichLink>& card) {
    auto* view = textView();
    if (view) view->endRichLinkFetch(fetch.fetch);
    std::u16string replacement;
    if (fetch.reloading) {
        // A refresh that found nothing keeps the card as it is.
        if (!card) return;
        const auto refreshed = MarkdownRichLink::refreshedMarkdown(*card, platform::toUTF8(fetch.blockText));
        if (!refreshed) return;
        replacement = platform::toUTF16(*refreshed);
    } else {
        // A new card whose page gave nothing keeps the placeholder for its address.
        replacement = platform::toUTF16((card ? *card : MarkdownRichLink::placeholder(fetch.url)).markdown());
        if (replacement == fetch.blockText) return;
    }
    // Any edit since the start (the revision moved), another session or a card changed by hand
    // drops the result.
    if (!view || !session_ || session_->id() != fetch.session || session_->revision != fetch.revision) return;
    const ui::TextStorage& storage = view->textStorage();
    if (fetch.range.end() > storage.length() || storage.substring(fetch.range) != fetch.blockText) return;
    view->applyExternal(fetch.range, replacement, false);
}

}  // namespace tovu
