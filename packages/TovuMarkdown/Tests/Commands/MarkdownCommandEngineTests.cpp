/*
 * Checks the command engine against tables of marked notes, each row giving a note before and the
 * result expected after. expectCases drives most tables: marked splits the note, the engine makes
 * the edit, and outcome writes the result back as one string to compare. Where the engine also
 * accepts ready-made code blocks, that overload must give the same answer as the one that scans
 * the text. Other tables pin exact ranges and replacements, fence completion, pasted links and the
 * state read at a selection. The last test watches the change callback of the formatting state.
 */
#include "CommandText.h"

#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdown/Commands/MarkdownFormattingState.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu {
namespace {

using testing::marked;
using testing::outcome;
using Case = MarkdownCommand::Case;
using Color = MarkdownHighlightColor;

struct CommandCase {
    MarkdownCommand command;
    const char* before;
    const char* after;  // "none" when the command does nothing
};

// A refused command and a finished edit go through the same comparison, because outcome writes a
// missing edit as "none". The selection is part of that string, so a right text with a misplaced
// caret fails too.
void expectCases(const std::vector<CommandCase>& cases) {
    for (const auto& c : cases) {
        const auto input = marked(c.before);
        const auto edit = MarkdownCommandEngine::edit(c.command, input.text, input.selection);
        EXPECT_EQ(outcome(edit, input.text), c.after) << caseName(c.command.kind) << " on \"" << c.before << "\"";
        if (edit) {
            // The blocks overload must agree with the scanning form.
            const auto blocks = MarkdownDocumentParser::codeBlocks(input.text);
            EXPECT_EQ(MarkdownCommandEngine::edit(c.command, input.text, input.selection, blocks), edit) << c.before;
        }
    }
}

TEST(MarkdownCommandEngine, InlineTogglesWrapAndUnwrapTheWordOrSelection) {
    // With a caret the command acts on the word around it and leaves that word selected; with no
    // word there it writes an empty pair around the caret. Stars are told apart by number:
    // emphasis on "**x**" adds one on each side to make three, and on "***x***" takes one away and
    // leaves the strong pair. A selection may also hold the markers itself, as in "⟨**bold**⟩".
    expectCases({
        {Case::toggleStrong, "a wo‸rd b", "a **⟨word⟩** b"},
        {Case::toggleStrong, "a **⟨word⟩** b", "a ⟨word⟩ b"},
        {Case::toggleStrong, "‸", "**‸**"},
        {Case::toggleStrong, "**‸**", "‸"},
        // The markers count only when they touch the word on both sides.
        {Case::toggleStrong, "**a‸ b**", "****⟨a⟩** b**"},
        {Case::toggleStrong, "⟨**bold**⟩", "⟨bold⟩"},
        {Case::toggleStrong, "⟨**a*b**⟩", "**⟨**a*b**⟩**"},
        {Case::toggleEmphasis, "**x‸**", "***⟨x⟩***"},
        {Case::toggleEmphasis, "***x‸***", "**⟨x⟩**"},
        {Case::toggleEmphasis, "⟨*x*⟩", "⟨x⟩"},
        {Case::toggleInlineCode, "x = fo‸o;", "x = `⟨foo⟩`;"},
        {Case::toggleInlineCode, "`fo‸o`", "⟨foo⟩"},
        {Case::toggleStrikethrough, "⟨gone⟩", "~~⟨gone⟩~~"},
        {Case::toggleHighlight, "==ma‸rk==", "⟨mark⟩"},
        {Case::toggleInlineMath, "⟨x^2⟩", "$⟨x^2⟩$"},
        {Case::toggleComment, "%%no‸te%%", "⟨note⟩"},
        // A caret just after a word takes that word; words of other scripts are words too.
        {Case::toggleStrong, "word‸ next", "**⟨word⟩** next"},
        {Case::toggleEmphasis, "日本‸語", "*⟨日本語⟩*"},
    });
}

TEST(MarkdownCommandEngine, HighlightColoursClearFormattingAndLinks) {
    // The colour is an emoji right after the opening "==". Asking for the colour already there
    // removes the whole highlight, another colour swaps the emoji alone, and the plain toggle
    // removes markers and emoji together. A new link puts the caret in the part still missing: the
    // label when a URL was selected, the target when other text was. One trailing blank is enough
    // for a URL to be taken as label text.
    expectCases({
        {MarkdownCommand::toggleHighlightColor(Color::red), "==te‸xt==", "==🔴⟨text⟩=="},
        {MarkdownCommand::toggleHighlightColor(Color::red), "==🔴te‸xt==", "⟨text⟩"},
        {MarkdownCommand::toggleHighlightColor(Color::blue), "==🔴te‸xt==", "==🔵⟨text⟩=="},
        {MarkdownCommand::toggleHighlightColor(Color::purple), "a wo‸rd", "a ==🟣⟨word⟩=="},
        {Case::toggleHighlight, "==🟢te‸xt==", "⟨text⟩"},
        {Case::clearFormatting, "⟨**a** and ~~b~~⟩", "⟨a and b⟩"},
        {Case::clearFormatting, "x **bo‸ld** y", "x ⟨bold⟩ y"},
        {Case::clearFormatting, "plain wo‸rd", "none"},
        // Maths and links are left alone.
        {Case::clearFormatting, "⟨$x$ [a](b)⟩", "none"},
        {Case::insertLink, "⟨https://example.org⟩", "[‸](https://example.org)"},
        {Case::insertLink, "⟨docs⟩", "[docs](‸)"},
        {Case::insertLink, "⟨https://example.org ⟩", "[https://example.org ](‸)"},
        {Case::insertLink, "go to ‸", "go to [](‸)"},
    });
}

TEST(MarkdownCommandEngine, InsideCodeOnlyReturnAndLineMovesAct) {
    const char* code = "```\nco‸de\n```\n";
    // Inline, block, insert, indent and delete commands are all tried with the caret on a code
    // line, and each must give no edit at all rather than an edit that changes nothing.
    for (const auto kind : {Case::toggleStrong, Case::toggleBullet, Case::insertTable, Case::indent,
                            Case::deleteBackward, Case::clearFormatting, Case::insertFootnote, Case::toggleTask}) {
        const auto input = marked(code);
        EXPECT_EQ(MarkdownCommandEngine::edit(kind, input.text, input.selection), std::nullopt) << caseName(kind);
    }
    // Return inside a block repeats the indentation of the current line, four spaces or a tab in
    // these rows. A line without indentation needs nothing added, so the result is "none", as it
    // is with the caret in the fence line itself. A "$$" block follows the same rule as a code
    // fence.
    expectCases({
        {Case::newline, "```\n    x‸\n```", "```\n    x\n    ‸\n```"},
        {Case::newline, "```\nx‸\n```", "none"},
        {Case::newline, "``‸`\n    x\n```", "none"},
        {Case::newline, "$$\n\tx‸\n$$", "$$\n\tx\n\t‸\n$$"},
        {Case::moveLineDown, "```\na‸\nb\n```", "```\nb\na‸\n```"},
        // An unclosed fence runs to the end of the note.
        {Case::toggleStrong, "```\nopen wo‸rd", "none"},
    });
}

TEST(MarkdownCommandEngine, BlockToggles) {
    // A block toggle replaces the prefix a line has instead of stacking another on it: "- [x]
    // item" becomes "## item". On tasks the two commands differ. toggleTask ticks every item as
    // long as one is open, and reopens them when all are ticked. toggleTaskList takes the boxes
    // off when every line is a task, and otherwise makes all lines open tasks, so "- [x] a" beside
    // "- b" loses its tick. Blank lines between the items stay bare.
    expectCases({
        {Case::toggleBullet, "⟨a\n\nb⟩", "⟨- a\n\n- b⟩"},
        {Case::toggleNumberedList, "⟨- a\n- b\n- c⟩", "⟨1. a\n2. b\n3. c⟩"},
        {Case::toggleNumberedList, "⟨1. a\n2. b\n3. c⟩", "⟨a\nb\nc⟩"},
        {MarkdownCommand::setHeading(2), "- [x] it‸em", "## it‸em"},
        {MarkdownCommand::setHeading(2), "## it‸em", "it‸em"},
        {MarkdownCommand::setHeading(0), "## it‸em", "it‸em"},
        {MarkdownCommand::setHeading(0), "it‸em", "none"},
        {Case::toggleTask, "⟨- [ ] a\n- [x] b⟩", "⟨- [x] a\n- [x] b⟩"},
        {Case::toggleTask, "⟨- [x] a\n- [x] b⟩", "⟨- [ ] a\n- [ ] b⟩"},
        {Case::toggleTask, "- [/] ‸a", "- [x] ‸a"},
        {Case::toggleTaskList, "⟨- [x] a\n- b⟩", "⟨- [ ] a\n- [ ] b⟩"},
        {Case::toggleTaskList, "⟨- [x] a\n- [ ] b⟩", "⟨- a\n- b⟩"},
        {Case::toggleTask, "## Ti‸tle", "- [ ] Ti‸tle"},
        {Case::toggleBullet, "# ‸x", "- ‸x"},
        {Case::toggleBullet, "* ‸x", "‸x"},
        {Case::toggleBlockquote, "> > ‸a", "‸a"},
        {Case::toggleBlockquote, "‸a", "> ‸a"},
        // A selection ending right after a line break leaves the next line alone; CR LF stays.
        {Case::toggleBullet, "⟨a\r\n⟩b", "⟨- a\r\n⟩b"},
        // A selection that starts inside a prefix that goes away ends with the text.
        {Case::toggleBullet, "- [⟨ ] x⟩", "⟨x⟩"},
        // Normalising alone is a change: "+" is written "-".
        {Case::toggleNumberedList, "+ ‸a", "1. ‸a"},
    });
}

TEST(MarkdownCommandEngine, ReturnBackspaceIndentAndMoves) {
    // Return continues an item and renumbers those that follow directly: 4 and 5 become 5 and 6,
    // while 7 behind a blank line stays. On an empty item it steps out one level at a time, so
    // "\t- " first loses its tab and "> - " its bullet before the quote goes. Outdent takes one
    // tab or up to four spaces: six spaces leave two.
    expectCases({
        {Case::newline, "3. item‸\n4. next\n5. last", "3. item\n4. ‸\n5. next\n6. last"},
        {Case::newline, "1. a‸\n2. b\n\n7. far", "1. a\n2. ‸\n3. b\n\n7. far"},
        {Case::newline, "1. a‸ b", "1. a\n2. ‸ b"},
        {Case::newline, "- [x] done‸", "- [x] done\n- [ ] ‸"},
        {Case::newline, "> quo‸te", "> quo\n> ‸te"},
        {Case::newline, "\t- ‸", "- ‸"},
        {Case::newline, "- ‸", "‸"},
        {Case::newline, "> ‸", "‸"},
        {Case::newline, "> - ‸", "> ‸"},
        {Case::newline, "-‸ a", "none"},
        {Case::newline, "plain‸", "none"},
        {Case::deleteBackward, "- ‸a", "‸a"},
        {Case::deleteBackward, "- [ ] ‸a", "none"},
        {Case::deleteBackward, "  - ‸a", "- ‸a"},
        {Case::deleteBackward, "> ‸a", "‸a"},
        {Case::deleteBackward, "- a‸", "none"},
        {Case::indent, "pla‸in", "none"},
        {Case::indent, "- it‸em", "\t- it‸em"},
        {Case::indent, "⟨a\nb⟩", "⟨\ta\n\tb⟩"},
        {Case::outdent, "      ‸x", "  ‸x"},
        {Case::outdent, "\t\t3. ‸x", "\t3. ‸x"},
        {Case::outdent, "‸x", "none"},
        {Case::moveLineUp, "fi‸rst\nsecond", "none"},
        {Case::moveLineDown, "a\nb‸", "none"},
        {Case::moveLineUp, "a\nb‸", "b‸\na"},
        {Case::moveLineDown, "⟨a\nb⟩\nc\n", "c\n⟨a\nb⟩\n"},
        // The moved block keeps its selection, also when its line break goes with it or was CR LF.
        {Case::moveLineDown, "⟨a\n⟩b", "b\n⟨a⟩"},
        {Case::moveLineDown, "⟨a\r\n⟩b\nc", "b\n⟨a\n⟩c"},
        // Swapping equal lines changes nothing.
        {Case::moveLineUp, "a\na‸", "none"},
    });
}

TEST(MarkdownCommandEngine, NumbersAtTheLargestIntegerGiveNoContinuation) {
    // The largest number here is 2^63 - 1, which ends in 807. In the row that starts with ...805,
    // the new item takes ...806, b takes ...807 and c would need ...808, so the whole edit is
    // given up and no list is left half renumbered. A footnote label at the largest number has no
    // successor either, while one too large to read is passed over and numbering starts at 1.
    expectCases({
        {Case::newline, "9223372036854775806. a‸", "9223372036854775806. a\n9223372036854775807. ‸"},
        {Case::newline, "9223372036854775807. a‸", "none"},
        // The item after the current one would need a number past the largest.
        {Case::newline, "9223372036854775805. a‸\n1. b\n2. c", "none"},
        // A number too large to read is numbered by position.
        {Case::newline, "99999999999999999999. a‸", "99999999999999999999. a\n1. ‸"},
        {Case::insertFootnote, "x[^9223372036854775807]‸", "none"},
        {Case::insertFootnote, "x[^99999999999999999999]‸", "x[^99999999999999999999][^1]\n\n[^1]: ‸"},
    });
}

TEST(MarkdownCommandEngine, InsertedBlocks) {
    // Blank lines are added only as far as the surroundings lack them: the table in "a‸b" gets two
    // line breaks in front, the one on an empty line gets none. The first column title is left
    // selected, so typing replaces it. A footnote takes one more than the highest number in the
    // note, so 1 and 7 give 8; its reference goes to the caret, its definition to the end of the
    // note, and the caret follows to the definition.
    expectCases({
        {Case::insertTable, "a‸b", "a\n\n| ⟨Column 1⟩ | Column 2 |\n| --- | --- |\n|  |  |\n\nb"},
        {Case::insertTable, "a\n‸\nb", "a\n| ⟨Column 1⟩ | Column 2 |\n| --- | --- |\n|  |  |\n\nb"},
        {Case::insertHorizontalRule, "a‸", "a\n\n---\n‸"},
        {Case::insertFootnote, "a[^1] b[^7]‸ c", "a[^1] b[^7][^8] c\n\n[^8]: ‸"},
        {Case::insertFootnote, "a‸ b\n", "a[^1] b\n\n[^1]: ‸"},
        {Case::insertFootnote, "text‸", "text[^1]\n\n[^1]: ‸"},
        {Case::insertFootnote, "‸", "[^1][^1]: ‸"},
        {Case::insertCodeBlock, "a\n‸", "a\n```\n‸\n```\n"},
        {Case::insertCodeBlock, "⟨a\nb⟩", "```\na\nb‸\n```\n"},
        {Case::insertMathBlock, "x‸", "x\n\n$$\n‸\n$$\n"},
        {Case::insertCallout, "⟨a\nb⟩", "> [!note]\n⟨> a\n> b⟩"},
        {Case::insertCallout, "‸", "> [!note]\n> ‸"},
    });
}

// The edits themselves, range and replacement as the routines define them (the tables above show
// the text they make).
TEST(MarkdownCommandEngine, EditsReplaceTheRangesTheirRoutinesName) {
    // All positions are UTF-16 units written as location and length. The range refers to the text
    // before the edit, the selected range to the text after it.
    struct ExactCase {
        MarkdownCommand command;
        const char* before;
        MarkdownEdit edit;
    };
    // In "3. item‸\n4. next" the range {7, 8} takes in the line break and the next item, because
    // the renumbered item is part of the same replacement; the caret lands at 7 + 4 = 11, after
    // "\n4. ". The colour swap replaces just the emoji, two units at 2, so the word starts at 4
    // before and after.
    const std::vector<ExactCase> cases{
        {Case::toggleStrong, "a wo‸rd", {{2, 4}, u"**word**", {4, 4}}},
        {Case::toggleStrong, "**wo‸rd**", {{0, 8}, u"word", {0, 4}}},
        {MarkdownCommand::toggleHighlightColor(Color::blue), "==🔴te‸xt==", {{2, 2}, u"🔵", {4, 4}}},
        {Case::clearFormatting, "x **bo‸ld** y", {{2, 8}, u"bold", {2, 4}}},
        {Case::insertLink, "⟨docs⟩", {{0, 4}, u"[docs]()", {7, 0}}},
        // A block toggle rewrites every line of the block.
        {Case::toggleBullet, "⟨a\n\nb⟩\nc", {{0, 5}, u"- a\n\n- b\n", {0, 8}}},
        {Case::newline, "- a‸", {{3, 0}, u"\n- ", {6, 0}}},
        {Case::newline, "3. item‸\n4. next", {{7, 8}, u"\n4. \n5. next", {11, 0}}},
        {Case::newline, "- ‸\nx", {{0, 3}, u"\n", {0, 0}}},
        {Case::deleteBackward, "- ‸a", {{0, 3}, u"a", {0, 0}}},
        {Case::moveLineUp, "a\nb‸", {{0, 3}, u"b\na", {1, 0}}},
        {Case::insertTable, "a‸b", {{1, 0}, u"\n\n| Column 1 | Column 2 |\n| --- | --- |\n|  |  |\n\n", {5, 8}}},
        {Case::insertFootnote, "text‸", {{4, 0}, u"[^1]\n\n[^1]: ", {16, 0}}},
        {Case::newline, "```\n  x‸\n```", {{7, 0}, u"\n  ", {10, 0}}},
    };
    for (const auto& c : cases) {
        const auto input = marked(c.before);
        const auto edit = MarkdownCommandEngine::edit(c.command, input.text, input.selection);
        // The checks below read through the edit, so a missing one has to end the test here.
        ASSERT_TRUE(edit) << c.before;
        EXPECT_EQ(edit->range, c.edit.range)
            << caseName(c.command.kind) << " on " << c.before << " gives " << outcome(edit, input.text);
        EXPECT_EQ(edit->replacement, c.edit.replacement)
            << caseName(c.command.kind) << " on " << c.before << " gives " << outcome(edit, input.text);
        EXPECT_EQ(edit->selectedRange, c.edit.selectedRange)
            << caseName(c.command.kind) << " on " << c.before << " gives " << outcome(edit, input.text);
    }
}

// A row for the calls that take no command. The second string is a marked note or "none", and in
// the selection state table the words that describe writes.
struct PublicCase {
    const char* before;
    const char* after;
};

TEST(MarkdownCommandEngine, FenceCompletion) {
    // The closing fence goes on a line of its own below, with the indentation of the opening one,
    // and the caret stays where it was. The line must hold exactly three backticks and at most
    // three spaces before them, since four spaces make indented code in Markdown. A language name,
    // a fourth backtick or text after the caret gives "none".
    const std::vector<PublicCase> cases{
        {"x\n```‸", "x\n```‸\n```"},
        {"```‸\n", "```‸\n```\n"},
        {"   ```‸\nrest", "   ```‸\n   ```\nrest"},
        {"    ```‸", "none"},
        {"```swift‸", "none"},
        {"````‸", "none"},
        {"```‸ x", "none"},
        // The line closes an open block.
        {"```\ncode\n```‸", "none"},
        // The line lies inside one.
        {"~~~\n```‸\n~~~", "none"},
    };
    for (const auto& c : cases) {
        const auto input = marked(c.before);
        const auto edit = MarkdownCommandEngine::fenceCompletion(input.text, input.selection);
        EXPECT_EQ(outcome(edit, input.text), c.after) << c.before;
        // Here the overloads are compared for refused rows as well, so both must also agree on
        // doing nothing.
        EXPECT_EQ(MarkdownCommandEngine::fenceCompletion(input.text, input.selection,
                                                         MarkdownDocumentParser::codeBlocks(input.text)),
                  edit)
            << c.before;
    }
}

TEST(MarkdownCommandEngine, LinkPaste) {
    // In "a\\[x" the label holds one backslash before the bracket. Both get a backslash of their
    // own, which makes three in a row. A backslash at the end is doubled because it would
    // otherwise escape the closing bracket of the link, while one before a letter is literal in
    // Markdown and stays as it is.
    const std::vector<PublicCase> cases{
        {"read ⟨docs⟩ now", "read [docs](https://example.org/a)‸ now"},
        {"⟨https://a.example⟩", "none"},
        {"⟨a\nb⟩", "none"},
        {"‸", "none"},
        // Brackets and a closing backslash in the label are escaped so that the link holds.
        {"⟨a]b⟩", "[a\\]b](https://example.org/a)‸"},
        {"⟨a\\⟩", "[a\\\\](https://example.org/a)‸"},
        {"⟨a\\[x⟩", "[a\\\\\\[x](https://example.org/a)‸"},
        {"⟨a\\b⟩", "[a\\b](https://example.org/a)‸"},
    };
    for (const auto& c : cases) {
        const auto input = marked(c.before);
        // The pasted text has blanks in front and a line break behind, and neither may reach the
        // link target.
        EXPECT_EQ(outcome(MarkdownCommandEngine::linkEdit(u"  https://example.org/a\n", input.text, input.selection),
                          input.text),
                  c.after)
            << c.before;
    }
    const auto input = marked("⟨docs⟩");
    EXPECT_EQ(MarkdownCommandEngine::linkEdit(u"not a url", input.text, input.selection), std::nullopt);
}

// Writes the set flags in a fixed order, so that a flag set by mistake fails the comparison just
// like a missing one. The heading part is written in every case: h0 for no heading, h2 for level
// 2, and h? when the level is empty because the selected lines differ.
std::string describe(const MarkdownSelectionState& s) {
    std::string out;
    const auto flag = [&](bool on, const char* name) {
        if (on) out += std::string(out.empty() ? "" : " ") + name;
    };
    flag(s.isStrong, "strong");
    flag(s.isEmphasis, "emphasis");
    flag(s.isInlineCode, "code");
    flag(s.isStrikethrough, "strike");
    flag(s.isHighlight, "highlight");
    if (s.highlightColor) out += " color=" + std::string(MarkdownHighlightColors::rawValue(*s.highlightColor));
    flag(s.isInlineMath, "math");
    flag(s.isComment, "comment");
    out += (out.empty() ? "" : " ") + (s.headingLevel ? "h" + std::to_string(*s.headingLevel) : std::string("h?"));
    flag(s.isBullet, "bullet");
    flag(s.isNumbered, "numbered");
    flag(s.isTask, "task");
    flag(s.isQuote, "quote");
    return out;
}

TEST(MarkdownCommandEngine, SelectionState) {
    // The inline flags follow the rule of the toggles: "**a‸ b**" is not strong, since the markers
    // do not touch the word on both sides. A line flag must hold for the selected lines but skips
    // blank ones, so two quotes with an empty line between them still read as a quote. Markers
    // inside a fence count for nothing, neither at the caret nor above it.
    const std::vector<PublicCase> cases{
        {"**bo‸ld**", "strong h0"},
        {"***bo‸th***", "strong emphasis h0"},
        {"**a‸ b**", "h0"},
        {"==🔴te‸xt==", "highlight color=red h0"},
        {"==te‸xt==", "highlight h0"},
        {"`co‸de` ~~s~~", "code h0"},
        {"⟨## a\n## b⟩", "h2"},
        {"⟨## a\nb⟩", "h?"},
        {"pla‸in", "h0"},
        {"- [ ] ‸a", "h0 task"},
        {"- ‸a", "h0 bullet"},
        {"⟨1. a\n2. b⟩", "h0 numbered"},
        {"⟨> a\n\n> b⟩", "h0 quote"},
        {"```\n**co‸de**\n```", "h0"},
        {"```\n# x\n```\n- ‸a", "h0 bullet"},
    };
    for (const auto& c : cases) {
        const auto input = marked(c.before);
        const auto state = MarkdownCommandEngine::selectionState(input.text, input.selection);
        EXPECT_EQ(describe(state), c.after) << c.before;
        const auto blocks = MarkdownDocumentParser::codeBlocks(input.text);
        EXPECT_EQ(MarkdownCommandEngine::selectionState(input.text, input.selection, blocks), state) << c.before;
    }
    // A state made without any text has level 0, as a plain paragraph does, and not the empty
    // level that stands for mixed headings.
    EXPECT_EQ(MarkdownSelectionState().headingLevel, 0);
}

TEST(MarkdownFormattingState, AnnouncesOnlyChanges) {
    MarkdownFormattingState state;
    int announced = 0;
    bool sawOldValue = false;
    // The callback reads the state while the setter is still running, which shows whether the old
    // value is in place at that moment.
    state.setOnChange([&] {
        ++announced;
        sawOldValue = !state.isAvailable();
    });
    // Both calls pass values the state already has from its construction, so neither may be
    // announced.
    state.setIsAvailable(false);
    state.setSelection(MarkdownSelectionState());
    EXPECT_EQ(announced, 0);
    state.setIsAvailable(true);
    EXPECT_EQ(announced, 1);
    // This has to be checked before the next announcement, which sets sawOldValue to false because
    // the state is available by then.
    EXPECT_TRUE(sawOldValue) << "the change is announced before it takes effect";
    MarkdownSelectionState bold;
    bold.isStrong = true;
    state.setSelection(bold);
    // An equal selection is no change: the count goes from 1 to 2 over these two calls, not to 3.
    state.setSelection(bold);
    EXPECT_EQ(announced, 2);
    EXPECT_TRUE(state.selection().isStrong);
}

}  // namespace
}  // namespace tovu
