/*
 * Runs tables of small texts through bracket and quote pairing, backspace inside a pair, and
 * spacing around dictated words. Each text carries its caret or selection as visible marks, which
 * are parsed into text and range before the call, and the result is drawn back the same way, so a
 * row compares both at once. "none" stands for no action, where the caller's ordinary handling
 * applies.
 */
#include "CommandText.h"

#include "TovuMarkdown/Commands/MarkdownAutoPair.h"
#include "TovuMarkdown/Commands/MarkdownDictation.h"
#include "TovuPlatform/text/Utf.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovu {
namespace {

using testing::marked;
using testing::outcome;
using testing::rendered;

struct TypingCase {
    const char* typed;
    const char* before;
    const char* after;  // the text and selection afterwards; "none" when typing is left alone
};

// An action is either an edit or a skip. A skip changes no text and only moves the selection, so
// the original text is drawn with the new position.
std::string typingOutcome(const std::optional<MarkdownAutoPairAction>& action, std::u16string_view text) {
    if (!action) return "none";
    if (const auto* edit = action->asEdit()) return outcome(*edit, text);
    return "skip " + rendered(text, *action->asSkip());
}

TEST(MarkdownAutoPair, Typing) {
    // What follows the caret decides for a bracket: it pairs before a blank, a line end or a
    // closer, but not before a letter. A quote also looks back, so "don" and "3" get a plain one.
    // A closer typed in front of itself is stepped over, and a selection is wrapped and stays
    // selected.
    const std::vector<TypingCase> cases{
        {"(", "‸abc", "none"},
        {"(", "x ‸", "x (‸)"},
        {"(", "‸\nnext", "(‸)\nnext"},
        {"[", "‸)", "[‸])"},
        {"{", "‸ x", "{‸} x"},
        {"(", "‸(", "none"},
        {"(", "‸.", "none"},
        {")", "(‸)", "skip ()‸"},
        {"]", "‸x", "none"},
        {"'", "don‸", "none"},
        {"'", "say ‸", "say '‸'"},
        {"\"", "3‸", "none"},
        {"\"", "say ‸\"", "skip say \"‸"},
        {"\"", "‸", "\"‸\""},
        {"[", "a ⟨word⟩ b", "a [⟨word⟩] b"},
        {"'", "⟨it⟩", "'⟨it⟩'"},
        {"x", "‸", "none"},
        {"((", "‸", "none"},
        // An emoji before a quote does not keep it from closing, nor one after a bracket.
        {"'", "😀‸", "😀'‸'"},
        {"(", "‸😀", "(‸)😀"},
        // A bracket with a combining mark is another character.
        {"(\xCC\x81", "‸", "none"},
    };
    for (const auto& c : cases) {
        const auto input = marked(c.before);
        EXPECT_EQ(typingOutcome(MarkdownAutoPair::action(platform::toUTF16(c.typed), input.text, input.selection),
                                input.text),
                  c.after)
            << "typing " << c.typed << " in " << c.before;
    }
    // The selection ends at 6 in a text of two units, so nothing is done.
    EXPECT_EQ(MarkdownAutoPair::action(u"(", u"ab", {1, 5}), std::nullopt);
}

TEST(MarkdownAutoPair, Backspace) {
    // Both halves go only when the caret stands between a matching pair. "(‸]" does not match, and
    // a selected "()" is left to ordinary deletion.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"(‸)", "‸"},    {"a[‸]b", "a‸b"}, {"\"‸\"", "‸"},  {"(‸x", "none"},  {"(‸]", "none"},
        {"😀‸x", "none"}, {"‸()", "none"},  {"()‸", "none"}, {"⟨()⟩", "none"},
    };
    for (const auto& [before, after] : cases) {
        const auto input = marked(before);
        EXPECT_EQ(outcome(MarkdownAutoPair::deletionEdit(input.text, input.selection), input.text), after) << before;
    }
}

TEST(MarkdownDictationInsertion, SpacingFromTheNeighbours) {
    // Dictated text is trimmed, then spaced by its neighbours. Between "Say" and "now" it gets a
    // space on both sides, with the caret behind the second; before a full stop or a line's start
    // none is added there. Text that is blank after trimming inserts nothing.
    const std::vector<TypingCase> cases{
        {"hello", "Say‸now", "Say hello ‸now"},
        {" hello. ", "‸", "hello.‸"},
        {"world", "Hello‸.", "Hello world‸."},
        {"next", "line\n‸", "line\nnext‸"},
        {"two words", "a ⟨old⟩ b", "a two words‸ b"},
        {"x", "😀‸😀", "😀 x ‸😀"},
        {"x", "(‸)", "( x‸)"},
        {"x", "a ‸\tb", "a x‸\tb"},
        {" \n ", "a‸b", "none"},
    };
    for (const auto& c : cases) {
        const auto input = marked(c.before);
        EXPECT_EQ(outcome(MarkdownDictationInsertion::edit(platform::toUTF16(c.typed), input.text, input.selection),
                          input.text),
                  c.after)
            << "dictating \"" << c.typed << "\" into " << c.before;
    }
}

}  // namespace
}  // namespace tovu
