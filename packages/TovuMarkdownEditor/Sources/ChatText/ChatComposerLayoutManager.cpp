/*
 * Paints the text first and the icons over it: runs marked for an icon are collected from the
 * drawn characters, then each gets an image sized from its own font at the place where the run was
 * laid out.
 */
#include "TovuMarkdownEditor/ChatText/ChatComposerLayoutManager.h"

#include "TovuMarkdownEditor/ChatText/ChatComposerStyle.h"

namespace tovu {

void ChatComposerLayoutManager::drawGlyphs(ui::Utf16Range glyphRange, ui::Point origin, ui::GraphicsContext& context) {
    ui::LayoutManager::drawGlyphs(glyphRange, origin, context);
    ui::TextStorage* storage = textStorage();
    if (storage == nullptr || textContainer() == nullptr) return;
    const ui::Utf16Range characters = characterRangeForGlyphRange(glyphRange);
    std::vector<std::pair<ui::Utf16Range, ui::ColorValue>> icons;
    storage->enumerateAttribute(
        ChatComposerStyle::mentionIcon(), characters, [&](const ui::AttributeValue* value, ui::Utf16Range run, bool&) {
            if (value == nullptr) return;
            // A redraw that starts inside the hidden brackets still places
            // the icon on the whole run.
            ui::Utf16Range whole = run;
            storage->attribute(ChatComposerStyle::mentionIcon(), run.location, &whole, {0, storage->length()});
            const auto* color = value->get<ui::ColorValue>();
            icons.emplace_back(whole, color ? *color : ui::ColorValue(ChatComposerStyle::mentionColor()));
        });
    for (const auto& [run, color] : icons) {
        const auto font = storage->attribute(ui::AttributeKey::font(), run.location);
        if (!font || !font->get<ui::Font>()) continue;
        // The box comes in the text container's coordinates; adding origin moves it to where the
        // glyphs were painted.
        const ui::Rect box = boundingRect(glyphRangeForCharacterRange(run)).offsetBy(origin.x, origin.y);
        const auto made = ChatComposerStyle::icon(*font->get<ui::Font>(), color, context.appearance());
        if (!made) continue;
        // The alpha is set inside a saved state, so the context's earlier value is back after each
        // icon.
        context.saveState();
        context.setAlpha(1);
        // For a box from y 10 to 30 and a 14.4-point icon, the top is 20 - 7.2 = 12.8.
        context.drawImage(made->image, {box.minX(), box.midY() - made->height / 2, made->width, made->height});
        context.restoreState();
    }
}

}  // namespace tovu
