/*
 * Runs the styler over randomly assembled notes and compares complete attribute dumps instead of
 * single attributes. One test restyles the same storage for the same caret and then for another;
 * the other styles paragraph by paragraph in shuffled order. A full pass over a fresh storage with
 * the same text and caret is the reference for a moved caret and for the shuffled paragraphs. The
 * seeds are fixed, and the trace prints the note and the caret of a failing round.
 */
#include "MarkdownAttributeDump.h"
#include "MarkdownStylerFixture.h"

#include "TovuPlatform/text/Utf16Text.h"

#include <algorithm>
#include <random>

namespace tovu {
namespace {

using testing::StylerTest;

// Pieces of notes covering every construct the styler presents, joined at random.
const std::u16string pieces[] = {
    u"# Heading one\n",
    u"### Third *level*\n",
    u"Plain words and **strong _mixed_ text** here.\n",
    u"A second line of the same paragraph\n",
    u"- item one\n",
    u"    - nested item\n",
    u"1. ordered\n",
    u"- [ ] open task\n",
    u"- [x] done task\n",
    u"- [/] half task (@2026-03-04 09:00)\n",
    u"> quoted line\n> second quote\n",
    u"> [!warning] Careful\n> inside the callout\n",
    u"> [!tip]\n",
    u"```swift\nlet x = 1 // note\n```\n",
    u"~~~\nunfenced\n",
    u"$$\nx^2 + y^2\n$$\n",
    u"Inline $a+b$ maths.\n",
    u"%%\nhidden comment\n%%\n",
    u"| a | b |\n| --- | :-: |\n| 1 | 2 |\n",
    u"Text[^1] with a note.\n",
    u"[^1]: The note text.\n",
    u"An ^[inline *note*] here.\n",
    u"Tags #one and #two/sub.\n",
    u"Link [site](https://example.org) and [[Wiki|alias]] and [doc](Other.md).\n",
    u"`code` and ==mark== and ~~gone~~\n",
    u"<u>under</u> <kbd>K</kbd> <sup>up</sup> one<br>two\n",
    u"Emoji \U0001F600 and \U0001F7E2 ==green==\n",
    u"CR LF line\r\nnext\r\n",
    u"---\n",
    u"***\n",
    u"\n",
    u"![alt](picture.png)\n",
    u"Escaped \\* star\n",
    u"```richlink\nurl: https://example.org/\ntitle: Card\n```\n",
    u"(@2026-02-30) bad reminder\n",
};

// Front matter goes in before the pieces because it has to open the note. Pieces are joined
// without regard to each other, so an unclosed "~~~" can swallow the ones behind it.
std::u16string generatedNote(std::mt19937& random) {
    std::u16string text;
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    const int count = std::uniform_int_distribution<int>(1, 24)(random);
    if (random() % 5 == 0) text += u"---\ntitle: Front\n---\n";
    for (int i = 0; i < count; ++i) text += pieces[pick(random)];
    // Dropping one unit can split a pair: a note ending in "\r\n" then ends in a lone "\r". A note
    // of the single piece "\n" becomes empty, which leaves 0 as the only caret.
    if (random() % 3 == 0 && !text.empty()) text.pop_back();  // no final line break
    return text;
}

class StylerInvariants : public StylerTest {
protected:
    // A storage of its own keeps attributes of earlier passes out of the reference.
    std::string styledDump(const std::u16string& text, int64_t caret) {
        ui::TextStorage fresh(text);
        styler->applyFullStyling(fresh, caret);
        return testing::dumpAttributes(fresh);
    }
};

TEST_F(StylerInvariants, TextIsKeptAndPassesAgreeOnGeneratedNotes) {
    std::mt19937 random(4711);
    for (int round = 0; round < 150; ++round) {
        const std::u16string text = generatedNote(random);
        const int64_t length = static_cast<int64_t>(text.size());
        // Both bounds are included, so the caret can also stand behind the last unit.
        std::uniform_int_distribution<int64_t> caretAt(0, length);
        const int64_t caret = caretAt(random);
        SCOPED_TRACE(::testing::Message() << "round " << round << " caret " << caret << "\n" << platform::toUTF8(text));

        // This local hides the fixture's storage, which stays null here because load() is not
        // called; value() and the helpers built on it would read the null one.
        ui::TextStorage storage(text);
        styler->applyFullStyling(storage, caret);
        ASSERT_EQ(storage.string(), text);
        const std::string once = testing::dumpAttributes(storage);
        // A second pass writes equal attributes.
        styler->applyFullStyling(storage, caret);
        EXPECT_EQ(testing::dumpAttributes(storage), once);

        // A restyle for another caret leaves nothing of the earlier one.
        const int64_t other = caretAt(random);
        // Nothing is cleared between the passes, so the styler itself has to remove what the
        // earlier caret had revealed or folded.
        styler->applyFullStyling(storage, other);
        EXPECT_EQ(testing::dumpAttributes(storage), styledDump(text, other)) << "second caret " << other;
        ASSERT_EQ(storage.string(), text);

        // Every attribute range lies inside the text.
        storage.enumerateAttributes({0, storage.length()}, [&](const ui::Attributes&, Utf16Range run, bool&) {
            EXPECT_GE(run.location, 0);
            EXPECT_LE(run.end(), length);
        });
    }
}

TEST_F(StylerInvariants, ParagraphRestylesInAnyOrderEqualOneFullStyling) {
    std::mt19937 random(1234);
    for (int round = 0; round < 100; ++round) {
        const std::u16string text = generatedNote(random);
        const int64_t length = static_cast<int64_t>(text.size());
        const int64_t caret = std::uniform_int_distribution<int64_t>(0, length)(random);
        SCOPED_TRACE(::testing::Message() << "round " << round << " caret " << caret << "\n" << platform::toUTF8(text));

        std::vector<Utf16Range> paragraphs;
        // Each paragraph range takes in its line break, so its end is where the next begins:
        // "a\nb\n" gives {0, 2} and {2, 2}. An empty note gives no paragraphs.
        for (int64_t at = 0; at < length;) {
            const Utf16Range paragraph = platform::paragraphRange(text, {at, 0});
            paragraphs.push_back(paragraph);
            at = paragraph.end();
        }
        std::shuffle(paragraphs.begin(), paragraphs.end(), random);
        ui::TextStorage storage(text);
        // The caret is passed along even for paragraphs that do not contain it. With fences and
        // other blocks spanning several paragraphs, the result must not depend on which neighbours
        // have been styled already.
        for (const Utf16Range& paragraph : paragraphs) styler->applyParagraphStyling(storage, paragraph, caret);
        EXPECT_EQ(testing::dumpAttributes(storage), styledDump(text, caret));
    }
}

}  // namespace
}  // namespace tovu
