/*
 * Tests a full-text index of notes kept in one SQLite file, from its schema and file modes to
 * ranking, marking, cancellation and memory use. Most tests write documents through the index and
 * then look at the result twice: through its own queries, and from outside with the sqlite3
 * command or a second connection, which see committed data alone. Documents are known by their
 * relative path, and a row id ties each one to its full-text row. Several tests close the index,
 * alter the file by hand and open it again, so the scopes around an index decide when it is closed
 * and must stay as they are.
 */
#include "TovuCore/Search/SQLiteSearchIndex.h"

#include "TovuPlatform/text/Utf.h"

#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/PeakResident.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace tovu {
namespace {

using testing::peakResidentKiB;
using testing::residentAnonymousKiB;
using testing::runCommand;
using Access = SQLiteSearchIndex::Access;

// The id is made from the path before the path is moved away, so the same path gives the same note
// id each time. The fingerprint's size is read from the body already stored in the result, since
// the parameter is moved from by then. "in the folder" gives size 13, a number that later
// expectations rely on.
SearchDocument document(std::string path, std::string title, std::string body, double modifiedAt = 100) {
    SearchDocument result;
    result.noteID = platform::Uuid::fromSHA256(path);
    result.relativePath = std::move(path);
    result.title = std::move(title);
    result.body = std::move(body);
    result.fingerprint = {modifiedAt, static_cast<std::int64_t>(result.body.size())};
    return result;
}

// Runs the statement in a separate sqlite3 process. The SQL stands between double quotes on a
// shell command line, so statements passed here use single quotes and no double ones. Errors are
// joined to the output, which makes a refusal visible in the failure message. Rows end in a
// newline and columns are parted by "|", as in "schema_version|7\n".
std::string shell(const std::filesystem::path& database, const std::string& sql) {
    const auto result = runCommand("sqlite3 -batch '" + database.string() + "' \"" + sql + "\" 2>&1");
    EXPECT_TRUE(result.succeeded) << result.output;
    return result.output;
}

// Keeps the order of the hits, so comparisons made with this also check the ranking.
std::vector<std::string> paths(const std::vector<SearchHit>& hits) {
    std::vector<std::string> result;
    for (const SearchHit& hit : hits) result.push_back(hit.relativePath);
    return result;
}

class SQLiteSearchIndexTest : public ::testing::Test {
protected:
    // None of the folders in this path exist at first, so opening an index here has to make them.
    // Each test gets a new fixture and with it a new, empty directory.
    std::filesystem::path url() const { return directory / "app.tovu.mac/search/ID/index-v1.sqlite"; }

    testing::TemporaryDirectory directory;
};

TEST_F(SQLiteSearchIndexTest, BuildsTheSchemaInAWriteAheadLoggedPrivateFile) {
    { SQLiteSearchIndex index(url()); }
    const std::string schema = shell(url(), ".schema");
    const std::string expected =
        "CREATE TABLE meta(\n    key TEXT PRIMARY KEY,\n    value TEXT NOT NULL\n);\n"
        "CREATE TABLE documents(\n    id INTEGER PRIMARY KEY,\n    relative_path TEXT NOT NULL UNIQUE,\n"
        "    note_id TEXT NOT NULL,\n    title TEXT NOT NULL,\n    tags TEXT NOT NULL DEFAULT '',\n"
        "    links TEXT NOT NULL DEFAULT '',\n    recordings TEXT NOT NULL DEFAULT '',\n    metadata BLOB,\n"
        "    modified_at REAL NOT NULL,\n    file_size INTEGER NOT NULL\n);\n"
        "CREATE TABLE properties(\n    document_id INTEGER NOT NULL,\n    name TEXT NOT NULL COLLATE NOCASE,\n"
        "    value TEXT NOT NULL COLLATE NOCASE\n);\n"
        "CREATE INDEX properties_document ON properties(document_id);\n"
        "CREATE INDEX properties_name ON properties(name, value);\n"
        "CREATE VIRTUAL TABLE documents_fts USING fts5(\n"
        "    title, body, tags, tokenize='unicode61 remove_diacritics 2', prefix='2 3'\n);\n";
    // The shell also lists the tables FTS5 keeps for itself, and notes the columns of a virtual
    // table in a comment of its own.
    std::string ours;
    // Cuts the schema after each ";\n" and keeps those two characters with the statement, so that
    // the pieces joined again can equal the expected text. The shell's note on the virtual table
    // stands before the semicolon and is cut out, which leaves ");\n". A statement is dropped only
    // when the name of an FTS5 table comes right at its start.
    for (std::size_t start = 0; start < schema.size();) {
        const std::size_t end = schema.find(";\n", start);
        std::string statement = schema.substr(start, end + 2 - start);
        const std::string annotation = "\n/* documents_fts(title,body,tags) */";
        if (const auto at = statement.find(annotation); at != std::string::npos) statement.erase(at, annotation.size());
        if (statement.find("CREATE TABLE IF NOT EXISTS 'documents_fts_") != 0) ours += statement;
        start = end + 2;
    }
    EXPECT_EQ(ours, expected);
    // The journal mode is stored in the file itself, so another process's connection reports it
    // too.
    EXPECT_EQ(shell(url(), "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(shell(url(), "SELECT key, value FROM meta ORDER BY key"), "fingerprint_version|4\nschema_version|7\n");

    struct stat status {};
    ASSERT_EQ(::stat(url().parent_path().c_str(), &status), 0);
    // The mask removes the file type bits and leaves the permissions: the folder and the file are
    // open to their owner and to nobody else.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(url().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// Closing copies nothing into the file and syncs nothing: the log stays for the next opener,
// which reads what it holds.
TEST_F(SQLiteSearchIndexTest, ClosingLeavesTheLogForTheNextOpener) {
    const std::filesystem::path log = url().string() + "-wal";
    {
        SQLiteSearchIndex index(url());
        EXPECT_TRUE(index.holdsNoDocuments());
        index.index({document("Plan.md", "Plan", "the harbour walk")});
        EXPECT_FALSE(index.holdsNoDocuments());
    }
    // SQLite by default copies the log into the file and deletes it when the last connection
    // closes, so a log that is still there and not empty shows that the index keeps it from doing
    // so.
    ASSERT_TRUE(std::filesystem::exists(log));
    EXPECT_GT(std::filesystem::file_size(log), 0u);
    const auto fileSize = std::filesystem::file_size(url());
    {
        SQLiteSearchIndex index(url());
        EXPECT_EQ(paths(index.search(SearchQuery::parse("harbour"), 5)), std::vector<std::string>{"Plan.md"});
        std::vector<SearchDocument> more;
        // Forty bodies of 2,000 bytes come to 80,000 bytes, many pages' worth, so copying the log
        // into the main file would have to make that file larger.
        for (int i = 0; i < 40; ++i) more.push_back(document(fmt::format("{}.md", i), "Note", std::string(2000, 'a')));
        index.index(more);
    }
    EXPECT_EQ(std::filesystem::file_size(url()), fileSize) << "closing copied the log into the file";
    SQLiteSearchIndex reopened(url());
    // One document from the first opening and forty from the second. Both batches are still partly
    // or wholly in the log, so the count also shows that a third opening reads it.
    EXPECT_EQ(reopened.documentCount(), 41);
    EXPECT_FALSE(reopened.holdsNoDocuments());
    EXPECT_EQ(paths(reopened.search(SearchQuery::parse("harbour"), 5)), std::vector<std::string>{"Plan.md"});
}

TEST_F(SQLiteSearchIndexTest, AnotherProcessReadsCommittedBatchesWhileTheWriterWrites) {
    SQLiteSearchIndex index(url());
    std::atomic<bool> writing = true;
    std::vector<std::string> counts;
    // The thread alone touches counts until it is joined; the atomic flag is the one thing both
    // threads use at the same time. A failed read is noted as text for the main thread to judge
    // afterwards.
    std::thread reader([&] {
        while (writing) {
            const auto result =
                runCommand("sqlite3 -readonly '" + url().string() + "' 'SELECT count(*) FROM documents' 2>&1");
            counts.push_back(result.succeeded ? result.output : "failed: " + result.output);
        }
    });
    for (int batch = 0; batch < 40; ++batch) {
        std::vector<SearchDocument> documents;
        for (int i = 0; i < 25; ++i) {
            const std::string name = std::to_string(batch) + "-" + std::to_string(i);
            documents.push_back(document(name + ".md", "Note " + name, "body text of note " + name));
        }
        index.index(documents);
        // The pause spreads the commits out, so that the reader, which starts a process for each
        // look, falls between different batches.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The flag has to be cleared before the join, or the reader would loop for good, and counts
    // may be read only after it.
    writing = false;
    reader.join();
    ASSERT_FALSE(counts.empty());
    for (const std::string& count : counts) {
        ASSERT_EQ(count.back(), '\n') << count;
        // Every read sees whole batches only.
        EXPECT_EQ(std::stoi(count) % 25, 0) << count;
    }
    EXPECT_EQ(index.documentCount(), 1000);
}

TEST_F(SQLiteSearchIndexTest, MigratesOlderSchemasAndFingerprints) {
    {
        SQLiteSearchIndex index(url());
        index.index({document("a.md", "A", "alpha"), document("b.md", "B", "beta")});
    }
    // Without this row the stored fingerprints count as out of date. The next writing open keeps
    // both documents but sets their sizes to -1, which no real file has, so each note will look
    // changed to whoever compares fingerprints.
    shell(url(), "DELETE FROM meta WHERE key = 'fingerprint_version'");
    {
        SQLiteSearchIndex index(url());
        EXPECT_EQ(index.documentCount(), 2);
        for (const auto& [path, fingerprint] : index.indexedFingerprints()) EXPECT_EQ(fingerprint.fileSize, -1) << path;
    }
    // Setting the sizes to 5 first makes sure that the -1 seen below comes from this open and is
    // not left over from the one before.
    shell(url(), "UPDATE meta SET value = '3' WHERE key = 'fingerprint_version'; UPDATE documents SET file_size = 5");
    {
        SQLiteSearchIndex index(url());
        EXPECT_EQ(index.indexedFingerprints().at("a.md").fileSize, -1);
        // The answer concerns the version of the fingerprints, which the open has brought up to
        // date, and not whether the sizes are real: a.md still has -1 here.
        EXPECT_TRUE(index.hasCurrentFingerprints());
    }

    shell(url(), "UPDATE meta SET value = '6' WHERE key = 'schema_version'");
    // The bytes of the file are kept to show that a reading open which refuses an old schema has
    // changed nothing in it.
    const std::string before = testing::readFile(url());
    try {
        SQLiteSearchIndex reader(url(), Access::readingExisting);
        FAIL() << "opened a schema-6 index";
    } catch (const SearchIndexError& error) {
        EXPECT_EQ(error, SearchIndexError(SearchIndexErrorCode::openFailed, "index schema is not 7"));
    }
    EXPECT_EQ(testing::readFile(url()), before);

    // Unlike old fingerprints, an old schema is not carried over: the writing open starts again
    // with empty tables, and the notes have to be indexed anew.
    SQLiteSearchIndex rebuilt(url());
    EXPECT_EQ(rebuilt.documentCount(), 0);
    EXPECT_EQ(shell(url(), "SELECT key, value FROM meta ORDER BY key"), "fingerprint_version|4\nschema_version|7\n");

    // A reading open must not make what it fails to find, not even the parent folder, which is
    // what the last check looks at.
    const auto missing = directory / "none/index-v1.sqlite";
    try {
        SQLiteSearchIndex reader(missing, Access::readingExisting);
        FAIL() << "opened a missing index";
    } catch (const SearchIndexError& error) {
        EXPECT_EQ(error, SearchIndexError(SearchIndexErrorCode::openFailed, "no index at " + missing.string()));
    }
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

TEST_F(SQLiteSearchIndexTest, ReplacesDocumentsInPlaceAndRemovesWhatIsIndexed) {
    SQLiteSearchIndex index(url());
    SearchDocument first = document("Plan.md", "Plan", "first body");
    first.properties = {{"status", "draft"}, {"area", "work"}};
    index.index({first});
    // The row id is kept to show that the second write updates the document's row. A row deleted
    // and inserted again could get another id, and the full-text row and the properties are tied
    // to this one.
    const std::string id = shell(url(), "SELECT id FROM documents");

    SearchDocument second = document("Plan.md", "Plan", "second body", 200);
    second.properties = {{"status", "done"}};
    index.index({second});
    EXPECT_EQ(shell(url(), "SELECT id FROM documents"), id);
    EXPECT_EQ(shell(url(), "SELECT count(*) FROM documents_fts"), "1\n");
    // The first version's status and area are both gone: a new write replaces the whole set of
    // properties and does not merge into it.
    EXPECT_EQ(shell(url(), "SELECT name || '=' || value FROM properties"), "status=done\n");
    EXPECT_TRUE(index.search(SearchQuery::parse("first "), 10).empty());
    EXPECT_EQ(paths(index.search(SearchQuery::parse("second "), 10)), std::vector<std::string>{"Plan.md"});

    // An empty batch, an empty removal and a path that is not indexed are all accepted and change
    // nothing. In a list of mixed paths, the ones that are there are still removed.
    index.index({});
    index.remove({});
    index.remove({"Elsewhere.md"});
    EXPECT_EQ(index.documentCount(), 1);
    index.remove({"Plan.md", "Elsewhere.md"});
    EXPECT_EQ(index.documentCount(), 0);
    // Removing a document has to clear its full-text row and properties as well, because the
    // schema declares no foreign key that would do so. One sum checks both tables.
    EXPECT_EQ(shell(url(), "SELECT (SELECT count(*) FROM documents_fts) + (SELECT count(*) FROM properties)"), "0\n");
}

TEST_F(SQLiteSearchIndexTest, AFailureInsideABatchLeavesTheIndexAsItWas) {
    SQLiteSearchIndex index(url());
    index.index({document("kept.md", "Kept", "kept body")});
    // Another connection makes the second document of the next batch fail to be written.
    shell(url(),
          "CREATE TRIGGER refuse BEFORE INSERT ON documents WHEN NEW.relative_path = 'b.md' "
          "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    try {
        // The order matters: a.md has been written when the trigger refuses b.md, so a count of
        // one afterwards shows that the whole batch was rolled back and not just the refused
        // document.
        index.index({document("a.md", "A", "alpha"), document("b.md", "B", "beta"), document("c.md", "C", "gamma")});
        FAIL() << "the batch did not fail";
    } catch (const SearchIndexError& error) {
        EXPECT_EQ(error, SearchIndexError(SearchIndexErrorCode::statementFailed, "refused by test"));
    }
    EXPECT_EQ(index.documentCount(), 1);
    // The shell is another process and sees what is committed, so a.md is missing from the file
    // itself and not just from this connection's view.
    EXPECT_EQ(shell(url(), "SELECT relative_path FROM documents; SELECT count(*) FROM documents_fts"), "kept.md\n1\n");
    // The index stays usable after the rollback.
    index.index({document("a.md", "A", "alpha")});
    EXPECT_EQ(index.documentCount(), 2);
}

TEST_F(SQLiteSearchIndexTest, AWriterWaitsForAnotherConnectionsLock) {
    SQLiteSearchIndex index(url());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(url().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, and SQLite allows one writer at a time. The
    // index below therefore meets a held lock and has to wait for it instead of failing as busy.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The lock is held for about 300 ms. From here until the join the other connection is used by
    // this thread alone, and it is closed only after that.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_NO_THROW(index.index({document("a.md", "A", "alpha")}));
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(index.documentCount(), 1);
}

// Processes that open a new index at the same moment (the notes application and the outside
// agents' helper started together on a vault) make its schema once, and each one's writes stay.
TEST_F(SQLiteSearchIndexTest, ProcessesOpeningANewIndexTogetherMakeItOnce) {
    constexpr int rounds = 12;
    constexpr int processes = 4;
    for (int round = 0; round < rounds; ++round) {
        const std::filesystem::path file = directory / std::to_string(round) / "index-v1.sqlite";
        // The pipe serves as a starting gate. A read on it returns when the last copy of the write
        // end is closed, so each child first closes the copy it got from fork; one copy left open
        // in any child would keep the others waiting. The parent closes its own after the last
        // fork, and all four go on together.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < processes; ++child) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                char byte;
                // All start when the parent closes its end.
                (void)::read(start[0], &byte, 1);
                // An exception must not leave the child's branch, or the child would run on in the
                // parent's test. It becomes exit status 1. _exit() is used so that the child
                // neither runs the exit handlers nor flushes the output buffers it shares in copy
                // with the parent.
                try {
                    SQLiteSearchIndex index(file);
                    index.index({document(std::to_string(child) + ".md", "Note", "opened together")});
                } catch (const std::exception&) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            children.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << status;
        }
        // This index lives until the end of the round, so none is open in the parent when the next
        // round forks; a SQLite connection must not be carried across a fork.
        SQLiteSearchIndex index(file);
        // Each child wrote one note under its own name. Had a second process made the schema
        // again, the notes written before that would be gone and the count below four.
        EXPECT_EQ(index.documentCount(), processes) << "round " << round;
    }
}

// What a reconcile of a few places asks: their fingerprints, what lies below a folder, whether a
// note still holds the indexed text, and new fingerprints for notes whose text stayed.
TEST_F(SQLiteSearchIndexTest, AnswersForSomePathsAndRestampsUnchangedTexts) {
    SQLiteSearchIndex index(url());
    // The names next to the folder are chosen by the character after "A". In ASCII "/" comes right
    // after "." and right before "0", so "A.md" and "A0/u.md" are the nearest neighbours of a
    // search for paths that begin with "A/", on either side.
    index.index({document("A/x.md", "x", "in the folder"), document("A/B/y.md", "y", "deeper"),
                 document("A b/z.md", "z", "a space after"), document("A-/w.md", "w", "a dash after"),
                 document("A.md", "A", "beside the folder"), document("AB/v.md", "v", "a letter after"),
                 document("A0/u.md", "u", "a digit after")});
    // The paths come in no promised order, so they are sorted before the comparison.
    auto below = index.indexedPathsBelow("A");
    std::sort(below.begin(), below.end());
    EXPECT_EQ(below, (std::vector<std::string>{"A/B/y.md", "A/x.md"}));
    EXPECT_TRUE(index.indexedPathsBelow("A.md").empty());
    EXPECT_TRUE(index.indexedPathsBelow("Missing").empty());

    const std::vector<std::string> asked{"A.md", "A/x.md", "Missing.md"};
    // A path that is not indexed is left out of the answer, so three questions give two
    // fingerprints.
    const auto some = index.indexedFingerprints(asked);
    EXPECT_EQ(some.size(), 2u);
    EXPECT_EQ(some.at("A/x.md"), document("A/x.md", "x", "in the folder").fingerprint);

    EXPECT_TRUE(index.holdsText("A/x.md", "in the folder"));
    // The text is compared exactly: one space more at the end makes it another text. A note that
    // is not indexed holds no text at all, not even the empty one.
    EXPECT_FALSE(index.holdsText("A/x.md", "in the folder "));
    EXPECT_FALSE(index.holdsText("Missing.md", ""));

    // The second stamp names a note that is not indexed. It must be passed over without making a
    // row, so the count stays at seven.
    const std::vector<ListedFingerprint> stamps{{"A/x.md", {555, 13}}, {"Missing.md", {1, 1}}};
    index.restamp(stamps);
    EXPECT_EQ(index.indexedFingerprints().at("A/x.md"), (SearchFingerprint{555, 13}));
    EXPECT_EQ(index.documentCount(), 7);
    auto folder = paths(index.search(SearchQuery::parse("folder "), 10));
    std::sort(folder.begin(), folder.end());
    EXPECT_EQ(folder, (std::vector<std::string>{"A.md", "A/x.md"})) << "the words stay as they were";
}

TEST_F(SQLiteSearchIndexTest, AReadOnlyIndexSearchesButNeverWrites) {
    {
        SQLiteSearchIndex writer(url());
        writer.index({document("a.md", "Alpha", "alpha body")});
    }
    // The index has to exist already, which is why the writer above has made it and closed it.
    // Searching and counting work through this access, while each kind of write throws and leaves
    // the document in place.
    SQLiteSearchIndex reader(url(), Access::readingExisting);
    EXPECT_EQ(paths(reader.search(SearchQuery::parse("alpha "), 5)), std::vector<std::string>{"a.md"});
    EXPECT_TRUE(reader.hasCurrentFingerprints());
    EXPECT_THROW(reader.index({document("b.md", "B", "beta")}), SearchIndexError);
    EXPECT_THROW(reader.reset(), SearchIndexError);
    EXPECT_THROW(reader.remove({"a.md"}), SearchIndexError);
    EXPECT_EQ(reader.documentCount(), 1);
}

TEST_F(SQLiteSearchIndexTest, RanksHighlightsAndFilters) {
    SQLiteSearchIndex index(url());
    // The two spaces in the title are on purpose: a hit found by words has them folded into one,
    // while a listing without words gives the title back as it was written.
    SearchDocument meeting = document("Meeting notes.md", "Meeting  notes", "agenda and notes of the weekly sync", 300);
    meeting.tags = {"home", "work"};
    meeting.properties = {{"Status", ""}};
    // The literals are broken after a hex escape because the escape would otherwise take in the
    // letters that follow: "b" and "e" are hex digits.
    SearchDocument accents = document("Cafe.md",
                                      "\xC3\x9C"
                                      "ber caf\xC3\xA9",
                                      "a caf\xC3\xA9 visit", 200);
    // An emoji outside the basic plane takes two UTF-16 units. This title has one and this body
    // two, so the positions expected below tell UTF-16 units apart from characters and from bytes.
    SearchDocument emoji =
        document("Emoji/plan_a.md", "\U0001F600 plan \xE9\x80\xB1\xE6\xAC\xA1", "\U0001F680\U0001F680 plan notes", 100);
    emoji.properties = {{"status", "Done"}};
    // The names planxa and working are near misses for the path and tag filters below.
    SearchDocument other = document("Emoji/planxa.md", "Other", "nothing", 50);
    other.tags = {"working"};
    index.index({meeting, accents, emoji, other});

    const auto titled = index.search(SearchQuery::parse("notes "), 10);
    ASSERT_EQ(titled.size(), 2u);
    EXPECT_EQ(titled[0].title, "Meeting notes");
    // "Meeting " takes eight units after folding, so "notes" starts at 8 and is five long.
    EXPECT_EQ(titled[0].titleHighlights, (std::vector<SearchHighlight>{{8, 5}}));
    // Both notes have the word in the body, but only this one has it in the title, which weighs
    // more.
    EXPECT_GT(titled[0].score, titled[1].score);
    EXPECT_EQ(paths(index.search(SearchQuery::parse("notes "), 1)), std::vector<std::string>{"Meeting notes.md"});

    const auto cafe = index.search(SearchQuery::parse("cafe "), 10);
    ASSERT_EQ(cafe.size(), 1u);
    // A query without accents finds the accented word, and the mark covers the word as written:
    // "Über " is five units long, then come the four of "café".
    EXPECT_EQ(cafe[0].titleHighlights, (std::vector<SearchHighlight>{{5, 4}}));
    EXPECT_EQ(cafe[0].highlights, (std::vector<SearchHighlight>{{2, 4}}));

    const auto plan = index.search(SearchQuery::parse("pla"), 10);
    ASSERT_EQ(plan.size(), 1u);
    // The query is the beginning of a word, and the whole word is marked. In the title the emoji
    // takes two units and the space one, so "plan" starts at 3; in the body two emoji and a space
    // put it at 5.
    EXPECT_EQ(plan[0].titleHighlights, (std::vector<SearchHighlight>{{3, 4}}));
    EXPECT_EQ(plan[0].highlights, (std::vector<SearchHighlight>{{5, 4}}));
    const auto cjk = index.search(SearchQuery::parse("\xE9\x80\xB1\xE6\xAC\xA1 "), 10);
    ASSERT_EQ(cjk.size(), 1u);
    // The two signs follow the emoji, a space, "plan" and another space: 2 + 1 + 4 + 1 = 8.
    EXPECT_EQ(cjk[0].titleHighlights, (std::vector<SearchHighlight>{{8, 2}}));

    // A tag is compared whole and without regard to case. "#Work" finds "work" but not "working",
    // and "#wor" finds neither.
    EXPECT_EQ(paths(index.search(SearchQuery::parse("tag:#Work"), 10)), std::vector<std::string>{"Meeting notes.md"});
    EXPECT_TRUE(index.search(SearchQuery::parse("tag:#wor"), 10).empty());
    // The "_" stands for any one character, so planxa is found as well. Without words to rank by,
    // the newer note comes first, modified at 100 against 50.
    EXPECT_EQ(paths(index.search(SearchQuery::parse("path:plan_a"), 10)),
              (std::vector<std::string>{"Emoji/plan_a.md", "Emoji/planxa.md"}));
    EXPECT_EQ(paths(index.search(SearchQuery::parse("plan [status:done]"), 10)),
              std::vector<std::string>{"Emoji/plan_a.md"});

    // "null" asks for a property that is there with an empty value. No words were searched for, so
    // the score is 0 and there is no snippet.
    const auto empty = index.search(SearchQuery::parse("[status:null]"), 10);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].relativePath, "Meeting notes.md");
    EXPECT_EQ(empty[0].snippet, "");
    EXPECT_EQ(empty[0].score, 0);
    EXPECT_EQ(empty[0].title, "Meeting  notes");
    EXPECT_EQ(paths(index.search(SearchQuery::parse("[status]"), 10)),
              (std::vector<std::string>{"Meeting notes.md", "Emoji/plan_a.md"}));
    // An empty query lists notes by time of change, newest first: 300, then 200. A limit of zero,
    // like a negative one, gives no hits.
    EXPECT_EQ(paths(index.search(SearchQuery{}, 2)), (std::vector<std::string>{"Meeting notes.md", "Cafe.md"}));
    EXPECT_TRUE(index.search(SearchQuery{}, 0).empty());
    EXPECT_TRUE(index.search(SearchQuery::parse("notes"), -3).empty());

    // Typed operators stay words: nothing matches, nothing fails.
    EXPECT_TRUE(index.search(SearchQuery::parse("notes NOT agenda) OR (\" body:x* NEAR(a b)"), 10).empty());
    // The quote is text to look for and does not end a string in the SQL, so the search runs
    // without an error and finds no note.
    EXPECT_EQ(paths(index.search(SearchQuery::parse("path:%' OR 1=1 --"), 10)), std::vector<std::string>{});
}

// 400 notes in "Work" and "Home" of ten Greek letters, common ones early in the list so that
// ranks spread out, tagged "project" or "idea", every fourth with status done.
std::vector<SearchDocument> greekNotes(int count = 400) {
    // The seed is fixed, so that a failure comes back with the same notes on the next run.
    std::mt19937 random(7);
    const std::vector<std::string> words{"alpha", "beta",  "gamma",  "delta", "omega",
                                         "kappa", "sigma", "lambda", "zeta",  "theta"};
    // The distribution includes both of its ends, hence count - 1 for an index into count things.
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    std::vector<SearchDocument> documents;
    for (int i = 0; i < count; ++i) {
        std::string body;
        // Bodies have 5 to 64 words. The smaller of two draws favours the start of the list: the
        // first word is picked with a chance of 19 in 100, the last with 1 in 100.
        for (std::size_t n = 0, length = 5 + pick(60); n < length; ++n)
            body += words[std::min(pick(10), pick(10))] + " ";
        SearchDocument note = document(fmt::format("{}/{}.md", i % 2 ? "Work" : "Home", i),
                                       words[pick(10)] + " " + words[pick(10)], body, 100 + i);
        note.tags = {i % 3 ? "project" : "idea"};
        if (i % 4 == 0) note.properties = {{"status", "done"}};
        documents.push_back(std::move(note));
    }
    return documents;
}

// The rows, marks, snippets and scores of a search are those of the one plain statement that
// highlights every row it ranks, whatever way the index takes to them: in the larger index the
// commonest words match more rows than the index marks by walking the match.
class SearchesGiveTheRowsOfThePlainStatement : public SQLiteSearchIndexTest,
                                               public ::testing::WithParamInterface<int> {};

TEST_P(SearchesGiveTheRowsOfThePlainStatement, WhateverWayTheIndexTakes) {
    SQLiteSearchIndex index(url());
    index.index(greekNotes(GetParam()));

    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(url().c_str(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    if (GetParam() > 400) {
        // Makes sure that the larger index still reaches the case it was made for. If other notes
        // were generated and the phrase matched too few rows, the test would go on passing without
        // having tried that way.
        sqlite3_stmt* counting = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(plain, "SELECT count(*) FROM documents_fts WHERE documents_fts MATCH '\"alpha beta\"'",
                               -1, &counting, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_step(counting), SQLITE_ROW);
        EXPECT_GT(sqlite3_column_int64(counting, 0), SQLiteSearchIndex::markedEnteringAbove)
            << "a phrase reaches the rows whose best are marked as they enter";
        sqlite3_finalize(counting);
    }
    // The conditions are written by hand for each case and stand between the match and the order.
    // Their values have to come in the order of the question marks, since binding goes by
    // position: first the match expression, then the values, last the limit.
    const auto plainHits = [&](const SearchQuery& query, const std::string& conditions,
                               const std::vector<std::string>& values, int limit) {
        // bm25() gives lower numbers to better matches, so the rows are sorted upwards by it, and
        // its sign is turned below to compare with hit.score. The weights 10, 1 and 5 belong to
        // title, body and tags, in the order of the table's columns.
        const std::string sql =
            "SELECT d.relative_path, highlight(documents_fts, 0, char(2), char(3)),"
            " snippet(documents_fts, 1, char(2), char(3), '\u2026', 12), bm25(documents_fts, 10.0, 1.0, 5.0)"
            " FROM documents_fts JOIN documents d ON d.id = documents_fts.rowid WHERE documents_fts MATCH ?" +
            conditions + " ORDER BY bm25(documents_fts, 10.0, 1.0, 5.0) LIMIT ?";
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(plain, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(plain);
        int position = 1;
        // The expression is taken out without a check, so each case needs at least one word to
        // search for; a query of filters alone would not do here.
        const std::string expression = *query.matchExpression();
        sqlite3_bind_text(statement, position++, expression.c_str(), -1, SQLITE_TRANSIENT);
        for (const std::string& value : values)
            sqlite3_bind_text(statement, position++, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, position, limit);
        std::vector<std::tuple<std::string, std::string, std::string, double>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto column = [&](int i) {
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            };
            // Both sides are reduced to the text followed by the number of marks in it. A title
            // "alpha beta" with two marks becomes "alpha beta2".
            const auto title = SQLiteSearchIndex::splitHighlights(column(1));
            const auto snippet = SQLiteSearchIndex::splitHighlights(column(2));
            rows.emplace_back(column(0), title.text + fmt::format("{}", title.highlights.size()),
                              snippet.text + fmt::format("{}", snippet.highlights.size()),
                              -sqlite3_column_double(statement, 3));
        }
        sqlite3_finalize(statement);
        return rows;
    };
    const auto ourHits = [&](const SearchQuery& query, int limit) {
        std::vector<std::tuple<std::string, std::string, std::string, double>> rows;
        for (const SearchHit& hit : index.search(query, limit)) {
            rows.emplace_back(hit.relativePath, hit.title + fmt::format("{}", hit.titleHighlights.size()),
                              hit.snippet + fmt::format("{}", hit.highlights.size()), hit.score);
        }
        return rows;
    };
    // Name and value are compared without case by the collation of the two columns. EXISTS keeps a
    // note with several fitting properties from appearing more than once.
    const std::string statusDone =
        " AND EXISTS (SELECT 1 FROM properties p WHERE p.document_id = d.id AND p.name = ? AND p.value = ?)";
    // Spaces are put around the list of tags and around the one looked for, so that a tag matches
    // whole: " work " does not occur in " working ".
    const std::string tagged = " AND instr(' ' || lower(d.tags) || ' ', ' ' || lower(?) || ' ') > 0";
    struct Case {
        std::string query;
        std::string conditions;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases{
        {"alpha ", "", {}},
        {"zeta ", "", {}},
        {"ka", "", {}},
        {"\"alpha beta\"", "", {}},
        {"alpha theta ", "", {}},
        {"beta path:Work/", " AND d.relative_path LIKE ?", {"%Work/%"}},
        {"gamma tag:#idea", tagged, {"idea"}},
        {"delta [status:done]", statusDone, {"status", "done"}},
        {"omega path:Home tag:#project [status:done]",
         " AND d.relative_path LIKE ?" + tagged + statusDone,
         {"%Home%", "project", "status", "done"}},
    };
    for (const Case& each : cases) {
        const SearchQuery query = SearchQuery::parse(each.query);
        // One hit, an ordinary page of them, and a number above the 400 notes of the smaller
        // index, where the limit no longer cuts anything off.
        for (int limit : {1, 20, 1000}) {
            auto ours = ourHits(query, limit);
            auto theirs = plainHits(query, each.conditions, each.values, limit);
            // Two empty results would be equal and prove nothing, so each case has to match
            // something.
            ASSERT_FALSE(theirs.empty()) << each.query;
            // Equal scores may come in either order.
            const auto byScore = [](const auto& a, const auto& b) {
                // The scores are swapped between the two sides and the paths are not, which sorts
                // scores downwards and, among equal scores, paths upwards. With scores 3 and 2,
                // the comparison reads 2 < 3 and puts the 3 first.
                return std::tie(std::get<3>(b), std::get<0>(a)) < std::tie(std::get<3>(a), std::get<0>(b));
            };
            std::sort(ours.begin(), ours.end(), byScore);
            std::sort(theirs.begin(), theirs.end(), byScore);
            EXPECT_EQ(ours, theirs) << each.query << " limit " << limit;
        }
        // The statement kept for the filters serves the next query of the same shape.
        EXPECT_EQ(ourHits(query, 20), ourHits(query, 20)) << each.query;
    }
    sqlite3_close_v2(plain);
}

// The first number of notes stays with the small index; the second is twice the threshold, so that
// the commonest words can match more rows than it.
INSTANTIATE_TEST_SUITE_P(SQLiteSearchIndexTest, SearchesGiveTheRowsOfThePlainStatement,
                         ::testing::Values(400, 2 * static_cast<int>(SQLiteSearchIndex::markedEnteringAbove)));

// search() ranks and marks in one go, while searchUnmarked() ranks and mark() adds the marks
// afterwards to the hits it is given. Put together, the two steps must give the same hits, for
// queries with words, with filters alone and with nothing.
TEST_F(SQLiteSearchIndexTest, UnmarkedHitsMarkedLaterEqualTheMarkedSearch) {
    SQLiteSearchIndex index(url());
    auto notes = greekNotes();
    // White space that marking folds, in a title.
    notes[3].title = "  alpha \t  beta  ";
    index.index(notes);
    for (const char* text : {"alpha ", "zeta ", "ka", "\"alpha beta\"", "beta path:Work/",
                             "omega path:Home tag:#project [status:done]", "tag:#idea", ""}) {
        const SearchQuery query = SearchQuery::parse(text);
        for (int limit : {1, 7, 100, 1000}) {
            const auto whole = index.search(query, limit);
            const auto unmarked = index.searchUnmarked(query, limit);
            // An assertion and not an expectation, because the loop below uses one index for both
            // lists.
            ASSERT_EQ(paths(unmarked), paths(whole)) << text << " limit " << limit;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(unmarked[i].title, whole[i].title) << text;
                EXPECT_EQ(unmarked[i].score, whole[i].score) << text;
            }
            EXPECT_EQ(index.mark(query, unmarked), whole) << text << " limit " << limit;
            // A selection in another order, more than one statement marks at once, one hit twice.
            std::vector<SearchHit> chosen;
            std::vector<SearchHit> expected;
            // Walks backwards and leaves out each place divisible by three. Seven hits give the
            // places 5, 4, 2 and 1, and the first of them is added once more at the end, so 5, 4,
            // 2, 1, 5 are marked.
            for (std::size_t i = whole.size(); i-- > 0;) {
                if (i % 3 == 0) continue;
                chosen.push_back(unmarked[i]);
                expected.push_back(whole[i]);
            }
            if (!chosen.empty()) {
                chosen.push_back(chosen.front());
                expected.push_back(expected.front());
            }
            EXPECT_EQ(index.mark(query, chosen), expected) << text << " limit " << limit;
        }
    }
    // A hit whose note is gone, or no longer matched, comes back as it was.
    const SearchQuery alpha = SearchQuery::parse("alpha ");
    auto unmarked = index.searchUnmarked(alpha, 3);
    ASSERT_EQ(unmarked.size(), 3u);
    // The unmarked hits are now out of date: the first one's note is removed, and the second one's
    // no longer has the word. Only the third can still be marked.
    index.remove({unmarked[0].relativePath});
    index.index({document(unmarked[1].relativePath, "gone", "nothing here")});
    const auto marked = index.mark(alpha, unmarked);
    EXPECT_EQ(marked[0], unmarked[0]);
    EXPECT_EQ(marked[1], unmarked[1]);
    EXPECT_FALSE(marked[2].highlights.empty());
}

// Another connection (another process's writer) committing between the ranking and the marking
// changes neither: the chosen hits come back as one search() before the change gave them.
TEST_F(SQLiteSearchIndexTest, RankingAndMarkingTheChosenHitsReadOneStateOfTheIndex) {
    SQLiteSearchIndex index(url());
    index.index(greekNotes());
    // A second connection to the same file, standing in for another process that writes.
    SQLiteSearchIndex writer(url());
    const SearchQuery alpha = SearchQuery::parse("alpha ");
    const auto before = index.search(alpha, 5);
    ASSERT_GE(before.size(), 3u);
    int asked = 0;
    // The function runs between the ranking and the marking, and what it returns are places in the
    // ranked list. The writer commits in here; in write-ahead logging a reader keeps the state it
    // began with, so removed and changed notes can still be marked.
    const auto hits = index.searchMarkingChosen(alpha, 5, [&](const std::vector<SearchHit>& ranked) {
        ++asked;
        EXPECT_EQ(paths(ranked), paths(before));
        writer.remove({ranked[0].relativePath});
        writer.index({document(ranked[2].relativePath, "gone", "nothing here")});
        // The places are not in order, and 99 lies beyond the list. Hits keep their ranked places
        // whatever order was chosen, and a place that does not exist is passed over.
        return std::vector<std::size_t>{2, 0, 99};
    });
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(hits.size(), before.size());
    EXPECT_EQ(hits[0], before[0]);
    EXPECT_EQ(hits[2], before[2]);
    EXPECT_TRUE(hits[1].highlights.empty()) << "not chosen, not marked";
    // The change is there for the next read.
    EXPECT_NE(paths(index.search(alpha, 5)), paths(before));
}

// A cancellation stops the search where it is: the statement under way is interrupted and the
// call throws instead of giving back what it had, and the connection serves the next search.
TEST_F(SQLiteSearchIndexTest, ACancelledSearchThrowsAndTheNextOneIsWhole) {
    SQLiteSearchIndex index(url());
    index.index(greekNotes());
    const SearchQuery alpha = SearchQuery::parse("alpha ");
    const auto whole = index.search(alpha, 5);
    ASSERT_GE(whole.size(), 3u);
    // Chooses each hit, so that a search that is not cancelled must equal the plain search().
    const auto everyHit = [](const std::vector<SearchHit>& ranked) {
        std::vector<std::size_t> all(ranked.size());
        for (std::size_t place = 0; place < all.size(); ++place) all[place] = place;
        return all;
    };
    // Cancelled before the call, so the search has to notice the token without any result to show.
    platform::CancellationToken before;
    before.cancel();
    EXPECT_THROW(index.searchMarkingChosen(alpha, 5, everyHit, before), platform::CancellationError);
    // Cancelled after the ranking and before the marking. The ranked hits exist by then, and the
    // call must throw all the same and not return them unmarked.
    platform::CancellationToken during;
    EXPECT_THROW(index.searchMarkingChosen(
                     alpha, 5,
                     [&](const std::vector<SearchHit>& ranked) {
                         during.cancel();
                         return everyHit(ranked);
                     },
                     during),
                 platform::CancellationError);
    // A new token on the same index: neither the interrupted statement nor a read left open may
    // disturb the next search.
    const auto after = index.searchMarkingChosen(alpha, 5, everyHit, platform::CancellationToken());
    EXPECT_EQ(after, whole);
}

TEST_F(SQLiteSearchIndexTest, GivesBackEntriesFingerprintsAndPropertyCounts) {
    SQLiteSearchIndex index(url());
    SearchDocument memo = document("Memo.md", "Memo", "spoken words", 12.5);
    memo.tags = {"a/b", "c"};
    memo.links = {"Plan", "Other#x"};
    // Empty metadata is not the same as none. It is stored as an empty blob, X'', and has to come
    // back as an empty string.
    memo.metadata = std::string();
    memo.recordings = {{"Recordings/one", RecordingReference::Kind::source},
                       {"Recordings/two\tx", RecordingReference::Kind::mention}};
    // The value is quoted and has a capital, and the entry's captureKind must still come out as
    // meeting.
    memo.properties = {{"Type", "\"Meeting\""}, {"status", "Done"}};
    SearchDocument plain = document("Plain.md", "Plain", "text", 3);
    // The length is given because the bytes begin with a zero, at which a plain C string would
    // end.
    plain.metadata = std::string("\0\1", 2);
    // The two names differ in case alone. Counted over both notes, "Done" and "done" are one
    // value, and STATUS and status are one name.
    plain.properties = {{"STATUS", "done"}, {"status", "open"}};
    index.index({memo, plain});

    auto entries = index.entries();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (NoteIndex::Entry{memo.noteID, "Memo", memo.tags, memo.links, std::string(), "Memo.md",
                                            memo.recordings, VoiceMemo::Kind::meeting}));
    EXPECT_EQ(entries[1].metadata, std::string("\0\1", 2));
    EXPECT_EQ(entries[1].captureKind, std::nullopt);
    EXPECT_EQ(shell(url(), "SELECT quote(metadata) FROM documents ORDER BY title"), "X''\nX'0001'\n");

    const auto fingerprints = index.indexedFingerprints();
    // 12.5 is the time given above and 12 the length of "spoken words".
    EXPECT_EQ(fingerprints.at("Memo.md"), (SearchFingerprint{12.5, 12}));
    EXPECT_EQ(fingerprints.size(), 2u);
    // A multiset keeps repeats, so a path visited twice would show as a difference.
    std::multiset<std::string> visited;
    index.visitIndexedPaths([&](std::string_view path) { visited.emplace(path); });
    EXPECT_EQ(visited, (std::multiset<std::string>{"Memo.md", "Plain.md"}));
    // Exactly these paths with these fingerprints, in any order; a changed, missing, extra or
    // repeated path is a difference.
    const SearchFingerprint memoStamp{12.5, 12}, plainStamp = fingerprints.at("Plain.md");
    using Listing = std::vector<ListedFingerprint>;
    // A changed time and an added path are each tried in two orders, so that the difference is met
    // both early and late. Paths are compared with case here: "memo.md" is not "Memo.md".
    const std::pair<Listing, bool> listings[] = {
        {{{"Memo.md", memoStamp}, {"Plain.md", plainStamp}}, true},
        {{{"Plain.md", plainStamp}, {"Memo.md", memoStamp}}, true},
        {{{"Memo.md", memoStamp}, {"Plain.md", {3, plainStamp.fileSize + 1}}}, false},
        {{{"Memo.md", memoStamp}, {"Plain.md", {3.5, plainStamp.fileSize}}}, false},
        {{{"Plain.md", {3.5, plainStamp.fileSize}}, {"Memo.md", memoStamp}}, false},
        {{{"Memo.md", memoStamp}}, false},
        {{{"Memo.md", memoStamp}, {"Plain.md", plainStamp}, {"New.md", {1, 1}}}, false},
        {{{"New.md", {1, 1}}, {"Plain.md", plainStamp}, {"Memo.md", memoStamp}}, false},
        {{{"memo.md", memoStamp}, {"Plain.md", plainStamp}}, false},
        {{{"Memo.md", memoStamp}, {"Memo.md", memoStamp}, {"Plain.md", plainStamp}}, false},
        {{}, false},
    };
    for (std::size_t i = 0; i < std::size(listings); ++i)
        EXPECT_EQ(index.holdsExactly(listings[i].first), listings[i].second) << i;

    const auto values = index.propertyValues("STATUS");
    ASSERT_EQ(values.size(), 2u);
    // Two notes have done in some spelling, and one has open, which sorts last.
    EXPECT_EQ(values.begin()->second, 2);
    EXPECT_EQ(values.rbegin()->first, "open");
    const auto names = index.propertyNames();
    ASSERT_EQ(names.size(), 2u);
    // Type occurs once, so the name counted twice is status. Three rows carry it, two of them from
    // the same note: the figure counts notes, not rows.
    EXPECT_EQ(names.rbegin()->second, 2);

    index.reset();
    EXPECT_EQ(index.documentCount(), 0);
    EXPECT_TRUE(index.entries().empty());
    // An empty listing is right for an empty index, though it was wrong above while two documents
    // were there.
    EXPECT_TRUE(index.holdsExactly({}));
}

// The full-text table as it was made before it had prefix indexes.
constexpr const char* fullTextWithoutPrefixes =
    "CREATE VIRTUAL TABLE documents_fts USING fts5(\n    title, body, tags, tokenize='unicode61 remove_diacritics "
    "2'\n)";

TEST_F(SQLiteSearchIndexTest, TellsAHeldListingInAnyOrderFromEveryOneChange) {
    // Rows come in the order they were written; a listing in that order is followed row by row,
    // one out of it is looked up, and a single changed, missing, extra or repeated path among
    // thousands must still be seen wherever it lies.
    SQLiteSearchIndex index(url());
    std::vector<SearchDocument> documents;
    for (int i = 0; i < 3000; ++i)
        documents.push_back(document(fmt::format("Area {}/Note {}.md", i % 37, i), "N", "b", i));
    index.index(documents);
    std::vector<std::string> texts;
    for (const auto& each : documents) texts.push_back(each.relativePath);
    std::vector<ListedFingerprint> inOrder;
    for (std::size_t i = 0; i < documents.size(); ++i) inOrder.push_back({texts[i], documents[i].fingerprint});

    auto reversed = inOrder;
    std::reverse(reversed.begin(), reversed.end());
    auto shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(26));
    // The newest few first, as a listing has them after a few notes were saved.
    auto touched = inOrder;
    // The last ten entries come to the front and the other 2,990 follow in their old order.
    std::rotate(touched.begin(), touched.begin() + 2990, touched.end());
    for (const auto* held : {&inOrder, &reversed, &shuffled, &touched}) EXPECT_TRUE(index.holdsExactly(*held));

    const std::string extra = "Area 1/Extra.md";
    for (const auto* base : {&inOrder, &shuffled}) {
        // The first place, the middle and the last, so that a difference is tried before, within
        // and after the stretch where listing and rows agree.
        for (const std::size_t at : {std::size_t{0}, std::size_t{1500}, std::size_t{2999}}) {
            SCOPED_TRACE(at);
            auto changed = *base;
            changed[at].fingerprint.fileSize += 1;
            EXPECT_FALSE(index.holdsExactly(changed));
            auto missing = *base;
            missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_FALSE(index.holdsExactly(missing));
            auto added = *base;
            added.insert(added.begin() + static_cast<std::ptrdiff_t>(at), {extra, {1, 1}});
            EXPECT_FALSE(index.holdsExactly(added));
            auto repeated = *base;
            // Copies the entry seven places on, counted around the end: at 2999 that is place 6.
            // The path is a real one with its right fingerprint, so nothing but the repeat itself
            // can give it away.
            repeated.insert(repeated.begin() + static_cast<std::ptrdiff_t>(at), repeated[(at + 7) % repeated.size()]);
            EXPECT_FALSE(index.holdsExactly(repeated));
        }
    }
}

TEST_F(SQLiteSearchIndexTest, AnIndexWithoutPrefixIndexesIsRebuiltOnceAndAnswersLikeAFreshOne) {
    std::vector<SearchDocument> documents;
    for (int i = 0; i < 150; ++i) {
        // plank, planet and plausible all begin with "pl", so the short queries below have several
        // words to expand to.
        SearchDocument note =
            document(fmt::format("Folder/Note {}.md", i), fmt::format("Note {} plank", i),
                     fmt::format("planet {} plausible {} words of note {}", i % 7, i % 3, i), 100 + i);
        note.tags = {fmt::format("project/p{}", i % 4)};
        note.properties = {{"status", i % 2 ? "done" : "draft"}};
        documents.push_back(std::move(note));
    }
    const auto fresh = directory / "fresh/index-v1.sqlite";
    // The reference is a second index of the same notes in a file of its own, which keeps its
    // prefix indexes and gives the hits to compare with.
    SQLiteSearchIndex reference(fresh);
    reference.index(documents);

    // The same documents in a file whose full-text table has no prefix indexes.
    {
        SQLiteSearchIndex index(url());
        index.index(documents);
    }
    // Swaps the full-text table in one transaction. The row ids are carried over, because searches
    // join them to the ids in documents; with new ones, words would lead to the wrong notes.
    shell(url(),
          "BEGIN; CREATE TEMP TABLE copy AS SELECT rowid AS id, title, body, tags FROM documents_fts; "
          "DROP TABLE documents_fts; " +
              std::string(fullTextWithoutPrefixes) +
              "; INSERT INTO documents_fts(rowid, title, body, tags) SELECT id, title, body, tags FROM copy; COMMIT;");
    ASSERT_EQ(shell(url(), "SELECT sql FROM sqlite_master WHERE name = 'documents_fts'"),
              std::string(fullTextWithoutPrefixes) + "\n");
    // Kept to compare after the rebuild. If the documents had been written again, ids or sizes
    // could differ, and a size of -1 would send the notes to be read once more.
    const std::string rows = shell(url(), "SELECT id, relative_path, file_size FROM documents ORDER BY id");

    const std::vector<std::string> queries{
        "pl", "pla", "plan", "planet 3 ", "tag:#project/p1", "plausible [status:done]", "title:pla", "#project"};
    {
        // A reader that may not change the file searches it as it is.
        SQLiteSearchIndex reader(url(), Access::readingExisting);
        for (const std::string& query : queries) {
            // Whole hits are compared, with their scores, marks and snippets, and not just the
            // paths. Prefix indexes change how words are found, not what is found.
            EXPECT_EQ(reader.search(SearchQuery::parse(query), 20), reference.search(SearchQuery::parse(query), 20))
                << query;
        }
    }
    EXPECT_EQ(shell(url(), "SELECT sql FROM sqlite_master WHERE name = 'documents_fts'"),
              std::string(fullTextWithoutPrefixes) + "\n");

    {
        SQLiteSearchIndex index(url());
        EXPECT_EQ(shell(url(), "SELECT sql FROM sqlite_master WHERE name = 'documents_fts'"),
                  shell(fresh, "SELECT sql FROM sqlite_master WHERE name = 'documents_fts'"));
        // Nothing else changed, so no note has to be read again.
        EXPECT_EQ(shell(url(), "SELECT id, relative_path, file_size FROM documents ORDER BY id"), rows);
        EXPECT_EQ(shell(url(), "SELECT count(*) FROM documents_fts"), "150\n");
        for (const std::string& query : queries) {
            EXPECT_EQ(index.search(SearchQuery::parse(query), 20), reference.search(SearchQuery::parse(query), 20))
                << query;
        }
    }
    // Once rebuilt, the next open leaves the table alone.
    const std::string pages =
        shell(url(), "SELECT name, rootpage FROM sqlite_master WHERE name LIKE 'documents_fts%' ORDER BY name");
    { SQLiteSearchIndex index(url()); }
    // The pattern also takes in the tables FTS5 keeps its data in. Those have root pages of their
    // own, while the virtual table has none.
    EXPECT_EQ(shell(url(), "SELECT name, rootpage FROM sqlite_master WHERE name LIKE 'documents_fts%' ORDER BY name"),
              pages);
    // FTS5's check prints nothing when it succeeds and gives an error otherwise, so "ok" from the
    // first statement is the whole output.
    EXPECT_EQ(
        shell(url(), "PRAGMA integrity_check; INSERT INTO documents_fts(documents_fts) VALUES('integrity-check')"),
        "ok\n");
}

// The count taken from documents_fts_data is of stored blocks, among them FTS5's two bookkeeping
// rows, so it stands in for the number of segments without being equal to it.
TEST_F(SQLiteSearchIndexTest, ABatchIsWrittenAsOneSegmentOfTheFullTextIndex) {
    SQLiteSearchIndex index(url());
    std::vector<SearchDocument> batch;
    for (int i = 0; i < 64; ++i) {
        SearchDocument note =
            document(fmt::format("{}.md", i), fmt::format("Note {}", i), fmt::format("body of note {}", i));
        note.properties = {{"status", "draft"}, {"area", "home"}};
        batch.push_back(std::move(note));
    }
    index.index(batch);
    // Written anew, the same paths replace their documents, text and properties in place.
    for (SearchDocument& note : batch) note.body += " again";
    index.index(batch);
    // A write that flushed the pending terms after each note would leave 64 or more segments.
    EXPECT_LE(std::stoi(shell(url(), "SELECT count(*) FROM documents_fts_data")), 12);
    // 64 notes with two properties each give 128 rows. If the second writing had added to the
    // first, there would be 256.
    EXPECT_EQ(shell(url(), "SELECT count(*), count(DISTINCT document_id) FROM properties"), "128|64\n");
    EXPECT_EQ(index.search(SearchQuery::parse("again "), 100).size(), 64u);

    // Statements kept for reuse survive a rebuilt schema.
    index.reset();
    // Writing and removing are both used after the reset, so that the statements for each of them
    // have to work on the new tables.
    index.index({batch.front()});
    index.remove({batch.front().relativePath, "none.md"});
    index.index({batch.back()});
    EXPECT_EQ(paths(index.search(SearchQuery::parse("again "), 10)),
              std::vector<std::string>{batch.back().relativePath});
}

// A saved note's body is read where it is: SQLite copies a long one into the full-text table's
// row, its record and its pages, and no further copy is made to end it for the tokenizer. A body
// with a NUL byte is indexed whole all the same, words after the NUL included.
TEST_F(SQLiteSearchIndexTest, ALongBodyIsReadWhereItIsAndOneWithANulByteWhole) {
    SQLiteSearchIndex index(url());
    std::string body;
    // Each twelfth word ends a line, so the body has lines of ordinary length and few different
    // words.
    for (int word = 0; body.size() < 4'000'000; ++word) body += word % 12 == 11 ? "chapter.\n" : "shared ";
    // The last word of the body; finding it shows that the text was read to its end.
    body += "epilogue";
    // The note is written once with no text first, so that what the connection sets up on its
    // first write is not counted as copies of the body.
    index.indexDocument(document("Book.md", "Book", ""), "");
    const long before = peakResidentKiB(true);
    // The text given as the second argument is the one indexed. The document's own body,
    // "ignored", must not be found, which is checked below.
    index.indexDocument(document("Book.md", "Book", "ignored"), body);
    // Turns KiB into bodies: a rise of 12,000 KiB is 12,288,000 bytes, about 3.07 times a body of
    // 4,000,000.
    const double copies =
        static_cast<double>(peakResidentKiB(false) - before) * 1024 / static_cast<double>(body.size());
    // The full-text row's copy, its record and the pages written come to three; a copy made to
    // end the text for the tokenizer would make it nearly four. A sanitizer keeps freed memory for
    // a while, so there the peak says nothing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(copies, 3.35) << "copies of the body resident at once";
#else
    (void)copies;
#endif
    EXPECT_EQ(paths(index.search(SearchQuery::parse("epilogue "), 10)), std::vector<std::string>{"Book.md"});
    EXPECT_TRUE(index.search(SearchQuery::parse("ignored "), 10).empty());

    // The length is given because the text would otherwise end at the NUL. The characters shown
    // are 18, and the nineteenth is the literal's own closing NUL, so " batched" further down
    // follows a second one.
    const std::string withNul("before\0after words", 19);
    index.indexDocument(document("Nul.md", "Nul", ""), withNul);
    EXPECT_EQ(paths(index.search(SearchQuery::parse("after "), 10)), std::vector<std::string>{"Nul.md"});
    // The batch form reads each document's own body the same way.
    index.index({document("Batch.md", "Batch", withNul + " batched")});
    EXPECT_EQ(paths(index.search(SearchQuery::parse("batched "), 10)), std::vector<std::string>{"Batch.md"});
}

TEST_F(SQLiteSearchIndexTest, WhatWritingALongNoteTookIsLetGoOnceItIsWritten) {
    std::string body;
    for (int word = 0; body.size() < 4'000'000; ++word) body += word % 12 == 11 ? "chapter.\n" : "shared ";
    // A save of one note, a reconcile's batch, and the same note written again over itself.
    const std::vector<std::pair<std::string, std::function<void(SQLiteSearchIndex&, const std::string&)>>> writes{
        {"saved",
         [&](SQLiteSearchIndex& index, const std::string& last) {
             // The last word is added to a copy of the body that is gone when the write returns,
             // before memory is measured.
             index.indexDocument(document("Book.md", "Book", ""), body + " " + last);
         }},
        {"batched",
         [&](SQLiteSearchIndex& index, const std::string& last) {
             // The long note shares its batch with a short one, and what the batch took has to be
             // let go all the same.
             index.index(
                 {document("Small.md", "Small", "little words"), document("Book.md", "Book", body + " " + last)});
         }},
    };
    for (const auto& [how, write] : writes) {
        SCOPED_TRACE(how);
        // Each way of writing starts from an index that does not exist yet. The index of the round
        // before is closed by now, since it ended with its scope.
        std::filesystem::remove_all(directory / "app.tovu.mac");
        SQLiteSearchIndex index(url());
        // A short write comes before the first measurement, so that what the connection keeps for
        // good is part of the starting figure.
        index.indexDocument(document("Opened.md", "Opened", ""), "first words");
        const long before = residentAnonymousKiB();
        // The second turn writes over the first under the same path. That tests replacing a long
        // body as well as adding one, and "epilogue" must be gone afterwards.
        for (const std::string last : {"epilogue", "afterword"}) {
            write(index, last);
            // The full-text table's copy of the body and the pages the write touched come to
            // more than the body; what stays is the connection's own. A sanitizer keeps freed
            // memory for a while, so there what is resident says nothing.
            const double kept =
                static_cast<double>(residentAnonymousKiB() - before) * 1024 / static_cast<double>(body.size());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            // A quarter of the body is about a million bytes. What is left may come to less than
            // that, while a single body still held would measure 1.
            EXPECT_LT(kept, 0.25) << "bodies held after writing " << last;
#else
            (void)kept;
#endif
            EXPECT_EQ(paths(index.search(SearchQuery::parse(last + " "), 10)), std::vector<std::string>{"Book.md"});
        }
        EXPECT_TRUE(index.search(SearchQuery::parse("epilogue "), 10).empty());
        // The connection it writes on now is as whole as the first: removing and short writes too.
        index.remove({"Book.md"});
        index.indexDocument(document("Short.md", "Short", ""), "brief words");
        EXPECT_EQ(paths(index.search(SearchQuery::parse("shared "), 10)), std::vector<std::string>{});
        EXPECT_EQ(paths(index.search(SearchQuery::parse("brief "), 10)), std::vector<std::string>{"Short.md"});
    }
}

// A note with tens of thousands of matches is found and shown with a snippet around its first
// match in time linear in its matches: FTS5's own snippet weighs every window against every
// match (40,000 lines took 14 s). Notes of ordinary matches keep FTS5's snippet, which the plain
// statement test compares.
TEST_F(SQLiteSearchIndexTest, ANoteOfTensOfThousandsOfMatchesIsMarkedAroundItsFirstMatch) {
    SQLiteSearchIndex index(url());
    std::string lines,
        late = std::string("filler ") + "filler filler filler filler filler filler filler filler filler ";
    for (int line = 0; line < 40000; ++line) lines += "line " + std::to_string(line) + " river\n";
    // The late note has its first match after the filler words, so its snippet starts inside the
    // text and needs an ellipsis in front.
    for (int pair = 0; pair < 1500; ++pair) late += "target x ";
    index.index({document("Lines.md", "Lines", lines), document("Late.md", "Late", late)});
    struct Case {
        std::string query;
        std::string snippet;
        std::vector<std::string> marked;
    };
    // Each snippet is twelve words long. Four lines of three words make the first; in the last,
    // three words lead up to the match. A phrase that runs over the end of the snippet is marked
    // as far as it shows, which is why the second case ends with "river" alone.
    const std::vector<Case> cases{
        {"line ", "line 0 river line 1 river line 2 river line 3 river\u2026", {"line", "line", "line", "line"}},
        {"\"river line\"",
         "line 0 river line 1 river line 2 river line 3 river\u2026",
         {"river line", "river line", "river line", "river"}},
        {"target ",
         "\u2026filler filler filler target x target x target x target x target\u2026",
         {"target", "target", "target", "target", "target"}},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto hits = index.search(SearchQuery::parse(c.query), 10);
        EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(std::chrono::seconds(1))) << c.query;
        ASSERT_EQ(hits.size(), 1U) << c.query;
        EXPECT_EQ(hits[0].snippet, c.snippet) << c.query;
        std::vector<std::string> marked;
        // Highlights count in UTF-16 units, so the snippet is converted before it is cut. The
        // ellipsis in front is one unit but three bytes in UTF-8, and byte positions would be off
        // by two.
        const auto units = platform::toUTF16(hits[0].snippet);
        for (const auto& range : hits[0].highlights) {
            marked.push_back(platform::toUTF8(
                units.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length))));
        }
        EXPECT_EQ(marked, c.marked) << c.query;
    }
}

TEST_F(SQLiteSearchIndexTest, ExactTagsListedWithoutTextAreNarrowedByTheirWords) {
    SQLiteSearchIndex index(url());
    // The tokenizer treats signs as gaps between words: "c++" has the word c, "work-life" has work
    // and life, and "---" has none at all. Words can therefore narrow the notes to look at, but
    // the comparison with the whole tag has to decide, and a tag without words has to be found
    // without them.
    const std::vector<std::pair<std::string, std::vector<std::string>>> tagged{{"a.md", {"home", "Work"}},
                                                                               {"b.md", {"work/deep"}},
                                                                               {"c.md", {"c++", "x\"y"}},
                                                                               {"d.md", {"---", "+-"}},
                                                                               {"e.md",
                                                                                {"\xC3\x9C"
                                                                                 "ber"}},
                                                                               {"f.md", {"network", "work-life"}},
                                                                               {"g.md", {"\xE6\x97\xA5\xE6\x9C\xAC"}}};
    std::vector<SearchDocument> documents;
    double modified = 100;
    for (const auto& [path, tags] : tagged) {
        SearchDocument note = document(path, path, "text", modified++);
        note.tags = tags;
        documents.push_back(std::move(note));
    }
    index.index(documents);
    // Two tags in one query must both be on the same note, so work/deep together with work finds
    // nothing. A tag below another, as in work/deep, does not count as the upper one.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"tag:#work", {"a.md"}},
        {"tag:#WORK/deep", {"b.md"}},
        {"tag:#work/deep tag:#work", {}},
        {"tag:#c++", {"c.md"}},
        {"tag:#c", {}},
        {"tag:#x\"y", {}},  // the quote ends the tag: "x"
        {"tag:#---", {"d.md"}},
        {"tag:#+-", {"d.md"}},
        {"tag:#-", {}},
        // Only ASCII letters compare without case.
        {"tag:#\xC3\x9C"
         "ber",
         {"e.md"}},
        {"tag:#\xC3\xBC"
         "ber",
         {}},
        {"tag:#work-life", {"f.md"}},
        {"tag:#life", {}},
        {"tag:#\xE6\x97\xA5\xE6\x9C\xAC", {"g.md"}},
        {"tag:#home [status]", {}},
        {"tag:#home path:a", {"a.md"}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(paths(index.search(SearchQuery::parse(query), 10)), expected) << query;
    // The parser ends a tag at a quote, so a tag that contains one can only be asked for by
    // setting it directly.
    SearchQuery quoted;
    quoted.exactTags = {"x\"y"};
    EXPECT_EQ(paths(index.search(quoted, 10)), std::vector<std::string>{"c.md"});
}

TEST(SQLiteSearchIndexText, SplitsHighlightMarkers) {
    using Marked = SQLiteSearchIndex::MarkedText;
    // White space at both ends goes and a run of it becomes one space, and positions count in the
    // text that results. The mark covers "b c", which starts after "a" and is three long.
    EXPECT_EQ(SQLiteSearchIndex::splitHighlights("  a\x02"
                                                 "b c\x03  d "),
              (Marked{"ab c d", {{1, 3}}}));
    // A second end marker has no mark to close, and a mark with nothing in it is dropped. The
    // spaces on either side of the empty one fold together into one.
    EXPECT_EQ(SQLiteSearchIndex::splitHighlights("a \x02"
                                                 "b\x03\x03 \x02\x03 c"),
              (Marked{"a b c", {{2, 1}}}));
    // A mark that is never closed gives no highlight, but its text stays.
    EXPECT_EQ(SQLiteSearchIndex::splitHighlights("\x02open"), (Marked{"open", {}}));
    // The emoji takes two units and the line break becomes a space, so the mark begins at 3.
    EXPECT_EQ(SQLiteSearchIndex::splitHighlights("\U0001F600\n\x02\xE4\xBC\x9A\x03"),
              (Marked{"\U0001F600 \xE4\xBC\x9A", {{3, 1}}}));
    // A second start marker before an end replaces the first, so only "b" is marked, at 1.
    EXPECT_EQ(SQLiteSearchIndex::splitHighlights("\x02"
                                                 "a\x02"
                                                 "b\x03"),
              (Marked{"ab", {{1, 1}}}));
    // White space beyond ASCII, ASCII control white space, a CR LF pair, and a letter with a
    // combining accent (two UTF-16 units) before a highlight.
    EXPECT_EQ(SQLiteSearchIndex::splitHighlights("a\xC2\xA0\x02"
                                                 "b\x03\r\n\t\x0B\x0C"
                                                 "e\xCC\x81\x02"
                                                 "x\x03\xE3\x80\x80"
                                                 "y\x1F"),
              (Marked{"a b e\xCC\x81x y\x1F", {{2, 1}, {6, 1}}}));
}

TEST(SQLiteSearchIndexText, EncodesRecordingReferences) {
    using Kind = RecordingReference::Kind;
    // The second path contains a tab. It survives the round trip because a line is cut at the tab
    // after its kind and the rest is the path as it stands.
    const std::vector<RecordingReference> references{{"a", Kind::source}, {"b\tc", Kind::take}, {"d", Kind::mention}};
    EXPECT_EQ(SQLiteSearchIndex::encode(references), "source\ta\ntake\tb\tc\nmention\td");
    EXPECT_EQ(SQLiteSearchIndex::recordings(SQLiteSearchIndex::encode(references)), references);
    EXPECT_EQ(SQLiteSearchIndex::encode({}), "");
    // Of these six lines one gives a reference: tabs in front of a kind are passed over, which
    // leaves take and "x". The others are dropped without an error: a kind with no tab after it,
    // the unknown kind "clip", an empty path and an empty line.
    EXPECT_EQ(SQLiteSearchIndex::recordings("take\n\t\ttake\tx\nclip\ty\nsource\t\n\nmention"),
              (std::vector<RecordingReference>{{"x", Kind::take}}));
}

}  // namespace
}  // namespace tovu
