#pragma once

#include "TovuUI/Text/Attributes.h"

#include <vector>

namespace tovu {

// The text attributes the editor lays over its storage, beside the text system's own keys. The
// styler decides what each piece of source looks like and records it here; the layout manager,
// the typesetter and the text view read these keys and never parse Markdown again. Each key is
// interned once, its raw value "TovuMarkdown" and the key's name in upper camel case. A key is
// present only where the styler put it: a styling pass first clears the keys of the range it
// restyles (all but markdownTableBlock, which it keeps), so no stale key survives.
//
// Values: Bool as bool, Int as int64, String as text, colours as ui::ColorValue, fonts as
// ui::Font; object values derive from ui::AttributeObject (named with each key).
namespace MarkdownAttributeKeys {

// true, on the marker of a plain unordered list item (drawn as a bullet glyph).
ui::AttributeKey markdownBullet();
// The fence's language ("" when it names none), over a whole fenced code block.
ui::AttributeKey markdownCodeBlock();
// The raw value of the box's MarkdownTaskState ("open", "done", "inProgress", "cancelled"), over
// the three box characters.
ui::AttributeKey markdownCheckbox();
// true, over a thematic break.
ui::AttributeKey markdownHorizontalRule();
// true, over the front matter block.
ui::AttributeKey markdownFrontMatter();
// The wikilink's target (text).
ui::AttributeKey markdownWikilink();
// The note name of a wikilink that did not resolve (text).
ui::AttributeKey markdownUnresolvedLink();
// The target of an embed that did not resolve (text).
ui::AttributeKey markdownUnresolvedEmbed();
// A link destination (text); only in table cells and on HTML anchors.
ui::AttributeKey markdownURL();
// The tag's name (text).
ui::AttributeKey markdownTag();
// true, over inline code (and keyboard keys drawn as code pills).
ui::AttributeKey markdownInlineCode();
// The location of the hidden marker (int64), over the marker of a folded HTML line break; two
// adjacent folded breaks are two runs since their values differ.
ui::AttributeKey markdownLineBreak();
// true, over a pipe-table row.
ui::AttributeKey markdownTableRow();
// The callout's tint (colour), over the whole callout.
ui::AttributeKey markdownCallout();
// The symbol name of the callout's icon (text).
ui::AttributeKey markdownCalloutIcon();
// true, over a block quote.
ui::AttributeKey markdownBlockquote();
// The source of an image that stands alone in its paragraph (text).
ui::AttributeKey markdownImage();
// The source of an image inside running text (text).
ui::AttributeKey markdownInlineImage();
// A MarkdownRichLinkAttribute, over a link-card block.
ui::AttributeKey markdownRichLink();
// The source of a diagram fence (text).
ui::AttributeKey markdownDiagram();
// The MarkdownMathRendering of an inline or display formula.
ui::AttributeKey markdownMath();
// The formula's TeX (text) over the whole formula or maths block; a display formula's or a maths
// block's value starts with U+0001.
ui::AttributeKey markdownMathSource();
// The font the formula was sized for.
ui::AttributeKey markdownMathFont();
// The MarkdownMathRendering of a maths block.
ui::AttributeKey markdownMathBlock();
// A MarkdownFootnoteMark, over a folded footnote.
ui::AttributeKey markdownFootnote();
// A MarkdownReminderChip, over a folded reminder token.
ui::AttributeKey markdownReminder();

// Rich-text mode: true on Markdown syntax that the mode hides.
ui::AttributeKey markdownSyntax();
// Rich-text mode: true on hidden syntax that starts its line and is deleted backwards as one piece.
ui::AttributeKey markdownLinePrefix();
// A folded table's characters: its MarkdownTableBlockAttachment.
ui::AttributeKey markdownTableBlock();
// The characters of an embed alone in its paragraph whose target resolves: the target (text).
ui::AttributeKey markdownEmbed();
// With markdownEmbed while the caret reveals the embed's markup: true.
ui::AttributeKey markdownEmbedRevealed();
// An image's characters when it carries a size hint: the hint as written (text).
ui::AttributeKey markdownImageSize();

// The 26 keys above markdownSyntax, in the order listed.
const std::vector<ui::AttributeKey>& editorKeys();
// Every key of the family: the 26 and the six after them.
const std::vector<ui::AttributeKey>& allKeys();

}  // namespace MarkdownAttributeKeys

}  // namespace tovu
