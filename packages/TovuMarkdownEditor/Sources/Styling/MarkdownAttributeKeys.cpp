/*
 * Builds each key from its name on the first call and keeps it in a function-local static, so
 * later calls copy that one object and static initialisers elsewhere can call these safely.
 */
#include "TovuMarkdownEditor/Styling/MarkdownAttributeKeys.h"

namespace tovu::MarkdownAttributeKeys {

ui::AttributeKey markdownTableBlock() {
    static const ui::AttributeKey key("TovuMarkdownTableBlock");
    return key;
}

ui::AttributeKey markdownEmbed() {
    static const ui::AttributeKey key("TovuMarkdownEmbed");
    return key;
}

ui::AttributeKey markdownEmbedRevealed() {
    static const ui::AttributeKey key("TovuMarkdownEmbedRevealed");
    return key;
}

ui::AttributeKey markdownImageSize() {
    static const ui::AttributeKey key("TovuMarkdownImageSize");
    return key;
}

}  // namespace tovu::MarkdownAttributeKeys
