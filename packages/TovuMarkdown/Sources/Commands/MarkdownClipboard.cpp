/*
 * Holds the host's HTML renderer for copying and turns pasted HTML into Markdown.
 */
#include "TovuMarkdown/Commands/MarkdownClipboard.h"

#include "TovuMarkdown/Commands/MarkdownHTMLImport.h"

namespace tovu {

std::function<std::string(std::string_view markdown)>& MarkdownClipboard::renderHTML() {
    // One object for all callers, created on the first call; the host installs its renderer by
    // assigning through the returned reference.
    static std::function<std::string(std::string_view)> renderer;
    return renderer;
}

std::optional<std::string> MarkdownClipboard::markdown(const std::optional<std::string_view>& pastingHTML) {
    if (!pastingHTML || pastingHTML->empty()) return std::nullopt;
    return MarkdownHTMLImport::markdown(*pastingHTML);
}

}  // namespace tovu
