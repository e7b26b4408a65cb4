/*
 * Runs random operations on random notes and checks rules that must hold for any result instead of
 * comparing with fixed answers. randomNote joins Markdown pieces, the loop draws a selection and
 * one group of operations, and checkEdit tests that an edit stays inside the text, changes it and
 * leaves a valid selection. Calls that accept code blocks are made again with just the blocks near
 * the selection from blocksAround, and the answers must match.
 */
#include "CommandText.h"

#include "TovuMarkdown/Commands/MarkdownAutoPair.h"
#include "TovuMarkdown/Commands/MarkdownCommandEngine.h"
#include "TovuMarkdown/Commands/MarkdownCompletionContext.h"
#include "TovuMarkdown/Commands/MarkdownDictation.h"
#include "TovuMarkdown/Document/MarkdownDocumentParser.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <random>

namespace tovu {
namespace {

using Case = MarkdownCommand::Case;

// Notes made of the pieces the commands care about: fences, list and quote markers, line ends of
// every kind, emoji, markers and huge numbers.
std::u16string randomNote(std::mt19937_64& random) {
    static const std::vector<std::u16string> pieces{u"```\n",
                                                    u"```swift\n",
                                                    u"~~~\n",
                                                    u"$$\n",
                                                    u"- ",
                                                    u"* ",
                                                    u"1. ",
                                                    u"9223372036854775807. ",
                                                    u"> ",
                                                    u"> > ",
                                                    u"- [ ] ",
                                                    u"- [x] ",
                                                    u"## ",
                                                    u"\t",
                                                    u"    ",
                                                    u"\n",
                                                    u"\r\n",
                                                    u"\r",
                                                    u"\n\n",
                                                    u"word",
                                                    u"two words",
                                                    u"😀",
                                                    u"👍🏽",
                                                    u"**",
                                                    u"*",
                                                    u"`",
                                                    u"~~",
                                                    u"==",
                                                    u"==🔴",
                                                    u"%%",
                                                    u"$",
                                                    u"[",
                                                    u"]",
                                                    u"(",
                                                    u")",
                                                    u"\"",
                                                    u"'",
                                                    u"[[",
                                                    u"#tag",
                                                    u"@fri",
                                                    u"(@2026-10-01)",
                                                    u"[^3]",
                                                    u"https://example.org",
                                                    u"é",
                                                    u"\u0301",
                                                    u"|",
                                                    u" "};
    // Both distributions include their upper bound, hence size - 1 for the index. A count of 0
    // gives an empty note, which is a case worth having.
    std::uniform_int_distribution<std::size_t> count(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::u16string text;
    for (std::size_t n = count(random); n > 0; --n) text += pieces[pick(random)];
    return text;
}

// The code blocks that touch the lines of the selection: what an editor's block index hands in.
std::vector<MarkdownCodeBlock> blocksAround(std::u16string_view text, Utf16Range selection) {
    // The selection may reach past the end of the note, so it is clamped before its lines are
    // looked up.
    const auto clamped = platform::clampedRange(selection, text);
    const auto lines = platform::lineRange(text, clamped);
    std::vector<MarkdownCodeBlock> near;
    for (const auto& block : MarkdownDocumentParser::codeBlocks(text)) {
        // Blocks that merely touch the lines are kept, because both comparisons include equality.
        // For lines from 10 to 20, a block that ends at 10 or starts at 20 counts and one that
        // ends at 9 does not.
        if (block.range.location <= lines.end() && lines.location <= block.range.end()) near.push_back(block);
    }
    return near;
}

// The ASSERT macros need a function that returns void, and a failure leaves this function but not
// the loop that called it. No edit is a valid answer and passes.
void checkEdit(const std::optional<MarkdownEdit>& edit, std::u16string_view text, const std::string& what) {
    if (!edit) return;
    const auto length = static_cast<int64_t>(text.size());
    ASSERT_GE(edit->range.location, 0) << what;
    ASSERT_LE(edit->range.end(), length) << what;
    ASSERT_GE(edit->range.length, 0) << what;
    // The edit is applied after its range has been checked, so that a bad range is reported as
    // such and not by whatever applying it would do.
    const auto after = edit->applied(text);
    // An operation with nothing to change must return no edit, not one that replaces text with the
    // same text.
    ASSERT_NE(after, text) << what << " changes nothing";
    ASSERT_GE(edit->selectedRange.location, 0) << what << " gives " << platform::toUTF8(after);
    ASSERT_GE(edit->selectedRange.length, 0) << what;
    ASSERT_LE(edit->selectedRange.end(), static_cast<int64_t>(after.size()))
        << what << " gives " << platform::toUTF8(after);
}

TEST(MarkdownCommandProperties, RandomEditsStayInsideTheTextAndAgreeWithTheBlocksOverload) {
    // The fixed seed repeats the same notes on each run, so the run number in a message finds the
    // failure again. Another standard library may draw differently, because the distributions are
    // not laid down exactly.
    std::mt19937_64 random(20261227);
    const int runs = 100000;
    for (int run = 0; run < runs; ++run) {
        const auto text = randomNote(random);
        const auto length = static_cast<int64_t>(text.size());
        // Positions go up to two past the end, so the operations also meet selections that lie
        // partly or wholly outside the note.
        std::uniform_int_distribution<int64_t> position(0, length + 2);
        const int64_t a = position(random), b = position(random);
        // About one run in three gets a caret. The other runs order the two positions first, and
        // are a caret too when both are equal.
        const Utf16Range selection =
            random() % 3 == 0 ? Utf16Range{a, 0} : platform::rangeFromBounds(std::min(a, b), std::max(a, b));
        const auto clamped = platform::clampedRange(selection, text);
        // Line ends are spelled out so that a message stays on one line and "\r", "\n" and "\r\n"
        // can be told apart.
        std::string escaped;
        for (const char c : testing::rendered(text, clamped))
            escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
        const auto what = escaped + " (run " + std::to_string(run) + ")";
        const auto blocks = MarkdownDocumentParser::codeBlocks(text);
        const auto near = blocksAround(text, selection);
        const bool inCode = MarkdownDocumentParser::isInCode(clamped.location, blocks);

        // Commands take two of the six draws. Typing with backspace, pasting with dictation, fence
        // completion, and selection state with completion take one each.
        switch (random() % 6) {
            case 0:
            case 1: {
                MarkdownCommand command(static_cast<Case>(random() % 28));
                // These two kinds carry a value that the bare kind does not supply, so it is drawn
                // here: levels 0 to 6, where 0 takes a heading away, and a colour.
                if (command.kind == Case::setHeading) command.level = static_cast<int>(random() % 7);
                if (command.kind == Case::toggleHighlightColor)
                    command.color = static_cast<MarkdownHighlightColor>(random() % 6);
                // The selection goes in unclamped, so the engine itself has to deal with positions
                // past the end.
                const auto edit = MarkdownCommandEngine::edit(command, text, selection);
                const auto label = std::string(caseName(command.kind)) + " on " + what;
                checkEdit(edit, text, label);
                // An editor may hand in just the blocks around the selection, so those must lead
                // to the same edit as a scan of the whole note.
                ASSERT_EQ(MarkdownCommandEngine::edit(command, text, selection, near), edit) << label;
                // Code is judged at the start of the clamped selection. Return and the two line
                // moves may act there; an edit from any other kind is a failure.
                if (inCode && edit) {
                    ASSERT_TRUE(command.kind == Case::newline || command.kind == Case::moveLineUp ||
                                command.kind == Case::moveLineDown)
                        << label << " acts inside code";
                }
                break;
            }
            case 2: {
                static const std::u16string typed[] = {u"(", u")", u"[", u"]", u"{", u"}", u"\"", u"'", u"a", u"`"};
                const auto& character = typed[random() % std::size(typed)];
                // An action is either an edit, which gets the full check, or a skip that moves
                // past existing text and changes nothing, so just its end is compared with the
                // length.
                if (const auto action = MarkdownAutoPair::action(character, text, selection);
                    action && action->asEdit()) {
                    checkEdit(*action->asEdit(), text, "typing on " + what);
                } else if (action) {
                    ASSERT_LE(action->asSkip()->end(), length) << what;
                }
                checkEdit(MarkdownAutoPair::deletionEdit(text, selection), text, "backspace on " + what);
                break;
            }
            case 3: {
                // Both insertions are checked on the same note and selection, each against the
                // unedited text.
                const auto edit = MarkdownCommandEngine::linkEdit(u"https://example.org/x", text, selection);
                checkEdit(edit, text, "paste on " + what);
                checkEdit(MarkdownDictationInsertion::edit(u" said ", text, selection), text, "dictation on " + what);
                break;
            }
            case 4: {
                const auto edit = MarkdownCommandEngine::fenceCompletion(text, selection);
                checkEdit(edit, text, "fence completion on " + what);
                ASSERT_EQ(MarkdownCommandEngine::fenceCompletion(text, selection, near), edit) << what;
                break;
            }
            default: {
                const auto state = MarkdownCommandEngine::selectionState(text, selection);
                ASSERT_EQ(MarkdownCommandEngine::selectionState(text, selection, near), state) << what;
                // The first call gets every block of the note. When it finds a match, the call
                // with the nearby blocks must find the same one.
                if (const auto match = MarkdownCompletionContext::match(text, selection, blocks)) {
                    ASSERT_GE(match->range.location, 0) << what;
                    ASSERT_LE(match->range.end(), length) << what;
                    ASSERT_EQ(MarkdownCompletionContext::match(text, selection, near), match) << what;
                }
                break;
            }
        }
    }
}

}  // namespace
}  // namespace tovu
