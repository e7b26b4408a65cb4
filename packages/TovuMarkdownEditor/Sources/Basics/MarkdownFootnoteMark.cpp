/*
 * Measures the number once, at construction, so that asking for the width later costs no font
 * work.
 */
#include "TovuMarkdownEditor/Basics/MarkdownFootnoteMark.h"

#include <utility>

namespace tovu {

MarkdownFootnoteMark::MarkdownFootnoteMark(std::string number, ui::Font font)
    : number_(std::move(number)), font_(std::move(font)) {
    // Digits are ASCII: one unit each.
    const std::u16string units(number_.begin(), number_.end());
    // markFont() reads font_, which the initialiser list has set by now; a 16-point text font
    // gives a 12-point mark font.
    width_ = markFont().width(units) + 2;
}

ui::Font MarkdownFootnoteMark::markFont() const {
    return ui::Font::system(font_.pointSize() * 0.75, ui::FontWeight::medium, false, font_.backend());
}

bool MarkdownFootnoteMark::isEqual(const ui::AttributeObject& other) const {
    auto* mark = dynamic_cast<const MarkdownFootnoteMark*>(&other);
    return mark && mark->number_ == number_ && mark->font_ == font_;
}

}  // namespace tovu
