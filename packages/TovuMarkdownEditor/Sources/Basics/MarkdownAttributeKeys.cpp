/*
 * Defines the attribute keys as functions, each holding its key in a function-local static that is
 * built on the first call and returned by value. The two lists are built the same way from those
 * functions: editorKeys names the first group, and allKeys copies it and appends the rest.
 * Building on demand means a list can be asked for during another file's static initialisation
 * without meeting a key that isn't constructed yet.
 */
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"

namespace tovu::MarkdownAttributeKeys {

ui::AttributeKey markdownBullet() {
    // The string is the key's raw value. Each function needs its own: a name copied from a
    // neighbour would still compile, yet the two attributes could no longer be told apart by it.
    static const ui::AttributeKey key("TovuMarkdownBullet");
    return key;
}

ui::AttributeKey markdownCodeBlock() {
    static const ui::AttributeKey key("TovuMarkdownCodeBlock");
    return key;
}

ui::AttributeKey markdownCheckbox() {
    static const ui::AttributeKey key("TovuMarkdownCheckbox");
    return key;
}

ui::AttributeKey markdownHorizontalRule() {
    static const ui::AttributeKey key("TovuMarkdownHorizontalRule");
    return key;
}

ui::AttributeKey markdownFrontMatter() {
    static const ui::AttributeKey key("TovuMarkdownFrontMatter");
    return key;
}

ui::AttributeKey markdownWikilink() {
    static const ui::AttributeKey key("TovuMarkdownWikilink");
    return key;
}

ui::AttributeKey markdownUnresolvedLink() {
    static const ui::AttributeKey key("TovuMarkdownUnresolvedLink");
    return key;
}

ui::AttributeKey markdownUnresolvedEmbed() {
    static const ui::AttributeKey key("TovuMarkdownUnresolvedEmbed");
    return key;
}

ui::AttributeKey markdownURL() {
    static const ui::AttributeKey key("TovuMarkdownURL");
    return key;
}

ui::AttributeKey markdownTag() {
    static const ui::AttributeKey key("TovuMarkdownTag");
    return key;
}

ui::AttributeKey markdownInlineCode() {
    static const ui::AttributeKey key("TovuMarkdownInlineCode");
    return key;
}

ui::AttributeKey markdownLineBreak() {
    static const ui::AttributeKey key("TovuMarkdownLineBreak");
    return key;
}

ui::AttributeKey markdownTableRow() {
    static const ui::AttributeKey key("TovuMarkdownTableRow");
    return key;
}

ui::AttributeKey markdownCallout() {
    static const ui::AttributeKey key("TovuMarkdownCallout");
    return key;
}

ui::AttributeKey markdownCalloutIcon() {
    static const ui::AttributeKey key("TovuMarkdownCalloutIcon");
    return key;
}

ui::AttributeKey markdownBlockquote() {
    static const ui::AttributeKey key("TovuMarkdownBlockquote");
    return key;
}

ui::AttributeKey markdownImage() {
    static const ui::AttributeKey key("TovuMarkdownImage");
    return key;
}

ui::AttributeKey markdownInlineImage() {
    static const ui::AttributeKey key("TovuMarkdownInlineImage");
    return key;
}

ui::AttributeKey markdownRichLink() {
    static const ui::AttributeKey key("TovuMarkdownRichLink");
    return key;
}

ui::AttributeKey markdownDiagram() {
    static const ui::AttributeKey key("TovuMarkdownDiagram");
    return key;
}

ui::AttributeKey markdownMath() {
    static const ui::AttributeKey key("TovuMarkdownMath");
    return key;
}

// This raw value begins with that of markdownMath, as do those of the font and block keys, so code
// that compares raw values must compare the whole string and not a prefix.
ui::AttributeKey markdownMathSource() {
    static const ui::AttributeKey key("TovuMarkdownMathSource");
    return key;
}

ui::AttributeKey markdownMathFont() {
    static const ui::AttributeKey key("TovuMarkdownMathFont");
    return key;
}

ui::AttributeKey markdownMathBlock() {
    static const ui::AttributeKey key("TovuMarkdownMathBlock");
    return key;
}

ui::AttributeKey markdownFootnote() {
    static const ui::AttributeKey key("TovuMarkdownFootnote");
    return key;
}

ui::AttributeKey markdownReminder() {
    static const ui::AttributeKey key("TovuMarkdownReminder");
    return key;
}

// From here on the keys are absent from editorKeys; code that walks a list meets them only through
// allKeys.
ui::AttributeKey markdownSyntax() {
    static const ui::AttributeKey key("TovuMarkdownSyntax");
    return key;
}

ui::AttributeKey markdownLinePrefix() {
    static const ui::AttributeKey key("TovuMarkdownLinePrefix");
    return key;
}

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

const std::vector<ui::AttributeKey>& editorKeys() {
    // Kept by hand: a new accessor isn't picked up by itself, and code that walks the list would
    // miss its key. Six rows of four and a last row of two make the 26 entries the header
    // promises.
    static const std::vector<ui::AttributeKey> keys = {
        markdownBullet(),      markdownCodeBlock(),   markdownCheckbox(),       markdownHorizontalRule(),
        markdownFrontMatter(), markdownWikilink(),    markdownUnresolvedLink(), markdownUnresolvedEmbed(),
        markdownURL(),         markdownTag(),         markdownInlineCode(),     markdownLineBreak(),
        markdownTableRow(),    markdownCallout(),     markdownCalloutIcon(),    markdownBlockquote(),
        markdownImage(),       markdownInlineImage(), markdownRichLink(),       markdownDiagram(),
        markdownMath(),        markdownMathSource(),  markdownMathFont(),       markdownMathBlock(),
        markdownFootnote(),    markdownReminder(),
    };
    return keys;
}

// Starts with the entries of editorKeys in the same order, so the first 26 positions agree in both
// lists.
const std::vector<ui::AttributeKey>& allKeys() {
    // The lambda runs once, as part of the static's initialisation, so the vector is complete
    // before a caller sees it, even when two threads make the first call together.
    static const std::vector<ui::AttributeKey> keys = [] {
        // A copy, so appending leaves the list behind editorKeys untouched.
        std::vector<ui::AttributeKey> all = editorKeys();
        for (ui::AttributeKey key : {markdownSyntax(), markdownLinePrefix(), markdownTableBlock(), markdownEmbed(),
                                     markdownEmbedRevealed(), markdownImageSize()})
            all.push_back(key);
        return all;
    }();
    return keys;
}

}  // namespace tovu::MarkdownAttributeKeys
