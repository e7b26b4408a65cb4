/*
 * Runs the search indexer against real files and a real SQLite index, and checks what it reads,
 * writes, removes and logs. A reconcile compares a listing's fingerprints with those in the index,
 * reads the notes that differ and hands them over in batches. Stats are checked together with the
 * index's own contents, since they count a batch even when its write fails. A second reconcile
 * with the same listing, giving empty stats, is the usual proof that the first left nothing stale.
 */
#include "TovuCore/Search/SearchIndexer.h"

#include "TovuCore/Search/SQLiteSearchIndex.h"
#include "TovuCore/Vault/CatchUpReads.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/log/LogStore.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include "FailingSearchIndex.h"
#include "SearchIndexerFixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Stats = SearchIndexer::ReconcileStats;
using testing::references;
using testing::SearchIndexerTest;

// The log store is shared by the whole process, so a date taken during the test and the message's
// opening words pick out its own entries.
std::size_t logged(std::string_view start, Date since) {
    const auto entries = platform::LogStore::shared().entries("app.tovu.mac", since);
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.category == "vault" && entry.message.starts_with(start);
    }));
}

TEST_F(SearchIndexerTest, ReconcilesTouchedEditedDeletedAndAddedNotesExactly) {
    auto searchIndexer = indexer();
    list();
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), (Stats{130, 130, 0, 0}));
    // 130 notes at no more than 64 a batch make 64, 64 and 2.
    EXPECT_EQ(index->batches, (std::vector<std::size_t>{64, 64, 2}));
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), Stats{});

    // Touched: same bytes, new time, so only the new fingerprint is written; edited: new size; one
    // deleted, one added.
    fs::last_write_time(vault / "Notes/Note 3.md",
                        fs::last_write_time(vault / "Notes/Note 3.md") + std::chrono::seconds(5));
    write("Notes/Note 7.md", "Body 7 rewritten #fresh\n");
    fs::remove(vault / "Notes/Note 9.md");
    write("New.md", "A new note [[Note 1]]\n");
    list();
    index->batches.clear();
    // Note 3, Note 7 and New.md are read, which makes 3. Only Note 7 and New.md are indexed, Note
    // 9 is removed, and Note 3, whose text is unchanged, gives the 1 restamp at the end.
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), (Stats{3, 2, 1, 0, 1}));
    EXPECT_EQ(index->batches, std::vector<std::size_t>{2});
    EXPECT_EQ(index->restamped, std::vector<std::size_t>{1});
    EXPECT_EQ(index->real.indexedFingerprints().at("Notes/Note 3.md"), fingerprints.at("Notes/Note 3.md"));
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), Stats{});
    EXPECT_EQ(index->removals.back(), std::set<std::string>{"Notes/Note 9.md"});
    // 130 less Note 9, plus New.md.
    EXPECT_EQ(index->real.documentCount(), 130);
    EXPECT_EQ(searchIndexer.search(SearchQuery::parse("#fresh"), 5).at(0).relativePath, "Notes/Note 7.md");

    const NoteIndex graph = searchIndexer.noteIndex();
    EXPECT_EQ(graph.count(), 130);
    // Note 0 has linked to Note 1 from the start, and New.md is the second.
    EXPECT_EQ(graph.backlinks(graph.resolve("Note 1")->id).size(), 2u);
}

TEST_F(SearchIndexerTest, TheListingDecidesWhatIsStaleAndWhatIsRead) {
    auto searchIndexer = indexer();
    list();
    searchIndexer.reconcile(notes, fingerprints);

    // A file that changed after it was listed is not read while the listing says it is current.
    write("Notes/Note 1.md", "changed after the listing, longer than before");
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), Stats{});

    // A listed note missing from the map is stale, and is neither read nor indexed.
    auto withoutOne = fingerprints;
    withoutOne.erase("Notes/Note 2.md");
    EXPECT_EQ(searchIndexer.reconcile(notes, withoutOne), (Stats{0, 0, 1, 0}));

    index->real.index({{platform::Uuid::random(), "Archive", "A", "", {}, {}, {}, {}, {}, {}},
                       {platform::Uuid::random(), "Archive/a.md", "A", "", {}, {}, {}, {}, {}, {}},
                       {platform::Uuid::random(), "Archived/b.md", "B", "", {}, {}, {}, {}, {}, {}}});
    // The 130 removed are the 129 notes left after Note 2 went, and Archived/b.md. "Archive" keeps
    // the path itself and what lies below it, so a bare prefix test, which would also keep
    // "Archived/b.md", is not enough.
    EXPECT_EQ(searchIndexer.reconcile({}, {}, "Archive"), (Stats{0, 0, 130, 0}));
    auto remaining = index->real.indexedFingerprints();
    EXPECT_EQ(remaining.size(), 2u);
    EXPECT_TRUE(remaining.contains("Archive") && remaining.contains("Archive/a.md"));
}

// A watcher's report: a note changed, a note deleted, a folder moved away and one whose notes
// changed. Only those places are looked at, and the rest of the index is not read.
TEST_F(SearchIndexerTest, AReconcileOfSomePlacesLooksAtThemAlone) {
    write("Folder/a.md", "in the folder\n");
    write("Folder/Deeper/b.md", "deeper in the folder\n");
    // Folder.md and "Folder b/c.md" start with the same letters as Folder and sort just before
    // "Folder/", so a loose prefix or range would remove them as well.
    write("Folder.md", "beside the folder\n");
    write("Folder b/c.md", "a folder beside it\n");
    write("Kept/d.md", "kept\n");
    write("Kept/e.md", "kept\n");
    auto searchIndexer = indexer();
    list();
    searchIndexer.reconcile(notes, fingerprints);

    write("Notes/Note 1.md", "Body 1 rewritten #fresh\n");
    fs::remove(vault / "Notes/Note 2.md");
    fs::remove_all(vault / "Folder");
    fs::remove(vault / "Kept/e.md");
    write("Kept/f.md", "arrived\n");
    list();
    std::vector<NoteFile> found;
    std::unordered_map<std::string, SearchFingerprint> stamps;
    for (const NoteFile& note : notes) {
        // Deleted and moved notes add nothing to found; they are covered only by the list of
        // places, and that is how they come to be removed.
        if (note.relativePath == "Notes/Note 1.md" || note.relativePath.starts_with("Kept/")) {
            found.push_back(note);
            stamps[note.relativePath] = fingerprints.at(note.relativePath);
        }
    }
    index->batches.clear();
    // Read and indexed are Note 1 and Kept/f.md, as Kept/d.md has not changed. The 4 removed are
    // Note 2, the two notes under Folder, and Kept/e.md.
    EXPECT_EQ(searchIndexer.reconcilePlaces(found, stamps, {"Notes/Note 2.md", "Folder", "Kept"}), (Stats{2, 2, 4, 0}));
    EXPECT_EQ(index->removals.back(),
              (std::set<std::string>{"Folder/Deeper/b.md", "Folder/a.md", "Kept/e.md", "Notes/Note 2.md"}));
    EXPECT_EQ(index->batches, std::vector<std::size_t>{2});
    EXPECT_EQ(searchIndexer.search(SearchQuery::parse("#fresh"), 5).at(0).relativePath, "Notes/Note 1.md");
    // Everything else is as the full listing finds it.
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), Stats{});
}

TEST_F(SearchIndexerTest, AReconcileTellsItsProgressAndStopsWhenCancelled) {
    auto searchIndexer = indexer();
    list();
    std::vector<SearchIndexer::Progress> told;
    SearchIndexer::Watch watch;
    bool stopping = true;
    watch.progress = [&](const SearchIndexer::Progress& progress) {
        told.push_back(progress);
        // Cancelling from inside the callback makes the stop fall at an exact place, after the
        // first batch, with no second thread or timing.
        if (stopping && progress.read == 64) watch.cancellation.cancel();
    };
    // The batch already read is still written, so 64 notes stand in the index, and no progress is
    // told after {130, 64}.
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints, std::nullopt, watch), (Stats{64, 64, 0, 0}));
    EXPECT_EQ(told, (std::vector<SearchIndexer::Progress>{{130, 0}, {130, 64}}));
    EXPECT_EQ(index->real.documentCount(), 64);

    // The next one carries on where it stopped.
    told.clear();
    stopping = false;
    // A fresh cancellation takes the place of the one already cancelled. Now 130 - 64 = 66 notes
    // are stale, in batches of 64 and 2.
    watch.cancellation = {};
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints, std::nullopt, watch), (Stats{66, 66, 0, 0}));
    EXPECT_EQ(told, (std::vector<SearchIndexer::Progress>{{66, 0}, {66, 64}, {66, 66}}));
    told.clear();
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints, std::nullopt, watch), Stats{});
    // With nothing stale there is no opening {0, 0} either.
    EXPECT_TRUE(told.empty());
}

// A save and a removal while a reconcile runs count over what the reconcile listed and read.
TEST_F(SearchIndexerTest, SavesWhileAReconcileRunsStandOverWhatItRead) {
    list();
    const NoteFile saved = *std::find_if(notes.begin(), notes.end(),
                                         [](const NoteFile& note) { return note.relativePath == "Notes/Note 0.md"; });
    // The reader needs the indexer that is built from it, so it goes through a pointer that is set
    // before the reconcile starts.
    SearchIndexer* self = nullptr;
    bool savedOnce = false;
    auto searchIndexer = indexer([&](const NoteFile& note) {
        // Read before the save below, so if this first note is Note 0, the reconcile is left
        // holding its old text, which must not replace the saved one.
        std::string text = testing::readFile(note.url);
        if (!savedOnce) {
            // The first note read is saved and another removed before the reconcile writes.
            savedOnce = true;
            write(saved.relativePath, "saved meanwhile\n");
            // Called on the reconciling thread in the middle of a read, so the indexer must not
            // hold a lock here that a save or a removal would wait for.
            self->indexSavedNote(saved, std::string_view("saved meanwhile\n"), std::nullopt, std::nullopt,
                                 SearchIndexer::fingerprint(saved));
            fs::remove(vault / "Notes/Note 5.md");
            self->remove({"Notes/Note 5.md"});
        }
        return text;
    });
    self = &searchIndexer;
    {
        // As a caller that lists the vault holds it: a note saved after its listing is no stale one.
        const SearchIndexer::KeepingSaves keeping(searchIndexer);
        write("Late.md", "late\n");
        searchIndexer.indexSavedNote(NoteFile(vault / "Late.md", "Late.md", Date::now()), std::string_view("late\n"),
                                     std::nullopt, std::nullopt, SearchIndexer::fingerprint(vault / "Late.md", {}));
        searchIndexer.reconcile(notes, fingerprints);
    }
    EXPECT_EQ(searchIndexer.search(SearchQuery::parse("saved meanwhile"), 5).size(), 1u);
    EXPECT_TRUE(searchIndexer.search(SearchQuery::parse("\"Body 0\""), 5).empty());
    EXPECT_FALSE(index->real.indexedFingerprints().contains("Notes/Note 5.md"));
    EXPECT_TRUE(index->real.indexedFingerprints().contains("Late.md"));
    // 130 listed, less Note 5, plus Late.md.
    EXPECT_EQ(index->real.documentCount(), 130);
}

TEST_F(SearchIndexerTest, UnreadableAndCloudOnlyNotes) {
    int reads = 0;
    auto searchIndexer = indexer([&](const NoteFile& note) -> std::string {
        ++reads;
        if (note.relativePath == "Notes/Note 4.md") {
            throw platform::FileError(platform::FileErrorCode::unreadable, note.url, EIO, "I/O error");
        }
        if (note.relativePath == "Notes/Note 5.md") throw CatchUpReads::CloudOnly(note.url);
        return testing::readFile(note.url);
    });
    list();
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), (Stats{128, 128, 0, 1}));
    EXPECT_EQ(reads, 130);
    reads = 0;
    // Note 4, found unreadable before, is passed over while its fingerprint stays the same; the
    // single read is Note 5, the cloud-only one, which is tried again.
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), (Stats{0, 0, 0, 1}));
    EXPECT_EQ(reads, 1);

    write("Notes/Note 4.md", "now it has other bytes");
    list();
    reads = 0;
    // New bytes give Note 4 a new fingerprint, so it is tried again along with Note 5; it fails as
    // before and stays out of the index.
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), (Stats{0, 0, 0, 1}));
    EXPECT_EQ(reads, 2);
    EXPECT_FALSE(index->real.indexedFingerprints().contains("Notes/Note 4.md"));
}

TEST_F(SearchIndexerTest, BatchesCloseAtTheirNoteCountOrTheirTextSize) {
    // Every note 100 bytes long, so that ten make 1,000 bytes.
    for (int i = 0; i < 130; ++i) {
        std::string text = "Body " + std::to_string(i) + " ";
        // For note 7 the opening text is 7 bytes, so 92 x's and the newline bring it to 100.
        write("Notes/Note " + std::to_string(i) + ".md", text + std::string(99 - text.size(), 'x') + "\n");
    }
    // Spells out expected batch sizes: repeated(11, 11, {9}) is eleven batches of 11 and one of 9,
    // 121 + 9 = 130.
    const auto repeated = [](std::size_t size, std::size_t times, std::vector<std::size_t> tail) {
        std::vector<std::size_t> sizes(times, size);
        sizes.insert(sizes.end(), tail.begin(), tail.end());
        return sizes;
    };
    // A batch closes with the note that brings its text to the byte limit, so it can go over: with
    // 999, nine notes make 900 and the tenth closes it at 1,000, while with 1,001 ten notes are
    // still short and an eleventh goes in. In the case of 3 the note count is reached first, and
    // 43 batches of 3 leave 1.
    const struct {
        SearchIndexer::BatchLimits limits;
        std::vector<std::size_t> batches;
    } cases[] = {
        {{}, {130}},
        {{64, 1000}, repeated(10, 13, {})},
        {{64, 999}, repeated(10, 13, {})},
        {{64, 1001}, repeated(11, 11, {9})},
        {{3, 1000}, repeated(3, 43, {1})},
        {{64, std::size_t{1} << 20}, {64, 64, 2}},
    };
    list();
    for (const auto& each : cases) {
        // Emptied for each case, or the second one would find every note current and write no
        // batch.
        index->real.reset();
        index->batches.clear();
        auto searchIndexer = indexer({}, {}, each.limits);
        EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), (Stats{130, 130, 0, 0}));
        EXPECT_EQ(index->batches, each.batches) << each.limits.notes << " notes, " << each.limits.bytes << " bytes";
        EXPECT_EQ(index->real.documentCount(), 130);
    }
}

TEST_F(SearchIndexerTest, AFailedBatchIsLoggedAndLeavesTheIndexAsItWas) {
    auto searchIndexer = indexer();
    list();
    std::vector<NoteFile> firstTen(notes.begin(), notes.begin() + 10);
    // The map may hold more than the notes passed: the other 120 are not indexed, as the count of
    // 10 below shows.
    searchIndexer.reconcile(firstTen, fingerprints);
    const auto before = index->real.indexedFingerprints();
    ASSERT_EQ(before.size(), 10u);

    // With the first ten indexed, the stale notes start at notes[10], so the first batch runs to
    // notes[73] and holds notes[70]; the second has the remaining 56.
    const auto refused = notes[70].relativePath;
    // The trigger is made over a second connection and stored in the database itself, so the
    // connection the index already has open meets it on its next insert.
    const auto result =
        testing::runCommand("sqlite3 '" + index->real.url().string() +
                            "' \"CREATE TRIGGER refuse BEFORE INSERT ON documents WHEN NEW.relative_path = '" +
                            refused + "' BEGIN SELECT RAISE(ABORT, 'refused by test'); END\"");
    ASSERT_TRUE(result.succeeded) << result.output;
    const Date since = Date::now();
    // The batch holding the refused note fails whole; the counts still say what was handed over.
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints), (Stats{120, 120, 0, 0}));
    EXPECT_EQ(logged("Search index write failed for 64 documents: refused by test", since), 1u);
    // Notes 10 to 73 made the failed batch; none of them reached the index, the next 56 did.
    const auto after = index->real.indexedFingerprints();
    EXPECT_EQ(after.size(), 10u + 56u);
    for (std::size_t i = 10; i < 74; ++i) EXPECT_FALSE(after.contains(notes[i].relativePath)) << notes[i].relativePath;
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(after.at(notes[i].relativePath), before.at(notes[i].relativePath));
}

TEST_F(SearchIndexerTest, IndexesASavedNoteFromTheTextGiven) {
    auto searchIndexer = indexer();
    const NoteFile note(vault / "Standup.md", "Standup.md", Date::fromUnix(1000));
    // A named string, since its address is compared below with the one the index was handed.
    const std::string body = "type: meeting\nsource_recording: Recordings/Standup\n#daily [[Plan]]\n";
    // Standup.md is never written to disk and the stamp matches no file, so these values can reach
    // the index only by being stored as passed.
    const SearchFingerprint stamp{12, 34};

    const auto entry = searchIndexer.indexSavedNote(note, body, std::nullopt, std::nullopt, stamp);
    // Read where the caller keeps it, not copied into the document first.
    EXPECT_EQ(index->bodiesRead, std::vector<const char*>{body.data()});
    EXPECT_EQ(entry.tags, std::vector<std::string>{"daily"});
    EXPECT_EQ(entry.links, std::vector<std::string>{"Plan"});
    EXPECT_EQ(entry.captureKind, VoiceMemo::Kind::meeting);
    EXPECT_EQ(entry.recordings,
              (std::vector<RecordingReference>{{"Recordings/Standup", RecordingReference::Kind::source}}));
    EXPECT_EQ(index->real.entries(), std::vector<NoteIndex::Entry>{entry});
    EXPECT_EQ(index->real.indexedFingerprints().at("Standup.md"), stamp);

    // An empty list counts as an answer, while nullopt asks for the text to be parsed. So the
    // #daily in the body is ignored here, and the document at the same path is replaced, not added
    // a second time.
    const auto untagged =
        searchIndexer.indexSavedNote(note, body, std::vector<std::string>{}, std::vector<NoteProperty>{}, stamp);
    EXPECT_TRUE(untagged.tags.empty());
    EXPECT_EQ(untagged.captureKind, std::nullopt);
    EXPECT_TRUE(index->real.search(SearchQuery::parse("#daily"), 5).empty());
    EXPECT_EQ(index->real.documentCount(), 1);
}

TEST_F(SearchIndexerTest, ANoteIsReadThroughTheSharedCatchUpReaderByDefault) {
    // No reader is passed, so the built-in one is used. The third argument makes a note's metadata
    // from its text, here just the text's length.
    SearchIndexer searchIndexer(
        index, references,
        [](std::string_view text) { return std::optional<std::string>(std::to_string(text.size())); },
        [](const auto& entries) { return NoteIndex(entries); });
    list();
    EXPECT_EQ(searchIndexer.reconcile(notes, fingerprints).bodyReads, 130);
    const auto entries = searchIndexer.entries();
    ASSERT_EQ(entries.size(), 130u);
    EXPECT_TRUE(entries.front().metadata.has_value());
}

TEST_F(SearchIndexerTest, AnUnavailableVaultKeepsItsIndex) {
    // The vault's folder is passed as root so that an absent vault can be told from an empty one;
    // otherwise the empty listing below would remove all 130 notes.
    auto searchIndexer = indexer({}, vault);
    list();
    searchIndexer.reconcile(notes, fingerprints);
    fs::rename(vault, directory / "Unmounted");
    EXPECT_EQ(searchIndexer.reconcile({}, {}), Stats{});
    EXPECT_EQ(index->real.documentCount(), 130);
}

// The index's commits are not synced, so a power loss can take the last ones. A writer killed
// after its last commit, with its log then cut as a lost disk write leaves it (at the end of a
// commit, or inside one), still opens as a whole index, and a reconcile indexes again the note
// the lost commit held, by its fingerprint; a log left whole keeps that commit.
TEST_F(SearchIndexerTest, ACommitLostWithAKilledWriterIsIndexedAgainByTheNextReconcile) {
    const fs::path written = directory / "written/index-v1.sqlite";
    const fs::path logLength = directory / "log-length";
    write("Late.md", "zephyrine arrived after the first reconcile\n");
    const NoteFile late(vault / "Late.md", "Late.md", Date::fromUnix(2000));
    list();
    // A listed note missing from the map is not indexed, so the child's reconcile leaves Late.md
    // to the last commit alone.
    const auto listedBeforeLate = [&] {
        auto earlier = fingerprints;
        earlier.erase("Late.md");
        return earlier;
    }();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened after the fork, because a SQLite connection must not be carried into a child
        // process; the child leaves the fixture's own index alone.
        auto index = std::make_shared<SQLiteSearchIndex>(written);
        SearchIndexer writer(
            index, references, {}, [](const auto& entries) { return NoteIndex(entries); },
            [](const NoteFile& note) { return testing::readFile(note.url); });
        writer.reconcile(notes, listedBeforeLate);
        // Passed through a file, since the child's memory is not shared with the parent. The
        // length marks where the reconcile's commits end in the log.
        testing::writeFile(logLength, std::to_string(fs::file_size(written.string() + "-wal")));
        // This save is the last commit. The kill that follows skips every destructor, as an
        // orderly close would move the log into the database and delete it.
        writer.indexSavedNote(late, testing::readFile(late.url), std::nullopt, std::nullopt,
                              fingerprints.at("Late.md"));
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::uintmax_t committed = std::stoull(testing::readFile(logLength));
    const std::uintmax_t whole = fs::file_size(written.string() + "-wal");
    // Without this many bytes past the mark, resizing to committed + 1000 would lengthen the log
    // instead of cutting it inside the last commit.
    ASSERT_GT(whole, committed + 1000) << "the last commit is in the log";

    const struct {
        const char* name;
        std::optional<std::uintmax_t> cutAt;
        Stats reconciled;
    } cases[] = {
        {"log left whole", std::nullopt, Stats{}},
        {"log cut after the first reconcile's commits", committed, Stats{1, 1, 0, 0}},
        {"log cut inside the last commit", committed + 1000, Stats{1, 1, 0, 0}},
    };
    for (std::size_t number = 0; number < std::size(cases); ++number) {
        const auto& each = cases[number];
        SCOPED_TRACE(each.name);
        // Opening a database recovers its log and can change the files, so each case starts from
        // its own copy.
        const fs::path copy = directory / ("reopened " + std::to_string(number)) / "index-v1.sqlite";
        fs::create_directories(copy.parent_path());
        fs::copy_file(written, copy);
        // SQLite finds the log by the database's name with -wal added. The shared-memory file is
        // not copied, as SQLite rebuilds it from the log.
        fs::copy_file(written.string() + "-wal", copy.string() + "-wal");
        if (each.cutAt) fs::resize_file(copy.string() + "-wal", *each.cutAt);
        auto index = std::make_shared<SQLiteSearchIndex>(copy);
        SearchIndexer reopened(
            index, references, {}, [](const auto& entries) { return NoteIndex(entries); },
            [](const NoteFile& note) { return testing::readFile(note.url); });
        // Counted before the reconcile: 130 notes and Late.md make 131. A commit cut in the middle
        // is dropped whole, so both cuts give 130.
        EXPECT_EQ(index->documentCount(), each.cutAt ? 130 : 131);
        // The map now has Late.md with the stamp the child stored, so with the whole log nothing
        // is stale; after a cut, the one note read and indexed is Late.md.
        EXPECT_EQ(reopened.reconcile(notes, fingerprints), each.reconciled);
        const auto found = reopened.search(SearchQuery::parse("zephyrine"), 5);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].relativePath, "Late.md");
        EXPECT_EQ(reopened.search(SearchQuery::parse("\"Body 12\""), 5).size(), 1u);
        const auto check = testing::runCommand("sqlite3 -batch '" + copy.string() + "' 'PRAGMA integrity_check' 2>&1");
        EXPECT_EQ(check.output, "ok\n");
    }
}

TEST(SearchIndexerFailures, AFailingIndexGivesEmptyResultsAndLogs) {
    const Date since = Date::now();
    SearchIndexer indexer(
        std::make_shared<testing::FailingSearchIndex>(), references, {},
        [](const auto& entries) { return NoteIndex(entries); }, [](const NoteFile&) { return std::string("#t"); });
    EXPECT_TRUE(indexer.search(SearchQuery::parse("x"), 3).empty());
    EXPECT_TRUE(indexer.noteIndex().isEmpty());
    indexer.remove({"a.md"});
    // An empty removal leaves no log entry: one failure is expected below for the two calls.
    indexer.remove({});
    const NoteFile note("/nowhere/a.md", "a.md", Date::fromUnix(5));
    // The note counts as read and indexed although its write fails; only the log and the refused
    // paths show the failure.
    EXPECT_EQ(indexer.reconcile({note}, {{"a.md", {1, 2}}}), (Stats{1, 1, 0, 0}));
    EXPECT_EQ(logged("Search failed: disk I/O error", since), 1u);
    EXPECT_EQ(logged("Reading index entries failed: disk I/O error", since), 1u);
    EXPECT_EQ(logged("Search index removal failed: disk I/O error", since), 1u);
    EXPECT_EQ(logged("Search index write failed for 1 documents: disk I/O error", since), 1u);

    // What the index refused is kept for whoever keeps it in step, and they are told.
    int told = 0;
    // Set only now, so the failures of a.md above are not told and the count ends at 1.
    indexer.setOnRefused([&] { ++told; });
    indexer.indexSavedNote(NoteFile("/nowhere/b.md", "b.md", Date::fromUnix(5)), std::string_view("b"), std::nullopt,
                           std::nullopt, {1, 1});
    EXPECT_EQ(told, 1);
    // a.md failed both on removal and on writing but is listed once, and taking the paths empties
    // the list.
    EXPECT_EQ(indexer.takeRefusedPaths(), (std::vector<std::string>{"a.md", "b.md"}));
    EXPECT_TRUE(indexer.takeRefusedPaths().empty());

    // There is no file to measure at this path, so the size is -1, while the time comes from the
    // note itself.
    EXPECT_EQ(SearchIndexer::fingerprint(note), (SearchFingerprint{Date::fromUnix(5).referenceDateSeconds(), -1}));
}

}  // namespace
}  // namespace tovu
