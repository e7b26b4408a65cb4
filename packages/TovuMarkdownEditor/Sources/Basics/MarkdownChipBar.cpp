/*
 * Lays out a row of chip buttons, either on a translucent capsule (glass) or bare (plain), and
 * fades the whole row in and out. The buttons in chips_, the items in shown_ and the arranged
 * sizes in the stack share one index, which is also the button's tag and the slot in actions that
 * a press runs. configure turns an item into button settings and a size; barSize adds those sizes
 * up, and layout fits the stack into the bar.
 */
#include "TovuMarkdownEditor/Basics/MarkdownChipBar.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"

#include <cmath>

namespace tovu {

const MarkdownChipBarStyle& MarkdownChipBarStyle::standard() {
    // The values are matched to the fields by position, so they must follow the struct's
    // declaration order.
    static const MarkdownChipBarStyle style{
        26, 24, 2,  10,  12, 12, 6, ui::SystemColors::secondaryLabel(), 0.15, ui::SystemColors::tertiaryLabel(),
        20, 11, 10, 0.5, 7,  0,  4};
    return style;
}

MarkdownChipBar::MarkdownChipBar(std::vector<Item> items, std::string label, Look look, platform::MainQueue& queue)
    : look_(look), style_(MarkdownChipBarStyle::standard()), animator_(queue) {
    auto stack = std::make_unique<ui::HorizontalStackView>();
    stack_ = stack.get();
    addSubview(std::move(stack));
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto chip = std::make_unique<ui::Button>();
        chip->tag = static_cast<std::int64_t>(i);
        chip->action = [this](ui::Button& pressed) { press(pressed); };
        chip->setToolTip(items[i].help);
        // Added at zero size; configure sets the real one once chip and item are both stored.
        chips_.push_back(static_cast<ui::Button*>(stack_->addArrangedSubview(std::move(chip), {0, 0})));
        shown_.push_back(std::move(items[i]));
    }
    stack_->setSpacing(look_ == Look::plain ? style_.plainSpacing : 0);
    for (std::size_t i = 0; i < chips_.size(); ++i) configure(i);
    setHidden(true);
    setAlpha(0);
    setAccessibilityRole(AccessibilityRole::group);
    setAccessibilityLabel(std::move(label));
}

void MarkdownChipBar::configure(std::size_t index) {
    ui::Button& chip = *chips_[index];
    const Item& item = shown_[index];
    chip.setAccessibilityLabel(item.title ? *item.title : item.help);
    const bool plain = look_ == Look::plain;
    const double height = plain ? style_.plainButtonSize : style_.buttonHeight;
    double width = 0;
    if (plain) {
        chip.setBorderShape(item.title ? ui::Button::BorderShape::capsule : ui::Button::BorderShape::circle);
        chip.setShowsBorderOnlyWhileHovering(true);
        chip.setTint(style_.plainSymbolColor);
    } else {
        chip.setBorderShape(ui::Button::BorderShape::none);
        chip.setTint(style_.symbolColor);
    }
    if (item.title) {
        const ui::Font font =
            ui::Font::system(plain ? style_.plainTitleSize : style_.titleSize, ui::FontWeight::medium);
        const std::u16string title = platform::toUTF16(*item.title);
        chip.setTitle(title, font, plain ? std::nullopt : std::optional<ui::ColorValue>(style_.symbolColor));
        // Undoes what the symbol branch may have set, as setTitle can turn a symbol chip into a
        // titled one.
        chip.setImageLift(0);
        chip.setHoverTint(std::nullopt);
        // The rounding differs: with text 30.4 wide and padding 4.25, plain gives ceil(38.9) = 39
        // and glass gives 31 + 8.5 = 39.5.
        width = plain ? std::ceil(font.width(title) + 2 * style_.plainTitlePadding)
                      : std::ceil(font.width(title)) + 2 * style_.titleLeading;
    } else {
        chip.setTitle(std::nullopt);
        chip.setSymbol(item.symbol, plain ? style_.plainSymbolSize : style_.symbolSize);
        // Plain symbols follow the pointer: the label colour while it is over them.
        chip.setHoverTint(plain ? std::optional<ui::ColorValue>(ui::SystemColors::label()) : std::nullopt);
        chip.setImageLift(plain ? style_.plainSymbolLift : 0);
        width = plain ? style_.plainButtonSize : style_.buttonWidth;
    }
    stack_->setArrangedSize(index, {width, height});
}

ui::Size MarkdownChipBar::barSize() const {
    const auto n = static_cast<double>(chips_.size());
    double widths = 0;
    for (std::size_t i = 0; i < chips_.size(); ++i) widths += stack_->arrangedSize(i).width;
    // Three chips have two gaps; max keeps an empty bar at zero instead of minus one.
    const double spacing = stack_->spacing() * std::max(n - 1, 0.0);
    if (look_ == Look::glass) return {spacing + widths + 2 * style_.inset, style_.buttonHeight + 2 * style_.inset};
    return {spacing + widths, style_.plainButtonSize};
}

void MarkdownChipBar::layout() {
    const ui::Rect b = bounds();
    stack_->setFrame(look_ == Look::glass ? b.insetBy(style_.inset, style_.inset) : b);
}

void MarkdownChipBar::setFrame(const ui::Rect& frame) {
    View::setFrame(frame);
    layout();
}

ui::Rect MarkdownChipBar::frameOfButton(std::size_t index) {
    layout();
    // The chip's frame is relative to the stack, so the stack's origin is added, then the bar's
    // own when it has a superview; without one the result stays in the bar's coordinates. An index
    // out of range throws from at().
    const ui::Rect chip = chips_.at(index)->frame().offsetBy(stack_->frame().x(), stack_->frame().y());
    return superview() ? chip.offsetBy(frame().x(), frame().y()) : chip;
}

void MarkdownChipBar::setTitle(std::optional<std::string> title, std::size_t index) {
    Item& item = shown_.at(index);
    if (item.title && title && *item.title == *title) return;
    item.title = std::move(title);
    configure(index);
    // A new title can change the chip's width, so the stack is laid out again; the bar's own frame
    // stays as it is, and barSize gives the new size.
    layout();
}

void MarkdownChipBar::setSymbol(std::string symbol, std::size_t index) {
    Item& item = shown_.at(index);
    if (item.symbol == symbol) return;
    item.symbol = std::move(symbol);
    // No layout follows, since a symbol chip's width comes from the style and not from the symbol.
    configure(index);
}

void MarkdownChipBar::press(const ui::Button& chip) {
    const auto index = static_cast<std::size_t>(chip.tag);
    // actions may be shorter than the row or hold empty functions; such a chip does nothing when
    // pressed.
    if (chip.tag >= 0 && index < actions.size() && actions[index]) actions[index]();
}

void MarkdownChipBar::setShown(bool shown) {
    if (shown == isShown_) return;
    isShown_ = shown;
    if (shown) setHidden(false);
    animator_.fadeAlpha(*this, shown ? 1 : 0, style_.fadeDuration, [this] {
        // Shown again during a fade-out: it stays.
        if (!isShown_) setHidden(true);
    });
}

void MarkdownChipBar::draw(ui::GraphicsContext& context, const ui::Rect&) {
    if (look_ != Look::glass) return;
    // The glass material stands as a translucent capsule with a hairline edge.
    static const ui::ColorValue fill = ui::ColorValue(ui::SystemColors::textBackground()).withAlpha(0.8);
    const ui::Rect b = bounds();
    const double radius = (style_.buttonHeight + 2 * style_.inset) / 2;
    ui::Path capsule;
    // The inset is half the 0.5 line width, so the stroke's outer edge falls on the bounds instead
    // of outside them.
    capsule.addRoundedRect(b.insetBy(0.25, 0.25), radius, radius);
    context.saveState();
    context.setFillColor(fill);
    context.fill(capsule);
    context.setStrokeColor(ui::SystemColors::separator());
    context.setLineWidth(0.5);
    context.stroke(capsule);
    context.restoreState();
}

}  // namespace tovu
