/*
 * Gives each command case its name as text, through a table indexed by the enum value.
 */
#include "TovuMarkdown/Commands/MarkdownCommand.h"

#include <array>

namespace tovu {

std::string_view caseName(MarkdownCommand::Case kind) {
    // The order must follow MarkdownCommand::Case, from index 0 to moveLineDown at 27; a case
    // inserted in the enum needs its name at the same index, or later names shift.
    static constexpr std::array<std::string_view, 28> names{
        "toggleHighlightColor", "setHeading",       "toggleStrong",     "toggleEmphasis", "toggleInlineCode",
        "toggleStrikethrough",  "toggleHighlight",  "toggleInlineMath", "toggleComment",  "clearFormatting",
        "insertLink",           "insertTable",      "insertFootnote",   "insertCallout",  "insertHorizontalRule",
        "insertCodeBlock",      "insertMathBlock",  "toggleTask",       "toggleTaskList", "toggleBullet",
        "toggleNumberedList",   "toggleBlockquote", "newline",          "indent",         "outdent",
        "deleteBackward",       "moveLineUp",       "moveLineDown"};
    return names[static_cast<std::size_t>(kind)];
}

}  // namespace tovu
