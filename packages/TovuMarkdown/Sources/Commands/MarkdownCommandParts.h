#pragma once

// The pieces the command engine's sources share: text helpers, the inline styles and the line
// model. Private to the engine; nothing outside Commands includes this.

#include "TovuMarkdown/Commands/MarkdownCommand.h"
#include "TovuMarkdown/Document/MarkdownSpan.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu::command_engine {

using Edit = std::optional<MarkdownEdit>;

// --- Text helpers ---

// The length of a text in UTF-16 units, signed like the ranges it is measured against.
inline int64_t length16(std::u16string_view text) { return static_cast<int64_t>(text.size()); }
std::u16string_view sub(std::u16string_view text, int64_t start, int64_t end);
Utf16Range lineAt(std::u16string_view text, int64_t position);
// The text without one trailing line break (CR LF, LF or CR).
std::u16string_view withoutLineBreak(std::u16string_view line);
bool endsWithLineBreak(std::u16string_view line);
bool isBlankText(std::u16string_view text);
// A number of Unicode decimal digits read by their values; none when it overflows.
std::optional<int64_t> decimalValue(std::u16string_view digits);
// The length of the run of decimal digits (Nd) at the start.
std::size_t digitRunLength(std::u16string_view text);
std::u16string decimalText(int64_t value);
std::u16string fromUTF8(std::string_view utf8);

Utf16Range wordRange(std::u16string_view text, int64_t caret);
Utf16Range blockRange(std::u16string_view text, Utf16Range selection);
bool isURL(std::u16string_view candidate);

// --- Inline styles ---

enum class InlineStyle { strong, emphasis, code, strikethrough, highlight, math, comment };

Edit inlineEdit(InlineStyle style, std::u16string_view text, Utf16Range selection);
bool isActive(InlineStyle style, std::u16string_view text, Utf16Range selection);
std::optional<MarkdownSpan> highlightSpan(std::u16string_view text, Utf16Range selection);
Edit highlightColorEdit(MarkdownHighlightColor color, std::u16string_view text, Utf16Range selection);
Edit toggleHighlightEdit(std::u16string_view text, Utf16Range selection);
Edit clearFormattingEdit(std::u16string_view text, Utf16Range selection);
Edit insertLinkEdit(std::u16string_view text, Utf16Range selection);

// --- Line model ---

struct ListKind {
    bool numbered = false;
    // The number as written; none when the item is numbered by position.
    std::optional<int64_t> existing;
};

struct ParsedLine {
    std::u16string indent;
    int64_t quotes = 0;
    std::optional<int> heading;
    std::optional<ListKind> list;
    std::optional<std::u16string> task;
    std::u16string body;
    bool isBlank = false;
    int64_t prefixLength = 0;

    bool isBullet() const { return list && !list->numbered; }
    bool isNumbered() const { return list && list->numbered; }
    std::u16string prefix(int64_t ordinal) const;
};

ParsedLine parseLine(std::u16string_view line);

struct BlockLines {
    std::vector<Utf16Range> ranges;
    std::vector<ParsedLine> parsed;
};
BlockLines lines(std::u16string_view text, Utf16Range block);
// The lines a toggle acts on: all of them when there is one, else those that are not blank.
std::vector<std::size_t> targetLines(const BlockLines& block);

Edit blockEdit(MarkdownCommand command, std::u16string_view text, Utf16Range selection);
Edit indentEdit(bool indent, std::u16string_view text, Utf16Range selection);
std::optional<std::u16string> outdenting(std::u16string_view indent);
Edit moveLineEdit(bool up, std::u16string_view text, Utf16Range selection);
Edit newlineEdit(std::u16string_view text, Utf16Range selection);
Edit backspaceEdit(std::u16string_view text, Utf16Range selection);
Edit codeNewlineEdit(std::u16string_view text, Utf16Range selection);

// --- Inserted blocks ---

Edit tableEdit(std::u16string_view text, Utf16Range selection);
Edit ruleEdit(std::u16string_view text, Utf16Range selection);
Edit calloutEdit(std::u16string_view text, Utf16Range selection);
Edit fenceEdit(std::u16string_view opening, std::u16string_view closing, std::u16string_view text,
               Utf16Range selection);
Edit footnoteEdit(std::u16string_view text, Utf16Range selection);
std::optional<int64_t> nextFootnoteNumber(std::u16string_view text);

}  // namespace tovu::command_engine
