/*
 * Drives an editor through keys, commands and session hooks, and checks the records its host
 * receives: revisions rise by one for each record, and a host copy built from them stays equal to
 * the view's text. A folded table takes two units in the storage but its full Markdown in a
 * session snapshot, so tests pick the text they compare with care. The records pile up until
 * kinds() returns their kinds and empties them, which is why tests also call it just to clear the
 * list. Further tests cover the clipboard, links and find keys.
 */
#include "EditorHarness.h"
#include "TovuMarkdownEditor/Basics/MarkdownAttributeKeys.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"
#include "TovuMarkdownEditor/TextView/MarkdownExternalChange.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownTextViewCoordinator.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"
#include "TovuUI/Fonts/TestFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace tovu {
namespace {

using platform::toUTF8;
using platform::Utf16Range;
using testing::Editor;
using testing::key;
using testing::Kind;
using testing::typed;

TEST(EditTransactions, EachWayOfEditingReportsItsKindAndTheHostCopyFollows) {
    // Starting at revision 41 shows that counting goes on from the given number and not from 0.
    Editor e(u"", 41);
    e.type(u"a");
    ASSERT_EQ(e.records.size(), 1u);
    EXPECT_EQ(e.records[0].resultingRevision, 42u);
    EXPECT_EQ(e.records[0].replacedRange, (Utf16Range{0, 0}));
    EXPECT_EQ(e.records[0].selection, (Utf16Range{1, 0}));
    EXPECT_EQ(e.kinds(), std::vector<Kind>{Kind::typing});
    e.type(u"b");
    EXPECT_EQ(e.session->revision, 43u);
    e.kinds();

    struct Step {
        const char* what;
        std::function<void(Editor&)> run;
        std::vector<Kind> kinds;
    };
    // The steps build on one another's text and selection, so neither their order nor their
    // content can change alone. The kinds follow the size of the inserted text: one unit counts as
    // typing, while an emoji of two units or a bracket with its closer counts as a paste.
    const Step steps[] = {
        {"an emoji of two units", [](Editor& x) { x.view->insertText(u"\U0001F600"); }, {Kind::paste}},
        {"deleting it", [](Editor& x) { x.host.dispatchKey(key(ui::Key::deleteBackward)); }, {Kind::typing}},
        {"preedit",
         [](Editor& x) {
             x.view->setMarkedText(u"ni", {2, 0});
         },
         {Kind::composition}},
        {"preedit grows",
         [](Editor& x) {
             x.view->setMarkedText(u"nihao", {5, 0});
         },
         {Kind::composition}},
        {"commit", [](Editor& x) { x.view->insertText(u"\u4F60"); }, {Kind::typing}},
        {"paste",
         [](Editor& x) {
             x.board.clearContents();
             x.board.setString("pasted");
             x.view->doCommand("paste:");
         },
         {Kind::paste}},
        {"undo of the paste", [](Editor& x) { x.view->doCommand("undo:"); }, {Kind::undo}},
        {"redo", [](Editor& x) { x.view->doCommand("redo:"); }, {Kind::redo}},
        {"a selection replaced by one letter",
         [](Editor& x) {
             x.view->setSelectedRange({0, 5});
             x.type(u"Z");
         },
         {Kind::typing}},
        {"a list line, then Return continues it",
         [](Editor& x) {
             x.view->setSelectedRange({x.view->textStorage().length(), 0});
             x.view->insertText(u"\n");  // inserted as text; the Return key runs the command
             // The three records are the single line break, the text of six units, and the new
             // line with its marker that Return adds.
             x.view->insertText(u"- item");
             x.host.dispatchKey(key(ui::Key::returnKey));
         },
         {Kind::typing, Kind::paste, Kind::paste}},
        {"Tab nests the item", [](Editor& x) { x.host.dispatchKey(key(ui::Key::tab)); }, {Kind::paste}},
        {"a bracket pair", [](Editor& x) { x.type(u"("); }, {Kind::paste}},
        {"stepping over its closer", [](Editor& x) { x.type(u")"); }, {}},
        {"Ctrl+B around a word",
         [](Editor& x) {
             x.view->insertText(u" word");
             // The word just inserted is the last 4 units of the text, which is how the selection
             // finds it.
             x.view->setSelectedRange({x.view->textStorage().length() - 4, 4});
             x.host.dispatchKey(typed(u"b", ui::commandKey));
         },
         {Kind::paste, Kind::paste}},
        {"Alt+Up moves the line",
         [](Editor& x) { x.host.dispatchKey(key(ui::Key::up, ui::optionKey)); },
         {Kind::paste}},
        {"an outside change",
         [](Editor& x) {
             EXPECT_TRUE(x.session->applyExternalEdit({0, 1}, u"Outside"));
         },
         {Kind::paste}},
        {"two direct storage edits reported by one change",
         [](Editor& x) {
             x.view->textStorage().replaceCharacters({0, 1}, u"o");
             x.view->textStorage().replaceCharacters({1, 0}, u"x");
             // One notice follows two storage edits, yet the host must get two records, each with
             // its own revision.
             x.coordinator->textDidChange(*x.view);
         },
         {Kind::other, Kind::other}},
        {"attributes only",
         [](Editor& x) {
             x.view->textStorage().addAttribute(ui::AttributeKey::foregroundColor(), ui::Color{1, 0, 0, 1}, {0, 2});
             // A colour change leaves the characters alone, so the revision must not move either.
             x.coordinator->textDidChange(*x.view);
         },
         {}},
    };
    for (const auto& step : steps) {
        // Taken before the step, so that its records can be checked as before + 1, before + 2 and
        // so on.
        const std::uint64_t before = e.session->revision;
        step.run(e);
        std::vector<std::uint64_t> revisions;
        // The revisions are copied out first because kinds() below empties the records.
        for (const auto& r : e.records) revisions.push_back(r.resultingRevision);
        for (std::size_t i = 0; i < revisions.size(); ++i) EXPECT_EQ(revisions[i], before + 1 + i) << step.what;
        EXPECT_EQ(e.kinds(), step.kinds) << step.what;
        // No step here makes a table, so the snapshot and the view's text are the same string.
        EXPECT_EQ(e.session->snapshot(), e.view->string()) << step.what;
    }
    // The first line tells the story: "ab", a committed character and "pasted" lose their first 5
    // units to Z, giving "Zsted". The outside change makes that "Outsidested", and the two direct
    // edits turn O into o and put an x after it.
    EXPECT_EQ(toUTF8(e.view->string()), "oxutsidested\n\t- () **word**\n- item");
}

TEST(EditTransactions, AGridEditIsAnEmptyReplacementAtTheCaret) {
    Editor e(u"intro text\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    e.view->setSelectedRange({3, 4});
    // A grid edit leaves the placeholder's characters as they are, so there is no text change to
    // report. The record still raises the revision, which lets the host know that the Markdown is
    // different.
    e.coordinator->tableGridDidChange();
    ASSERT_EQ(e.records.size(), 1u);
    EXPECT_EQ(e.records[0].replacedRange, (Utf16Range{3, 0})) << "a host replaying it keeps the selected text";
    EXPECT_EQ(e.records[0].replacementText, u"");
    EXPECT_EQ(e.records[0].selection, (Utf16Range{3, 4}));
    EXPECT_EQ(e.records[0].resultingRevision, 1u);
    EXPECT_EQ(e.kinds(), std::vector<Kind>{Kind::typing});
}

TEST(EditTransactions, FoldedTablesSurviveEditsThatRewriteTheirLines) {
    const std::u16string table = u"| a | b |\n|---|---|\n| 1 | 2 |\n";
    Editor e(u"first\n" + table + u"last\n");
    // "first" and its line break take 6 units, so the em space is at 6, its line break at 7 and
    // the following line at 8.
    const std::int64_t block = 6;
    ASSERT_EQ(e.view->string(), u"first\n\u2003\nlast\n");

    // A line move rewrites the table's two units: the table moves with them.
    e.view->setSelectedRange({block, 0});
    // The move takes the lines out and puts them back in a new order, so it would lose the table
    // if the attachment did not travel with its two units.
    EXPECT_TRUE(e.view->apply(MarkdownCommand(MarkdownCommand::Case::moveLineUp)));
    EXPECT_EQ(toUTF8(e.session->snapshot()), toUTF8(table + u"first\nlast\n"));
    e.view->doCommand("undo:");
    EXPECT_EQ(toUTF8(e.session->snapshot()), toUTF8(u"first\n" + table + u"last\n"));

    // A replacement that drops or doubles the block is refused; deleting it applies.
    EXPECT_FALSE(e.view->apply(MarkdownEdit{{block, 2}, u"gone\n", {block, 0}}));
    EXPECT_FALSE(e.view->apply(MarkdownEdit{{block, 2}, u"\u2003\n\u2003\n", {block, 0}}));
    EXPECT_FALSE(e.view->apply(MarkdownEdit{{block + 1, 1}, u"x", {block, 0}})) << "half a block";
    EXPECT_EQ(toUTF8(e.session->snapshot()), toUTF8(u"first\n" + table + u"last\n"));

    // The caret never rests inside the block, so typing there cannot split it.
    e.view->setSelectedRange({block + 1, 0});
    // Position 7 lies between the em space and its line break. The caret is pushed on in the
    // direction it came from, here to 8.
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{block + 2, 0}));
    e.view->setSelectedRange({block + 1, 0});  // coming from after it: before it
    EXPECT_EQ(e.view->selectedRange(), (Utf16Range{block, 0}));
    e.type(u"x");
    // The letter goes in front of the em space, and the table's source is then written right
    // behind it.
    EXPECT_EQ(toUTF8(e.session->snapshot()), toUTF8(u"first\nx" + table + u"last\n"));
    e.kinds();

    // Replacing the whole text with nothing takes the block away completely, so it is allowed
    // where a partial loss is not.
    EXPECT_TRUE(e.view->apply(MarkdownEdit{{0, e.view->textStorage().length()}, u"", {0, 0}}));
    EXPECT_EQ(e.session->snapshot(), u"");
    e.kinds();
}

TEST(EditTransactions, OutsideEditsRespectTheLockAndMoveTheCaret) {
    Editor e(u"hello world");
    e.view->setSelectedRange({8, 0});
    struct Case {
        Utf16Range range;
        std::u16string replacement;
        bool applied;
        Utf16Range caret;
    };
    // The cases run on one text. With the caret at 8, replacing 5 units by 2 moves it to 5 in "hi
    // world". Replacing {3, 3} by two hyphens gives "hi --ld" and puts the caret after them, at 3
    // + 2 = 5. The range {2, 100} runs past the 7 units left and is refused, not cut short.
    const Case cases[] = {
        {{0, 5}, u"hi", true, {5, 0}},                     // before the caret: it shifts
        {{3, 3}, u"--", true, {5, 0}},                     // around it: after the new text
        {{Utf16Range::notFound, 0}, u"x", false, {5, 0}},  // refused
        {{2, 100}, u"x", false, {5, 0}},
        {{0, 0}, u"| t |\n|---|\n| 1 |\n\n", true, {0, 0}},  // a table arrives folded
    };
    for (const auto& c : cases) {
        const std::u16string before = e.session->snapshot();
        EXPECT_EQ(e.session->applyExternalEdit(c.range, c.replacement), c.applied);
        if (c.applied) {
            std::u16string expected = before;
            // Storage ranges can be used on the snapshot here because no table is in the text
            // until the last case is applied; after a folded table the two offsets would differ.
            expected.replace(static_cast<std::size_t>(c.range.location), static_cast<std::size_t>(c.range.length),
                             c.replacement);
            EXPECT_EQ(toUTF8(e.session->snapshot()), toUTF8(expected));
        }
        // The table's replacement is left out, since it folds to fewer units than it was given
        // with.
        if (c.replacement.find(u'|') == std::u16string::npos) {
            EXPECT_EQ(e.view->selectedRange(), c.caret) << toUTF8(c.replacement);
        }
        e.kinds();
    }
    EXPECT_TRUE(MarkdownTableBlocks::containsTableBlocks(e.view->textStorage()));

    e.view->setEditable(false);
    EXPECT_FALSE(e.session->applyExternalEdit({0, 0}, u"x"));
    // The flag lets outside edits through while the view stays locked, and the check after the
    // edit makes sure that the lock was not lifted on the way.
    e.coordinator->takesOutsideEditsWhileLocked = true;
    EXPECT_TRUE(e.session->applyExternalEdit({0, 0}, u"x"));
    EXPECT_FALSE(e.view->isEditable());
    e.kinds();

    // Focus follows the first responder; the session outlives its view: hooks empty, focus gone,
    // nothing to undo.
    EXPECT_TRUE(e.session->isFocused);
    e.host.makeFirstResponder(nullptr);
    EXPECT_FALSE(e.session->isFocused);
    e.host.makeFirstResponder(e.view);
    EXPECT_TRUE(e.session->isFocused);
    e.coordinator->detach();
    // The hook itself is tested here, not its result: after detach the function is empty, and
    // calling it would throw.
    EXPECT_FALSE(e.session->applyExternalEdit);
    EXPECT_FALSE(e.session->isFocused);
    EXPECT_FALSE(e.session->undoManager()->canUndo());
    // This hook outlives detach, so it must be set and must also cope with a view that no longer
    // exists. It does so by returning false.
    ASSERT_TRUE(e.session->performCommand);
    e.host.setRootView(nullptr);
    EXPECT_FALSE(e.session->performCommand(MarkdownCommand(MarkdownCommand::Case::toggleStrong))) << "its view is gone";
}

// Random sessions: after every step the host's copy equals the storage, revisions run on by
// one per record, and outside changes computed from the snapshot land exactly. The default run
// is sized for the debug build; TOVU_EDITOR_RANDOM_STEPS=100000 gives the long run.
TEST(EditTransactions, RandomSessionsKeepTheHostCopyExact) {
    const char* steps = std::getenv("TOVU_EDITOR_RANDOM_STEPS");
    // The seed is fixed, so a failing step number leads to the same state in the next run with the
    // same build.
    const int count = steps ? std::atoi(steps) : 25000;
    std::mt19937 random(48);
    Editor e(u"# Note\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\ntext\n", 7);
    static const std::u16string pieces[] = {u"a",  u"b", u" ", u"\U0001F600", u"(",   u"[",
                                            u"\"", u"`", u"|", u"- ",         u"1. ", u"\u00E9"};
    static const char* selectors[] = {"deleteBackward:",
                                      "deleteForward:",
                                      "insertNewline:",
                                      "insertTab:",
                                      "insertBacktab:",
                                      "moveLeft:",
                                      "moveRight:",
                                      "moveUp:",
                                      "moveDown:",
                                      "moveWordLeft:",
                                      "moveToBeginningOfParagraph:",
                                      "moveToEndOfParagraph:",
                                      "insertNewlineIgnoringFieldEditor:",
                                      "undo:",
                                      "redo:",
                                      "selectAll:",
                                      "paste:"};
    std::uint64_t revision = e.session->revision;
    for (int step = 0; step < count; ++step) {
        const std::int64_t n = e.view->textStorage().length();
        const unsigned roll = random() % 100;
        // Past 600 units the first half is deleted, which keeps the text short and the long runs
        // quick. This is an ordinary edit too, so its records are checked like the others.
        if (n > 600) {
            e.view->setSelectedRange({0, n / 2});
            e.view->doCommand("deleteBackward:");
        } else if (roll < 35) {
            e.view->insertText(pieces[random() % std::size(pieces)]);
        } else if (roll < 70) {
            if (random() % 8 == 0) {
                e.board.clearContents();
                // Half of the refilled boards hold a table, so later pastes also fold tables in
                // the middle of other text.
                e.board.setString(random() % 2 ? "pasted words" : "| p |\n|---|\n| q |\n");
            }
            e.view->doCommand(selectors[random() % std::size(selectors)]);
        } else if (roll < 80) {
            // The + 1 lets the caret also land at the very end of the text.
            const std::int64_t at = n ? static_cast<std::int64_t>(random() % static_cast<unsigned>(n + 1)) : 0;
            // One time in three a selection of up to 5 units is made, cut at the end of the text
            // so that the range stays valid.
            e.view->setSelectedRange({at, random() % 3 ? 0 : std::min<std::int64_t>(n - at, random() % 6)});
        } else if (roll < 85) {
            e.view->setMarkedText(u"ka", {2, 0});
            if (random() % 2) e.view->setMarkedText(u"kana", {4, 0});
            // Both branches end the composition, by a commit or by keeping the marked text. The
            // check for marked text at the end of each step depends on that.
            if (random() % 3)
                e.view->insertText(u"\u304B");
            else
                e.view->unmarkText();
        } else if (roll < 90) {
            const auto command = static_cast<MarkdownCommand::Case>(random() % 28);
            // A heading needs a level, so it has its own constructor function; the other commands
            // are made from the case alone.
            e.view->apply(command == MarkdownCommand::Case::setHeading ? MarkdownCommand::setHeading(2)
                                                                       : MarkdownCommand(command));
        } else if (roll < 95) {
            // The outside change is made on the snapshot, which is full Markdown.
            // MarkdownExternalChange then turns the difference into a range and replacement for
            // the folded storage, so a cut through a table's source is tried as well.
            std::u16string next = e.session->snapshot();
            const std::size_t at = next.empty() ? 0 : random() % next.size();
            if (random() % 2 && !next.empty())
                next.erase(at, 1 + random() % 5);
            else
                next.insert(at, random() % 3 ? u"outside " : u"\n\n| o | p |\n|---|---|\n| 3 | 4 |\n\n");
            if (const auto edit = MarkdownExternalChange::edit(e.view->textStorage(), next)) {
                ASSERT_TRUE(e.session->applyExternalEdit(edit->range, edit->replacement)) << step;
                // Comparing right after the edit shows that it landed exactly, also where it broke
                // up a table or added one.
                ASSERT_EQ(toUTF8(e.session->snapshot()), toUTF8(next)) << step;
            }
        } else {
            e.coordinator->tableGridDidChange();
        }
        // The expected revision is carried from step to step, so a skipped or repeated number
        // fails at once. A step may leave no records, and then the revision must stay as it was.
        for (const auto& r : e.records) ASSERT_EQ(r.resultingRevision, ++revision) << step;
        e.records.clear();
        ASSERT_EQ(e.session->revision, revision);
        // This is the main check: the copy the host keeps must equal the view's text, placeholders
        // included.
        ASSERT_EQ(e.mirror, e.view->string()) << "step " << step;
        ASSERT_FALSE(e.view->hasMarkedText());
    }
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// Selected placeholders leave the editor as Markdown and come back as a folded table.
TEST(EditClipboard, ACopyAcrossAFoldedTableIsTheTablesMarkdown) {
    const std::u16string note = u"before\n\n| fruit | count |\n|---|---:|\n| apple | 3 |\n\nafter\n";
    testing::Editor e(note);
    ASSERT_EQ(e.view->string(), u"before\n\n\u2003\n\nafter\n");
    // The range covers units 2 to 11: "fore", two line breaks, the em space at 8 with its line
    // break, the empty line at 10 and the "a". Ten units in the storage thus become the whole
    // table on the board.
    e.view->setSelectedRange({2, 10});
    ASSERT_TRUE(e.view->doCommand("copy:"));
    const auto copied = e.board.stringForType();
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, "fore\n\n| fruit | count |\n|---|---:|\n| apple | 3 |\n\na");
    // The Markdown type holds the same text as the plain string, so a reader of either one gets
    // the table.
    EXPECT_EQ(e.board.data(ui::Pasteboard::markdown), copied);

    ::tovu::testing::TemporaryDirectory dir;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the command reads it.
    std::ofstream(dir.path() / "copy.md") << *copied;
    const auto html = ::tovu::testing::runCommand("cmark-gfm -e table " + (dir.path() / "copy.md").string());
    ASSERT_TRUE(html.succeeded);
    EXPECT_NE(html.output.find("<th>fruit</th>"), std::string::npos) << html.output;
    EXPECT_NE(html.output.find("<td align=\"right\">3</td>"), std::string::npos) << html.output;

    // Cut, then paste: the note comes back, the table folded again.
    ASSERT_TRUE(e.view->doCommand("cut:"));
    // Without units 2 to 11, "be" and "fter" meet on one line.
    EXPECT_EQ(platform::toUTF8(e.session->snapshot()), "befter\n");
    // The caret is still where the cut was made, so the paste restores the note without a new
    // selection.
    ASSERT_TRUE(e.view->doCommand("paste:"));
    EXPECT_EQ(platform::toUTF8(e.session->snapshot()), platform::toUTF8(note));
    EXPECT_TRUE(MarkdownTableBlocks::containsTableBlocks(e.view->textStorage()));
    e.kinds();

    // A locked view copies but does not cut.
    e.view->setEditable(false);
    e.view->setSelectedRange({0, 3});
    // The return value says that the command did nothing, and the snapshot confirms that the text
    // is unchanged.
    EXPECT_FALSE(e.view->doCommand("cut:"));
    EXPECT_EQ(e.session->snapshot(), note);
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// A clicked address takes one of two ways: file addresses go to the file hook, other addresses
// with a scheme go to openURL. Text without a scheme reaches neither.
TEST(EditLinks, OnlyWebAndMailAddressesLeaveByDefault) {
    struct Case {
        const char* destination;
        const char* opened;  // by openURL, "" for none
        const char* file;    // by the file hook
    };
    const Case cases[] = {
        {"https://example.com/a%20b", "https://example.com/a%20b", ""},
        {"HTTP://example.com", "HTTP://example.com", ""},
        {"mailto:someone@example.com", "mailto:someone@example.com", ""},
        {"javascript:alert(1)", "javascript:alert(1)", ""},  // reaches the hook, which declines it
        {"file:///home/me/run.sh", "", "file:///home/me/run.sh"},
        {"no scheme here", "", ""},
    };
    testing::Editor e(u"text");
    for (const auto& c : cases) {
        // The hooks below hold references to these strings, so they are set anew in each round.
        // Fresh strings also keep one case's result out of the next.
        std::string opened, file, defaultOpened;
        e.view->openURL = [&](const platform::URL& url) {
            opened = url.absoluteString();
            // The hook records each address it gets, but opensByDefault decides which of them
            // would really be opened.
            if (NativeMarkdownBackingTextView::opensByDefault(url)) defaultOpened = opened;
        };
        e.view->onOpenFileLink = [&](const std::string& url) {
            file = url;
            return true;
        };
        e.view->clickedOnLink(c.destination);
        EXPECT_EQ(opened, c.opened) << c.destination;
        EXPECT_EQ(file, c.file) << c.destination;
        const std::string_view target = c.opened;
        const bool web = target.starts_with("http") || target.starts_with("HTTP") || target.starts_with("mailto");
        // Only http, https and mailto addresses may pass, in either case of letters, so the
        // default must stay empty for the rest.
        EXPECT_EQ(defaultOpened.empty(), !web) << c.destination;
    }
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// The finder is tested through key events, so the mapping from key to action is covered along with
// the search.
TEST(EditFind, FindKeysDriveTheViewsFinder) {
    testing::Editor e(u"one two one two");
    ui::TextFinder& finder = e.view->textFinder();
    finder.findString = u"two";
    struct Step {
        std::u16string key;
        unsigned modifiers;
        std::int64_t selection;
    };
    // "two" starts at 4 and 12. The first step opens the find panel and leaves the caret at 0; the
    // next two go forward to 4 and 12, and Shift goes back to 4. Each search starts from the
    // selection the step before it left.
    const Step steps[] = {
        {u"f", ui::commandKey, 0},
        {u"g", ui::commandKey, 4},
        {u"g", ui::commandKey, 12},
        {u"g", ui::commandKey | ui::shiftKey, 4},
    };
    for (const auto& step : steps) {
        e.host.dispatchKey(testing::typed(step.key, step.modifiers));
        EXPECT_EQ(e.view->selectedRange().location, step.selection) << platform::toUTF8(step.key);
    }
    EXPECT_TRUE(finder.isFindInterfaceVisible());
    EXPECT_FALSE(finder.isReplaceInterfaceVisible());
    e.host.dispatchKey(testing::typed(u"f", ui::commandKey | ui::optionKey));
    EXPECT_TRUE(finder.isReplaceInterfaceVisible());
    // Control added to the find key, or a key that is no letter, must give no find action, so
    // those keys stay free for other uses.
    EXPECT_FALSE(NativeMarkdownBackingTextView::findAction(testing::typed(u"f", ui::commandKey | ui::controlKey)));
    EXPECT_FALSE(NativeMarkdownBackingTextView::findAction(testing::key(ui::Key::left, ui::commandKey)));
    EXPECT_EQ(e.view->string(), u"one two one two") << "no key reached the text";
}

}  // namespace
}  // namespace tovu
