/*
 * Covers the values around the search: folded tokens, note keys, the recents list with its stored
 * form, command matching and the rows on show. Recents are changed in memory, encoded as JSON,
 * kept as bytes in user defaults and read back, with unusable data giving an empty list. Rows join
 * note matches, commands and an offer to create a note into one sequence, with headers filed under
 * the index of the row they precede.
 */
#include "TovuCore/QuickSwitcher/QuickSwitcher.h"
#include "TovuCore/QuickSwitcher/QuickSwitcherText.h"
#include "TovuPlatform/defaults/UserDefaults.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace tovu {
namespace {

using Command = QuickSwitcherCommand;

// Equal numbers give equal keys, and a second vault can be named to tell apart notes with the same
// path.
QuickSwitcherKey key(int number, std::string vault = "v") {
    return {std::move(vault), "n" + std::to_string(number) + ".md"};
}

std::vector<QuickSwitcherKey> keys(std::initializer_list<int> numbers) {
    std::vector<QuickSwitcherKey> result;
    for (const int number : numbers) result.push_back(key(number));
    return result;
}

// Gives n0 up to n(count - 1). Read as recents, n0 is the latest and the last key the oldest.
std::vector<QuickSwitcherKey> firstKeys(int count) {
    std::vector<QuickSwitcherKey> result;
    for (int number = 0; number < count; ++number) result.push_back(key(number));
    return result;
}

TEST(QuickSwitcherText, TokensCutTheFoldAtWhiteSpace) {
    // Folding can change the length of a text, as "Straße" becomes "strasse". Text that is empty
    // or all white space gives no tokens and an empty normalized form.
    const struct {
        const char* text;
        std::vector<std::string> tokens;
        const char* normalized;
    } cases[] = {
        {"  New   note ", {"new", "note"}, "new note"},
        {"Café\tＡ\u3000x\ny", {"cafe", "a", "x", "y"}, "cafe a x y"},  // tab, ideographic space, line break
        {" \t\n ", {}, ""},
        {"Straße", {"strasse"}, "strasse"},
        {"", {}, ""},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(quick_switcher_text::tokens(item.text), item.tokens) << item.text;
        EXPECT_EQ(quick_switcher_text::normalized(item.text), item.normalized) << item.text;
    }
}

TEST(QuickSwitcherValues, NotesFoldersAndKeys) {
    const QuickSwitcherNote a{"v", "Projects/2024/Plan.md", "Plan", Date::fromUnix(1)};
    QuickSwitcherNote b = a;
    // The title takes part in comparing notes but not in the key, so a note with a new title is
    // still found under its old key and hash.
    b.title = "Other";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.key(), b.key());
    EXPECT_EQ(std::hash<QuickSwitcherKey>()(a.key()), std::hash<QuickSwitcherKey>()(b.key()));
    // Both pairs read "abc" when joined, so this fails if the two parts are compared as one
    // string.
    EXPECT_NE(QuickSwitcherKey({"ab", "c"}), QuickSwitcherKey({"a", "bc"}));
    const struct {
        const char* path;
        const char* folder;
    } folders[] = {{"Projects/2024/Plan.md", "Projects/2024"}, {"Plan.md", ""}, {"a/b/c.md", "a/b"}};
    // The folder is what stands before the last slash, and is empty for a path without one.
    for (const auto& item : folders) EXPECT_EQ((QuickSwitcherNote{"v", item.path, "", Date()}).folder(), item.folder);
}

TEST(QuickSwitcherRecents, RecordMoveAndForget) {
    struct Case {
        const char* name;
        std::vector<QuickSwitcherKey> before;
        std::function<void(QuickSwitcherRecents&)> change;
        std::vector<QuickSwitcherKey> after;
    };
    // Recording the key that is already in front changes nothing at all, so even the repeated 1 at
    // the end stays.
    std::vector<QuickSwitcherKey> withRepeat = keys({1, 2, 1});
    std::vector<QuickSwitcherKey> fifty = firstKeys(50);
    // With n99 in front of n0 to n48 the list holds 50 keys again, and n49, the oldest, has been
    // dropped.
    std::vector<QuickSwitcherKey> fiftyAfterNew = firstKeys(49);
    fiftyAfterNew.insert(fiftyAfterNew.begin(), key(99));
    std::vector<QuickSwitcherKey> tenthFirst = firstKeys(12);
    tenthFirst.erase(tenthFirst.begin() + 10);
    tenthFirst.insert(tenthFirst.begin(), key(10));
    // A move renames an entry where it stands and removes any other entry that already has the new
    // key. Moving 3 onto 1 in {1, 2, 3} drops the first 1 and turns 3 into 1, which leaves {2, 1}.
    // A key that is absent is not added.
    const Case cases[] = {
        {"first again", withRepeat, [](auto& r) { r.record(key(1)); }, withRepeat},
        {"tenth to front", firstKeys(12), [](auto& r) { r.record(key(10)); }, tenthFirst},
        {"51st drops the oldest", fifty, [](auto& r) { r.record(key(99)); }, fiftyAfterNew},
        {"move onto an earlier key", keys({1, 2, 3}), [](auto& r) { r.move(key(3), key(1)); }, keys({2, 1})},
        {"move to itself", keys({0, 1, 2, 3, 4}), [](auto& r) { r.move(key(3), key(3)); }, keys({0, 1, 2, 3, 4})},
        {"move of an absent key", keys({1, 2}), [](auto& r) { r.move(key(7), key(1)); }, keys({1, 2})},
        {"move renames in place", keys({1, 2, 3}), [](auto& r) { r.move(key(2), key(9)); }, keys({1, 9, 3})},
        {"forget on empty", {}, [](auto& r) { r.forgetVault("v"); }, {}},
    };
    for (const auto& item : cases) {
        QuickSwitcherRecents recents;
        recents.keys = item.before;
        item.change(recents);
        EXPECT_EQ(recents.keys, item.after) << item.name;
    }
    QuickSwitcherRecents mixed;
    mixed.keys = {key(1, "a"), key(2, "b"), key(3, "a")};
    mixed.forgetVault("a");
    EXPECT_EQ(mixed.keys, (std::vector<QuickSwitcherKey>{key(2, "b")}));
    // The constructor cuts to 50 keys, while assigning the member, as the cases above do, leaves
    // the length alone.
    EXPECT_EQ(QuickSwitcherRecents(firstKeys(60)).keys.size(), 50U);
}

TEST(QuickSwitcherRecents, StoredFormDecodesLeniently) {
    // No count means that the whole value is refused. Unknown fields are passed over, but one
    // entry with a missing or wrongly typed field spoils the list. An empty list is a valid value
    // and differs from a refused one.
    const struct {
        const char* json;
        std::optional<std::size_t> count;
    } cases[] = {
        {R"({"keys":[{"vaultID":"v","relativePath":"a\/b.md"}]})", 1},
        {R"({ "keys" : [ { "relativePath" : "a", "vaultID" : "v", "extra" : 1 } ], "other": true })", 1},
        {R"({"keys":[]})", 0},
        {R"({"keys":[{"vaultID":"v"}]})", std::nullopt},
        {R"({"keys":[{"vaultID":"v","relativePath":3}]})", std::nullopt},
        {R"({"keys":"x"})", std::nullopt},
        {R"([])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& item : cases) {
        const auto decoded = QuickSwitcherRecents::decode(item.json);
        EXPECT_EQ(decoded.has_value(), item.count.has_value()) << item.json;
        // The check before this one does not stop the test when it fails, so both optionals are
        // tested again before they are read.
        if (decoded && item.count) {
            EXPECT_EQ(decoded->keys.size(), *item.count) << item.json;
        }
    }
    EXPECT_EQ(QuickSwitcherRecents::decode(R"({"keys":[{"vaultID":"v","relativePath":"a\/b.md"}]})")
                  ->keys.front()
                  .relativePath,
              "a/b.md");
}

class QuickSwitcherRecentsDefaults : public ::testing::Test {
protected:
    // The directory must be declared before the defaults, which are built from its path. It is
    // also destroyed after them.
    testing::TemporaryDirectory folder;
    platform::UserDefaults defaults{folder.path(), "switcher.tests"};

    // Writes the bytes straight under the key without going through save, so a test can store
    // broken text.
    void store(const std::string& text) {
        defaults.setData(QuickSwitcherRecents::defaultsKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
};

TEST_F(QuickSwitcherRecentsDefaults, SixtyStoredKeysLoadAsSixtyAndARecordCutsToFifty) {
    QuickSwitcherRecents sixty;
    // Sixty keys fit in because the member is assigned directly; passing them to the constructor
    // would cut the list.
    sixty.keys = firstKeys(60);
    store(sixty.encode());
    auto loaded = QuickSwitcherRecents::load(defaults);
    EXPECT_EQ(loaded.keys.size(), 60U);
    loaded.record(key(0));  // already first: nothing is cut
    EXPECT_EQ(loaded.keys.size(), 60U);
    // n5 moves to the front and the cut then takes the ten oldest, n50 to n59.
    loaded.record(key(5));
    EXPECT_EQ(loaded.keys.size(), 50U);
    EXPECT_EQ(loaded.keys.front(), key(5));
}

TEST_F(QuickSwitcherRecentsDefaults, UnreadableValuesLoadAsEmpty) {
    // Three failures in turn: nothing stored, a value of the wrong type even though its text is
    // good JSON, and bytes that do not parse.
    EXPECT_TRUE(QuickSwitcherRecents::load(defaults).keys.empty());
    defaults.set(QuickSwitcherRecents::defaultsKey,
                 R"({"keys":[{"vaultID":"v","relativePath":"a"}]})");  // a string, not data
    EXPECT_TRUE(QuickSwitcherRecents::load(defaults).keys.empty());
    store("{broken");
    EXPECT_TRUE(QuickSwitcherRecents::load(defaults).keys.empty());
}

TEST_F(QuickSwitcherRecentsDefaults, SavedJsonIsCompactAndReadByPython) {
    QuickSwitcherRecents recents;
    recents.keys = {{"work", "Projects/Plan \"x\".md"}, {"home", "Café.md"}};
    recents.save(defaults);
    const auto bytes = defaults.data(QuickSwitcherRecents::defaultsKey);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // find gives the first space in the text, and "Plan" is four characters long. A space after an
    // earlier colon or comma would give a smaller position and fail the check.
    EXPECT_EQ(text.find(' '), text.find(R"(Plan \"x\")") + 4);  // the only space is inside a path
    const std::string file = (folder / "recents.json").string();
    testing::writeFile(file, text);
    // A second JSON reader checks the escaped quotes and the accented letter, which a round trip
    // through the class's own code could get wrong in both directions unnoticed.
    const auto python = testing::runCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
        "print(\"|\".join(k[\"vaultID\"] + \":\" + k[\"relativePath\"] for k in d[\"keys\"]), end=\"\")' " +
        file);
    ASSERT_TRUE(python.succeeded);
    EXPECT_EQ(python.output, "work:Projects/Plan \"x\".md|home:Café.md");
    EXPECT_EQ(QuickSwitcherRecents::load(defaults), recents);
}

TEST(QuickSwitcherCommands, MatchingTable) {
    using V = std::vector<Command>;
    // Each word of the query must match, so "ask journal" finds nothing although "ask" is a
    // command. Words outside the visible title count too: "DAILY" finds the command titled "Open
    // Today’s Note". Several hits keep a fixed command order. Blank text and a bare ">" match
    // nothing here; listing all commands for them is left to the row layout.
    const struct {
        const char* query;
        V commands;
    } cases[] = {
        {"new", {Command::newNote}},
        {"no", {Command::today, Command::newNote, Command::ask}},
        {"voice memo", {Command::recordMemo}},
        {"ask journal", {}},
        {"DAILY", {Command::today}},
        {"today’s", {Command::today}},
        {"", {}},
        {"   ", {}},
        {">", {}},
        {"cre", {Command::newNote}},
        {"ques", {Command::ask}},
    };
    for (const auto& item : cases) EXPECT_EQ(quick_switcher_command::matching(item.query), item.commands) << item.query;
    EXPECT_EQ(quick_switcher_command::fromRawValue("newNote"), Command::newNote);
    // Raw values are compared with their case, unlike typed queries.
    EXPECT_FALSE(quick_switcher_command::fromRawValue("NewNote"));
    EXPECT_EQ(quick_switcher_command::title(Command::today), "Open Today\u2019s Note");
}

QuickSwitcherMatch match(std::string title, std::string path = "", bool recent = false) {
    if (path.empty()) path = title + ".md";
    return {{"v", std::move(path), std::move(title), Date::fromUnix(10)}, recent};
}

// Reduces a layout to its row identities, so a table can state kind, target and order as plain
// strings.
std::vector<std::string> ids(const QuickSwitcherRow::Layout& layout) {
    std::vector<std::string> result;
    for (const auto& row : layout.rows) result.push_back(row.id());
    return result;
}

TEST(QuickSwitcherRows, LayoutTable) {
    using Ids = std::vector<std::string>;
    using Headers = std::map<int, std::string>;
    const std::vector<QuickSwitcherMatch> none;
    // The two lists differ in whether a title equals the query "Plan" once folded. "plan" does, so
    // no create row is offered; "Planning" and "plan b" do not, so one follows the notes.
    const std::vector<QuickSwitcherMatch> exact = {match("plan"), match("Planning")};
    const std::vector<QuickSwitcherMatch> inexact = {match("Planning"), match("plan b")};
    const std::vector<QuickSwitcherMatch> three = {match("a"), match("b"), match("c")};
    const Ids allCommands = {"command:today", "command:newNote", "command:recordMemo", "command:ask"};
    // A leading ">", even after spaces, shows commands alone and ignores both the notes and the
    // create flag. A blank query lists the notes and then all commands under headers: with three
    // notes, "Commands" sits at row 3, and with none it sits at row 0 without a "Recent" header.
    // The create row trims the ends of the query but keeps its case and inner spaces.
    const struct {
        const char* query;
        // This is a reference, so the lists above must be named variables that live as long as the
        // table.
        const std::vector<QuickSwitcherMatch>& notes;
        bool canCreate;
        Ids rows;
        Headers headers;
    } cases[] = {
        {">   ", exact, true, allCommands, {}},
        {">new", exact, true, {"command:newNote"}, {}},
        {">xyz", exact, true, {}, {}},
        {"  >today", none, true, {"command:today"}, {}},
        {"new", none, true, {"command:newNote", "create:new"}, {}},
        {"new", none, false, {"command:newNote"}, {}},
        {"Plan", exact, true, {"note:v|plan.md", "note:v|Planning.md"}, {}},
        {"Plan", inexact, true, {"note:v|Planning.md", "note:v|plan b.md", "create:Plan"}, {}},
        {" two  words ", none, true, {"create:two  words"}, {}},
        {"",
         three,
         true,
         {"note:v|a.md", "note:v|b.md", "note:v|c.md", "command:today", "command:newNote", "command:recordMemo",
          "command:ask"},
         {{0, "Recent"}, {3, "Commands"}}},
        {" \n", none, true, allCommands, {{0, "Commands"}}},
    };
    for (const auto& item : cases) {
        const auto layout = QuickSwitcherRow::layout(item.query, item.notes, item.canCreate);
        EXPECT_EQ(ids(layout), item.rows) << item.query;
        EXPECT_EQ(layout.headers, item.headers) << item.query;
    }
}

TEST(QuickSwitcherRows, IdentitiesAndPlaceholderNotes) {
    EXPECT_EQ(QuickSwitcherRow::note(QuickSwitcherMatch{{"work", "a/b.md", "B", Date()}, true}).id(),
              "note:work|a/b.md");
    // Title, date and the recent flag differ from the row before, yet the identity is the same, as
    // it is made from vault and path.
    EXPECT_EQ(QuickSwitcherRow::note(QuickSwitcherMatch{{"work", "a/b.md", "Other", Date::fromUnix(5)}, false}).id(),
              "note:work|a/b.md");
    EXPECT_EQ(QuickSwitcherRow::create("Idea").id(), "create:Idea");
    EXPECT_EQ(QuickSwitcherRow::command(Command::recordMemo).id(), "command:recordMemo");
    // Equality is stricter than identity: these two rows share an id but differ in the recent
    // flag.
    EXPECT_NE(QuickSwitcherRow::note(match("a")), QuickSwitcherRow::note(match("a", "", true)));
    // The title is the file name without its last extension, so "archive.tar.gz" keeps ".tar" and
    // "Inbox" stays whole.
    const struct {
        const char* path;
        const char* title;
    } placeholders[] = {{"Projects/Plan.md", "Plan"}, {"archive.tar.gz", "archive.tar"}, {"Inbox", "Inbox"}};
    for (const auto& item : placeholders) {
        const auto note = QuickSwitcherRow::note(QuickSwitcherKey{"v", item.path});
        EXPECT_EQ(note.title, item.title);
        // A key carries no date, so the note is given the distant past, which sorts it behind
        // notes with real dates.
        EXPECT_EQ(note.modifiedAt, Date::distantPast());
        EXPECT_EQ(note.key(), (QuickSwitcherKey{"v", item.path}));
    }
}

}  // namespace
}  // namespace tovu
