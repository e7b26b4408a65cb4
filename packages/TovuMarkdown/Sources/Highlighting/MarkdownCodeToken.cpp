/*
 * Maps each token kind to a fixed lower-case word. The views point to string literals, so callers
 * may keep them as long as they like.
 */
#include "TovuMarkdown/Highlighting/MarkdownCodeToken.h"

namespace tovu::MarkdownCodeTokenKinds {

std::string_view name(MarkdownCodeTokenKind kind) {
    switch (kind) {
        case MarkdownCodeTokenKind::keyword:
            return "keyword";
        case MarkdownCodeTokenKind::type:
            return "type";
        case MarkdownCodeTokenKind::string:
            return "string";
        case MarkdownCodeTokenKind::number:
            return "number";
        case MarkdownCodeTokenKind::comment:
            return "comment";
        case MarkdownCodeTokenKind::function:
            return "function";
        case MarkdownCodeTokenKind::property:
            return "property";
        case MarkdownCodeTokenKind::constant:
            return "constant";
        case MarkdownCodeTokenKind::attribute:
            return "attribute";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new kind lacks a case.
    return "keyword";
}

}  // namespace tovu::MarkdownCodeTokenKinds
