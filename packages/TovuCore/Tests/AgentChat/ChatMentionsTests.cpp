/*
 * Checks how a note mention typed into a chat is found, completed and turned into context for the
 * question. The tests are mostly tables of input and expected result, run in a loop with the input
 * printed on failure. Ranking is reached by two paths, a direct call over a list of notes and a
 * prepared object built once and queried many times, and both must give the same notes. A
 * hand-written model of the scan also predicts how many entries the prepared path examines, so a
 * change to its order or early exit shows up here.
 */
#include "TovuCore/AgentChat/ChatMentions.h"

#include "TovuPlatform/text/CaseMapping.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace tovu {
namespace {

// The tests pass only a vault-relative path. The title they later compare comes from its last
// component without the extension, so "Work/My project.md" is expected as "My project".
NoteFile note(const std::string& relativePath, double modified) {
    return NoteFile("/vault/" + relativePath, relativePath, Date::fromUnix(modified));
}

std::vector<std::string> titles(const std::vector<NoteFile>& notes) {
    std::vector<std::string> result;
    for (const auto& item : notes) result.push_back(item.title);
    return result;
}

TEST(ChatMentions, FindsTheQueryBeingTyped) {
    // The parentheses matter: with braces this would be a two-character string made of the
    // character with code 60 and an x.
    const std::string sixty(60, 'x');
    std::string sixtyAccented;
    // Each round adds one visible character made of two code points and three bytes, so the string
    // has 60 characters but 120 code points and 180 bytes.
    for (int index = 0; index < 60; ++index) sixtyAccented += "e\u0301";
    // An empty query and no query are different results. "Ask @" yields an empty string, since a
    // mention has begun, while "abc@pro" yields nullopt because a letter stands right before the
    // sign. A query may contain spaces but not a line break, and 61 characters are too many.
    const struct {
        std::string text;
        std::optional<std::string> query;
    } cases[] = {
        {"Ask @", ""},
        {"Ask @pro", "pro"},
        {"@pro", "pro"},
        {"(@pro", "pro"},
        {"line\n@pro", "pro"},
        {"tab\t@pro", "pro"},
        {"wide\u3000@pro", "pro"},
        {"abc@pro", std::nullopt},
        {"\u00E9@pro", std::nullopt},
        {"no mention", std::nullopt},
        {"Ask @pro\nnext", std::nullopt},
        {"Ask @pro\u2028next", std::nullopt},
        {"Ask @[[Pro", std::nullopt},
        {"a@b @two words", "two words"},
        {"Ask @" + sixty, sixty},
        {"Ask @" + sixty + "y", std::nullopt},
        // Sixty characters of several bytes each still count as sixty.
        {"Ask @" + sixtyAccented, sixtyAccented},
    };
    for (const auto& row : cases) EXPECT_EQ(ChatMentions::query(row.text), row.query) << row.text;
}

// The plain ranking and the prepared one agree on every row.
TEST(ChatMentions, RanksPrefixMatchesBeforeContainedOnesNewestFirst) {
    // The dates are chosen so that rank and age disagree. For "pro", "Project" (100) must precede
    // "My project" (200), because a title starting with the query beats a newer one that only
    // contains it. The two notes dated 50 tie and are expected in list order.
    const std::vector<NoteFile> notes{note("Project.md", 100),  note("Work/My project.md", 200),
                                      note("Prologue.md", 300), note("Other.md", 400),
                                      note("Same A.md", 50),    note("Same B.md", 50)};
    // The query is matched without regard to case or surrounding whitespace, an empty one matches
    // every note, and a limit of zero or below gives an empty list.
    const struct {
        std::string query;
        int limit;
        std::vector<std::string> expected;
    } cases[] = {
        {" PRO ", 10, {"Prologue", "Project", "My project"}},
        {"pro", 2, {"Prologue", "Project"}},
        {"pro", 3, {"Prologue", "Project", "My project"}},
        {"ject", 10, {"My project", "Project"}},
        {"", 3, {"Other", "Prologue", "My project"}},
        {"same", 10, {"Same A", "Same B"}},
        {"\tsame", 1, {"Same A"}},
        {"zzz", 10, {}},
        {"pro", 0, {}},
        {"pro", -1, {}},
    };
    // One prepared object serves all rows, so a query that altered its state would disturb the
    // later ones.
    const ChatMentions::Candidates candidates(notes);
    for (const auto& row : cases) {
        EXPECT_EQ(titles(ChatMentions::suggestions(row.query, notes, row.limit)), row.expected) << row.query;
        EXPECT_EQ(titles(candidates.suggestions(row.query, row.limit).notes), row.expected) << row.query;
    }
    EXPECT_TRUE(ChatMentions::suggestions("", {}, 5).empty());
    EXPECT_TRUE(ChatMentions::Candidates({}).isEmpty());
    EXPECT_FALSE(candidates.isEmpty());
}

// The prepared scan written out entry by entry: how many entries a keystroke examines.
std::size_t entriesExamined(std::vector<NoteFile> notes, const std::string& query, std::size_t limit) {
    // The list is taken by value, so sorting leaves the caller's order alone. The sort must be
    // stable: notes with equal dates keep their given order, and that order decides where a
    // limited scan stops.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const NoteFile& left, const NoteFile& right) { return left.modifiedAt > right.modifiedAt; });
    std::size_t visited = 0, taken = 0;
    for (const auto& item : notes) {
        ++visited;
        // Only the title is lowercased here, so the query has to arrive trimmed and in lower case.
        if (query.empty() || platform::lowercased(item.title).starts_with(query)) {
            // The entry that fills the limit is itself counted: an empty query with limit 3
            // returns 3. The limit must be at least 1, because the count is compared only after it
            // has been raised.
            if (++taken == limit) return visited;
        }
    }
    // An empty query has matched everything in the first pass, so a second one could add nothing.
    // With 400 notes and limit 1000 the result is 400, not 800.
    if (query.empty()) return visited;
    for (const auto& item : notes) {
        ++visited;
        const auto title = platform::lowercased(item.title);
        // Prefix matches were already taken in the first pass, so they are passed over here but
        // still counted as visited. The taken count carries on from that pass, so both share one
        // limit.
        if (!title.starts_with(query) && title.find(query) != std::string::npos) {
            if (++taken == limit) return visited;
        }
    }
    return visited;
}

TEST(ChatMentions, PreparedSuggestionsAgreeOnARandomVaultAndReportHowFarTheyScanned) {
    // The fixed seed gives the same vault on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<NoteFile> notes;
    const char* words[] = {"plan", "Planet", "apple", "maple", "PLANK", "road", "map"};
    for (int index = 0; index < 400; ++index) {
        const auto title = std::string(words[random() % 7]) + " " + std::to_string(index % 37);
        // The numbered folder keeps paths distinct where titles repeat. With 400 notes and only 50
        // possible dates, ties are certain, which exercises the order among equally old notes.
        notes.push_back(note("n" + std::to_string(index) + "/" + title + ".md", static_cast<double>(random() % 50)));
    }
    const ChatMentions::Candidates candidates(notes);
    // The queries cover different routes: "ap" starts "apple" and sits inside "maple", "an" and
    // "1" occur only within titles, "e 3" spans the space, and "x" occurs nowhere.
    for (const char* query : {"", "pla", "ap", "map", "1", "plank 3", "x", "an", "e 3"}) {
        // The limit of 1000 exceeds the 400 notes, so it can't be reached and the scan must run to
        // its end.
        for (int limit : {1, 5, 40, 1000}) {
            const auto result = candidates.suggestions(query, limit);
            EXPECT_EQ(result.notes, ChatMentions::suggestions(query, notes, limit)) << query << " " << limit;
            EXPECT_EQ(result.visited, entriesExamined(notes, query, static_cast<std::size_t>(limit)))
                << query << " " << limit;
        }
    }
    // Enough prefix matches among the newest: the scan stops early.
    const auto early = candidates.suggestions("", 3);
    EXPECT_EQ(early.visited, 3u);
    // Nothing matches: both passes look at every entry.
    EXPECT_EQ(candidates.suggestions("x", 3).visited, 2 * notes.size());
}

TEST(ChatMentions, ACancelledSearchGivesNoNotes) {
    std::vector<NoteFile> notes;
    for (int index = 0; index < 1000; ++index) notes.push_back(note("N" + std::to_string(index) + ".md", index));
    const ChatMentions::Candidates candidates(notes);
    platform::CancellationToken token;
    // Cancelling before the call makes the outcome exact: not a single entry may be visited,
    // whatever the timing.
    token.cancel();
    const auto result = candidates.suggestions("n", 5, token);
    EXPECT_TRUE(result.notes.empty());
    EXPECT_EQ(result.visited, 0u);
    // The same prepared object still answers in full afterwards, so a cancelled search leaves
    // nothing behind in it.
    EXPECT_EQ(candidates.suggestions("n", 5).notes.size(), 5u);
}

// When a query is being typed, the link replaces it together with its sign. Otherwise, as in "mail
// a@b", the link is appended to the unchanged text with no space before it. A space follows the
// link in both cases.
TEST(ChatMentions, InsertsTheMentionInPlaceOfTheQuery) {
    const auto plan = note("Work/Plan.md", 1);
    EXPECT_EQ(ChatMentions::inserting(plan, "Look at @pl"), "Look at [[Plan]] ");
    EXPECT_EQ(ChatMentions::inserting(plan, "Look at @"), "Look at [[Plan]] ");
    EXPECT_EQ(ChatMentions::inserting(plan, "Look at"), "Look at[[Plan]] ");
    EXPECT_EQ(ChatMentions::inserting(plan, "mail a@b"), "mail a@b[[Plan]] ");
}

TEST(ChatMentions, FindsTheNotesAQuestionMentionsOnceEach) {
    // Two notes share the title "Plan". The bare title is expected to give the first in the list,
    // although the other is newer, and the archived one is reached by its path.
    const std::vector<NoteFile> notes{note("Work/Plan.md", 1), note("Ideas.md", 2), note("Archive/Plan.md", 3)};
    // Results follow the order of the links in the text, not of the notes, and a repeated note
    // appears once. A link with nothing before the bar is looked up by what follows it, and an
    // unclosed link is ignored without losing earlier ones.
    const struct {
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"[[Plan]] and [[Plan|the plan]]", {"Work/Plan.md"}},
        {"[[|Plan]]", {"Work/Plan.md"}},
        {"[[Ideas]] then [[Plan]]", {"Ideas.md", "Work/Plan.md"}},
        {"[[Archive/Plan]] [[Plan]]", {"Archive/Plan.md", "Work/Plan.md"}},
        {"[[Nowhere]] [[ideas]]", {"Ideas.md"}},
        {"[[Ideas", {}},
        {"[[Ideas]] [[Plan", {"Ideas.md"}},
        {"[[]] [[|]]", {}},
        {"no links", {}},
    };
    for (const auto& row : cases) {
        std::vector<std::string> paths;
        for (const auto& found : ChatMentions::mentioned(row.text, notes)) paths.push_back(found.relativePath);
        EXPECT_EQ(paths, row.paths) << row.text;
    }
}

TEST(ChatMentions, TheContextSentenceNamesTheNotesInTheirNumber) {
    const std::vector<NoteFile> notes{note("Work/Plan.md", 1), note("Ideas.md", 2)};
    EXPECT_EQ(ChatMentions::context("nothing here", notes, ""), std::nullopt);
    // The third argument is put directly before the relative path, so it has to bring its own
    // trailing slash.
    EXPECT_EQ(ChatMentions::context("About [[Plan]]?", notes, "Home/"),
              "The user named \u201CPlan\u201D (Home/Work/Plan.md) in their question. It is about that note: read it "
              "before answering, and when they ask for a change without saying where, make it there.");
    EXPECT_EQ(ChatMentions::context("[[Ideas]] vs [[Plan]]", notes, ""),
              "The user named \u201CIdeas\u201D (Ideas.md), \u201CPlan\u201D (Work/Plan.md) in their question. It is "
              "about those notes: read them before answering, and when they ask for a change without saying where, "
              "make it there.");
}

TEST(ChatMentions, CombinesThePresentParts) {
    EXPECT_EQ(ChatMentions::combining({std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(ChatMentions::combining({}), std::nullopt);
    EXPECT_EQ(ChatMentions::combining({"A", std::nullopt, "B"}), "A\n\nB");
    // An empty string counts as a present part and still gets its separator; only nullopt is left
    // out.
    EXPECT_EQ(ChatMentions::combining({"", "B"}), "\n\nB");
    EXPECT_EQ(ChatMentions::combining({std::nullopt, "only"}), "only");
}

}  // namespace
}  // namespace tovu
