#pragma once

#include "TovuUI/Text/Attributes.h"

namespace tovu {

// The text attributes the editor lays over its storage, beside the text system's own keys.
namespace MarkdownAttributeKeys {

// A folded table's characters: its MarkdownTableBlockAttachment.
ui::AttributeKey markdownTableBlock();
// The characters of an embed alone in its paragraph whose target resolves: the target (text).
ui::AttributeKey markdownEmbed();
// With markdownEmbed while the caret reveals the embed's markup: true.
ui::AttributeKey markdownEmbedRevealed();
// An image's characters when it carries a size hint: the hint as written (text).
ui::AttributeKey markdownImageSize();

}  // namespace MarkdownAttributeKeys

}  // namespace tovu
