/*
 * Checks an in-memory graph of notes that answers questions about titles, links, tags, recordings
 * and completions, and that can be changed one note at a time. Most tests build a small graph,
 * change it through apply, update or remove, and compare the answers with lists written out by
 * hand. Others count the work a change or a completion took, so that a correct but slow path fails
 * too. Two randomized tests with fixed seeds compare the graph with a simple full ranking and with
 * a graph built anew from the same notes.
 */
#include "TovuCore/Search/NoteIndex.h"
#include "TovuCore/Search/SearchText.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tovu {
namespace {

using Entry = NoteIndex::Entry;
using Kind = RecordingReference::Kind;
using platform::Uuid;

// Puts the low sixteen bits of the number into the last two bytes, high byte first: 3000 becomes
// 11 and 184, as 11 * 256 + 184 = 3000. Numbers up to 65535 therefore give distinct ids, which the
// test with 3000 notes needs.
Uuid id(int number) {
    Uuid::Bytes bytes{};
    bytes[14] = static_cast<std::uint8_t>(number >> 8);
    bytes[15] = static_cast<std::uint8_t>(number);
    return Uuid(bytes);
}

// Recordings and capture kind start empty; a test that needs them sets them on the returned entry.
Entry note(int number, std::string title, std::vector<std::string> tags = {}, std::vector<std::string> links = {},
           std::optional<std::string> path = std::nullopt) {
    return Entry{id(number), std::move(title), std::move(tags), std::move(links), std::nullopt, std::move(path),
                 {},         std::nullopt};
}

std::vector<std::string> titles(const std::vector<Entry>& entries) {
    std::vector<std::string> result;
    for (const Entry& entry : entries) result.push_back(entry.title);
    return result;
}

TEST(NoteIndex, EmptyGraphsAndNoOpApplies) {
    NoteIndex graph;
    EXPECT_EQ(graph.count(), 0);
    EXPECT_TRUE(graph.isEmpty());
    EXPECT_EQ(graph.lastMutationWork(), NoteIndex::MutationWork{});

    graph = NoteIndex({note(1, "Plan")});
    const Uuid generation = graph.titleGeneration();
    // Work is counted per call and not summed up. An empty change costs nothing, an equal note
    // costs one visit to find that it is equal, and removing an unknown id brings the counts back
    // to zero.
    EXPECT_FALSE(graph.apply({}, {}));
    EXPECT_EQ(graph.lastMutationWork(), NoteIndex::MutationWork{});
    EXPECT_FALSE(graph.apply({note(1, "Plan")}, {}));
    EXPECT_EQ(graph.lastMutationWork(), (NoteIndex::MutationWork{1, 0, 0, 0}));
    EXPECT_FALSE(graph.apply({}, {id(9)}));
    EXPECT_EQ(graph.lastMutationWork(), NoteIndex::MutationWork{});
    EXPECT_EQ(graph.titleGeneration(), generation);
}

TEST(NoteIndex, TitleGenerationFollowsTitlesAndPaths) {
    NoteIndex graph({note(1, "Plan", {}, {}, "Plan.md")});
    Uuid generation = graph.titleGeneration();

    // Only the case of the title changes. That is a real change, so apply returns true, but the
    // title folds to the same name and the generation stays.
    EXPECT_TRUE(graph.apply({note(1, "plan", {}, {}, "Plan.md")}, {}));
    EXPECT_EQ(graph.titleGeneration(), generation);
    EXPECT_EQ(graph.resolve("PLAN")->title, "plan");

    // The title stays and only the path moves. Links may name a note by its path, so this too must
    // give a new generation.
    EXPECT_TRUE(graph.apply({note(1, "plan", {}, {}, "Folder/Plan.md")}, {}));
    EXPECT_NE(graph.titleGeneration(), generation);
    generation = graph.titleGeneration();

    graph.update(note(1, "Other", {}, {}, "Folder/Plan.md"));
    EXPECT_NE(graph.titleGeneration(), generation);
    EXPECT_FALSE(graph.resolve("plan"));
}

TEST(NoteIndex, ResolvesTitlesAndLinks) {
    const NoteIndex graph({note(3, "Plan", {}, {}, "b/Plan.md"), note(2, "Plan", {}, {}, "a/Plan.md"),
                           note(4, "Diary", {}, {}, "Journal/2024.md"), note(5, "   ", {}, {}, "blank.md")});
    // Notes 2 and 3 share a title. Note 2 is found although note 3 was given first, so the order
    // of building does not decide.
    EXPECT_EQ(graph.resolve(" plan ")->id, id(2));
    EXPECT_FALSE(graph.resolve("   "));
    EXPECT_EQ(graph.resolveLink("plan", std::nullopt)->id, id(2));
    // The heading after # and the alias after | are dropped before the name is looked up.
    EXPECT_EQ(graph.resolveLink("Plan#Goals|shown", std::nullopt)->id, id(2));
    // The path counts from the top of the vault even when the link stands in a note of another
    // folder: b/plan in x/Note.md means b/Plan.md, not x/b/Plan.md.
    EXPECT_EQ(graph.resolveLink("b/plan", std::string_view("x/Note.md"))->id, id(3));
    EXPECT_EQ(graph.resolveLink("/B/PLAN.md", std::nullopt)->id, id(3));
    // Here the folder of the linking note matters: from a/Note.md, the two dots lead out of a, and
    // b/Plan is then found from the top.
    EXPECT_EQ(graph.resolveLink("../b/Plan", std::string_view("a/Note.md"))->id, id(3));
    // A path finds only notes titled like its last component.
    EXPECT_FALSE(graph.resolveLink("Journal/2024", std::nullopt));
    // Nothing is left in front of the heading, so there is no name to look up.
    EXPECT_FALSE(graph.resolveLink("#Heading", std::nullopt));
    EXPECT_EQ(graph.entries().size(), 4u);
    // A blank title cannot be resolved, but its note is still held, and it sorts before the
    // others.
    EXPECT_EQ(graph.entries().front().id, id(5));
}

TEST(NoteIndex, BacklinksAndUnresolvedLinks) {
    const NoteIndex graph({
        note(1, "Plan", {}, {"Plan"}, "Plan.md"),
        note(2, "Plan", {}, {}, "Other/Plan.md"),
        note(3, "Alpha", {}, {"plan", "Plan#Goals", "Missing"}, "Alpha.md"),
        note(4, "Beta", {}, {"Other/Plan", "missing|alias"}, "Beta.md"),
        note(5, "", {}, {"Plan"}, "Empty.md"),
    });
    // Note 1 links to itself; note 4 names Plan but its link resolves to note 2.
    EXPECT_EQ(titles(graph.backlinks(id(1))), (std::vector<std::string>{"", "Alpha"}));
    // The path in Other/Plan picks note 2, while a plain Plan goes to note 1. Alpha has two links
    // to note 1 and is still listed once above.
    EXPECT_EQ(titles(graph.backlinks(id(2))), (std::vector<std::string>{"Beta"}));
    EXPECT_TRUE(graph.backlinks(id(5)).empty());
    // An unknown id gives an empty list and no failure.
    EXPECT_TRUE(graph.backlinks(id(99)).empty());
    // Distinct by folded link text, alias included.
    EXPECT_EQ(graph.unresolvedLinks(), (std::vector<std::string>{"Missing", "missing|alias"}));
}

// All three links of the source fold to the name plan. The note has to stay findable under that
// name while one such link is left, and must go when the last one does; adding and removing under
// differently folded names would break one or the other.
TEST(NoteIndex, LinkNamesFoldOneWay) {
    NoteIndex graph({note(1, "Plan"), note(2, "Source", {}, {"Folder/Plan.MD|alias", "plan#Goals", "plan"})});
    EXPECT_EQ(titles(graph.backlinks(id(1))), std::vector<std::string>{"Source"});
    graph.update(note(2, "Source", {}, {"plan"}));
    EXPECT_EQ(titles(graph.backlinks(id(1))), std::vector<std::string>{"Source"});
    graph.update(note(2, "Source", {}, {}));
    EXPECT_TRUE(graph.backlinks(id(1)).empty());
}

TEST(NoteIndex, NestedTagsWithSpellingsAndNotes) {
    NoteIndex graph({note(1, "One", {"a/b/c"})});
    EXPECT_EQ(graph.tags(), (std::vector<std::string>{"a", "a/b", "a/b/c"}));
    graph.update(note(1, "One", {"a//b"}));
    // Three prefixes of the old tag are taken out (a, a/b, a/b/c) and two of the new one put in
    // (a, a/b), which makes five. The empty part between the two slashes adds no level.
    EXPECT_EQ(graph.lastMutationWork().tagPrefixesVisited, 5);
    EXPECT_EQ(graph.tags(), (std::vector<std::string>{"a", "a/b"}));

    NoteIndex ideas({note(1, "One", {"Idea"}), note(2, "Two", {"idea"})});
    EXPECT_EQ(ideas.tags(), std::vector<std::string>{"Idea"});
    EXPECT_EQ(ideas.noteCountTaggedWith(" IDEA "), 2);
    // Spaces and case are ignored in a tag query, but a leading # is not stripped.
    EXPECT_EQ(ideas.noteCountTaggedWith("#idea"), 0);
    ideas.remove(id(1));
    // The shown spelling comes from the notes that still carry the tag. Once the note with the
    // capital letter is gone, the remaining spelling takes over.
    EXPECT_EQ(ideas.tags(), std::vector<std::string>{"idea"});
    EXPECT_EQ(ideas.noteIDsTaggedWith("idea"), std::set<Uuid>{id(2)});

    NoteIndex project({note(1, "One", {"project/alpha"})});
    // The old and the new tag share the parent project. Removing the old tag must not cost the
    // note its place under that parent.
    project.update(note(1, "One", {"project/beta"}));
    EXPECT_EQ(project.noteIDsTaggedWith("project"), std::set<Uuid>{id(1)});
    EXPECT_EQ(project.noteCountTaggedWith("project/alpha"), 0);
    EXPECT_EQ(project.tags(), (std::vector<std::string>{"project", "project/beta"}));
    EXPECT_EQ(project.noteIDsTaggedWith("project/beta"), std::set<Uuid>{id(1)});

    NoteIndex single({note(1, "One", {"idea"})});
    single.update(note(1, "One", {"idea", "more"}));
    EXPECT_EQ(single.noteIDsTaggedWith("idea"), std::set<Uuid>{id(1)});
    EXPECT_EQ(single.tagCount(), 2);
}

TEST(NoteIndex, RecordingReferrersAndCaptureKinds) {
    Entry mention = note(1, "A mention");
    mention.recordings = {{"Recordings/Standup/", Kind::mention}};
    Entry source = note(2, "Z source");
    source.recordings = {{"recordings/standup", Kind::source}, {"Recordings/Standup", Kind::mention}};
    Entry take = note(3, "M take");
    // The slash at the end, the spaces around the path and the letter case do not matter: the
    // spellings used by these three notes all name one recording.
    take.recordings = {{"Recordings/Standup", Kind::mention}, {" Recordings/Standup ", Kind::take}};
    take.captureKind = VoiceMemo::Kind::meeting;
    NoteIndex graph({mention, source, take});

    EXPECT_TRUE(graph.hasReferrers("/RECORDINGS/standup/"));
    const auto referrers = graph.referrers("Recordings/Standup");
    // Takes come before mentions, and titles decide after that: M take stands first although A
    // mention sorts before it by title.
    ASSERT_EQ(referrers.size(), 3u);
    // The last reference of a note to a recording decides its kind.
    EXPECT_EQ(referrers[0].entry.id, id(3));
    EXPECT_EQ(referrers[0].kind, Kind::take);
    EXPECT_EQ(referrers[1].entry.id, id(1));
    EXPECT_EQ(referrers[2].entry.id, id(2));
    EXPECT_EQ(referrers[2].kind, Kind::mention);
    EXPECT_EQ(graph.captureKinds().at(id(3)), VoiceMemo::Kind::meeting);

    // When all its referrers are gone the recording must be unknown again, and the capture kind
    // must disappear with the only note that had one.
    graph.remove(id(3));
    graph.remove(id(1));
    graph.remove(id(2));
    EXPECT_FALSE(graph.hasReferrers("Recordings/Standup"));
    EXPECT_TRUE(graph.captureKinds().empty());
}

TEST(NoteIndex, RanksTitleCompletions) {
    const NoteIndex graph({note(1, "Meeting"), note(2, "Team meeting"), note(3, "Meet"), note(4, "Greeting meet")});
    EXPECT_EQ(titles(graph.completionsForTitle("meet", 10)),
              (std::vector<std::string>{"Meet", "Meeting", "Team meeting", "Greeting meet"}));
    const auto work = graph.titleCompletionWork("MEET ", 2);
    EXPECT_EQ(titles(work.entries), (std::vector<std::string>{"Meet", "Meeting"}));
    // No more candidates are kept than the limit asks for, although all four titles match and are
    // visited.
    EXPECT_EQ(work.peakCandidates, 2);
    EXPECT_EQ(work.entriesVisited, 4);
    EXPECT_TRUE(graph.completionsForTitle("meet", 0).empty());
    EXPECT_TRUE(graph.completionsForTitle("meet", -1).empty());

    const NoteIndex five({note(1, "e"), note(2, "d"), note(3, "c"), note(4, "b"), note(5, "a")});
    const auto first = five.titleCompletionWork("", 3);
    EXPECT_EQ(titles(first.entries), (std::vector<std::string>{"a", "b", "c"}));
    // An empty key matches every title equally well, so the first three in the standard order will
    // do, and the other two notes are never visited.
    EXPECT_EQ(first.entriesVisited, 3);
    EXPECT_EQ(first.peakCandidates, 3);
    EXPECT_TRUE(five.completionsForTitle("", -2).empty());

    // Positions count characters, and canonically equivalent spellings match.
    const NoteIndex accents({note(1, "\U0001F600 cafe\u0301"), note(2, "caf\u00e9 au lait")});
    EXPECT_EQ(titles(accents.completionsForTitle("CAF\u00c9", 5)),
              (std::vector<std::string>{"caf\u00e9 au lait", "\U0001F600 cafe\u0301"}));
}

TEST(NoteIndex, TitleCompletionFollowsChangedTitlesAndCountsCharacters) {
    // Six characters (eleven bytes) come before the match in the first title, nine in the second.
    NoteIndex graph({note(1, "\u00e9\u00e9\u00e9\u00e9\u00e9 plan"), note(2, "abcdefgh plan")});
    // Counted in bytes the order would be reversed, with eleven before the match in the first
    // title against nine in the second.
    EXPECT_EQ(titles(graph.completionsForTitle("plan", 5)),
              (std::vector<std::string>{"\u00e9\u00e9\u00e9\u00e9\u00e9 plan", "abcdefgh plan"}));
    // A copy must keep its own state; later changes to graph may not show through it.
    const NoteIndex before = graph;

    graph.update(note(3, "Planning"));
    // A change of links only leaves the titles as they were; completion hands back the entry as it is now.
    graph.update(note(2, "abcdefgh plan", {}, {"Elsewhere"}));
    EXPECT_EQ(titles(graph.completionsForTitle("PLAN", 5)),
              (std::vector<std::string>{"Planning", "\u00e9\u00e9\u00e9\u00e9\u00e9 plan", "abcdefgh plan"}));
    EXPECT_EQ(graph.completionsForTitle("abc", 1).front().links, std::vector<std::string>{"Elsewhere"});
    // A copy taken before the changes still completes what it holds.
    EXPECT_EQ(titles(before.completionsForTitle("plan", 5)),
              (std::vector<std::string>{"\u00e9\u00e9\u00e9\u00e9\u00e9 plan", "abcdefgh plan"}));
    EXPECT_TRUE(before.completionsForTitle("abc", 1).front().links.empty());

    graph.remove(id(1));
    graph.update(note(2, "Renamed"));
    EXPECT_EQ(titles(graph.completionsForTitle("plan", 5)), std::vector<std::string>{"Planning"});
    // Found only if the new title is searched; the previous check likewise shows that the removed
    // note and the old title no longer match.
    EXPECT_EQ(titles(graph.completionsForTitle("ed", 5)), std::vector<std::string>{"Renamed"});
    // A match never runs from one title into the next.
    EXPECT_TRUE(graph.completionsForTitle("ngren", 5).empty());
    // The length is given because the text contains a zero character, at which a plain literal
    // would end. Together with the check above, this covers titles joined directly and titles
    // joined with a zero between them.
    EXPECT_TRUE(graph.completionsForTitle(std::string("ning\0re", 7), 5).empty());
    // Both remaining titles contain an n. Planning has three of them but counts as one visit.
    EXPECT_EQ(graph.titleCompletionWork("n", 1).entriesVisited, 2);
}

// Many titles over a few letters, so that short keys match most of them at every place, beside a
// full ranking of every match: earliest match in characters, then shorter title, then the
// standard order of notes. Titles outside ASCII, with CR LF pairs, of every length around the
// sixteen-byte steps of the search, and keys that end titles are among them.
TEST(NoteIndex, TitleCompletionAgreesWithAFullRankingOfEveryMatch) {
    const std::vector<std::string> pieces = {"a",      "b",       "ab",   "ba",         "c", " ",
                                             "\u00e9", "e\u0301", "\r\n", "\U0001F600", "B"};
    std::mt19937 random(11);
    std::vector<Entry> entries;
    for (int number = 1; number <= 3000; ++number) {
        std::string title;
        // One to fourteen pieces per title. The fixed seed makes each run build the same titles,
        // so a failure can be repeated.
        for (std::size_t length = 1 + random() % 14; length > 0; --length) title += pieces[random() % pieces.size()];
        entries.push_back(note(number, title));
    }
    const NoteIndex graph(entries);
    std::vector<std::pair<std::string, std::string>> ordered;
    // Kept in the graph's own order, which the stable sort below relies on to settle matches equal
    // in position and length.
    for (const Entry& entry : graph.entries()) ordered.emplace_back(search_text::folded(entry.title), entry.title);
    for (const std::string key :
         {"a", "b", "ab", "ba", "bab", "c", "\u00e9", "e", "a\u00e9", "b\r\nb", "aaaaaaaaaaaaaaaaaaaaa"}) {
        struct Match {
            std::size_t position;
            std::size_t length;
            std::string title;
        };
        std::vector<Match> matches;
        const std::string foldedKey = search_text::folded(key);
        for (const auto& [folded, title] : ordered) {
            const std::size_t at = folded.find(foldedKey);
            if (at == std::string::npos) continue;
            // The search finds a byte offset; position and length are turned into characters here,
            // since that is what the ranking compares.
            matches.push_back(
                {search_text::characterCount(folded.substr(0, at)), search_text::characterCount(folded), title});
        }
        std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            return a.position != b.position ? a.position < b.position : a.length < b.length;
        });
        // The limit 5000 is above the 3000 titles and so asks for every match. The smaller limits
        // must give the beginning of the same ranking.
        for (const std::int64_t limit : {1, 7, 20, 5000}) {
            std::vector<std::string> expected;
            for (std::size_t index = 0; index < matches.size() && static_cast<std::int64_t>(index) < limit; ++index) {
                expected.push_back(matches[index].title);
            }
            EXPECT_EQ(titles(graph.completionsForTitle(key, limit)), expected) << key << " " << limit;
        }
    }
}

TEST(NoteIndex, RanksTagCompletions) {
    const NoteIndex graph({note(1, "One", {"project/alpha", "alpha"}), note(2, "Two", {"Project"})});
    EXPECT_EQ(graph.completionsForTag("alp", 10), (std::vector<std::string>{"alpha", "project/alpha"}));
    // Both notes bring in the tag project, one as a parent and one spelled with a capital, and it
    // is offered once.
    EXPECT_EQ(graph.completionsForTag("project", 10), (std::vector<std::string>{"Project", "project/alpha"}));
    EXPECT_EQ(graph.completionsForTag("", 2), (std::vector<std::string>{"alpha", "Project"}));
    EXPECT_TRUE(graph.completionsForTag("alp", 0).empty());
}

TEST(NoteIndex, GraphsCompareByEntriesAndShownTags) {
    const std::vector<Entry> entries{note(1, "One", {"x"}), note(2, "Two", {"y"}, {"One"})};
    // The same notes in another order make an equal graph.
    EXPECT_EQ(NoteIndex(entries), NoteIndex({entries[1], entries[0]}));
    NoteIndex changed(entries);
    const NoteIndex before = changed;
    changed.update(note(2, "Two", {"z"}));
    EXPECT_NE(changed, before);
    EXPECT_EQ(before.noteCountTaggedWith("y"), 1);
    EXPECT_EQ(changed.noteCountTaggedWith("y"), 0);
}

TEST(NoteIndex, ChangesCostFollowTheChangeNotTheVault) {
    std::vector<Entry> entries;
    for (int i = 0; i < 2000; ++i) {
        entries.push_back(note(i, "Note " + std::to_string(i), {"area/" + std::to_string(i % 20)},
                               {"Note " + std::to_string(i + 1)}));
    }
    NoteIndex graph(entries);
    // Renaming note 17 also breaks the link that note 16 has to it, yet only the changed entry may
    // be visited.
    graph.update(note(17, "Renamed", {"area/3"}, {"Note 1"}));
    const auto work = graph.lastMutationWork();
    EXPECT_EQ(work.entriesVisited, 1);
    // Two prefixes leave (area, area/17) and two enter (area, area/3).
    EXPECT_EQ(work.tagPrefixesVisited, 4);
    EXPECT_GT(work.allocatedNodes, 0);
    // The bound lies far below the 2000 notes, so rebuilding a node for every note would fail
    // here.
    EXPECT_LT(work.allocatedNodes, 400);
}

// The incremental graph and one built from scratch answer every query alike; only the shown
// spelling of a tag may differ.
void expectSameAnswers(const NoteIndex& incremental, const NoteIndex& fresh,
                       const std::vector<std::string>& titlePool) {
    // A failed assertion leaves only this helper; the calling test goes on with its next step.
    ASSERT_EQ(incremental.entries(), fresh.entries());
    const auto foldedTags = [](const NoteIndex& graph) {
        std::vector<std::string> result;
        for (const auto& tag : graph.tags()) result.push_back(search_text::folded(tag));
        return result;
    };
    ASSERT_EQ(foldedTags(incremental), foldedTags(fresh));
    for (const auto& tag : fresh.tags())
        ASSERT_EQ(incremental.noteIDsTaggedWith(tag), fresh.noteIDsTaggedWith(tag)) << tag;
    for (const auto& title : titlePool) {
        ASSERT_EQ(incremental.resolve(title), fresh.resolve(title));
        // Cuts after two bytes, which splits no character in the titles of the pool. A pool title
        // with a longer character at its start would need another cut.
        ASSERT_EQ(incremental.completionsForTitle(title.substr(0, 2), 5),
                  fresh.completionsForTitle(title.substr(0, 2), 5));
    }
    for (const Entry& entry : fresh.entries()) ASSERT_EQ(incremental.backlinks(entry.id), fresh.backlinks(entry.id));
    ASSERT_EQ(incremental.unresolvedLinks(), fresh.unresolvedLinks());
    for (const char* recording : {"rec/a", "rec/b", "rec/c"}) {
        ASSERT_EQ(incremental.referrers(recording), fresh.referrers(recording));
    }
    ASSERT_EQ(incremental.captureKinds(), fresh.captureKinds());
}

TEST(NoteIndex, IncrementalUpdatesMatchAFreshBuild) {
    std::mt19937 random(7);
    const std::vector<std::string> titlePool{"Plan", "plan",      "Meeting", "Team meeting",
                                             "Idea", "Caf\u00e9", "Journal", " "};
    const std::vector<std::string> tagPool{"Idea", "idea", "project/alpha", "Project/Beta", "a//b", "work", "Work/x"};
    const std::vector<std::string> linkPool{"Plan",          "plan#Goals", "Folder/Plan", "Missing",
                                            "meeting|alias", "../Idea",    "Journal.md"};
    const std::vector<std::string> folders{"", "Folder/", "Other/"};
    const auto pick = [&](const auto& pool) {
        return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
    };
    // Draws none to three items, and the same one may come twice, so notes with repeated tags and
    // links occur as well.
    const auto some = [&](const auto& pool) {
        std::vector<std::string> chosen;
        for (int n = std::uniform_int_distribution<int>(0, 3)(random); n > 0; --n) chosen.push_back(pick(pool));
        return chosen;
    };

    // A plain map of the notes that should exist now. It is changed in step with the graph and is
    // the source of each fresh build.
    std::map<Uuid, Entry> current;
    NoteIndex graph;
    for (int step = 0; step < 1500; ++step) {
        // Only 41 ids over 1500 steps, so most notes are replaced, removed and added again many
        // times. About one step in five removes, and the id may be absent at that moment.
        const int number = std::uniform_int_distribution<int>(0, 40)(random);
        if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
            current.erase(id(number));
            graph.remove(id(number));
        } else {
            const std::string title = pick(titlePool);
            Entry entry = note(number, title, some(tagPool), some(linkPool), pick(folders) + title + ".md");
            for (int n = std::uniform_int_distribution<int>(0, 2)(random); n > 0; --n) {
                // A note may draw the same recording twice with different kinds, which exercises
                // the rule that the last reference decides.
                entry.recordings.push_back({pick(std::vector<std::string>{"rec/a", "REC/b/", "rec/c"}),
                                            static_cast<Kind>(std::uniform_int_distribution<int>(0, 2)(random))});
            }
            if (number % 3 == 0) entry.captureKind = VoiceMemo::Kind::meeting;
            current[entry.id] = entry;
            graph.update(entry);
        }
        // Compares on every 25th step, beginning with step 0, which makes 60 comparisons. The
        // fresh graph receives its notes in id order, whatever order the changes came in.
        if (step % 25 == 0) {
            std::vector<Entry> all;
            for (const auto& [key, entry] : current) all.push_back(entry);
            expectSameAnswers(graph, NoteIndex(all), titlePool);
        }
    }
}

}  // namespace
}  // namespace tovu
