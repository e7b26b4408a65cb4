#pragma once

#include "TovuMarkdown/Commands/MarkdownCommand.h"
#include "TovuMarkdown/Commands/MarkdownRichTyping.h"
#include "TovuMarkdown/Commands/MarkdownSelectionState.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"
#include "TovuPlatform/text/Utf16Text.h"

#include <optional>
#include <string>
#include <string_view>

// The typing and link rules of rich-text mode, where Markdown markers stay hidden: pure functions
// of the text, the selection and the typing state, so the stored note stays plain Markdown. Each
// call parses at most the paragraphs its range touches, never the whole note. Offsets are UTF-16
// units.
namespace tovu::MarkdownRichTextEditing {

enum class Direction { forward, backward };

// The link under edit: the range an edit replaces (the existing link, or the selection), its
// visible text (or the selected text), its destination (empty for a new one), and whether the
// range holds a link already.
struct LinkContext {
    platform::Utf16Range range;
    std::u16string text;
    std::u16string destination;
    bool isExisting = false;

    friend bool operator==(const LinkContext&, const LinkContext&) = default;
};

// The answer to typed text: the edit to make instead of inserting it (none: insert it as typed),
// and the state to keep either way.
struct TypingResult {
    std::optional<MarkdownEdit> edit;
    MarkdownRichTypingState state;
};

// Typed text at a selection. Pending styles wrap it in their markers; whitespace typed right after
// a styled run goes behind its closing markers and the next word is taken back in; a syntax
// character that would form a marker where it lands is escaped. A newline, code, an empty text or
// a not-found selection give no edit and the empty state.
TypingResult typing(std::u16string_view typed, std::u16string_view text, platform::Utf16Range selection,
                    const MarkdownRichTypingState& state, bool isInCode);

// A style toggle at an empty selection changes only the typing state: a pending style is taken
// back, a style active at the caret is left, any other is opened. None for a selection with a
// length or a command that is not one of the five toggles.
std::optional<MarkdownRichTypingState> pendingToggle(MarkdownCommand command, platform::Utf16Range selection,
                                                     const MarkdownSelectionState& current,
                                                     const MarkdownRichTypingState& state);

// The state a toolbar shows while styles are pending.
MarkdownSelectionState displayedState(MarkdownSelectionState state, const MarkdownPendingTyping& pending);

// The text to insert for one typed character: "\" doubled, and a syntax character backslashed
// when it would stand in a marker of an inline span of the line as it reads after the insertion.
std::u16string escaped(std::u16string_view typed, platform::Utf16Range range, std::u16string_view text);

// The closing markers (of one or several nested spans) that begin at `location`, right after a
// character that is not blank: emphasis, strong, highlight and strikethrough, and with
// `includingAll` also links, inline code and comments.
std::optional<platform::Utf16Range> closingMarkers(std::int64_t location, std::u16string_view text, bool includingAll);

// A deleted range grown to the whole spans (markers included) whose content it is, nested ones
// together; unchanged when it empties none.
platform::Utf16Range expandingEmptiedSpans(platform::Utf16Range range, std::u16string_view text);

// The link around the selection (the first link span of the paragraph holding it), or a new link
// over the selection.
LinkContext linkContext(std::u16string_view text, platform::Utf16Range selection);

// The edit that writes a link over the context's range: "[label](destination)" with "]" and "["
// of the label escaped and a destination holding a space or a parenthesis in angle brackets. The
// destination is trimmed of spaces, tabs and line breaks and stands as the label when the label
// is empty; without a destination the label alone is written. The caret goes after the text.
MarkdownEdit linkEdit(const LinkContext& context, std::u16string_view label, std::u16string_view destination);

}  // namespace tovu::MarkdownRichTextEditing
