/*
 * Shows one favicon, asking the cache for it on creation and whenever the source changes. Each
 * request takes a new generation number, and an answer counts only while its number is the latest.
 * An accepted answer replaces the picture, then asks for a redraw and tells the owner.
 */
#include "TovuMarkdownEditor/Links/LinkFaviconView.h"

#include <algorithm>

namespace tovu {

LinkFaviconView::LinkFaviconView(std::string source, double side, LinkFaviconCache& cache)
    : View(ui::Rect(0, 0, side, side)), source_(std::move(source)), side_(side), cache_(cache) {
    setAccessibilityRole(AccessibilityRole::none);
    load();
}

LinkFaviconView::~LinkFaviconView() { ++*generation_; }

void LinkFaviconView::setSource(std::string source) {
    if (source == source_) return;
    source_ = std::move(source);
    load();
}

ui::Size LinkFaviconView::fittingSize() const {
    if (!image_ && hasAnswer_) return {};
    return {side_, side_};
}

void LinkFaviconView::load() {
    hasAnswer_ = false;
    const std::uint64_t asked = ++*generation_;
    std::weak_ptr<std::uint64_t> generation = generation_;
    // The cache may answer inside this call, even during construction, when onChange is still
    // empty; a creator should therefore check hasAnswer() as well.
    cache_.image(source_, [this, asked, generation](const LinkFaviconCache::Icon& icon) {
        const auto current = generation.lock();
        if (!current || *current != asked) return;
        if (icon) {
            image_ = std::make_shared<const ui::Image>(ui::Image{icon->width, icon->height, icon->rgba});
        } else {
            image_.reset();
        }
        hasAnswer_ = true;
        setNeedsDisplay();
        if (onChange) onChange();
    });
}

void LinkFaviconView::draw(ui::GraphicsContext& context, const ui::Rect&) {
    if (!image_ || image_->width <= 0 || image_->height <= 0) return;
    // Fitted into the square without distortion, centred.
    const double scale = std::min(side_ / image_->width, side_ / image_->height);
    const double width = image_->width * scale;
    const double height = image_->height * scale;
    context.drawImage(*image_, ui::Rect((side_ - width) / 2, (side_ - height) / 2, width, height));
}

}  // namespace tovu
