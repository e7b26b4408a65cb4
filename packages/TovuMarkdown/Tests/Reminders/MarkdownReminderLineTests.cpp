/*
 * Checks how reminder tokens such as "(@2025-03-01)" are listed from a note, found again after the
 * note has changed, and turned into text edits. Listing gives one record for each token; a record
 * later looks for its line in the current text and returns an edit, which applied() carries out so
 * that whole strings can be compared. Ranges count UTF-16 units and line numbers start at 0. The
 * current moment and the calendar are passed in, so a completion is dated 2026-03-10 on any day
 * the tests run. The last test takes a whole note through the same steps and compares the results
 * with stored files.
 */
#include "TovuMarkdown/Reminders/MarkdownReminderLine.h"

#include "TovuPlatform/dates/Calendar.h"
#include "TovuPlatform/text/Utf.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovu {
namespace {

using L = MarkdownReminderLine;
using R = MarkdownReminder;
using platform::toUTF16;
using platform::toUTF8;

// Zone and locale are named here and not taken from the machine, because they decide which day a
// completion is dated.
platform::Calendar berlin() { return platform::Calendar(platform::TimeZone::named("Europe/Berlin"), "en_US"); }
// Tuesday 2026-03-10 12:00 in Berlin.
Date noon() { return *berlin().gregorianDate(2026, 3, 10, 12, 0); }

std::string applied(std::u16string text, const std::optional<R::Edit>& edit) {
    if (!edit) return "<none>";
    text.replace(static_cast<std::size_t>(edit->range.location), static_cast<std::size_t>(edit->range.length),
                 edit->replacement);
    return toUTF8(text);
}

// Writes each record as line, title, token and task. "-" means the line has no task box, which is
// not the same as an open task.
std::string described(const std::vector<L>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += std::to_string(line.line) + "|" + line.title + "|" + line.token + "|" +
               (line.task ? std::string(L::rawValue(*line.task)) : "-") + "\n";
    }
    return out;
}

// A box counts as a task only after a list marker and a space: "[ ] Call" and "-[ ] x" have none.
// "[/]" is open and "[-]" is done, while "[?]" is no task and stays in the title. The title is the
// line without its tokens, so two tokens on a line give two records with the same title. A token
// with an impossible date, such as month 13, is taken out of the title but gives no record.
TEST(MarkdownReminderLine, Lists) {
    struct Row {
        std::u16string text;
        std::string expected;
    };
    // Tokens inside code fences and "$$" blocks are skipped, and a fence that is never closed
    // hides the rest of the note. Front matter and "%%" blocks are listed like ordinary text.
    // Table cells are joined with a middle dot, and a cell left empty by its token adds nothing.
    const Row rows[] = {
        {u"", ""},
        {u"no reminders here", ""},
        {u"- [ ] Call Ann (@2025-03-01)", "0|Call Ann|(@2025-03-01)|open\n"},
        {u"> 1. [x] Paid rent (@2025-02-01)", "0|Paid rent|(@2025-02-01)|done\n"},
        {u"- [/] Halfway (@2025-03-01)\n- [-] Dropped (@2025-03-01)\n- [?] Odd (@2025-03-01)",
         "0|Halfway|(@2025-03-01)|open\n1|Dropped|(@2025-03-01)|done\n2|[?] Odd|(@2025-03-01)|-\n"},
        {u"[ ] Call (@2025-03-01)\n-\tCall (@2025-03-01)\n-[ ] x (@2025-03-01)",
         "0|[ ] Call|(@2025-03-01)|-\n1|- Call|(@2025-03-01)|-\n2|-[ ] x|(@2025-03-01)|-\n"},
        {u"12345) [ ] many digits (@2025-03-01)", "0|many digits|(@2025-03-01)|open\n"},
        {u"- [ ] a (@2025-03-01) and (@2025-03-02 9:00 AM, every day) b",
         "0|a and b|(@2025-03-01)|open\n0|a and b|(@2025-03-02 9:00 AM, every day)|open\n"},
        {u"bad (@2025-13-01) good (@2025-03-01)", "0|bad good|(@2025-03-01)|-\n"},
        {u"```\n(@2025-03-01)\n```\n$$\n(@2025-03-02)\n$$\nafter (@2025-03-03)", "6|after|(@2025-03-03)|-\n"},
        {u"one (@2025-03-01)\n~~~\nnever closed (@2025-03-02)", "0|one|(@2025-03-01)|-\n"},
        {u"---\ndue: (@2025-03-01)\n---\n%%\nhidden (@2025-03-02)\n%%",
         "1|due:|(@2025-03-01)|-\n4|hidden|(@2025-03-02)|-\n"},
        {u"| Call Ann | Friday (@2025-03-01) |", "0|Call Ann · Friday|(@2025-03-01)|-\n"},
        {u"| Call Ann | (@2025-03-01) |", "0|Call Ann|(@2025-03-01)|-\n"},
        // Every terminator starts a line.
        {u"a\r\nb\rc\u2028d\u0085e\u2029f (@2025-03-01)", "5|f|(@2025-03-01)|-\n"},
        {u"\U0001F600 *emoji* [[link]] (@2025-03-01)", "0|\xF0\x9F\x98\x80 *emoji* [[link]]|(@2025-03-01)|-\n"},
    };
    // In the row with mixed terminators CR LF counts once, so five terminators come before "f" and
    // its line is 5.
    for (const auto& row : rows) {
        SCOPED_TRACE(toUTF8(row.text));
        EXPECT_EQ(described(L::all(row.text)), row.expected);
    }
}

TEST(MarkdownReminderLine, JSON) {
    const auto lines = L::all(u"- [ ] Call Ann (@2025-03-01 9:00 AM, every week)\nplain (@2025-03-02)");
    ASSERT_EQ(lines.size(), 2u);
    const nlohmann::json json = lines;
    // Absent values are left out: the second record has no "task", "time" or "recurrence" key. A
    // plain "every week" is written with an empty "on" list.
    EXPECT_EQ(json, nlohmann::json::parse(R"J([
        {"reminder": {"day": {"year": 2025, "month": 3, "day": 1}, "time": {"hour": 9, "minute": 0},
                      "recurrence": {"weekly": {"every": 1, "on": []}}},
         "title": "Call Ann", "line": 0, "token": "(@2025-03-01 9:00 AM, every week)", "task": "open"},
        {"reminder": {"day": {"year": 2025, "month": 3, "day": 2}}, "title": "plain", "line": 1, "token": "(@2025-03-02)"}])J"));
    EXPECT_EQ(json.get<std::vector<L>>(), lines);
    // An unknown task name is an error and is not read as a line without a task.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"reminder": {"day": {"year": 1, "month": 1, "day": 1}}, "title": "",
        "line": 0, "token": "", "task": "later"})")
                     .get<L>(),
                 nlohmann::json::exception);
    // 1e30 does not fit a 64-bit integer, so the reader must refuse it before any cast; converting
    // such a value in C++ is undefined.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"reminder": {"day": {"year": 1, "month": 1, "day": 1}}, "title": "",
        "line": 1e30, "token": ""})")
                     .get<L>(),
                 nlohmann::json::exception);
    // The line number is required, unlike the task, which may be missing.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"reminder": {"day": {"year": 1, "month": 1, "day": 1}}, "title": "",
        "token": ""})")
                     .get<L>(),
                 nlohmann::json::exception);
}

TEST(MarkdownReminderLine, FindsItsLineAgain) {
    const std::u16string original = u"intro\n- [ ] Call Ann (@2025-03-01)\n";
    const L record = L::all(original).at(0);
    // Lines inserted above.
    const std::u16string moved = u"new\nnew\nintro\n- [ ] Call Ann (@2025-03-01)\n";
    // The two new lines take 8 units and "intro" with its terminator 6, so the item starts at 14.
    // Its 28 units and the line feed make 29.
    EXPECT_EQ(record.locate(moved), (platform::Utf16Range{14, 29}));
    // Two identical lines: the nearest to the recorded number, the earlier on a tie.
    const std::u16string twice = u"- [ ] Call Ann (@2025-03-01)\nx\n- [ ] Call Ann (@2025-03-01)\n";
    EXPECT_EQ(record.locate(twice), (platform::Utf16Range{0, 29}));
    L later = record;
    later.line = 2;
    EXPECT_EQ(later.locate(twice), (platform::Utf16Range{31, 29}));
    // With other terminators before them, the lines are numbered as the listing numbers them.
    const std::u16string separated = u"a\u2028- [ ] Call Ann (@2025-03-01)\rb\r- [ ] Call Ann (@2025-03-01)";
    EXPECT_EQ(L::all(separated).at(1).line, 3);
    later.line = 3;
    EXPECT_EQ(later.locate(separated), (platform::Utf16Range{33, 28}));
    // Another title or task does not match.
    EXPECT_FALSE(record.locate(u"- [x] Call Ann (@2025-03-01)"));
    EXPECT_FALSE(record.locate(u"- [ ] Call Bob (@2025-03-01)"));
    // An empty note is a plain miss, not an error.
    EXPECT_FALSE(record.locate(u""));
    // CR LF is left out of the line range.
    const std::u16string crlf = u"x\r\n- [ ] Call Ann (@2025-03-01)\r\ny";
    // Unlike locate(), which counts the terminator in its length, lineRange() covers the 28 units
    // of the line's own text.
    EXPECT_EQ(record.lineRange(crlf), (platform::Utf16Range{3, 28}));
}

TEST(MarkdownReminderLine, FindsARewrittenRepeatingReminder) {
    const std::u16string original = u"- [ ] Walk (@2026-03-01, every day)\n";
    const L record = L::all(original).at(0);
    const std::u16string rewritten = u"top\n- [ ] Walk (@2026-03-01, every day, done 2026-03-10)\n";
    // The completion put a done day into the token, so the recorded token no longer occurs in the
    // text. A repeating reminder is still found, and the result carries the token as it now
    // stands, which a following edit has to work on.
    const auto located = record.locateCurrent(rewritten);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->range, (platform::Utf16Range{4, 53}));
    EXPECT_EQ(located->line.token, "(@2026-03-01, every day, done 2026-03-10)");
    // A one-off reminder whose token changed is not found.
    const L once = L::all(u"- [ ] Call (@2026-03-01)").at(0);
    EXPECT_FALSE(once.locateCurrent(u"- [ ] Call (@2026-03-02)"));
}

// Completing a repeating reminder that is alone on its line writes the done day and leaves the box
// open. With a second token on the line the box is ticked instead, and without a box nothing can
// be done. A one-off reminder needs a box as well.
TEST(MarkdownReminderLine, EditsAtAToken) {
    const testing::PinnedTimeZone pinned("Europe/Berlin", "en_US");
    struct Row {
        std::u16string text;
        L::Change change;
        std::string expected;
    };
    // The new time is written in the clock style of the old token: 15:00 replaces "09:00" as
    // "15:00" and "9:00 am" as "3:00 PM".
    const R replacement{{2026, 4, 1}, R::Time{15, 0}, std::nullopt, std::nullopt, std::nullopt};
    // Replacing with a reminder that has no time drops the old time from the token.
    const R wholeDay{{2026, 4, 1}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Reopening clears the box nearest before the token, so in "- [X] Call [x] Ann" only the
    // second changes. On a plain line the done day steps back by one, from 2026-03-01 to
    // 2026-02-28, while the task item here loses its done part. Removing takes the blanks beside
    // the token along but keeps the list or quote prefix and the line's terminator.
    const Row rows[] = {
        {u"a (@2026-03-01 9:00 am) b", L::Change::replace(replacement), "a (@2026-04-01 3:00 PM) b"},
        {u"a (@2026-03-01 09:00) b", L::Change::replace(replacement), "a (@2026-04-01 15:00) b"},
        {u"a (@2026-03-01) b", L::Change::replace(replacement), "a (@2026-04-01 3:00 PM) b"},
        {u"- [ ] a (@2026-03-01 09:00) b", L::Change::replace(wholeDay), "- [ ] a (@2026-04-01) b"},
        {u"- [ ] Call Ann (@2025-03-01)", L::Change::complete(), "- [x] Call Ann (@2025-03-01)"},
        {u"- [/] Call Ann (@2025-03-01)", L::Change::complete(), "- [x] Call Ann (@2025-03-01)"},
        {u"Call Ann (@2025-03-01)", L::Change::complete(), "<none>"},
        {u"- [ ] Walk (@2026-03-01 9:00 AM, every day)", L::Change::complete(),
         "- [ ] Walk (@2026-03-01 9:00 AM, every day, done 2026-03-10)"},
        {u"Walk (@2026-03-01, every day)", L::Change::complete(), "Walk (@2026-03-01, every day, done 2026-03-10)"},
        {u"- [ ] Walk (@2026-03-01, every day) (@2026-03-02)", L::Change::complete(),
         "- [x] Walk (@2026-03-01, every day) (@2026-03-02)"},
        {u"Walk (@2026-03-01, every day) (@2026-03-02)", L::Change::complete(), "<none>"},
        {u"- [X] Call Ann (@2025-03-01)", L::Change::reopen(), "- [ ] Call Ann (@2025-03-01)"},
        {u"- [X] Call [x] Ann (@2025-03-01)", L::Change::reopen(), "- [X] Call [ ] Ann (@2025-03-01)"},
        {u"- [-] Call Ann (@2025-03-01)", L::Change::reopen(), "- [ ] Call Ann (@2025-03-01)"},
        {u"Walk (@2026-03-01, every day, done 2026-03-01)", L::Change::reopen(),
         "Walk (@2026-03-01, every day, done 2026-02-28)"},
        {u"- [ ] Walk (@2026-03-01, every day, done 2026-03-01)", L::Change::reopen(),
         "- [ ] Walk (@2026-03-01, every day)"},
        // The day before 0001-01-01 does not exist; the token stays one the parser reads.
        {u"Walk (@0001-01-01, every day, done 0001-01-01)", L::Change::reopen(), "Walk (@0001-01-01, every day)"},
        {u"Call Ann (@2025-03-01)", L::Change::remove(), "Call Ann"},
        {u"(@2025-03-01) Call Ann", L::Change::remove(), "Call Ann"},
        {u"- [ ] (@2025-03-01) Call", L::Change::remove(), "- [ ] Call"},
        {u"- (@2025-03-01) Call", L::Change::remove(), "- Call"},
        {u"> (@2025-03-01) Call", L::Change::remove(), "> Call"},
        {u"Call \t(@2025-03-01)\r\nnext", L::Change::remove(), "Call\r\nnext"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(toUTF8(row.text) + " / " + std::string(row.change.actionName()));
        // Only the first token's range is passed on, so rows with two tokens show how a neighbour
        // on the line affects the edit.
        const auto token = R::tokens(row.text);
        ASSERT_FALSE(token.empty());
        EXPECT_EQ(applied(row.text, L::edit(row.change, token[0].range, row.text, noon(), berlin())), row.expected);
    }
    // A range past the text gives nothing for every change; so does reopen of a range that is
    // not a whole token.
    const std::u16string text = u"x (@2025-03-01)";
    // The text is 15 units long and the range {2, 14} ends at 16, one past the end. Each kind of
    // change has to refuse it before touching the text.
    for (const auto& change :
         {L::Change::complete(), L::Change::reopen(), L::Change::replace(replacement), L::Change::remove()}) {
        EXPECT_FALSE(L::edit(change, {2, 14}, text, noon(), berlin()));
    }
    // The token starts at 6 and is 13 long, so {2, 12} begins before it and ends inside it. The
    // ticked box alone is not enough for an edit.
    EXPECT_FALSE(L::edit(L::Change::reopen(), {2, 12}, u"- [x] (@2025-03-01)", noon(), berlin()));
    EXPECT_EQ(L::Change::reopen().actionName(), "Mark Reminder Not Done");
    EXPECT_EQ(L::Change::replace(replacement).actionName(), "Change Reminder");
}

TEST(MarkdownReminderLine, EditsARecord) {
    const std::u16string text =
        u"- [x] Done one (@2025-03-01)\n- [ ] Open one (@2025-03-02)\nWalk (@2026-03-01, every day)\n";
    const auto lines = L::all(text);
    ASSERT_EQ(lines.size(), 3u);
    // A change that the box already shows gives no edit: a done item cannot be completed, nor an
    // open one reopened.
    EXPECT_FALSE(lines[0].edit(L::Change::complete(), text, noon(), berlin()));
    EXPECT_FALSE(lines[1].edit(L::Change::reopen(), text, noon(), berlin()));
    EXPECT_EQ(applied(text, lines[0].edit(L::Change::reopen(), text, noon(), berlin())),
              "- [ ] Done one (@2025-03-01)\n- [ ] Open one (@2025-03-02)\nWalk (@2026-03-01, every day)\n");
    // A completed repeating reminder is found with the old record and changed in its new token.
    const std::string completed = applied(text, lines[2].completionEdit(text, noon(), berlin()));
    EXPECT_EQ(
        completed,
        "- [x] Done one (@2025-03-01)\n- [ ] Open one (@2025-03-02)\nWalk (@2026-03-01, every day, done 2026-03-10)\n");
    EXPECT_EQ(applied(toUTF16(completed), lines[2].edit(L::Change::remove(), toUTF16(completed), noon(), berlin())),
              "- [x] Done one (@2025-03-01)\n- [ ] Open one (@2025-03-02)\nWalk\n");
}

// completionUndo() gets no text. It works out from the record alone how the line will read after
// completion and which change takes that back, so its answer has to agree with what
// completionEdit() really writes.
TEST(MarkdownReminderLine, CompletionUndo) {
    const std::u16string text =
        u"- [ ] Call Ann (@2025-03-01)\nWalk (@2026-03-01 9:00 AM, every day)\nplain (@2025-03-01)";
    const auto lines = L::all(text);
    const auto once = lines[0].completionUndo(noon(), berlin());
    ASSERT_TRUE(once);
    EXPECT_EQ(once->after.task, L::Task::done);
    EXPECT_EQ(once->undo, L::Change::reopen());
    // Applying the completion, then the undo, restores the bytes.
    const std::u16string done = toUTF16(applied(text, lines[0].completionEdit(text, noon(), berlin())));
    // Listing the changed note must give exactly the predicted record; otherwise the undo could
    // not find its line.
    EXPECT_EQ(L::all(done)[0], once->after);
    EXPECT_EQ(applied(done, once->after.edit(once->undo, done, noon(), berlin())), toUTF8(text));

    const auto repeating = lines[1].completionUndo(noon(), berlin());
    ASSERT_TRUE(repeating);
    EXPECT_EQ(repeating->after.token, "(@2026-03-01 9:00 AM, every day, done 2026-03-10)");
    const std::u16string ticked = toUTF16(applied(text, lines[1].completionEdit(text, noon(), berlin())));
    EXPECT_EQ(L::all(ticked)[1], repeating->after);
    // The undo must bring back the token without any done part. Reopening a plain line can leave
    // an earlier done day behind, so the restored bytes are compared and not the kind of change.
    EXPECT_EQ(applied(ticked, repeating->after.edit(repeating->undo, ticked, noon(), berlin())), toUTF8(text));

    // A one-off reminder on a line without a box cannot be completed, so there is nothing to undo.
    EXPECT_FALSE(lines[2].completionUndo(noon(), berlin()));
}

}  // namespace
}  // namespace tovu

namespace tovu {
namespace {

// Read in binary mode so that CR LF reaches the tests unchanged on every platform. A file that
// cannot be opened reads as an empty string, which then fails the comparison.
std::string readFixture(const std::string& name) {
    std::ifstream in(testing::sourceRoot() / "testdata/reminders" / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The reviewed files are written again with TOVU_WRITE_GOLDEN set, to be looked at in the diff.
void expectFixture(const std::string& actual, const std::string& name) {
    // The stream is closed at the end of the statement, so the comparison below already reads the
    // newly written file.
    if (std::getenv("TOVU_WRITE_GOLDEN") != nullptr) {
        std::ofstream(testing::sourceRoot() / "testdata/reminders" / name, std::ios::binary) << actual;
    }
    EXPECT_EQ(actual, readFixture(name)) << name;
}

// A note with quotes, lists, every task state, a table, fences, "$$", "%%", front matter, CR LF,
// U+2028, two tokens on a line and characters outside the BMP: its listing and every change of
// every reminder, against reviewed files; each completion undone restores the bytes.
TEST(MarkdownReminderLine, FixtureNote) {
    const testing::PinnedTimeZone pinned("Europe/Berlin", "en_US");
    const std::u16string note = platform::toUTF16(readFixture("note.md"));
    const auto lines = L::all(note);
    // Four spaces, as the format check lays out JSON files.
    expectFixture(nlohmann::json(lines).dump(4) + "\n", "note.lines.json");

    std::string edits;
    for (const auto& line : lines) {
        edits += "== line " + std::to_string(line.line) + " " + line.token + "\n";
        // The replacement keeps the line's own recurrence but has neither snooze nor done day, so
        // the stored edits also show those parts going away.
        const R replacement{{2026, 4, 1}, R::Time{7, 45}, line.reminder.recurrence, std::nullopt, std::nullopt};
        for (const auto& change :
             {L::Change::complete(), L::Change::reopen(), L::Change::replace(replacement), L::Change::remove()}) {
            // Each change starts from the untouched note, so the results do not build on one
            // another.
            const auto edit = line.edit(change, note, noon(), berlin());
            edits += std::string(change.actionName()) + ": ";
            if (!edit) {
                edits += "<none>\n";
                continue;
            }
            const std::u16string after = toUTF16(applied(note, edit));
            // Show the changed line only.
            const auto changed = platform::lineRange(after, {edit->range.location, 0});
            edits += toUTF8(platform::substring(after, changed));
            // The last line of the note may have no terminator; one is added so that the next
            // entry starts on its own line.
            if (edits.back() != '\n') edits += "\n";
        }
        const auto completion = line.completionEdit(note, noon(), berlin());
        const auto undo = line.completionUndo(noon(), berlin());
        if (completion && undo) {
            const std::u16string completed = toUTF16(applied(note, completion));
            // A completion rewrites a reminder in place and must not add or lose a record.
            EXPECT_EQ(L::all(completed).size(), lines.size());
            // Reopening writes an open box: an in-progress "[/]" comes back as "[ ]".
            std::u16string expected = note;
            // The search is limited to this record's line, so a half-done box elsewhere in the
            // note is left alone. The location counts from the start of the note, and one past it
            // is the character between the brackets.
            const auto box = platform::findLiteral(note, u"[/]", *line.lineRange(note));
            if (!box.isNotFound()) expected[static_cast<std::size_t>(box.location + 1)] = u' ';
            EXPECT_EQ(applied(completed, undo->after.edit(undo->undo, completed, noon(), berlin())), toUTF8(expected))
                << line.token;
        }
    }
    // Compared once at the end, so one file holds the results for every reminder in the note.
    expectFixture(edits, "note.edits.txt");
}

}  // namespace
}  // namespace tovu
