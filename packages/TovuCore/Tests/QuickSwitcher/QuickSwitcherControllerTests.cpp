/*
 * Tests QuickSwitcherController step by step, with background work held in a queue until a test
 * runs it. present() asks the sources for their state and may hand the pool an index build and a
 * load of the other vaults; results come back over the main queue, and an installed build
 * refreshes the rows if the switcher is open. settle() plays both sides in order, while some tests
 * take work out of the pool to make it finish late. Rows are compared by id, such as
 * "note:work|Plan.md" or "create:pla". One test uses real pool threads instead.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcherController.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuPlatform/queues/Clock.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovu {
namespace {

NoteFile file(const std::string& relativePath, double modified = 1) {
    return NoteFile("/vaults/" + relativePath, relativePath, Date::fromUnix(modified));
}

// A host with vaults kept in memory, a hand-driven pool and a main queue on a manual clock.
class QuickSwitcherControllerTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path(), "switcher.tests"};
    platform::MainQueue main{std::make_shared<platform::ManualClock>()};
    // Work waits here until a test runs it, so the state between a request and its result can be
    // examined.
    std::deque<platform::Work> pool;
    std::optional<std::string> active = "work";
    std::vector<std::string> vaults = {"work"};
    std::int64_t revision = 1;
    std::map<std::string, std::vector<NoteFile>> notes;
    std::optional<QuickSwitcherKey> current;
    std::vector<std::pair<std::string, QuickSwitcherOpening>> activated;
    // Declared last and so destroyed first, while the defaults, main queue and pool it was given
    // still exist.
    std::shared_ptr<QuickSwitcherController> controller;

    void SetUp() override {
        notes["work"] = {file("Plan.md", 3), file("Projects/Planning.md", 2), file("Ideas.md", 1)};
        controller = makeController();
        controller->setSources(sources());
    }

    // Gives a controller without sources. All controllers made here share the same defaults, so a
    // new one starts with the recents that an earlier one stored.
    std::shared_ptr<QuickSwitcherController> makeController() {
        auto made = QuickSwitcherController::make(
            defaults, {&main, [this](platform::Work work) { pool.push_back(std::move(work)); }});
        made->onActivate = [this](const QuickSwitcherRow& row, QuickSwitcherOpening opening) {
            // The host finds the switcher closed already.
            EXPECT_FALSE(controller && controller->isPresented());
            activated.emplace_back(row.id(), opening);
        };
        return made;
    }

    // The functions read the fixture each time they are called, so a test changes the host by
    // assigning to its fields. The fourth dereferences active and must not be called while no
    // vault is active; a vault without an entry in notes gives an empty list.
    QuickSwitcherSources sources() {
        return {[this] { return active; },
                [this] { return vaults; },
                [this] { return revision; },
                [this] { return notes[*active]; },
                [this](const std::string& vault) { return notes[vault]; },
                [](const std::string& vault) -> std::optional<std::string> { return "Vault " + vault; },
                [this] { return current; }};
    }

    // Runs the pool's work in order, then what it posted to the main queue.
    void settle() {
        while (!pool.empty()) {
            // Taken out of the queue before it runs, because running it can lead to new work being
            // appended.
            auto work = std::move(pool.front());
            pool.pop_front();
            work();
            // Run after each piece of work, since an installed load can start a rebuild, which
            // this same loop then picks up.
            main.runDue();
        }
        main.runDue();
    }

    std::vector<std::string> ids() const {
        std::vector<std::string> result;
        for (const auto& row : controller->rows()) result.push_back(row.id());
        return result;
    }
};

using Ids = std::vector<std::string>;

TEST_F(QuickSwitcherControllerTest, PresentBuildsInTheBackgroundAndTypingRefreshesAtOnce) {
    controller->present();
    EXPECT_TRUE(controller->isPresented());
    EXPECT_EQ(controller->focusRequests(), 1);
    EXPECT_EQ(controller->buildCount(), 0);
    // Commands need no index, so they are there before the build has run.
    EXPECT_EQ(ids(), (Ids{"command:today", "command:newNote", "command:recordMemo", "command:ask"}));
    controller->setText("pla");
    EXPECT_TRUE(ids().empty());  // no index yet: no notes, no create row
    settle();
    EXPECT_EQ(controller->buildCount(), 1);
    EXPECT_EQ(ids(), (Ids{"note:work|Plan.md", "note:work|Projects/Planning.md", "create:pla"}));
    controller->setText("plan");
    EXPECT_EQ(ids(),
              (Ids{"note:work|Plan.md", "note:work|Projects/Planning.md"}));  // the exact hit leaves out the create row
    controller->setText("");
    // The keys are row numbers: three notes fill rows 0 to 2, so the commands begin at 3.
    EXPECT_EQ(controller->headers(), (std::map<int, std::string>{{0, "Recent"}, {3, "Commands"}}));
    EXPECT_EQ(controller->vaultName("work"), "Vault work");
}

TEST_F(QuickSwitcherControllerTest, SupersededBuildNeverInstalls) {
    controller->present();
    ASSERT_EQ(pool.size(), 1U);
    // Held back by hand so that it can finish after the build that replaces it.
    auto first = std::move(pool.front());
    pool.clear();
    controller->dismiss();
    notes["work"] = {file("Renamed.md")};
    // The new revision tells the controller that its inputs changed; without it the second present
    // would start no build.
    ++revision;
    controller->present();
    ASSERT_EQ(pool.size(), 1U);
    settle();
    first();  // the old build ends last
    main.runDue();
    // The count covers installed builds, so the late one must not raise it.
    EXPECT_EQ(controller->buildCount(), 1);
    controller->setText("ren");
    EXPECT_EQ(ids(), (Ids{"note:work|Renamed.md", "create:ren"}));
}

TEST_F(QuickSwitcherControllerTest, BuildWhileClosedInstallsWithoutTouchingRowsAndUnchangedInputsStartNone) {
    controller->present();
    controller->dismiss();
    const auto rowsBefore = controller->rows();
    int changes = 0;
    controller->willChange = [&] { ++changes; };
    settle();
    EXPECT_EQ(controller->buildCount(), 1);
    // Installing while closed neither replaces the rows nor calls willChange; the index just waits
    // for the next opening.
    EXPECT_EQ(controller->rows(), rowsBefore);
    EXPECT_EQ(changes, 0);
    controller->present();
    // Vault and revision are as they were for the installed build, so opening again queues
    // nothing.
    EXPECT_TRUE(pool.empty());
    ++revision;
    controller->dismiss();
    controller->present();
    EXPECT_EQ(pool.size(), 1U);
}

TEST_F(QuickSwitcherControllerTest, OtherVaultsLoadInTheBackground) {
    vaults = {"work", "home", "spare"};
    notes["home"] = {file("Garden.md")};
    notes["spare"] = {file("Gear.md")};
    controller->present();
    settle();  // build, load (a change), rebuild
    // One build for the active vault alone, then another once the load has brought the other
    // vaults' notes.
    EXPECT_EQ(controller->buildCount(), 2);
    controller->setText("gar");
    EXPECT_EQ(ids(), (Ids{"note:home|Garden.md", "create:gar"}));
    controller->dismiss();
    // Closing has cleared the text, so the list is unfiltered again: three notes from work and one
    // each from home and spare put the commands at row 5.
    EXPECT_EQ(controller->headers(),
              (std::map<int, std::string>{{0, "Recent"}, {5, "Commands"}}));  // every vault's notes
    controller->present();
    settle();  // an unchanged load starts no build
    EXPECT_EQ(controller->buildCount(), 2);
}

TEST_F(QuickSwitcherControllerTest, TwoLoadsFinishingOutOfOrderInstallTheNewer) {
    vaults = {"work", "home"};
    // Both loads start from the same empty snapshot; the first reads the vault before a rename,
    // the second after it, and the first finishes last.
    controller->present();
    controller->dismiss();
    controller->present();
    // Opening again queues a second load but no second build, as the first build is still waiting
    // with the same inputs.
    ASSERT_EQ(pool.size(), 3U);  // the build and two loads
    auto build = std::move(pool[0]);
    auto older = std::move(pool[1]);
    auto newer = std::move(pool[2]);
    pool.clear();
    build();
    // A load reads the notes when it runs, so swapping the list before each call decides what it
    // finds.
    notes["home"] = {file("Yard.md")};
    newer();
    notes["home"] = {file("Garden.md")};
    older();
    main.runDue();
    settle();
    // The first build and one rebuild for the newer load; the older result starts none.
    EXPECT_EQ(controller->buildCount(), 2);
    controller->setText("yar");
    EXPECT_EQ(ids(), (Ids{"note:home|Yard.md", "create:yar"}));
    controller->setText("gar");
    EXPECT_EQ(ids(), (Ids{"create:gar"}));
}

TEST_F(QuickSwitcherControllerTest, WithoutAnActiveVaultTheIndexHoldsTheLoadedVaults) {
    // The index must now come from the loaded vaults alone.
    active.reset();
    vaults = {"home"};
    notes["home"] = {file("Garden.md")};
    controller->present();
    settle();
    controller->setText("g");
    EXPECT_EQ(ids(), (Ids{"note:home|Garden.md", "create:g"}));
}

TEST_F(QuickSwitcherControllerTest, HighlightWrapsAndClamps) {
    controller->present();
    settle();
    ASSERT_EQ(controller->rows().size(), 7U);  // three notes, four commands
    // Seven rows, so steps count modulo 7: -8 from row 0 is the same as -1 and ends at 6, and 14
    // from row 2 is two full rounds. The remainder of a negative number is negative in C++, so a
    // plain % would not give these results.
    const struct {
        int from;
        int step;
        int to;
    } moves[] = {{0, -1, 6}, {6, 1, 0}, {0, -8, 6}, {2, 14, 2}, {3, 1, 4}};
    for (const auto& move : moves) {
        controller->setHighlighted(move.from);
        controller->moveHighlight(move.step);
        EXPECT_EQ(controller->highlighted(), move.to) << move.from << " by " << move.step;
    }
    controller->setHighlighted(6);
    controller->setText("idea");  // a new text resets the highlight
    EXPECT_EQ(controller->highlighted(), 0);
    controller->setHighlighted(1);
    int changes = 0;
    controller->willChange = [&] { ++changes; };
    controller->setText("idea");  // the same text refreshes nothing
    EXPECT_EQ(controller->highlighted(), 1);
    // Setting the text announces itself once even when it is equal; the highlight staying at 1
    // shows that the rows were not rebuilt.
    EXPECT_EQ(changes, 1);
    controller->willChange = nullptr;
    // A text beginning with ">" gets no create row, so an unmatched one leaves the list empty.
    // Moving and activating must then do nothing, and the highlight rests at 0.
    controller->setText(">zzz");
    EXPECT_TRUE(controller->rows().empty());
    controller->moveHighlight(1);
    controller->activateHighlighted(QuickSwitcherOpening::here);
    EXPECT_TRUE(activated.empty());
    EXPECT_EQ(controller->highlighted(), 0);
}

TEST_F(QuickSwitcherControllerTest, ActivationClosesFirstAndHandsTheRowOver) {
    controller->present();
    settle();
    controller->setText("pla");
    // Moves from Plan.md to Projects/Planning.md, the second row.
    controller->moveHighlight(1);
    controller->activateHighlighted(QuickSwitcherOpening::newTab);
    EXPECT_EQ(controller->text(), "");
    controller->present();
    controller->setText("pla");
    // Numbers count from 1, and "pla" shows three rows with the create row. So 0, 4 and 10 match
    // no row and must leave the switcher open.
    for (const int ignored : {0, 10, 4}) controller->activateNumber(ignored);
    EXPECT_EQ(activated.size(), 1U);
    // The highlight is put elsewhere to show that the number alone chooses the row.
    controller->setHighlighted(2);
    controller->activateNumber(1);
    controller->present();
    // The surrounding blanks and the newline are trimmed, giving the id "create:new idea".
    controller->setText("  new idea \n");
    controller->createFromQuery();
    // A blank text and a command query name no note, so nothing is created and the switcher stays
    // open.
    for (const char* nothing : {" \n ", ">new"}) {
        controller->present();
        controller->setText(nothing);
        controller->createFromQuery();
        EXPECT_TRUE(controller->isPresented()) << nothing;
    }
    EXPECT_EQ(activated, (std::vector<std::pair<std::string, QuickSwitcherOpening>>{
                             {"note:work|Projects/Planning.md", QuickSwitcherOpening::newTab},
                             {"note:work|Plan.md", QuickSwitcherOpening::here},
                             {"create:new idea", QuickSwitcherOpening::here}}));
    // Activating records nothing: the host reports openings.
    EXPECT_TRUE(controller->recents().keys.empty());
}

TEST_F(QuickSwitcherControllerTest, EscapeClearsThenCloses) {
    controller->present();
    controller->setText("x");
    controller->escape();
    EXPECT_TRUE(controller->isPresented());
    EXPECT_EQ(controller->text(), "");
    controller->escape();
    EXPECT_FALSE(controller->isPresented());
    controller->setText("kept");
    controller->dismiss();  // closed already: the text stays
    EXPECT_EQ(controller->text(), "kept");
    // Text set while closed is dropped on opening, so the switcher starts empty.
    controller->toggle();
    EXPECT_TRUE(controller->isPresented());
    EXPECT_EQ(controller->text(), "");
    controller->toggle();
    EXPECT_FALSE(controller->isPresented());
}

TEST_F(QuickSwitcherControllerTest, RecentsWithoutSourcesAndTheFrontNoteLeftOut) {
    // Ten notes are recorded, more than the eight that the list shows, with r9 the latest.
    for (int number = 0; number < 10; ++number) controller->recordOpened("work", "r" + std::to_string(number) + ".md");
    auto bare = makeController();
    // Swapped in because ids() and the activation check look at the fixture's controller. This one
    // has no sources and knows the notes from the stored recents alone.
    std::swap(controller, bare);
    controller->present();
    EXPECT_EQ(controller->rows().size(), 8U + 4U);
    EXPECT_EQ(controller->rows().front().asNote()->note.title, "r9");
    EXPECT_TRUE(controller->rows().front().asNote()->isRecent);
    EXPECT_FALSE(controller->vaultName("work"));
    controller->setText("r9");
    EXPECT_TRUE(controller->rows().empty());  // no create row without an index
    // Creating from the text works even though no create row is offered.
    controller->createFromQuery();
    EXPECT_EQ(activated.back().first, "create:r9");
    std::swap(controller, bare);

    notes["work"] = {file("r9.md", 1), file("r8.md", 2), file("Other.md", 3)};
    current = QuickSwitcherKey{"work", "r9.md"};
    controller->present();
    settle();
    // r9 is the note in front and is left out. r8 comes first as a recent note, although Other.md
    // was modified later; the recents r0 to r7 don't exist in the vault and so don't appear.
    EXPECT_EQ(ids(), (Ids{"note:work|r8.md", "note:work|Other.md", "command:today", "command:newNote",
                          "command:recordMemo", "command:ask"}));
    controller->setText("r9");
    EXPECT_EQ(ids().front(), "note:work|r9.md");  // a typed query still finds it
}

TEST_F(QuickSwitcherControllerTest, RecordingTheFirstNoteAgainLeavesTheDefaultsFileAlone) {
    controller->recordOpened("work", "a.md");
    controller->recordOpened("work", "b.md");
    struct stat before {};
    ASSERT_EQ(::stat(defaults.filePath().c_str(), &before), 0);
    controller->recordOpened("work", "b.md");
    struct stat after {};
    ASSERT_EQ(::stat(defaults.filePath().c_str(), &after), 0);
    // A write that replaces the file would change its inode, and a write in place its modification
    // time, so both are compared.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    controller->recordMoved("work", "a.md", "c.md");
    // The moved note keeps its place behind b.md and is not treated as newly opened.
    EXPECT_EQ(QuickSwitcherRecents::load(defaults).keys,
              (std::vector<QuickSwitcherKey>{{"work", "b.md"}, {"work", "c.md"}}));
    EXPECT_EQ(makeController()->recents(), controller->recents());
}

TEST_F(QuickSwitcherControllerTest, BuildsAndLoadsOnThePoolInstallOnTheMainQueue) {
    notes["home"] = {file("Garden.md")};
    vaults = {"work", "home"};
    // The host's lists as a real host keeps them: read from pool threads while the main thread works.
    const auto frozen = notes;
    // Without a pool function the work runs on real threads rather than in the fixture's deque.
    auto pooled = QuickSwitcherController::make(defaults, {&main, {}});
    auto sourcesOnPool = sources();
    // These capture a constant copy, because operator[] on the shared map can insert and must not
    // run on several threads at once.
    sourcesOnPool.activeNotes = [frozen] { return frozen.at("work"); };
    sourcesOnPool.otherVaultNotes = [frozen](const std::string& vault) { return frozen.at(vault); };
    pooled->setSources(sourcesOnPool);
    pooled->present();
    pooled->setText("gar");
    const auto found = [&] { return !pooled->rows().empty() && pooled->rows().front().id() == "note:home|Garden.md"; };
    // Uses real time, since the work runs on real threads and the manual clock stands still.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!found() && std::chrono::steady_clock::now() < deadline) {
        main.runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Installed builds refresh the open switcher's rows; a build the load superseded never counts.
    EXPECT_TRUE(found());
    EXPECT_GE(pooled->buildCount(), 1);
    // Two installs when the first build lands before the load's rebuild, and one when the rebuild
    // supersedes it.
    EXPECT_LE(pooled->buildCount(), 2);
}

TEST_F(QuickSwitcherControllerTest, ReleasedControllerDropsResults) {
    vaults = {"work", "home"};
    controller->present();
    // Drops the fixture's reference while a build and a load are still queued. They must run
    // without a controller to report to, and queue no further work.
    controller.reset();
    settle();
    EXPECT_TRUE(pool.empty());
}

}  // namespace
}  // namespace tovu
