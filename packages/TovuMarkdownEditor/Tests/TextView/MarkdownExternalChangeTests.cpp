/*
 * Checks the single edit that brings a shown note, its tables folded, to a given new text. The
 * tests fold a note, ask for the edit, replace its range, fold again and read the Markdown source
 * back, which must equal the new text. No edit at all means that the source already reads as that
 * text. Fixed cases pin the range and replacement, random pairs check the way back, and the last
 * test takes the start of the change from the cmp command.
 */
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/MarkdownExternalChange.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>

namespace tovu {
namespace {

using platform::toUTF16;
using platform::toUTF8;

// Folds the note in place and hands the storage to the caller. Offsets into it count the folded
// text, so they differ from offsets in the note once it holds a table.
std::unique_ptr<ui::TextStorage> folded(const std::u16string& note) {
    auto storage = std::make_unique<ui::TextStorage>(note);
    MarkdownTableBlocks::install(*storage);
    return storage;
}

// What the text view does with the edit: replace with text that carries no table of the replaced
// units, then fold the tables the text now holds.
std::u16string applied(ui::TextStorage& storage, const MarkdownStorageEdit& edit) {
    // The edit's range counts units of the storage as it was when the edit was computed, so the
    // replacement has to come before the second folding, which can move offsets.
    storage.replaceCharacters(edit.range, ui::AttributedString(edit.replacement));
    MarkdownTableBlocks::install(storage);
    return MarkdownTableBlocks::markdownSource(storage);
}

TEST(MarkdownExternalChange, ReplacesTheStretchThatDiffers) {
    const std::u16string table = u"| a | b |\n|---|---|\n| 1 | 2 |\n";
    const std::u16string table2 = u"| a | b |\n|---|---|\n| 1 | 3 |\n";
    struct Case {
        std::u16string shown;  // folded before the edit
        std::u16string text;
        platform::Utf16Range range;
        std::u16string replacement;
    };
    // Ranges are in the folded storage. The common start is taken first, so "aa" to "aaa" inserts
    // at 2, not at 0. A folded table is 2 units, which makes the range with text on both sides 6
    // for "intro\n", 2 for the table and 5 for "tail\n", 13 in all. As plain text the small table
    // in the case before those is 12 units.
    const Case cases[] = {
        {u"", u"new text", {0, 0}, u"new text"},
        {u"gone\n", u"", {0, 5}, u""},
        {u"the quick fox", u"the slow fox", {4, 5}, u"slow"},
        {u"aa", u"aaa", {2, 0}, u"a"},
        // Two emoji sharing their high surrogate: the whole pair is replaced.
        {u"x\U0001F600y", u"x\U0001F601y", {1, 2}, u"\U0001F601"},
        // A cell of a table shown as text: its whole block.
        {u"intro\n\n| a |\n| 1 |\n\nafter", u"intro\n\n| a |\n| 2 |\n\nafter", {7, 12}, u"| a |\n| 2 |\n"},
        // The same table folded: the table block and the paragraph around it in the block.
        {u"intro\n\n" + table + u"\nafter", u"intro\n\n" + table2 + u"\nafter", {7, 2}, table2},
        {u"intro\n" + table + u"tail\n\nafter",
         u"intro\n" + table2 + u"tail\n\nafter",
         {0, 13},
         u"intro\n" + table2 + u"tail\n"},
        // A change that only meets a table's start leaves the table block alone.
        {u"xy\n\n" + table, u"xz\n\n" + table, {1, 1}, u"z"},
    };
    for (const auto& c : cases) {
        auto owned = folded(c.shown);
        ui::TextStorage& storage = *owned;
        const auto edit = MarkdownExternalChange::edit(storage, c.text);
        ASSERT_TRUE(edit) << toUTF8(c.shown);
        EXPECT_EQ(edit->range.location, c.range.location) << toUTF8(c.shown);
        EXPECT_EQ(edit->range.length, c.range.length) << toUTF8(c.shown);
        EXPECT_EQ(toUTF8(edit->replacement), toUTF8(c.replacement)) << toUTF8(c.shown);
        // The attributed string must give the same edit as the storage. This has to run before
        // applied, which changes the storage.
        EXPECT_EQ(MarkdownExternalChange::edit(storage.attributedString(), c.text), edit);
        EXPECT_EQ(toUTF8(applied(storage, *edit)), toUTF8(c.text));
    }
    EXPECT_FALSE(MarkdownExternalChange::edit(*folded(u"a\n\n" + table), u"a\n\n" + table))
        << "a folded table equal to the text";
    EXPECT_FALSE(MarkdownExternalChange::edit(ui::TextStorage(u""), u""));
    // A stray object character stands for nothing and is replaced with its neighbours.
    ui::TextStorage stray(u"ab\uFFFCcd");
    // The object character sits at offset 2, between "ab" and "cd", so it is the one unit that X
    // replaces.
    const auto edit = MarkdownExternalChange::edit(stray, u"abXcd");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range.location, 2);
    EXPECT_EQ(edit->range.length, 1);
    // The character reads as nothing, so the source is already "abcd" and there is no edit,
    // although the storage is one unit longer.
    EXPECT_FALSE(MarkdownExternalChange::edit(stray, u"abcd"));
}

std::u16string randomText(std::mt19937& random, int pieces) {
    // The two emoji share their high surrogate, and that surrogate is also a piece by itself, so a
    // common start can end in the middle of a pair. Tables may follow text directly or come with
    // blank lines around them.
    static const std::u16string parts[] = {
        u"a",
        u"b",
        u"word ",
        u"|",
        u"\n",
        u"\r\n",
        u"\n\n",
        u"\U0001F600",
        u"\U0001F601",
        u"\xD83D",
        u"| x | y |\n|---|---|\n| 1 | 2 |\n",
        u"\n| p |\n|:-:|\n| q |\n\n",
        u"- item\n",
    };
    std::u16string text;
    for (int i = 0; i < pieces; ++i) text += parts[random() % std::size(parts)];
    return text;
}

std::u16string mutated(std::mt19937& random, std::u16string text) {
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < edits; ++i) {
        // The offset may equal the length so that a piece can be added at the end; the erase
        // branch pulls it back to the last unit. An empty text can only be added to.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        if (random() % 2 && !text.empty())
            text.erase(std::min(at, text.size() - 1), 1 + random() % 4);
        else
            text.insert(at, randomText(random, 1));
    }
    return text;
}

TEST(MarkdownExternalChange, RandomPairsReadBackAsTheNewText) {
    std::mt19937 random(112);
    for (int round = 0; round < 10000; ++round) {
        const std::u16string older = randomText(random, static_cast<int>(random() % 12));
        const std::u16string newer = random() % 8 == 0 ? randomText(random, 6) : mutated(random, older);
        auto owned = folded(older);
        ui::TextStorage& storage = *owned;
        // The object character goes in after folding, so it is in the storage but not in the older
        // text, and it may fall anywhere the middle happens to be.
        if (random() % 6 == 0) storage.replaceCharacters({storage.length() / 2, 0}, u"\uFFFC");
        const auto edit = MarkdownExternalChange::edit(storage, newer);
        if (!edit) {
            EXPECT_EQ(MarkdownTableBlocks::markdownSource(storage), newer) << round;
            continue;
        }
        // The range is checked against the storage before applied uses it, so a range that is too
        // long ends the test here.
        ASSERT_LE(edit->range.end(), storage.length()) << round;
        ASSERT_EQ(toUTF8(applied(storage, *edit)), toUTF8(newer)) << round << ": " << toUTF8(older);
    }
}

// Without tables or pipes the change starts where cmp finds the first differing byte.
TEST(MarkdownExternalChange, AsciiChangesStartAtCmpsFirstDifference) {
    std::mt19937 random(7);
    testing::TemporaryDirectory dir;
    // These are one-byte characters without a pipe, so no table can form and a byte offset from
    // cmp is also a UTF-16 offset.
    const std::string letters = "ab \n";
    for (int round = 0; round < 200; ++round) {
        std::string older, newer;
        for (int i = static_cast<int>(random() % 60); i > 0; --i) older += letters[random() % letters.size()];
        newer = older;
        const std::size_t at = newer.empty() ? 0 : random() % newer.size();
        if (random() % 2 && !newer.empty())
            newer.erase(at, 1 + random() % 3);
        else
            newer.insert(at, std::string(1 + random() % 3, letters[random() % letters.size()]));
        if (newer == older) continue;
        std::ofstream(dir.path() / "old") << older;
        std::ofstream(dir.path() / "new") << newer;
        // cmp names the first differing byte counted from 1, or says after which byte one file
        // ended, and sed marks the second kind with a plus. "ab" against "a " gives 2 and so
        // offset 1; "ab" against "ab " gives "2+" and so offset 2. The end-of-file message goes to
        // the error output, hence the redirection. For an empty file no number comes out.
        const auto cmp = testing::runCommand(
            "cmp " + (dir.path() / "old").string() + " " + (dir.path() / "new").string() +
            " 2>&1 | sed -n -e 's/.*EOF on .* after byte \\([0-9]*\\).*/\\1+/p;t' -e 's/.*byte \\([0-9]*\\).*/\\1/p'");
        std::string first = cmp.output.substr(0, cmp.output.find('\n'));
        std::int64_t expected = 0;
        if (!first.empty() && first.back() == '+')
            expected = std::stoll(first.substr(0, first.size() - 1));
        else if (!first.empty())
            expected = std::stoll(first) - 1;
        else
            expected = static_cast<std::int64_t>(std::min(older.size(), newer.size()));  // one file empty
        ui::TextStorage storage(toUTF16(older));
        const auto edit = MarkdownExternalChange::edit(storage, toUTF16(newer));
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->range.location, expected) << older << " -> " << newer << " cmp: " << cmp.output;
    }
}

}  // namespace
}  // namespace tovu
