/*
 * Drives NoteHistoryView through its public calls and checks what it would show: the chosen row,
 * the day groups, the texts and the restore state. Most tests hand-build entries and push them in
 * with applyListing, so no history is read and the view holds a null one. The last test uses a
 * real history and follows the whole path: fetchListing to applyListing, makePreview to
 * applyPreview, then beginRestore, restore and finishRestore. In that path the results are made by
 * one call and applied by another, so a test can change the selection in between.
 */
#include "TovuCore/History/NoteHistoryView.h"

#include <gtest/gtest.h>

#include "NoteHistoryFixture.h"
#include "TovuTestSupport/PinnedTimeZone.h"

namespace tovu {
namespace {

using tovu::testing::HistoryVault;

// The entry keeps only the size and hash of the text, not the text itself. These are what ties a
// row to the note's current text, so entry("a", now, "now") counts as current in a view whose text
// is "now".
HistoryEntry entry(std::string id, Date date, std::string text, VersionCause cause = VersionCause::typing,
                   bool thisDevice = true, std::string deviceName = "This Mac") {
    return {std::move(id),
            "0123456789abcdef0123456789abcdef",
            date,
            cause,
            std::move(deviceName),
            thisDevice,
            std::nullopt,
            static_cast<std::int64_t>(text.size()),
            HistoryHash::hex(text),
            "x"};
}

// The history is null, so a view made here must not be asked to fetch a listing or read a version.
// The restore callback accepts every text.
NoteHistoryView viewOf(std::vector<HistoryEntry> entries, int downloading = 0, std::string current = "now") {
    NoteHistoryView view(nullptr, "n.md", "Plan", std::move(current), [](const std::string&) { return true; });
    view.applyListing({std::move(entries), downloading});
    return view;
}

TEST(NoteHistoryViewTests, SelectsTheNewestVersionThatDiffersFromNow) {
    const Date now = Date::now();
    // Row a has the hash of "now" and is passed over, so the older b is selected.
    auto view = viewOf({entry("a", now, "now"), entry("b", now.addingSeconds(-60), "before")});
    EXPECT_EQ(view.selection(), "b");
    EXPECT_TRUE(view.isCurrent(view.listing()->entries[0]));

    // With no differing row the selection falls back to the newest one, and its preview then
    // leaves nothing to restore.
    auto allCurrent = viewOf({entry("a", now, "now"), entry("b", now.addingSeconds(-60), "now")});
    EXPECT_EQ(allCurrent.selection(), "a");
    allCurrent.applyPreview({NoteHistoryView::makePreview("a", "now", "now"), std::nullopt});
    EXPECT_FALSE(allCurrent.canRestore());
    EXPECT_TRUE(
        allCurrent.summary(*allCurrent.preview(), *allCurrent.selected()).ends_with("This is the note as it is now."));

    auto empty = viewOf({});
    EXPECT_EQ(empty.selection(), std::nullopt);
    EXPECT_TRUE(empty.days().empty());
    EXPECT_FALSE(empty.canRestore());
    // A later listing does not choose again.
    auto relisted = viewOf({entry("a", now, "before")});
    // select keeps an id even if no row has it. selected() looks the id up in the listing and so
    // returns null, while selection() still gives "gone".
    relisted.select("gone");
    relisted.applyListing({{entry("a", now, "before")}, 0});
    EXPECT_EQ(relisted.selection(), "gone");
    EXPECT_EQ(relisted.selected(), nullptr);
}

TEST(NoteHistoryViewTests, GroupsByDayAndNamesEachRow) {
    // Pinned before the calendar is read, so that the day boundaries and the English titles do not
    // depend on the machine.
    tovu::testing::PinnedTimeZone pinned("Europe/Berlin", "en_US");
    const Date now = Date::now();
    const platform::Calendar calendar = platform::Calendar::current();
    // Counted from midnight and not from now, so the test holds at any hour: one second past
    // midnight is today, and 3600 seconds before it is 23:00 yesterday. Entry c at 22:59 joins b
    // in the same group.
    const Date today = calendar.startOfDay(now).addingSeconds(1);
    const Date yesterday = calendar.startOfDay(now).addingSeconds(-3600);
    const Date earlier = *calendar.date(2025, 3, 3);
    NoteHistoryView view(
        nullptr, "n.md", "Plan", "now", [](const std::string&) { return true; }, calendar);
    view.applyListing({{entry("a", today, "1"), entry("b", yesterday, "2"),
                        entry("c", yesterday.addingSeconds(-60), "3"), entry("d", earlier.addingSeconds(43200), "4")},
                       0});
    const auto days = view.days();
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].title, "Today");
    EXPECT_EQ(days[1].title, "Yesterday");
    EXPECT_EQ(days[1].entries.size(), 2u);
    EXPECT_EQ(days[2].title, "Mar 3, 2025");
    EXPECT_EQ(view.header(), "Version History of \u201cPlan\u201d");

    // The byline depends on the cause and the device: a generated version names its kind and the
    // device, a collaborator's version gives the name in by and leaves the device out, and typing
    // on this device is "You".
    HistoryEntry generated = entry("g", today, "x", VersionCause::generated, false, "Ben's Mac");
    EXPECT_EQ(NoteHistoryView::byline(generated), "Summary \u00b7 Ben's Mac");
    HistoryEntry shared = entry("s", today, "x", VersionCause::collaborator, false, "Ben's Mac");
    shared.by = "Ana";
    EXPECT_EQ(NoteHistoryView::byline(shared), "Ana");
    EXPECT_EQ(NoteHistoryView::byline(entry("t", today, "x")), "You");

    EXPECT_EQ(NoteHistoryView::downloadingText(1), "1 file of versions from another device is downloading.");
    EXPECT_EQ(NoteHistoryView::downloadingText(3), "3 files of versions from other devices are downloading.");
}

TEST(NoteHistoryViewTests, SummariesCountLines) {
    tovu::testing::PinnedTimeZone pinned("UTC", "en_US");
    // 1741016460 is 15:41 UTC on that day, which the pinned zone and locale turn into 3:41 PM.
    const HistoryEntry restoredOne = entry("e", Date::fromUnix(1741016460), "a\nb\nc");
    auto view = viewOf({restoredOne});
    // The second argument is the note's text now and the third the version's text. Going from
    // "a\nc" to "a\nb\nc" adds b and takes nothing away, hence 1 and 0.
    const auto preview = NoteHistoryView::makePreview("e", "a\nc", "a\nb\nc");
    EXPECT_EQ(view.summary(preview, restoredOne),
              "Mar 3, 2025, 3:41\u202fPM. Restoring brings back 1 line and removes 0 lines.");
    // A different text whose lines all match (only a line end differs at the end).
    const HistoryEntry sameLines = entry("f", Date::fromUnix(1741016460), "a\nb\n");
    EXPECT_TRUE(
        view.summary(NoteHistoryView::makePreview("f", "a\nb\n", "a\nb\n"), sameLines).ends_with("Same text as now."));
}

TEST(NoteHistoryViewTests, ListsAgainWhileFilesDownload) {
    auto view = viewOf({}, 1);
    // The argument bounds the repeats: 19 still allows another listing and 20 ends them, even
    // though a file is still downloading.
    EXPECT_TRUE(view.shouldListAgain(0));
    EXPECT_TRUE(view.shouldListAgain(19));
    EXPECT_FALSE(view.shouldListAgain(20));
    EXPECT_EQ(view.emptyStateDetail(), "1 file of versions from another device is downloading.");
    // With nothing left to download there is no reason to list again, however low the number is.
    view.applyListing({{}, 0});
    EXPECT_FALSE(view.shouldListAgain(1));
}

TEST(NoteHistoryViewTests, PreviewsAndRestoresThroughTheHistory) {
    HistoryVault vault;
    std::shared_ptr<NoteHistory> history = vault.history("devicea");
    history->record("line one\nold line\nline three", "n.md", VersionCause::askVault);
    // Moves the clock on so that the two versions have an order in time.
    vault.clock().advance(1);
    history->record("line one\nnew line\nline three", "n.md", VersionCause::askVault);

    std::vector<std::string> restored;
    // Captured by reference, so changing it later changes what the callback reports. The callback
    // stores the text before it answers, so refused restores are recorded too.
    bool answer = false;
    NoteHistoryView view(history, "n.md", "N", "line one\nnew line\nline three", [&](const std::string& text) {
        restored.push_back(text);
        return answer;
    });
    view.applyListing(view.fetchListing());
    ASSERT_NE(view.selected(), nullptr);
    EXPECT_EQ(view.beginRestore(), std::nullopt);  // no preview yet

    // A preview for a row no longer selected is dropped.
    const HistoryEntry older = *view.selected();
    auto result = view.makePreview(older);
    view.select(view.listing()->entries[0].id);
    view.applyPreview(result);
    EXPECT_EQ(view.preview(), std::nullopt);
    view.select(older.id);
    view.applyPreview(view.makePreview(older));
    ASSERT_NE(view.selectedPreview(), nullptr);
    // Restoring swaps "new line" for "old line": one line goes and one comes back.
    EXPECT_EQ(view.selectedPreview()->removed, 1);
    EXPECT_EQ(view.selectedPreview()->restored, 1);
    EXPECT_TRUE(view.canRestore());

    // beginRestore hands out the text and marks the view as restoring, which blocks a second
    // restore until finishRestore takes the callback's answer. A refusal sets the problem and
    // makes restoring possible again.
    const auto text = view.beginRestore();
    ASSERT_TRUE(text);
    EXPECT_TRUE(view.isRestoring());
    EXPECT_FALSE(view.canRestore());
    EXPECT_FALSE(view.finishRestore(view.restore()(*text)));
    EXPECT_EQ(view.problem(), "The note could not be changed right now. Nothing was lost; try again.");
    EXPECT_TRUE(view.canRestore());
    view.dismissProblem();
    answer = true;
    EXPECT_TRUE(view.finishRestore(view.restore()(*view.beginRestore())));
    // Two equal texts: the refused attempt and the accepted one each passed on the whole older
    // version.
    EXPECT_EQ(restored, (std::vector<std::string>{"line one\nold line\nline three", "line one\nold line\nline three"}));

    // A version that cannot be read is reported and the previous preview stays.
    HistoryEntry missing = older;
    // Only the id differs from the readable entry, so the id is what makes the reading fail. The
    // row is not the selected one either, yet the failure still reaches problem().
    missing.id = "ffffffffffffffffffffffffffffffff";
    view.applyPreview(view.makePreview(missing));
    EXPECT_TRUE(view.problem()->starts_with("This version could not be read: "));
}

}  // namespace
}  // namespace tovu
