#pragma once

#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"
#include "TovuUI/Appearance/Color.h"

#include <map>

namespace tovu {

// The colour of each code token kind, a light/dark pair each, made once on first use. The styler
// paints a token's range with `colours().at(token.kind)` (every kind has an entry); the colours
// resolve for each appearance they are drawn in.
namespace CursorCodePalette {

const std::map<MarkdownCodeTokenKind, ui::DynamicColor>& colours();

}  // namespace CursorCodePalette
}  // namespace tovu
