#pragma once

#include "TovuMarkdown/Commands/MarkdownCommand.h"
#include "TovuMarkdown/Commands/MarkdownSelectionState.h"
#include "TovuMarkdown/Document/MarkdownBlock.h"
#include "TovuMarkdown/Model/MarkdownEdit.h"

#include <optional>
#include <span>
#include <string_view>

namespace tovu {

// The editing commands as pure functions of a note's text and selection (UTF-16 units, the
// selection clamped into the text first). Each gives one edit for the text view to apply as one
// undoable change, or none, in which case the view does its default action (plain typing, newline,
// delete). None is also the answer whenever nothing would change: no edit leaves the text as it
// was. Inside a fenced code or maths block only Return (inside the block's content) and the line
// moves do anything. Any thread; no state.
struct MarkdownCommandEngine {
    // Scans the whole note for its code blocks first (skipped when it holds no block opener).
    static std::optional<MarkdownEdit> edit(MarkdownCommand command, std::u16string_view text, Utf16Range selection);
    // The same with the note's code blocks given in text order (those the caller's block index
    // holds around the selection are enough): equal results, no scan.
    static std::optional<MarkdownEdit> edit(MarkdownCommand command, std::u16string_view text, Utf16Range selection,
                                            std::span<const MarkdownCodeBlock> codeBlocks);

    // The formatting at the selection; the default state inside code. Without code blocks the
    // note is scanned for them.
    static MarkdownSelectionState selectionState(
        std::u16string_view text, Utf16Range selection,
        std::optional<std::span<const MarkdownCodeBlock>> codeBlocks = std::nullopt);

    // After a typed backtick: when the caret's line is an opening fence of exactly three
    // backticks (at most three spaces before) with nothing after the caret, the closing fence on
    // the next line; the caret stays for the language name. None inside or at the end of a block.
    static std::optional<MarkdownEdit> fenceCompletion(std::u16string_view text, Utf16Range selection);
    static std::optional<MarkdownEdit> fenceCompletion(std::u16string_view text, Utf16Range selection,
                                                       std::span<const MarkdownCodeBlock> codeBlocks);

    // Pasting a lone URL over a selection of one line that is no URL itself: a link labelled with
    // the selection, brackets in the label escaped; the caret after it.
    static std::optional<MarkdownEdit> linkEdit(std::u16string_view pasting, std::u16string_view text,
                                                Utf16Range selection);
};

}  // namespace tovu
