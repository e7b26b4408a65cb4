#pragma once

#include "TovuMarkdown/Document/MarkdownInlineText.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// One block of a chat message as the chat's small Markdown reader sees it: not the note parser,
// only paragraphs, headings, flat bullet and numbered lists, quotations and fenced code; anything
// else is paragraph text.
//
// Contract of parse():
// - Lines are split at LF, VT, FF, CR, U+0085, U+2028 and U+2029; "trimmed" removes tabs and
//   space separators (Zs), never line breaks.
// - A "```" line opens or closes a code block (anything after the backticks is ignored); code lines
//   are kept untrimmed, and an unclosed block runs to the end of the message.
// - "#" to "######" and a space start a heading (trailing hashes stay text).
// - "- ", "* ", "+ " start bullet items; 1 to 3 numeric characters and ". " or ") " start
//   numbered items (the written numbers are dropped); ">" starts a quotation line. Consecutive
//   lines of one kind make one block; any other kind of line, a blank line, a heading or a fence
//   ends it. There is no nesting and no continuation line.
// - Other lines join into a paragraph with single spaces; a blank line ends it.
// Pure; any thread.
struct ChatMarkdownBlock {
    enum class Kind { paragraph, heading, bullet, numbered, quote, code };

    Kind kind = Kind::paragraph;
    // paragraph, heading, quote and code.
    std::string text;
    // heading only: 1 to 6.
    int level = 0;
    // bullet and numbered.
    std::vector<std::string> items;

    static std::vector<ChatMarkdownBlock> parse(std::string_view markdown);

    // A block's text as styled inline text: wiki links become note links first (inside code spans
    // too), then CommonMark inline syntax with strikethrough is read, every blank kept. Text that
    // cannot be read shows as written, before the rewriting.
    static MarkdownAttributedText inlineText(std::string_view text);

    friend bool operator==(const ChatMarkdownBlock&, const ChatMarkdownBlock&) = default;
};

}  // namespace tovu
