/*
 * Drives the completion popup of an editor view with keystrokes and checks what it offers, when it
 * shows and what accepting an item writes. The popup tests build an Editor on a short note,
 * install a provider or rely on the built-in lists, type a trigger such as "[[", "#", "```" or
 * "@", and read the popup through titles(). A provider's answer reaches the popup only when the
 * test calls queue.runDue(), while fence languages and reminder tokens are there at once. The last
 * test leaves the popup and checks the coordinator's reminder switch.
 */
#include "EditorHarness.h"

#include "TovuMarkdownEditor/Commands/MarkdownCompletionList.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuTestSupport/PinnedTimeZone.h"

#include <gtest/gtest.h>

#include <thread>

namespace tovu {
namespace {

using platform::toUTF8;
using platform::Utf16Range;
using testing::Editor;
using testing::key;
using Match = MarkdownCompletionContext::Match;
using Kind = MarkdownCompletionContext::Kind;

// An empty result stands for a hidden popup as well as for a shown one without items, so a test
// that must tell them apart asks isShown(). The list is read only once isShown() holds.
std::vector<std::string> titles(NativeMarkdownBackingTextView& view) {
    std::vector<std::string> out;
    auto& completions = view.completions();
    if (!completions.isShown()) return out;
    for (const auto& item : completions.list()->items()) out.push_back(item.title);
    return out;
}

// A provider that keeps every question, answered by the test when it likes.
struct HeldProvider {
    struct Question {
        Match match;
        MarkdownTextViewCompletions::Reply reply;
    };
    std::vector<Question> questions;
    // The returned function captures this, so the HeldProvider has to stay alive and in place for
    // as long as the view may ask. Questions are kept in the order asked, which lets a test answer
    // questions[2] once questions[3] exists and so play a late reply.
    MarkdownTextViewCompletions::Provider provider() {
        return [this](const Match& match, MarkdownTextViewCompletions::Reply reply) {
            questions.push_back({match, std::move(reply)});
        };
    }
    static std::vector<MarkdownCompletionItem> notes(std::initializer_list<const char*> names) {
        std::vector<MarkdownCompletionItem> items;
        for (const char* name : names) items.emplace_back(name);
        return items;
    }
};

TEST(EditorCompletions, NoteNamesComeFromTheProviderAndStaleAnswersAreDropped) {
    Editor editor(u"see ");
    // The caret goes to the end of "see ", so the two brackets take 4 and 5 and the query starts
    // at 6.
    editor.view->setSelectedRange({4, 0});
    HeldProvider held;
    editor.view->completions().provider = held.provider();
    editor.type(u"[[pr");
    // One question per state of the trigger ("", "p", "pr"), however many refreshes a keystroke
    // causes; the pair's closer was typed with the opener.
    ASSERT_EQ(held.questions.size(), 3u);
    EXPECT_EQ(held.questions[2].match, (Match{Kind::wikilink, u"pr", {6, 2}}));
    EXPECT_EQ(toUTF8(editor.view->string()), "see [[pr]]");
    editor.type(u"o");
    ASSERT_EQ(held.questions.size(), 4u);
    // The answer to "pr" arrives after "pro" was typed: dropped.
    held.questions[2].reply(HeldProvider::notes({"Prague"}));
    editor.queue.runDue();
    EXPECT_TRUE(titles(*editor.view).empty());
    held.questions[3].reply(HeldProvider::notes({"Projects", "Proposal"}));
    EXPECT_TRUE(titles(*editor.view).empty()) << "shown only on the main queue";
    editor.queue.runDue();
    EXPECT_EQ(titles(*editor.view), (std::vector<std::string>{"Projects", "Proposal"}));
    // The arrows move the selection, Return accepts it as one edit with the caret after it.
    editor.host.dispatchKey(key(ui::Key::down));
    editor.host.dispatchKey(key(ui::Key::returnKey));
    EXPECT_EQ(toUTF8(editor.view->string()), "see [[Proposal]]");
    // The name fills 6 to 13, and the caret steps over the two closing brackets as well: 6 + 8 + 2
    // = 16.
    EXPECT_EQ(editor.view->selectedRange(), (Utf16Range{16, 0}));
    EXPECT_FALSE(editor.view->completions().isShown());
    // The host's copy follows, the acceptance one edit of the query.
    ASSERT_FALSE(editor.records.empty());
    EXPECT_EQ(editor.records.back().replacedRange, (Utf16Range{6, 3}));
    EXPECT_EQ(toUTF8(editor.records.back().replacementText), "Proposal");
    // The returned kinds are not needed here; the call is made for its check that the replayed
    // copy equals the view's text.
    editor.kinds();
}

TEST(EditorCompletions, AnAnswerFromAnotherThreadIsShownOnTheMainQueue) {
    Editor editor(u"");
    editor.view->completions().provider = [](const Match&, MarkdownTextViewCompletions::Reply reply) {
        // The join makes the reply run on the other thread yet finish before the provider returns.
        // The empty list checked below is therefore due to the queue, not to a thread that has not
        // run yet.
        std::thread([reply] { reply(HeldProvider::notes({"Inbox"})); }).join();
    };
    editor.type(u"#in");
    EXPECT_TRUE(titles(*editor.view).empty());
    editor.queue.runDue();
    EXPECT_EQ(titles(*editor.view), std::vector<std::string>{"Inbox"});
    // Tab accepts too.
    editor.host.dispatchKey(key(ui::Key::tab));
    EXPECT_EQ(toUTF8(editor.view->string()), "#Inbox");
}

TEST(EditorCompletions, EscapeKeepsTheTriggerClosedUntilTheCaretLeavesIt) {
    Editor editor(u"x\n");
    HeldProvider held;
    editor.view->completions().provider = [&held](const Match& match, MarkdownTextViewCompletions::Reply reply) {
        // The reply is copied rather than moved, since the next line still calls it.
        held.questions.push_back({match, reply});
        reply(HeldProvider::notes({"Projects"}));
    };
    editor.view->setSelectedRange({2, 0});
    editor.type(u"[[p");
    editor.queue.runDue();
    ASSERT_EQ(titles(*editor.view), std::vector<std::string>{"Projects"});
    editor.host.dispatchKey(key(ui::Key::escape));
    EXPECT_FALSE(editor.view->completions().isShown());
    // The trigger is remembered by where its query starts: "x" and the line break take 0 and 1,
    // the brackets 2 and 3, which leaves 4.
    EXPECT_EQ(editor.view->completions().dismissedTrigger(), 4);
    EXPECT_EQ(toUTF8(editor.view->string()), "x\n[[p]]") << "Escape changes no text";
    // The query grows to "pr" but still starts at 4, so it counts as the dismissed trigger and the
    // popup stays closed even after the queue has run.
    editor.type(u"r");
    editor.queue.runDue();
    EXPECT_FALSE(editor.view->completions().isShown());
    // Out of the trigger and back: it offers again.
    editor.view->setSelectedRange({0, 0});
    EXPECT_EQ(editor.view->completions().dismissedTrigger(), std::nullopt);
    // 6 is the end of "pr", so the caret is back inside the same query.
    editor.view->setSelectedRange({6, 0});
    editor.queue.runDue();
    EXPECT_EQ(titles(*editor.view), std::vector<std::string>{"Projects"});
    // Keys the popup does not know go on to the text.
    editor.type(u"o");
    EXPECT_EQ(toUTF8(editor.view->string()), "x\n[[pro]]");
}

TEST(EditorCompletions, AcceptingANoteNameStepsOverAClosingPairAlreadyThere) {
    Editor editor(u"[[]] end");
    editor.view->completions().provider = [](const Match&, MarkdownTextViewCompletions::Reply reply) {
        reply(HeldProvider::notes({"Daily"}));
    };
    editor.view->setSelectedRange({2, 0});
    editor.type(u"d");
    editor.queue.runDue();
    ASSERT_TRUE(editor.view->completions().isShown());
    editor.host.dispatchKey(key(ui::Key::enter));
    EXPECT_EQ(toUTF8(editor.view->string()), "[[Daily]] end");
    // "[[Daily]]" is 2 + 5 + 2 = 9 characters long, so the caret stands behind the closers that
    // were there before, and no second pair is added.
    EXPECT_EQ(editor.view->selectedRange(), (Utf16Range{9, 0}));
    // If accepting had asked for a new list, it would appear in this run of the queue.
    editor.queue.runDue();
    EXPECT_FALSE(editor.view->completions().isShown());
}

TEST(EditorCompletions, FenceLanguagesAreOfferedWithoutAProvider) {
    Editor editor(u"");
    editor.type(u"```py");
    // No runDue() comes before this check: the list is built without a question to a provider.
    ASSERT_FALSE(titles(*editor.view).empty());
    EXPECT_EQ(titles(*editor.view).front(), "Python");
    editor.host.dispatchKey(key(ui::Key::returnKey));
    // The title and the inserted text differ in case: "Python" is shown, "python" is written.
    // Three backticks and six letters make the 9 characters compared, so the test leaves open what
    // follows them.
    EXPECT_EQ(toUTF8(editor.view->string()).substr(0, 9), "```python");
}

TEST(EditorCompletions, NothingIsOfferedWhileComposingOrLocked) {
    Editor editor(u"");
    editor.view->completions().provider = [](const Match&, MarkdownTextViewCompletions::Reply reply) {
        reply(HeldProvider::notes({"Projects"}));
    };
    editor.type(u"[[p");
    editor.queue.runDue();
    ASSERT_TRUE(editor.view->completions().isShown());
    // Marked text is an input method's unfinished composition. It hides the list at once, and
    // insertText() then commits the "r" so that the query is offered again.
    editor.view->setMarkedText(u"r", {1, 0});
    EXPECT_FALSE(editor.view->completions().isShown());
    editor.view->insertText(u"r");
    editor.queue.runDue();
    EXPECT_TRUE(editor.view->completions().isShown());
    editor.view->setEditable(false);
    // No keystroke or caret move follows the lock, so the refresh is asked for directly.
    editor.view->refreshCompletions();
    EXPECT_FALSE(editor.view->completions().isShown());
    // A dismissed list's Return is the text's again.
    EXPECT_FALSE(editor.view->completions().handleKey(key(ui::Key::returnKey)));
}

// "@" in a task line offers reminder tokens for what follows it, dated by the view's reminder
// clock; turning reminders off offers none.
TEST(EditorCompletions, ReminderTokensFollowTheAtSignUnlessRemindersAreOff) {
    // The zone is pinned before the date below is made, because the calendar would otherwise read
    // 10:00 in the machine's own zone.
    const tovu::testing::PinnedTimeZone pinned("America/New_York", "en_US");
    Editor editor(u"- [ ] call Bob ");
    const Date friday = *platform::Calendar::current().gregorianDate(2026, 3, 6, 10, 0);
    editor.view->reminderHooks().now = [friday] { return friday; };
    editor.view->completions().twelveHour = [] { return true; };
    editor.view->setSelectedRange({15, 0});
    editor.type(u"@tom");
    const auto offered = titles(*editor.view);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_NE(offered.front().find("Tomorrow"), std::string::npos) << offered.front();
    editor.host.dispatchKey(key(ui::Key::returnKey));
    // The whole "@tom", sign included, gives way to the token, whose day is the one after the
    // fixed Friday the 6th.
    EXPECT_EQ(toUTF8(editor.view->string()), "- [ ] call Bob (@2026-03-07)");
    EXPECT_TRUE(MarkdownReminder::parse("(@2026-03-07)"));

    Editor off(u"- [ ] call Bob ");
    off.coordinator->setAllowsReminders(false);
    off.view->setSelectedRange({15, 0});
    off.type(u"@tom");
    EXPECT_FALSE(off.view->completions().isShown());
    off.coordinator->setAllowsReminders(true);
    // The switch is followed by one more keystroke before the popup is checked; the query becomes
    // "@tomo", still the beginning of "tomorrow".
    off.type(u"o");
    EXPECT_TRUE(off.view->completions().isShown());
}

TEST(EditorCompletions, TurningRemindersOffStopsTheRepeatClockAndRestylesTokenLines) {
    Editor editor(u"- [x] water (@2026-03-01, every day)\nplain\n");
    auto& clock = editor.coordinator->repeatProgressClock();
    // The clock gets a fire date first, so that finding none after the switch shows it was
    // stopped.
    clock.schedule(Date::fromUnix(1772809200));
    std::vector<std::int64_t> styled;
    editor.coordinator->onStyled = [&](std::int64_t length) { styled.push_back(length); };
    editor.coordinator->setAllowsReminders(false);
    EXPECT_FALSE(editor.coordinator->styler().drawsRepeatProgress);
    EXPECT_EQ(clock.fireDate(), std::nullopt);
    // The first line has 36 characters and its line break makes 37. Restyling the whole note would
    // report 43, as "plain" and its break add 6.
    EXPECT_EQ(styled, std::vector<std::int64_t>{37}) << "the token's paragraph only";
    styled.clear();
    editor.coordinator->setAllowsReminders(false);
    EXPECT_TRUE(styled.empty()) << "no change, no restyle";
    editor.coordinator->setAllowsReminders(true);
    EXPECT_TRUE(editor.coordinator->styler().drawsRepeatProgress);
    EXPECT_EQ(styled, std::vector<std::int64_t>{37});
}

}  // namespace
}  // namespace tovu
