/*
 * Shows the selected title and offers the others in a menu. A click builds a fresh menu(), and its
 * commands come back through selectItem() and then onSelect. Both ways of changing the selection
 * refresh the accessibility label and ask for a redraw.
 */
#include "TovuUI/Views/PopUpButton.h"

#include "TovuPlatform/text/Utf.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Graphics/TextLine.h"
#include "TovuUI/Menus/Menu.h"

namespace tovu::ui {
namespace {

constexpr double padding = 8;
constexpr double chevronWidth = 14;

}  // namespace

PopUpButton::PopUpButton(Rect frame) : View(frame) { setAccessibilityRole(AccessibilityRole::button); }

void PopUpButton::setItems(std::vector<std::u16string> titles, std::size_t selected) {
    titles_ = std::move(titles);
    // An index past the end falls back to the first item; with no titles it stays 0, and
    // selectedTitle() then gives an empty string.
    selected_ = selected < titles_.size() ? selected : 0;
    setAccessibilityLabel(platform::toUTF8(selectedTitle()));
    setNeedsDisplay();
}

void PopUpButton::selectItem(std::size_t index) {
    // Unlike in setItems(), a bad index leaves the selection as it was.
    if (index >= titles_.size()) return;
    selected_ = index;
    setAccessibilityLabel(platform::toUTF8(selectedTitle()));
    setNeedsDisplay();
}

std::u16string PopUpButton::selectedTitle() const { return selected_ < titles_.size() ? titles_[selected_] : u""; }

std::shared_ptr<Menu> PopUpButton::menu() {
    auto menu = std::make_shared<Menu>();
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        // The command holds a plain pointer to the button and a fixed index, so it must run while
        // the button lives and its items are unchanged. Selecting comes first, so that onSelect
        // already sees the new selectedIndex().
        MenuItem& item = menu->add(MenuItem::command(titles_[i], "selectItem:", [this, i](const MenuItem&) {
            selectItem(i);
            if (onSelect) onSelect(i);
        }));
        item.tag = static_cast<std::int64_t>(i);
        item.state = i == selected_ ? MenuItem::State::on : MenuItem::State::off;
    }
    return menu;
}

// Measures the widest title, not the selected one, so the width need not change with the
// selection. A widest title of 60 gives 8 + 60 + 14 + 8 = 90.
double PopUpButton::fittingWidth() const {
    double widest = 0;
    for (const auto& title : titles_)
        widest = std::max(widest, TextLine(AttributedString(title, {{AttributeKey::font(), font_}}), font_).width());
    return padding + widest + chevronWidth + padding;
}

void PopUpButton::draw(GraphicsContext& context, const Rect&) {
    const Rect b = bounds();
    Path shape;
    shape.addRoundedRect(b.insetBy(0.5, 0.5), 5, 5);
    context.saveState();
    context.setFillColor(SystemColors::quaternaryFill());
    context.fill(shape);
    context.setStrokeColor(SystemColors::separator());
    context.stroke(shape);
    // The middle of the chevron column: 90 - 8 - 7 = 75 in a button 90 wide.
    const double cx = b.maxX() - padding - chevronWidth / 2;
    Path chevrons;
    chevrons.moveTo({cx - 3, b.midY() - 2});
    chevrons.lineTo({cx, b.midY() - 5});
    chevrons.lineTo({cx + 3, b.midY() - 2});
    chevrons.moveTo({cx - 3, b.midY() + 2});
    chevrons.lineTo({cx, b.midY() + 5});
    chevrons.lineTo({cx + 3, b.midY() + 2});
    context.setStrokeColor(SystemColors::secondaryLabel());
    context.setLineWidth(1.3);
    context.setLineCap(LineCap::round);
    context.stroke(chevrons);
    context.restoreState();
    const TextLine line(AttributedString(selectedTitle(), {{AttributeKey::font(), font_},
                                                           {AttributeKey::foregroundColor(), SystemColors::label()}}),
                        font_);
    const double height = line.ascent() + line.descent();
    context.drawTextLine(line, {b.minX() + padding, b.midY() - height / 2 + line.ascent()});
}

// Views are flipped, so y = height is the bottom edge.
void PopUpButton::mouseDown(const MouseEvent&) { popUpContextMenu(menu(), {0, bounds().height()}); }

}  // namespace tovu::ui
