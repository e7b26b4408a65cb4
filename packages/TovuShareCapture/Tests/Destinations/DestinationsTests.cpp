/*
 * Checks the path from the list of folders and notes a capture can go to, through the user's
 * remembered choice, to the destination it names. The list is cut when made and kept as a JSON
 * file; a choice is kept separately in the defaults and must be resolved against the current list,
 * since its vault, folder or note may have gone. The search tests cover what is offered from the
 * same list, with and without a query. Most tests build their lists with one helper that fixes the
 * vault name and time.
 */
#include "TovuShareCapture/Destinations/CaptureChoice.h"
#include "TovuShareCapture/Destinations/SharedCaptureDestinations.h"

#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Note = SharedCaptureDestinations::Note;
using platform::Uuid;

// Two distinct vaults, so that a choice made in one can be resolved against the list of the other.
const Uuid vaultA = *Uuid::parse("AAAAAAAA-0000-0000-0000-000000000001");
const Uuid vaultB = *Uuid::parse("BBBBBBBB-0000-0000-0000-000000000002");

// Names carry their index, so the last entry left after a cut shows where it fell: "n" with 3
// gives n0.md, n1.md and n2.md.
std::vector<Note> notesNamed(std::size_t count, const std::string& prefix) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < count; ++i)
        notes.push_back({prefix + std::to_string(i) + ".md", prefix + std::to_string(i)});
    return notes;
}

// The fixed update time keeps two lists with the same entries equal, which the comparison after a
// write and read relies on.
SharedCaptureDestinations list(std::vector<std::string> folders, std::vector<Note> recent, std::vector<Note> notes = {},
                               std::optional<Uuid> vault = vaultA) {
    return SharedCaptureDestinations("Vault", vault, std::move(folders), std::move(recent), std::move(notes),
                                     *platform::parseIso8601("2026-03-01T09:15:00Z"));
}

TEST(SharedCaptureDestinationsTests, cutsListsToTheirCapsOnlyWhenMade) {
    std::vector<std::string> folders;
    for (int i = 0; i < 1500; ++i) folders.push_back("F" + std::to_string(i));
    const auto made = list(folders, notesNamed(20, "r"), notesNamed(6000, "n"));
    // The caps are 1000 folders, 12 recent notes and 5000 notes, and the front of each list is
    // what stays: F999 is the thousandth folder and n4999.md the five-thousandth note.
    EXPECT_EQ(made.folders.size(), 1000u);
    EXPECT_EQ(made.folders.back(), "F999");
    EXPECT_EQ(made.recentNotes.size(), 12u);
    EXPECT_EQ(made.notes.size(), 5000u);
    EXPECT_EQ(made.notes.back().path, "n4999.md");
    // A list exactly at its cap loses nothing.
    EXPECT_EQ(list(std::vector<std::string>(folders.begin(), folders.begin() + 1000), {}).folders.size(), 1000u);

    testing::TemporaryDirectory folder;
    nlohmann::json big = {{"vaultName", "V"},
                          {"folders", folders},
                          {"recentNotes", nlohmann::json::array()},
                          {"updatedAt", "2026-03-01T09:15:00Z"}};
    // This makes 1500 + 500 = 2000 folders, twice the cap. The file is written by hand because a
    // list made through the constructor would already be cut. All 2000 must be read back.
    for (int i = 0; i < 500; ++i) big["folders"].push_back(folders[static_cast<std::size_t>(i)]);
    testing::writeFile(folder / "ShareDestinations.json", big.dump());
    const auto read = SharedCaptureDestinationBoard(folder / "ShareDestinations.json").read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->folders.size(), 2000u);
}

TEST(SharedCaptureDestinationsTests, theBoardReadsWhatTheFormatAllows) {
    testing::TemporaryDirectory folder;
    // The "group" folder does not exist yet, so the first read finds nothing and the write has to
    // make the folder.
    const SharedCaptureDestinationBoard board(folder / "group/ShareDestinations.json");
    EXPECT_EQ(board.read(), std::nullopt);
    const auto written = list({"Inbox", "Work/Plans"}, {{"a.md", "A"}});
    board.write(written);
    EXPECT_EQ(board.read(), written);
    const auto json = nlohmann::json::parse(testing::readFile(board.fileURL()));
    // An empty note list is still written as an array, whereas a missing vault id leaves its key
    // out.
    EXPECT_EQ(json["notes"], nlohmann::json::array());
    board.write(list({}, {}, {}, std::nullopt));
    EXPECT_FALSE(nlohmann::json::parse(testing::readFile(board.fileURL())).contains("vaultID"));

    // Replaces the board's file with raw text, to reach forms that write() would not produce.
    const auto readText = [&](const std::string& text) {
        testing::writeFile(board.fileURL(), text);
        return board.read();
    };
    const std::string recent = R"("recentNotes":[{"path":"r.md","title":"R"}])";
    const auto withoutNotes =
        readText(R"({"vaultName":"V","folders":[],)" + recent + R"(,"updatedAt":"2026-03-01T09:15:00Z","x":1})");
    ASSERT_TRUE(withoutNotes);
    // Without a "notes" key the recent notes stand in for the full list. When the key is there, as
    // in the next case, allNotes() gives its entries alone and r.md is not added.
    EXPECT_EQ(withoutNotes->allNotes(), withoutNotes->recentNotes);
    EXPECT_EQ(withoutNotes->vaultID, std::nullopt);
    const auto nullID = readText(R"({"vaultName":"V","vaultID":null,"folders":[],)" + recent +
                                 R"(,"notes":[{"path":"n.md","title":"N"}],"updatedAt":"2026-03-01T09:15:00Z"})");
    ASSERT_TRUE(nullID);
    EXPECT_EQ(nullID->allNotes(), (std::vector<Note>{{"n.md", "N"}}));
    // A missing or unreadable time, a note without a title, or text that is not JSON makes the
    // whole board read as absent. The caller gets an empty optional, not an exception or a partial
    // list.
    EXPECT_EQ(readText(R"({"vaultName":"V","folders":[],)" + recent + "}"), std::nullopt);
    EXPECT_EQ(readText(R"({"vaultName":"V","folders":[],)" + recent + R"(,"updatedAt":"yesterday"})"), std::nullopt);
    EXPECT_EQ(
        readText(
            R"({"vaultName":"V","folders":[],"recentNotes":[{"path":"r.md"}],"updatedAt":"2026-03-01T09:15:00Z"})"),
        std::nullopt);
    EXPECT_EQ(readText("not json"), std::nullopt);
}

TEST(SharedCaptureDestinationsTests, lookupsPreferRecentNotesAndCompareAsUnicode) {
    const auto destinations =
        list({"Caf\u00E9"}, {{"Plan.md", "Recent title"}}, {{"Plan.md", "Other title"}, {"x.md", "X"}});
    // The same path is in both lists under different titles, and the recent entry wins.
    EXPECT_EQ(destinations.note("Plan.md")->title, "Recent title");
    EXPECT_TRUE(destinations.containsNote("x.md"));
    // Paths are compared with regard to case, unlike the search, which ignores it.
    EXPECT_FALSE(destinations.containsNote("PLAN.md"));
    // The list holds "é" as one code point and the lookup uses "e" with a combining accent. They
    // are the same text in Unicode though their bytes differ, so a byte comparison would miss the
    // folder.
    EXPECT_TRUE(destinations.containsFolder("Cafe\u0301"));
}

TEST(CaptureChoiceTests, resolvesAgainstTheList) {
    const auto destinations = list({"Work", "Home"}, {{"Projects/Plan.md", "Plan"}}, {{"Deep/Only.md", "Only"}});
    CaptureChoice choice{CaptureMode::folder, "Work", CaptureNoteTarget::path("Projects/Plan.md"), vaultA};
    // With no list nothing can be confirmed, so folder and note are dropped and the mode falls
    // back to a new note. The vault id stays, as there is no other to replace it.
    EXPECT_EQ(choice.resolved(std::nullopt, true),
              (CaptureChoice{CaptureMode::newNote, std::nullopt, std::nullopt, vaultA}));
    // Both entries are in the list, so the choice is unchanged. The note is kept even though
    // folder mode does not use it.
    EXPECT_EQ(choice.resolved(destinations, false), choice);

    // This vault also has a "Work" folder and the same note path, yet neither carries over: a path
    // chosen in one vault says nothing about another. Today's note is not tied to a path, so it
    // survives, and the choice takes the new vault's id.
    auto otherVault = list({"Work"}, {{"Projects/Plan.md", "Plan"}}, {}, vaultB);
    CaptureChoice today{CaptureMode::folder, "Work", CaptureNoteTarget::todaysNote(), vaultA};
    EXPECT_EQ(today.resolved(otherVault, true),
              (CaptureChoice{CaptureMode::newNote, std::nullopt, CaptureNoteTarget::todaysNote(), vaultB}));
    EXPECT_EQ(choice.resolved(otherVault, true).note, std::nullopt);
    // A choice without a vault id is treated like one from another vault, even where its paths
    // would match.
    CaptureChoice noVault{CaptureMode::note, "Work", CaptureNoteTarget::path("Projects/Plan.md"), std::nullopt};
    EXPECT_EQ(noVault.resolved(destinations, false),
              (CaptureChoice{CaptureMode::newNote, std::nullopt, std::nullopt, vaultA}));
    // The folder is checked in new note mode as well, so a stale name does not linger until the
    // mode changes back.
    CaptureChoice gone{CaptureMode::newNote, "Gone", std::nullopt, vaultA};
    EXPECT_EQ(gone.resolved(destinations, false),
              (CaptureChoice{CaptureMode::newNote, std::nullopt, std::nullopt, vaultA}));
    // With false as the second argument today's note cannot be used, so note mode falls back to a
    // new note.
    CaptureChoice todayNote{CaptureMode::note, std::nullopt, CaptureNoteTarget::todaysNote(), vaultA};
    EXPECT_EQ(todayNote.resolved(destinations, false).mode, CaptureMode::newNote);
    // This note is missing from the recent ones and is found in the full list, which is enough to
    // keep it.
    CaptureChoice deep{CaptureMode::note, std::nullopt, CaptureNoteTarget::path("Deep/Only.md"), vaultA};
    EXPECT_EQ(deep.resolved(destinations, false), deep);
}

TEST(CaptureChoiceTests, namesDestinations) {
    // An empty folder string names the vault's root, while an absent folder means that none was
    // chosen and gives no destination.
    EXPECT_EQ((CaptureChoice{CaptureMode::folder, "", {}, {}}.destination(std::nullopt)),
              SharedCaptureDestination::vaultRoot());
    EXPECT_EQ((CaptureChoice{CaptureMode::folder, {}, {}, {}}.destination(std::nullopt)), std::nullopt);
    // New note mode goes to the root even when a folder is still remembered.
    EXPECT_EQ((CaptureChoice{CaptureMode::newNote, "X", {}, {}}.destination(std::nullopt)),
              SharedCaptureDestination::vaultRoot());
    const CaptureChoice today{CaptureMode::note, {}, CaptureNoteTarget::todaysNote(), {}};
    // Today's note has no path of its own. The caller passes it in, and without it there is no
    // destination.
    EXPECT_EQ(today.destination(std::nullopt), std::nullopt);
    EXPECT_EQ(today.destination(std::string("Daily/2026-03-01.md")),
              SharedCaptureDestination::existingNote("Daily/2026-03-01.md"));
    EXPECT_EQ((CaptureChoice{CaptureMode::note, {}, CaptureNoteTarget::path("a.md"), {}}.destination(std::nullopt)),
              SharedCaptureDestination::existingNote("a.md"));
    EXPECT_EQ((CaptureChoice{CaptureMode::note, {}, {}, {}}.destination(std::nullopt)), std::nullopt);
}

TEST(CaptureChoiceTests, isKeptAsJSONInTheGroupsDefaults) {
    // The text is compared exactly, so key order counts: mode, folder, note, vaultID, with absent
    // fields left out. A path sits under "_0" inside its case's object, and today's note is an
    // empty object.
    EXPECT_EQ(encodeCaptureChoice(
                  {CaptureMode::note, std::nullopt, CaptureNoteTarget::path("Projects/Plan.md"), std::nullopt}),
              R"({"mode":"note","note":{"path":{"_0":"Projects/Plan.md"}}})");
    EXPECT_EQ(
        encodeCaptureChoice({CaptureMode::folder, "W", CaptureNoteTarget::todaysNote(), vaultA}),
        R"({"mode":"folder","folder":"W","note":{"todaysNote":{}},"vaultID":"AAAAAAAA-0000-0000-0000-000000000001"})");

    testing::TemporaryDirectory folder;
    auto defaults = std::make_shared<platform::UserDefaults>(folder.path(), "group.app.tovu");
    const CaptureChoiceMemory memory(defaults, std::string(CaptureChoiceMemory::shareSheetKey));
    EXPECT_EQ(memory.load(), std::nullopt);
    const CaptureChoice choice{CaptureMode::folder, "Work", CaptureNoteTarget::todaysNote(), vaultB};
    memory.save(choice);
    EXPECT_EQ(memory.load(), choice);
    // Stores raw bytes under the memory's own key, so that load() meets values that save() would
    // not write.
    const auto store = [&](const std::string& text) {
        defaults->setData(memory.key(), std::vector<std::uint8_t>(text.begin(), text.end()));
        return memory.load();
    };
    // An unknown mode, a note with two cases at once or a malformed vault id discards the whole
    // choice, not just the bad field.
    EXPECT_EQ(store(R"({"mode":"folders"})"), std::nullopt);
    EXPECT_EQ(store(R"({"mode":"note","note":{"todaysNote":{},"path":{"_0":"a.md"}}})"), std::nullopt);
    EXPECT_EQ(store(R"({"mode":"note","vaultID":"nope"})"), std::nullopt);
    // Nulls read as absent and unknown keys are skipped, which leaves a choice equal to the
    // default one.
    EXPECT_EQ(store(R"({"mode":"newNote","folder":null,"note":null,"other":1})"), (CaptureChoice{}));
    // A value of another type under the key also loads as no choice.
    defaults->set(memory.key(), "text, not bytes");
    EXPECT_EQ(memory.load(), std::nullopt);
}

TEST(CaptureSearchTests, ranksStartsThenWordStartsThenInnerMatches) {
    const auto destinations = list({"Archive/Old Inbox", "Inbox", "Work/in-progress", "Main"}, {});
    // A folder is ranked by its last path component: "in-progress" starts with the query and so
    // joins "Inbox" in the first group. "Old Inbox" matches at its second word, and "Main" only
    // inside a word. Within a group the list's order holds.
    EXPECT_EQ(CaptureSearch::folders(destinations, "in", std::nullopt, 4),
              (std::vector<std::string>{"Inbox", "Work/in-progress", "Archive/Old Inbox", "Main"}));
    // The query occurs inside the first word and again as the second, but the folder is listed
    // once.
    EXPECT_EQ(CaptureSearch::folders(list({"Maintenance in"}, {}), "in", std::nullopt, 4),
              (std::vector<std::string>{"Maintenance in"}));
    // The limit applies after ranking. Stopping at the first two matches in list order would give
    // "Other plan" instead of "Plan B". The spaces around the query are ignored.
    const auto three = list({"Plan A", "Other plan", "Plan B", "Plan C"}, {});
    EXPECT_EQ(CaptureSearch::folders(three, "  plan ", std::nullopt, 2),
              (std::vector<std::string>{"Plan A", "Plan B"}));

    // Case and accents are ignored on both sides. "Decaf" stays out because it has no "e" after
    // "caf".
    const auto accented =
        list({}, {}, {{"c.md", "Caf\u00E9 cr\u00E8me"}, {"d.md", "Ma CAFE\u0301"}, {"e.md", "Decaf"}});
    std::vector<std::string> titles;
    for (const auto& note : CaptureSearch::notes(accented, "cafe", std::nullopt, 5)) titles.push_back(note.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Caf\u00E9 cr\u00E8me", "Ma CAFE\u0301"}));
    titles.clear();
    for (const auto& note : CaptureSearch::notes(accented, "creme", std::nullopt, 5)) titles.push_back(note.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Caf\u00E9 cr\u00E8me"}));
}

// Keys outside ASCII: where the match begins is found in the original text, behind combining
// marks, after characters of two, three and no valid bytes.
TEST(CaptureSearchTests, ranksKeysOutsideASCIIByWhereTheirMatchBegins) {
    struct Case {
        std::vector<std::string> titles;
        std::string query;
        std::size_t limit;
        std::vector<std::string> expected;
    };
    // In the first case "Plan" starts its title, two titles match at a word after a hyphen or
    // space, and three match inside a word, where even an invalid byte before "plan" makes no word
    // boundary. "Ωmega" does not match. The second case lists its titles in reverse rank order, so
    // leaving them unsorted would fail. In the third, three titles start with the query and the
    // limit of 2 drops the last, "ete".
    const Case cases[] = {
        {{"\u6771\u4EACplan", "U\u0308ber\u0301plan", "Cr\u00E8me-\u0301plan", "\u00C9te\u0301 plan",
          "Plan\u0301 \u00E9", "\u03A9mega", "\xFFplan"},
         "plan",
         12,
         {"Plan\u0301 \u00E9", "Cr\u00E8me-\u0301plan", "\u00C9te\u0301 plan", "\u6771\u4EACplan",
          "U\u0308ber\u0301plan", "\xFFplan"}},
        {{"x\u03C3\u03BF\u03C6\u03B9\u03B1", "Notes \u03A3\u039F\u03A6\u038A\u0391",
          "\u03C3\u03BF\u03C6\u03AF\u03B1 notes"},
         "\u03A3\u039F\u03A6\u0399\u0391",
         12,
         {"\u03C3\u03BF\u03C6\u03AF\u03B1 notes", "Notes \u03A3\u039F\u03A6\u038A\u0391",
          "x\u03C3\u03BF\u03C6\u03B9\u03B1"}},
        {{"F\u00EAte", "\u00C9t\u00E9", "\u00C9T\u00C9", "ete"}, "\u00E9TE", 2, {"\u00C9t\u00E9", "\u00C9T\u00C9"}},
    };
    for (const Case& each : cases) {
        std::vector<SharedCaptureDestinations::Note> notes;
        for (const auto& title : each.titles) notes.push_back({title + ".md", title});
        std::vector<std::string> titles;
        for (const auto& note : CaptureSearch::notes(list({}, {}, notes), each.query, std::nullopt, each.limit)) {
            titles.push_back(note.title);
        }
        EXPECT_EQ(titles, each.expected) << each.query;
    }
}

TEST(CaptureSearchTests, withoutAQueryOffersTheRememberedAndRecentEntries) {
    const auto destinations =
        list({"Archive", "Home", "Work"},
             {{"Work/a.md", "a"}, {"Home/b.md", "b"}, {"README.md", "R"}, {"Home/d.md", "d"}}, {{"Deep/x.md", "x"}});
    // The remembered folder leads, then come the folders of the recent notes, then the rest of the
    // list. Work/a.md repeats "Work", Home/b.md adds "Home", README.md lies in the root and adds
    // nothing, and "Archive" fills the third place.
    EXPECT_EQ(CaptureSearch::folders(destinations, "", std::string("Work"), 3),
              (std::vector<std::string>{"Work", "Home", "Archive"}));
    EXPECT_TRUE(CaptureSearch::folders(destinations, "", std::string("Work"), 0).empty());
    // A blank query counts as none. Unlike the folder search above, the remembered note is
    // returned even with a limit of 0, and it is found although it is not a recent one.
    const auto remembered = CaptureSearch::notes(destinations, " ", std::string("Deep/x.md"), 0);
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].path, "Deep/x.md");
    // The remembered note moves to the front and is not repeated at its old place. It counts
    // toward the limit of 3 here, so Home/d.md is left out.
    const auto recent = CaptureSearch::notes(destinations, "", std::string("Home/b.md"), 3);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].path, "Home/b.md");
    EXPECT_EQ(recent[1].path, "Work/a.md");
    EXPECT_EQ(recent[2].path, "README.md");
}

}  // namespace
}  // namespace tovu
