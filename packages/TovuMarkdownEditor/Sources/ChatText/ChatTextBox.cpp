/*
 * Joins a text storage, a container and a layout manager for one piece of text. The width given to
 * layout sets the lines that the size, the drawing and the link lookup then share.
 */
#include "TovuMarkdownEditor/ChatText/ChatTextBox.h"

#include <cmath>

namespace tovu {

ChatTextBox::ChatTextBox(const ui::AttributedString& text, std::unique_ptr<ui::LayoutManager> layout)
    : storage_(std::make_unique<ui::TextStorage>(text)),
      container_(std::make_unique<ui::TextContainer>()),
      layout_(layout ? std::move(layout) : std::make_unique<ui::LayoutManager>()) {
    // Padding would move the text off the box's left edge and disturb the measured width.
    container_->setLineFragmentPadding(0);
    // The manager is handed plain pointers; being the last of the three members, it is destroyed
    // before the container and the storage.
    layout_->addTextContainer(container_.get());
    layout_->setTextStorage(storage_.get());
}

ui::Size ChatTextBox::layout(double width) {
    container_->setSize({std::max(width, 1.0), ui::TextContainer::unlimited});
    layout_->ensureLayoutForContainer();
    double used = 0;
    if (storage_->length() > 0) {
        layout_->enumerateLineFragments({0, storage_->length()},
                                        [&](const ui::Rect&, const ui::Rect& usedRect, ui::Utf16Range, bool&) {
                                            used = std::max(used, usedRect.maxX());
                                        });
    }
    // Rounded up so that the size never falls short of the text: 41.2 becomes 42.
    size_ = {std::ceil(used), std::ceil(layout_->usedRect().maxY())};
    return size_;
}

void ChatTextBox::draw(ui::GraphicsContext& context, ui::Point origin) {
    const ui::Utf16Range all{0, storage_->length()};
    if (all.length == 0) return;
    layout_->drawBackground(all, origin, context);
    layout_->drawGlyphs(all, origin, context);
}

std::optional<std::string> ChatTextBox::linkAt(ui::Point point) {
    if (storage_->length() == 0) return std::nullopt;
    const std::int64_t index = layout_->glyphIndex(point);
    if (index < 0 || index >= storage_->length()) return std::nullopt;
    // An index alone is no proof of a hit: the point must also lie in that glyph's rectangle, so
    // blank space beside a link yields nothing.
    if (!layout_->boundingRect({index, 1}).contains(point)) return std::nullopt;
    const auto link = storage_->attribute(ui::AttributeKey::link(), index);
    if (!link || !link->get<std::string>()) return std::nullopt;
    return *link->get<std::string>();
}

}  // namespace tovu
