#pragma once

#include "TovuMarkdown/Document/MarkdownSpan.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovu {

// One editing command of the note editor: the inline toggles, clear formatting, the inserted
// blocks, the line commands and the three keys whose meaning depends on the line. Equal when the
// case and its payload are equal.
struct MarkdownCommand {
    enum class Case : uint8_t {
        toggleHighlightColor,
        setHeading,
        toggleStrong,
        toggleEmphasis,
        toggleInlineCode,
        toggleStrikethrough,
        toggleHighlight,
        toggleInlineMath,
        toggleComment,
        clearFormatting,
        insertLink,
        insertTable,
        insertFootnote,
        insertCallout,
        insertHorizontalRule,
        insertCodeBlock,
        insertMathBlock,
        toggleTask,
        toggleTaskList,
        toggleBullet,
        toggleNumberedList,
        toggleBlockquote,
        newline,
        indent,
        outdent,
        deleteBackward,
        moveLineUp,
        moveLineDown,
    };

    Case kind = Case::toggleStrong;
    // The payload of toggleHighlightColor.
    MarkdownHighlightColor color = MarkdownHighlightColor::red;
    // The payload of setHeading: 0 (body text) to 6.
    int level = 0;

    constexpr MarkdownCommand() = default;
    constexpr MarkdownCommand(Case c) : kind(c) {}  // NOLINT: the payload-free cases read as values

    static constexpr MarkdownCommand toggleHighlightColor(MarkdownHighlightColor c) {
        MarkdownCommand command(Case::toggleHighlightColor);
        command.color = c;
        return command;
    }
    static constexpr MarkdownCommand setHeading(int headingLevel) {
        MarkdownCommand command(Case::setHeading);
        command.level = headingLevel;
        return command;
    }

    // The command of a menu key equivalent by the factory shortcut table: the key normalised as a
    // key chord normalises it, Command held and Shift as given; none when no factory chord fits.
    static std::optional<MarkdownCommand> fromKeyEquivalent(std::string_view keyEquivalent, bool shift);

    friend constexpr bool operator==(const MarkdownCommand& a, const MarkdownCommand& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Case::toggleHighlightColor) return a.color == b.color;
        if (a.kind == Case::setHeading) return a.level == b.level;
        return true;
    }
};

std::string_view caseName(MarkdownCommand::Case kind);

}  // namespace tovu
