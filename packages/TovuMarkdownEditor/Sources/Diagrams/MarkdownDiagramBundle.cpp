/*
 * Passes the name markdownDiagramBundle to the macro that embeds a script.
 */
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramBundle.h"

#include "TovuMarkdownEditor/Diagrams/MarkdownEmbeddedScript.h"

namespace tovu {

TOVU_EMBED_SCRIPT(markdownDiagramBundle)

}  // namespace tovu
