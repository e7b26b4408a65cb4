/*
 * Supplies the formula script's text through the shared script-embedding macro.
 */
#include "TovuMarkdownEditor/Math/MarkdownMathBundle.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownEmbeddedScript.h"

namespace tovu {

TOVU_EMBED_SCRIPT(markdownMathBundle)

}  // namespace tovu
