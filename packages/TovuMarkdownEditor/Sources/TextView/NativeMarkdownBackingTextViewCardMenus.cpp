// The context menus of what stands in a note beside its text: link cards, links and pictures.
#include "TovuMarkdown/Commands/MarkdownRichTextEditing.h"
#include "TovuMarkdown/Links/MarkdownLinkRemoval.h"
#include "TovuMarkdown/Model/MarkdownRichLink.h"
#include "TovuMarkdown/Places/MarkdownMapPlace.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/TextView/MarkdownImageInteraction.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuPlatform/text/Utf.h"

#include <algorithm>

namespace tovu {
namespace {

using platform::Utf16Range;
using ui::MenuItem;
using RichLinkHit = MarkdownLayoutManager::RichLinkHit;
namespace Keys = MarkdownAttributeKeys;

// Payload of one Size menu item. It carries both the card and the size the item stands for, so the
// handler needs no captures and reads everything from the chosen item.
struct RichLinkSizeChoice {
    RichLinkHit hit;
    MarkdownRichLinkSize size;
};

}  // namespace

// Builds the menu for one card. The handlers capture nothing: each reads the card back from the
// chosen item through represented, and does nothing when the payload has another type.
std::shared_ptr<ui::Menu> NativeMarkdownBackingTextView::cardMenu(const RichLinkHit& hit) {
    auto menu = std::make_shared<ui::Menu>();
    menu->add(MenuItem::command(u"View Markdown Source", "showRichLinkSource:",
                                action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                                    const auto* card = chosen.represented<RichLinkHit>();
                                    if (!card) return;
                                    if (auto* h = v.host()) h->makeFirstResponder(&v);
                                    const Utf16Range r = card->range;
                                    // Puts the caret inside the card's source, not at its edge. A
                                    // card at {10, 20} gives min(11, 29) = 11, and a card of
                                    // length 1 at 10 gives min(11, 10) = 10. The clamp keeps the
                                    // caret valid if the note has become shorter since the menu
                                    // was built.
                                    const std::int64_t caret = std::clamp<std::int64_t>(
                                        std::min(r.location + 1, r.end() - 1), 0, v.textStorage().length());
                                    v.setSelectedRange({caret, 0});
                                    // Scrolls to the card's whole range, since the caret alone
                                    // would bring only its first line into view.
                                    v.scrollRangeToVisible(r);
                                }),
                                hit));
    menu->add(MenuItem::command(u"Copy Link",
                                "copyRichLink:", action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                                    const auto* card = chosen.represented<RichLinkHit>();
                                    if (!card) return;
                                    v.pasteboard().clearContents();
                                    v.pasteboard().setString(card->metadata.url);
                                }),
                                hit));
    if (isEditable()) {
        menu->add(MenuItem::command(u"Refresh Metadata", "refreshRichLink:",
                                    action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                                        const auto* card = chosen.represented<RichLinkHit>();
                                        // The callback is copied to a local before the call, so
                                        // the callable stays alive even if the property is
                                        // reassigned while it runs.
                                        if (auto refresh = v.refreshRichLinkMetadata; card && refresh) refresh(*card);
                                    }),
                                    hit));
        auto sizes = std::make_shared<ui::Menu>(u"Size");
        // A card that makes a map place may have a different display size, so the flag goes into
        // displaySize. resizeRichLink works out the same flag, which keeps the check mark and the
        // resize in agreement.
        const bool isPlace = MarkdownMapPlace::make(hit.metadata).has_value();
        const MarkdownRichLinkSize current = hit.metadata.displaySize(isPlace);
        for (const MarkdownRichLinkSize size : MarkdownRichLinkSizes::allCases) {
            MenuItem& item = sizes->add(MenuItem::command(
                platform::toUTF16(MarkdownRichLinkSizes::label(size)),
                "resizeRichLink:", action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                    if (const auto* choice = chosen.represented<RichLinkSizeChoice>())
                        v.resizeRichLink(choice->hit.range, choice->size);
                }),
                RichLinkSizeChoice{hit, size}));
            if (size == current) item.state = MenuItem::State::on;
        }
        menu->add(MenuItem::parent(u"Size", sizes));
    }
    menu->add(MenuItem::command(u"Remove Link",
                                "removeRichLink:", action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                                    // The selection is read when the item is chosen, not when the
                                    // menu is built, so the edit places the caret from its present
                                    // position.
                                    if (const auto* card = chosen.represented<RichLinkHit>())
                                        v.apply(card->metadata.removingCard(card->range, v.selectedRange()));
                                }),
                                hit));
    return menu;
}

// Rewrites the card's Markdown at the range with a new size. The range comes from a menu built
// earlier, so the text there is read and parsed afresh instead of relying on the hit's metadata.
// Returns false and leaves the note alone when the range does not fit, the text is no card, or
// nothing would change.
bool NativeMarkdownBackingTextView::resizeRichLink(Utf16Range r, MarkdownRichLinkSize size) {
    const std::int64_t n = textStorage().length();
    // Must come before the substring call: a range taken from an older state of the note can reach
    // past its present end.
    if (r.location < 0 || r.length < 0 || r.end() > n) return false;
    const std::u16string old = textStorage().substring(r);
    const auto card = MarkdownRichLink::parse(platform::toUTF8(old));
    if (!card) return false;
    const bool isPlace = MarkdownMapPlace::make(*card).has_value();
    // The source is expected to end with a line break here, because the step below drops its last
    // unit whenever the old text had no break at its end.
    std::u16string source = platform::toUTF16(card->resized(size, isPlace).markdown());
    // The block keeps whether it ended with a line break.
    if ((old.empty() || old.back() != u'\n') && !source.empty()) source.pop_back();
    // Choosing the size that the source already spells makes no edit.
    if (source == old) return false;
    const Utf16Range s = selectedRange();
    const auto delta = static_cast<std::int64_t>(source.size()) - r.length;
    Utf16Range after = s;
    // Three cases for the selection. Take a card at {10, 20} whose new source has 26 units, so
    // delta is 6. A selection {5, 5} ends at or before the card and stays. A selection {15, 2}
    // touches the card and becomes a caret behind the new source, {36, 0}. A selection {40, 3}
    // lies after it and moves to {46, 3}. A caret right at the card's end, 30, counts as after and
    // moves to 36.
    if (r.location >= s.end())
        after = s;
    else if (s.location < r.end())
        after = {r.location + static_cast<std::int64_t>(source.size()), 0};
    else
        after = {s.location + delta, s.length};
    return apply(MarkdownEdit{r, std::move(source), after});
}

// Finds the menu for whatever special thing lies under the pointer, trying a card first, then a
// link in an editable view, then a picture. Null means there is none, and menuForEvent then builds
// the text menu.
std::shared_ptr<ui::Menu> NativeMarkdownBackingTextView::attachmentMenu(const ui::MouseEvent& event) {
    const ui::Point point = convertFromRoot(event.location);
    // richLink takes the point in view coordinates along with the container's origin, unlike the
    // rectangle tests below. With another kind of layout manager the card test is skipped.
    if (auto* layout = dynamic_cast<MarkdownLayoutManager*>(&layoutManager()))
        if (const auto hit = layout->richLink(point, textContainer(), textContainerOrigin())) return cardMenu(*hit);

    if (isEditable()) {
        const ui::TextStorage& storage = textStorage();
        const std::u16string_view text = storage.string();
        const auto index = indexAt(point);
        // boundingRect answers in container coordinates, so the origin is taken off before a point
        // is compared with it.
        const ui::Point inContainer{point.x - textContainerOrigin().x, point.y - textContainerOrigin().y};
        // The run of the first of the keys at the index whose glyphs hold the point.
        const auto linkRun = [&](std::initializer_list<ui::AttributeKey> keys) -> std::optional<Utf16Range> {
            if (!index) return std::nullopt;
            for (const ui::AttributeKey key : keys) {
                Utf16Range run;
                if (!storage.attribute(key, *index, &run, {0, storage.length()})) continue;
                // indexAt checks only that the index lies within the text, so this test is what
                // ties the point to the link's glyphs. The first key present decides: if its run
                // misses the point, the later keys are not tried.
                if (!layoutManager().boundingRect(run).contains(inContainer)) return std::nullopt;
                return run;
            }
            return std::nullopt;
        };
        std::optional<MarkdownWebLink> webLink;
        if (allowsRichLinkConversion && convertMarkdownLinkToRichLink)
            if (const auto run = linkRun({Keys::markdownURL(), ui::AttributeKey::link()})) {
                // A link holding the caret is being edited: it offers no conversion.
                const std::int64_t caret = selectedRange().location;
                // Both ends count as inside: for a link at {10, 8}, carets from 10 to 18 suppress
                // the conversion. Without focus the caret's place does not matter.
                if (!(isFirstResponder() && caret >= run->location && caret <= run->end()))
                    webLink = MarkdownRichLink::webLink(*index, text);
            }
        // Wikilinks join the keys here but not above, so they can be removed yet are never offered
        // for conversion. The caret test is also absent: a link being edited can still be removed.
        std::optional<MarkdownRemovableLink> removable;
        if (linkRun({Keys::markdownURL(), ui::AttributeKey::link(), Keys::markdownWikilink()}))
            removable = MarkdownLinkRemoval::link(*index, text);
        if (webLink || removable) {
            std::vector<MenuItem> items;
            if (webLink)
                items.push_back(MenuItem::command(
                    u"Convert to Rich Link",
                    "convertMarkdownLink:", action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                        const auto* link = chosen.represented<MarkdownWebLink>();
                        if (auto convert = v.convertMarkdownLinkToRichLink; link && convert) convert(*link);
                    }),
                    *webLink));
            // The context is asked for at the start of the link's label, not at the user's
            // selection, because a right click need not have moved the caret into the link.
            if (removable && editorMode == MarkdownEditorMode::richText && presentLinkEditor) {
                const auto context = MarkdownRichTextEditing::linkContext(text, {removable->label.location, 0});
                if (context.isExisting)
                    items.push_back(MenuItem::command(
                        u"Edit Link…",
                        "editMarkdownLink:", action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                            const auto* link = chosen.represented<MarkdownRichTextEditing::LinkContext>();
                            if (auto edit = v.presentLinkEditor; link && edit) edit(*link);
                        }),
                        context));
            }
            if (removable)
                items.push_back(MenuItem::command(
                    u"Remove Link",
                    "removeMarkdownLink:", action([](NativeMarkdownBackingTextView& v, const MenuItem& chosen) {
                        const auto* link = chosen.represented<MarkdownRemovableLink>();
                        if (!link) return;
                        // The edit is worked out from the text and selection at the time of
                        // choosing, and may come back empty, in which case nothing is applied.
                        if (const auto edit = MarkdownLinkRemoval::edit(*link, v.string(), v.selectedRange()))
                            v.apply(*edit);
                    }),
                    *removable));
            auto menu = standardMenu();
            // Asked before the link items go in, since afterwards the menu is never empty and the
            // separator would always be added.
            const bool hasOthers = !menu->empty();
            // Rising positions keep the items in the order they were collected. With two items
            // they take places 0 and 1, the separator takes 2, and the standard items follow from
            // 3.
            for (std::size_t i = 0; i < items.size(); ++i) menu->insert(std::move(items[i]), i);
            if (hasOthers) menu->insert(MenuItem::separator(), items.size());
            return menu;
        }
    }

    // Outside the editable branch, so pictures have their menu in a read-only view too.
    if (imageInteraction)
        if (const auto context = imageInteraction->imageContext(event)) return imageInteraction->imageMenu(*context);
    return nullptr;
}

}  // namespace tovu
