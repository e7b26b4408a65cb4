/*
 * Gives the token kinds their light and dark colours from one table that is built on the first
 * call and returned by reference.
 */
#include "TovuMarkdownEditor/Highlighting/CursorCodePalette.h"

#include "TovuMarkdownEditor/Basics/AdaptiveColors.h"

namespace tovu::CursorCodePalette {

const std::map<MarkdownCodeTokenKind, ui::DynamicColor>& colours() {
    using Kind = MarkdownCodeTokenKind;
    // A local static is built once even when threads race to the first call. A new token kind
    // needs a row here, because at() throws for a missing key.
    static const std::map<MarkdownCodeTokenKind, ui::DynamicColor> palette{
        {Kind::keyword, tovuAdaptive(0xA30034, 0x82D2CE, 1.0)},
        {Kind::type, tovuAdaptive(0x005293, 0x87C3FF, 1.0)},
        {Kind::string, tovuAdaptive(0x7565CC, 0xE394DC, 1.0)},
        {Kind::number, tovuAdaptive(0x92156A, 0xEBC88D, 1.0)},
        {Kind::comment, tovuAdaptive(0x141414, 0xF0F0F0, 0.6)},
        {Kind::function, tovuAdaptive(0xCD4500, 0xEFB080, 1.0)},
        {Kind::property, tovuAdaptive(0x654DC0, 0xAAA0FA, 1.0)},
        // Shares the type's light value; differs only in dark appearance.
        {Kind::constant, tovuAdaptive(0x005293, 0xF8C762, 1.0)},
        {Kind::attribute, tovuAdaptive(0x007041, 0xA8CC7C, 1.0)},
    };
    return palette;
}

}  // namespace tovu::CursorCodePalette
