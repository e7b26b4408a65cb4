/*
 * Draws link cards that share one set of pictures and maps. Cards hold the shared images weakly
 * and register themselves there by plain pointer, so each must leave the list before it dies. When
 * a picture or map changes, the images ask the cards concerned to redraw, and drawing then hands
 * the stores to the layout manager's card drawing. A card whose images are gone still draws,
 * without them.
 */
#include "TovuMarkdownEditor/Links/MarkdownRichLinkCardView.h"

#include "TovuMarkdown/Links/MarkdownRichLinkGeometry.h"
#include "TovuMarkdownEditor/Drawing/MarkdownLayoutManager.h"

#include <algorithm>

namespace tovu {

MarkdownRichLinkCardImages::MarkdownRichLinkCardImages(platform::MainQueue& mainQueue)
    : store(mainQueue), maps(mainQueue) {
    store.setAvailableWidth(availableWidth);
    store.onLoad = [this](const std::optional<std::string>& source) {
        // Walks a copy, so a card that joins or leaves during a redraw does not upset the loop.
        for (auto* card : std::vector(cards_)) {
            const auto& link = card->link();
            // No source means the change may concern any picture, so every card redraws; otherwise
            // only cards using it as picture or favicon do.
            if (!source || link.pictureSource() == source || link.favicon == source) card->redraw();
        }
    };
    maps.onChange = [this] {
        for (auto* card : std::vector(cards_)) {
            if (card->place()) card->redraw();
        }
    };
}

MarkdownRichLinkCardImages::~MarkdownRichLinkCardImages() {
    // Cut first, so that nothing the store or maps still report during destruction reaches the
    // card list.
    store.onLoad = nullptr;
    maps.onChange = nullptr;
}

void MarkdownRichLinkCardImages::add(MarkdownRichLinkCardView* card) {
    // Setting the same images again, as on a change of display scale, must not list a card twice,
    // since it would then be redrawn twice for each change.
    if (std::find(cards_.begin(), cards_.end(), card) == cards_.end()) cards_.push_back(card);
}

void MarkdownRichLinkCardImages::remove(MarkdownRichLinkCardView* card) { std::erase(cards_, card); }

MarkdownRichLinkCardView::MarkdownRichLinkCardView(MarkdownRichLink link, MarkdownRichLinkSize size, double side,
                                                   const std::shared_ptr<MarkdownRichLinkCardImages>& images,
                                                   double displayScale)
    : link_(std::move(link)), size_(size), side_(side), place_(MarkdownMapPlace::make(link_)) {
    setAccessibilityRole(AccessibilityRole::staticText);
    updateAccessibility();
    setImages(images, displayScale);
}

MarkdownRichLinkCardView::~MarkdownRichLinkCardView() {
    if (const auto images = images_.lock()) images->remove(this);
}

void MarkdownRichLinkCardView::setImages(const std::shared_ptr<MarkdownRichLinkCardImages>& images,
                                         double displayScale) {
    // Leaves the earlier images before joining others, so a card is listed with one set at most.
    if (const auto earlier = images_.lock(); earlier && earlier != images) earlier->remove(this);
    images_ = images;
    if (!images) return;
    images->add(this);
    // The scale belongs to the shared images, not to this card: the latest card to set it decides
    // for all.
    images->store.setScreenScale(displayScale);
    images->maps.screenScale = displayScale;
}

void MarkdownRichLinkCardView::setLink(MarkdownRichLink link) {
    if (link == link_) return;
    // Compared before link_ is overwritten. The map place is made again only for a new address, so
    // an edited title keeps it.
    const bool moved = link.url != link_.url;
    link_ = std::move(link);
    if (moved) place_ = MarkdownMapPlace::make(link_);
    updateAccessibility();
    redraw();
}

void MarkdownRichLinkCardView::setSize(MarkdownRichLinkSize size) {
    if (size == size_) return;
    size_ = size;
    redraw();
}

ui::Size MarkdownRichLinkCardView::fittingSize(double offeredWidth) const {
    // A large card ignores the offered width: offered 600 with a side of 300, it takes 300, while
    // the other sizes take 600.
    const double width = size_ == MarkdownRichLinkSize::large ? side_ : offeredWidth;
    return {width, MarkdownRichLinkGeometry::height(size_, place_.has_value(), side_)};
}

void MarkdownRichLinkCardView::redraw() {
    ++redrawRequests_;
    setNeedsDisplay();
}

void MarkdownRichLinkCardView::updateAccessibility() {
    setAccessibilityLabel(link_.title.empty() ? link_.url : link_.title);
    // The spoken value falls back in steps: the link's own host, then the host decoded from its
    // address, then the whole address when that gives none.
    if (link_.host) {
        accessibilityValue_ = *link_.host;
    } else if (const auto url = platform::URL::parse(link_.url); url && decodedHost(*url)) {
        accessibilityValue_ = *decodedHost(*url);
    } else {
        accessibilityValue_ = link_.url;
    }
}

void MarkdownRichLinkCardView::draw(ui::GraphicsContext& context, const ui::Rect&) {
    const auto images = images_.lock();
    MarkdownLayoutManager::drawCard(context, link_, size_, bounds(), images ? &images->store : nullptr,
                                    place_ ? &*place_ : nullptr, images ? &images->maps : nullptr);
}

}  // namespace tovu
