/*
 * Checks AppleNotesLibrary against small stores that the sqlite3 shell builds from generated SQL,
 * with picture files laid out beside them. Each test makes a library folder, opens it and compares
 * notes, folder paths, scan pages, title matches and rendered images with the rows that schema()
 * wrote, so the keys and names there are the expected values below. TMPDIR points at a folder of
 * the fixture, which lets tests check that no working copy stays behind. Openings that could block
 * or need another user run in a child process, which reports back through a file.
 */
#include "TovuCore/Import/AppleNotesLibrary.h"

#include "TovuTestSupport/ChildProcesses.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/Slowdown.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Library = AppleNotesLibrary;

// Each flag adds or leaves out a part of the schema, and the defaults give the fullest store.
// schemaVariants fills the fields by position, so a change of their order changes its cases.
struct Variant {
    bool numberedTitles = true;
    bool snippet = true;
    bool deletionMark = true;
    bool folderType = true;
    bool crop = true;
    bool media = true;
};

// A library in the store's schema, built by the sqlite3 shell.
std::string schema(const Variant& v) {
    // Creation dates have a plain column, a numbered one and one ending in X. The rows below fill
    // only the first two.
    std::string columns =
        "Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZIDENTIFIER TEXT, ZNOTE INTEGER, ZMEDIA INTEGER, "
        "ZPARENTATTACHMENT INTEGER, ZFILENAME TEXT, ZFOLDER INTEGER, ZPARENT INTEGER, ZCREATIONDATE REAL, "
        "ZCREATIONDATE1 REAL, ZCREATIONDATEX REAL, ZMODIFICATIONDATE REAL";
    columns += v.numberedTitles ? ", ZTITLE1 TEXT, ZTITLE2 TEXT" : ", ZTITLE TEXT";
    if (v.snippet) columns += ", ZSNIPPET TEXT";
    if (v.deletionMark) columns += ", ZMARKEDFORDELETION INTEGER";
    if (v.folderType) columns += ", ZFOLDERTYPE INTEGER";
    if (v.crop) {
        for (const char* corner : {"TOPLEFT", "TOPRIGHT", "BOTTOMLEFT", "BOTTOMRIGHT"})
            for (const char* axis : {"X", "Y"}) columns += std::string(", ZCROPPINGQUAD") + corner + axis + " REAL";
    }
    // With numbered titles a note and a folder keep their titles in different columns. Without
    // them both use ZTITLE, so only Z_ENT tells the rows apart.
    const std::string noteTitle = v.numberedTitles ? "ZTITLE1" : "ZTITLE";
    const std::string folderTitle = v.numberedTitles ? "ZTITLE2" : "ZTITLE";
    // This table maps entity names to the Z_ENT numbers used in all rows below. Leaving out
    // ICMedia is enough for the library to be refused as unexpected.
    std::string sql =
        "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER, Z_NAME TEXT);\n"
        "INSERT INTO Z_PRIMARYKEY VALUES (5, 'ICNote'), (6, 'ICFolder'), (7, 'ICAttachment')" +
        std::string(v.media ? ", (8, 'ICMedia')" : "") + ";\nCREATE TABLE ZICCLOUDSYNCINGOBJECT (" + columns + ");\n";
    const auto insert = [&](const std::string& names, const std::string& values) {
        sql += "INSERT INTO ZICCLOUDSYNCINGOBJECT (" + names + ") VALUES (" + values + ");\n";
    };
    const std::string type = v.folderType ? ", ZFOLDERTYPE" : "";
    // Folder 2 lies in 1, and 4 lies in the trash folder 3. Folders 10 and 11 are each other's
    // parent, so following parents without remembering the visited ones would never end.
    insert("Z_PK, Z_ENT, ZPARENT, " + folderTitle, "1, 6, NULL, 'Work'");
    insert("Z_PK, Z_ENT, ZPARENT, " + folderTitle, "2, 6, 1, 'Projects'");
    // ZFOLDERTYPE 1 is what marks the trash. Without that column the folder has only its title,
    // which does not count as a mark, so note 103 in folder 4 is then listed.
    if (v.folderType) insert("Z_PK, Z_ENT, ZPARENT, ZFOLDERTYPE, " + folderTitle, "3, 6, NULL, 1, 'Recently Deleted'");
    if (!v.folderType) insert("Z_PK, Z_ENT, ZPARENT, " + folderTitle, "3, 6, NULL, 'Recently Deleted'");
    insert("Z_PK, Z_ENT, ZPARENT, " + folderTitle, "4, 6, 3, 'Old'");
    insert("Z_PK, Z_ENT, ZPARENT, " + folderTitle, "10, 6, 11, 'A'");
    insert("Z_PK, Z_ENT, ZPARENT, " + folderTitle, "11, 6, 10, 'B'");
    const std::string snippet = v.snippet ? ", ZSNIPPET" : "";
    // Drops the snippet value together with its column, so that names and values stay equal in
    // number.
    const auto note = [&](const std::string& values, const std::string& snippetValue) {
        insert("Z_PK, Z_ENT, ZFOLDER, ZCREATIONDATE, ZCREATIONDATE1, ZMODIFICATIONDATE, " + noteTitle + snippet,
               values + (v.snippet ? ", " + snippetValue : ""));
    };
    // The notes differ in where and how their dates are stored: 100 has an integer in the plain
    // column and a real as modification date, 101 has only the numbered column, the others have
    // none. The titles of 100 and 101 differ only by a "!", which title matching ignores.
    note("100, 5, 2, 700000000, NULL, 700000000.0, 'Groceries'", "'Buy milk'");
    note("101, 5, NULL, NULL, 700000100.5, NULL, 'Groceries!'", "'Call mum'");
    note("103, 5, 4, NULL, NULL, NULL, 'Trashed'", "''");
    note("104, 5, 10, NULL, NULL, NULL, 'Cyclic'", "''");
    // No folder has the key 999, so this note has a folder reference that leads nowhere.
    note("105, 5, 999, NULL, NULL, NULL, 'Lost folder'", "''");
    note("106, 5, 1, NULL, NULL, NULL, 'Scans'", "NULL");
    // Without the column the note could not be marked as deleted, so the row is left out and the
    // number of listed notes stays the same.
    if (v.deletionMark) insert("Z_PK, Z_ENT, ZMARKEDFORDELETION, " + noteTitle, "102, 5, 1, 'Deleted'");
    // ATT-GONE belongs to the deleted note 102. DUP appears twice, first for note 100 and then for
    // 101, to fix which row wins.
    for (const auto& [pk, id, noteKey] : std::vector<std::tuple<int, std::string, int>>{
             {200, "ATT-1", 100}, {201, "ATT-GONE", 102}, {202, "SCAN-1", 106}, {205, "DUP", 100}, {206, "DUP", 101}}) {
        insert("Z_PK, Z_ENT, ZIDENTIFIER, ZNOTE", std::to_string(pk) + ", 7, '" + id + "', " + std::to_string(noteKey));
    }
    // Two media share the file name page.png, so only their identifiers lead to the right file.
    // The third name holds a slash and would reach into another folder.
    insert("Z_PK, Z_ENT, ZIDENTIFIER, ZFILENAME", "300, 8, 'MEDIA-1', 'page.png'");
    insert("Z_PK, Z_ENT, ZIDENTIFIER, ZFILENAME", "301, 8, 'MEDIA-2', 'page.png'");
    insert("Z_PK, Z_ENT, ZIDENTIFIER, ZFILENAME", "302, 8, 'MEDIA-3', 'a/b.png'");
    if (v.crop) {
        const std::string quad =
            ", ZCROPPINGQUADTOPLEFTX, ZCROPPINGQUADTOPLEFTY, ZCROPPINGQUADTOPRIGHTX, ZCROPPINGQUADTOPRIGHTY, "
            "ZCROPPINGQUADBOTTOMLEFTX, ZCROPPINGQUADBOTTOMLEFTY, ZCROPPINGQUADBOTTOMRIGHTX, ZCROPPINGQUADBOTTOMRIGHTY";
        // Page 2 goes in before page 1, while the tests expect page 1 first, so the order of
        // insertion must not decide. The corners are fractions of the picture, in the order top
        // left, top right, bottom left, bottom right, here with y = 1 at the top.
        insert("Z_PK, Z_ENT, ZIDENTIFIER, ZPARENTATTACHMENT, ZMEDIA" + quad,
               "204, 7, 'PAGE-2', 202, 301, 0, 1, 1, 1, 0, 0, 1, 0");
        insert("Z_PK, Z_ENT, ZIDENTIFIER, ZPARENTATTACHMENT, ZMEDIA" + quad,
               "203, 7, 'PAGE-1', 202, 300, 0.1, 0.9, 0.9, 0.9, 0.1, 0.1, 0.9, 0.1");
        // The next two rows must not become pages: this one has the media name with a slash, the
        // one after it has NULL for the bottom left x. Four rows under SCAN-1 thus give two pages.
        insert("Z_PK, Z_ENT, ZIDENTIFIER, ZPARENTATTACHMENT, ZMEDIA" + quad,
               "207, 7, 'PAGE-3', 202, 302, 0, 1, 1, 1, 0, 0, 1, 0");
        insert("Z_PK, Z_ENT, ZIDENTIFIER, ZPARENTATTACHMENT, ZMEDIA" + quad,
               "208, 7, 'PAGE-4', 202, 300, 0, 1, 1, 1, NULL, 0, 1, 0");
    }
    return sql;
}

// A 400 × 300 picture with a coloured square in each corner: red top left, green top right,
// blue bottom left, yellow bottom right, on grey.
std::string cornerPicture() {
    // A static, so that vips is started once however many pictures are made.
    static const bool started = VIPS_INIT("tovu-tests") == 0;
    EXPECT_TRUE(started);
    auto image = vips::VImage::black(400, 300).new_from_image({128, 128, 128});
    const auto square = [](std::vector<double> colour) { return vips::VImage::black(60, 60).new_from_image(colour); };
    // The squares are 60 wide, so starting at 340 and 240 they end exactly at the edges 400 and
    // 300.
    image = image.insert(square({255, 0, 0}), 0, 0).insert(square({0, 255, 0}), 340, 0);
    image = image.insert(square({0, 0, 255}), 0, 240).insert(square({255, 255, 0}), 340, 240);
    image = image.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* memory = nullptr;
    std::size_t size = 0;
    // vips allocates this buffer and leaves it to the caller, so the bytes are copied into the
    // string before g_free releases it.
    image.write_to_buffer(".png", &memory, &size);
    std::string bytes(static_cast<const char*>(memory), size);
    g_free(memory);
    return bytes;
}

// Builds libraries in root_ and keeps the reader's temporary files apart in temporary_. A test
// calls library(), opens the result directly or through openInChild, and asks workingFoldersLeft
// at the end.
class AppleNotesLibraryTests : public ::testing::Test {
protected:
    // Each call makes a new numbered folder, so one test can use several libraries, even with
    // different schemas. The failure checks are EXPECT, since ASSERT needs a function that returns
    // nothing.
    fs::path library(const Variant& variant = {}) {
        const fs::path container = root_ / ("library-" + std::to_string(++made_));
        fs::create_directories(container);
        testing::writeFile(container / "schema.sql", schema(variant));
        EXPECT_TRUE(testing::runCommand("sqlite3 '" + (container / "NoteStore.sqlite").string() + "' < '" +
                                        (container / "schema.sql").string() + "'")
                        .succeeded);
        const std::string page = cornerPicture();
        testing::writeFile(container / "Accounts/A/Media/MEDIA-1/page.png", page);
        // MEDIA-1 has its file directly in its folder, MEDIA-2 has one in each of the subfolders 1
        // and 2. The reader is expected to take the one in 2. MEDIA-3 gets no file.
        testing::writeFile(container / "Accounts/A/Media/MEDIA-2/1/page.png", page);
        testing::writeFile(container / "Accounts/A/Media/MEDIA-2/2/page.png", page);
        return container;
    }

    // What opening a library said, in a process of its own (AppleNotesLibraryChild).
    struct Opening {
        testing::ChildEnd end;
        std::string message;  // the failure's sentence, or "no failure"
        int code = -1;        // the failure's code, or -1
        std::chrono::milliseconds took{};
    };
    Opening openInChild(const fs::path& container, bool asNobody = false) {
        // Takes its number from the same counter as the libraries, so no report is mistaken for
        // that of an earlier child.
        const fs::path report = root_.path() / ("report-" + std::to_string(++made_));
        std::vector<std::pair<std::string, std::string>> environment{{"TOVU_NOTES_LIBRARY", container.string()},
                                                                     {"TOVU_NOTES_REPORT", report.string()}};
        if (asNobody) environment.emplace_back("TOVU_NOTES_AS_NOBODY", "1");
        Opening opening;
        opening.end = testing::runTestInChild("AppleNotesLibraryChild.opensTheLibraryItIsGiven", environment);
        std::error_code missing;
        // No report means the child ended before it could create one. A child killed later leaves
        // an empty report, which reads as an empty message, code 0 and 0 ms, so callers must check
        // end before they trust the other fields.
        if (!fs::exists(report, missing)) return opening;
        std::istringstream lines(testing::readFile(report));
        std::string code, took;
        // The order of the lines must match what the child writes: sentence, code, milliseconds.
        std::getline(lines, opening.message);
        std::getline(lines, code);
        std::getline(lines, took);
        opening.code = std::atoi(code.c_str());
        opening.took = std::chrono::milliseconds(std::atoll(took.c_str()));
        return opening;
    }

    // Counts only names that start with "apple-notes-", so other temporary files do not disturb
    // the check. rfind from position 0 looks at the start of the name alone.
    std::size_t workingFoldersLeft() const {
        std::size_t left = 0;
        for (const auto& entry : fs::directory_iterator(temporary_.path())) {
            if (entry.path().filename().string().rfind("apple-notes-", 0) == 0) ++left;
        }
        return left;
    }

    testing::TemporaryDirectory root_;
    testing::TemporaryDirectory temporary_;
    // Declared after temporary_, whose path it needs. Members are destroyed in reverse order, so
    // this one goes before the folder it names.
    testing::ScopedEnvironment tmpdir_{{{"TMPDIR", temporary_.path().string()}}};
    int made_ = 0;
};

TEST_F(AppleNotesLibraryTests, readsNotesFoldersAttachmentsAndScanPages) {
    const fs::path container = library();
    const Library notes(container);
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> read;
    // Paths run from the outermost folder inwards. Note 104 lies in A, whose parent is B, whose
    // parent is A again: the walk stops there and gives B, A.
    for (const auto& note : notes.notes()) read.emplace_back(note.key, note.folderPath);
    // Deleted and trashed notes are gone; a cycle lists each folder once; an unknown folder ends the path.
    EXPECT_EQ(read, (std::vector<std::pair<std::int64_t, std::vector<std::string>>>{
                        {100, {"Work", "Projects"}}, {101, {}}, {104, {"B", "A"}}, {105, {}}, {106, {"Work"}}}));
    const auto& first = notes.notes().front();
    EXPECT_EQ(first.title, "Groceries");
    EXPECT_EQ(first.snippet, "Buy milk");
    ASSERT_TRUE(first.created && first.modified);
    EXPECT_EQ(*first.created, Date::fromReferenceDate(700000000));
    EXPECT_EQ(*first.modified, *first.created);  // an integer and a real of the same seconds
    EXPECT_EQ(notes.notes()[1].created, Date::fromReferenceDate(700000100.5));  // the numbered column
    // Note 106 has NULL as its snippet, which reads as an empty string.
    EXPECT_EQ(notes.notes()[4].snippet, "");

    const auto pages = notes.scanPages("SCAN-1");
    ASSERT_EQ(pages.size(), 2u);  // a name with "/" and an absent crop value are left out
    EXPECT_EQ(pages[0].imageURL, container / "Accounts/A/Media/MEDIA-1/page.png");
    EXPECT_EQ(pages[0].quad, (std::vector<std::pair<double, double>>{{0.1, 0.9}, {0.9, 0.9}, {0.1, 0.1}, {0.9, 0.1}}));
    EXPECT_EQ(pages[1].imageURL, container / "Accounts/A/Media/MEDIA-2/2/page.png");
    // An attachment that exists but is no parent of others has no pages, and asking for them is no
    // error.
    EXPECT_TRUE(notes.scanPages("ATT-1").empty());

    // The rows the reader took, as the sqlite3 shell gives them for its notes statement.
    const auto shell = testing::runCommand("sqlite3 '" + (container / "NoteStore.sqlite").string() +
                                           "' \"SELECT Z_PK FROM ZICCLOUDSYNCINGOBJECT WHERE Z_ENT = 5 AND "
                                           "COALESCE(ZMARKEDFORDELETION, 0) = 0\"");
    EXPECT_EQ(shell.output, "100\n101\n103\n104\n105\n106\n");  // 103 then goes with its trash folder
    // The library object is still alive here, so the working copy is already removed after the
    // reading and not only with the object.
    EXPECT_EQ(workingFoldersLeft(), 0u);
}

// A writer that stays open with checkpoints off keeps its rows in the "-wal" file only; the copy
// carries that file along, so the reader sees them.
TEST_F(AppleNotesLibraryTests, rowsOnlyInTheWriteAheadLogAreRead) {
    const fs::path container = library();
    const fs::path store = container / "NoteStore.sqlite";
    const fs::path ready = root_ / "ready";
    const fs::path done = root_ / "done";
    // The script gets the store, the ready file and the done file as arguments. Without an
    // isolation level the insert commits at once, and only then is ready created. It waits at most
    // 30 seconds for done, so a failed test leaves no process running for good, and renames done
    // after closing to show that it has finished.
    const std::string writer =
        "/usr/bin/python3 -c \"\n"
        "import sqlite3, sys, os, time\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "db.execute('PRAGMA journal_mode=WAL')\n"
        "db.execute('PRAGMA wal_autocheckpoint=0')\n"
        "db.execute(\\\"INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE1) VALUES (500, 5, 'Only in the "
        "log')\\\")\n"
        "open(sys.argv[2], 'w').close()\n"
        "start = time.time()\n"
        "while not os.path.exists(sys.argv[3]) and time.time() - start < 30: time.sleep(0.02)\n"
        "db.close()\n"
        "os.rename(sys.argv[3], sys.argv[3] + '.seen')\n"
        "\" '" +
        store.string() + "' '" + ready.string() + "' '" + done.string() + "' >/dev/null 2>&1 &";
    // The trailing "&" lets the command return at once, so success only says that the shell
    // started it. The ready file is what shows that the row is committed.
    ASSERT_TRUE(testing::runCommand(writer).succeeded);
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(ready); }));
    // Checks the setup itself: without a filled log the test would not show that the log is read.
    ASSERT_TRUE(fs::exists(container / "NoteStore.sqlite-wal"));
    EXPECT_GT(fs::file_size(container / "NoteStore.sqlite-wal"), 0u);
    // Must come before done is written. When the last connection closes, SQLite moves the log into
    // the store, and the row would then be found without reading the log.
    const Library notes(container);
    testing::writeFile(done, "");
    // The writer closes before the folders go, so it leaves nothing behind.
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(root_ / "done.seen"); }));
    // Key 500 is the highest, so the row comes last.
    EXPECT_EQ(notes.notes().back().title, "Only in the log");
    EXPECT_EQ(workingFoldersLeft(), 0u);
}

TEST_F(AppleNotesLibraryTests, schemaVariants) {
    struct Case {
        std::string name;
        Variant variant;
        std::size_t notes, pages;
        bool snippets;
    };
    // Seven notes are written, and the usual 5 are left once 102 (deleted) and 103 (in the trash)
    // are gone. Without a folder type 103 stays, which gives 6. Without a deletion mark 102 was
    // never written, so it is 5 again. Without crop columns schema() writes no page rows, hence 0
    // pages.
    const Case cases[] = {
        {"plain titles", Variant{false, true, true, true, true, true}, 5, 2, true},
        {"no snippet column", Variant{true, false, true, true, true, true}, 5, 2, false},
        {"no crop columns", Variant{true, true, true, true, false, true}, 5, 0, true},
        {"no folder type: the trash is a folder", Variant{true, true, true, false, true, true}, 6, 2, true},
        {"no deletion mark", Variant{true, true, false, true, true, true}, 5, 2, true},
    };
    for (const auto& c : cases) {
        const Library notes(library(c.variant));
        EXPECT_EQ(notes.notes().size(), c.notes) << c.name;
        EXPECT_EQ(notes.scanPages("SCAN-1").size(), c.pages) << c.name;
        EXPECT_EQ(notes.notes().front().snippet, c.snippets ? "Buy milk" : "") << c.name;
        EXPECT_EQ(notes.notes().front().title, "Groceries") << c.name;
    }
    EXPECT_EQ(workingFoldersLeft(), 0u);
}

TEST_F(AppleNotesLibraryTests, failures) {
    // Catches only the library's own Failure, so an exception of any other type fails the test
    // instead of passing as a message.
    const auto failure = [&](const fs::path& container) -> std::string {
        try {
            const Library notes(container);
        } catch (const Library::Failure& error) {
            return error.what();
        }
        return "no failure";
    };
    fs::create_directories(root_ / "empty");
    EXPECT_EQ(failure(root_ / "empty"), "No Notes library in " + (root_ / "empty").string());
    // The media rows are still in the store. Only the entity's name is absent, and that alone must
    // stop the opening.
    Variant noMedia;
    noMedia.media = false;
    EXPECT_EQ(failure(library(noMedia)), "Unexpected Notes library");
    fs::create_directories(root_ / "garbage");
    // A file of nothing but "x" lacks the SQLite header, and the expected sentence is SQLite's
    // own.
    testing::writeFile(root_ / "garbage/NoteStore.sqlite", std::string(4096, 'x'));
    EXPECT_EQ(failure(root_ / "garbage"), "file is not a database");
    // Openings that fail must also clear away their working folders.
    EXPECT_EQ(workingFoldersLeft(), 0u);
    // Only the last part is compared, as the rest of the path depends on the machine.
    EXPECT_EQ(Library::containerURL().filename(), "group.com.apple.notes");
}

// CI runs as root, which reads anything: a child that drops to nobody meets the 0600 store.
TEST_F(AppleNotesLibraryTests, aStoreThatMayNotBeReadIsNotPermitted) {
    const fs::path container = library();
    ::chmod((container / "NoteStore.sqlite").c_str(), 0600);
    // Only root may change to another user, so without it the child could not take on nobody's
    // rights.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    const Opening opening = openInChild(container, /*asNobody=*/true);
    // Checked first, because a child that was ended early has no meaningful code in its report.
    ASSERT_EQ(opening.end.exitStatus, 0) << "ended by signal " << opening.end.signal;
    EXPECT_EQ(opening.code, static_cast<int>(Library::FailureCode::notPermitted)) << opening.message;
}

// A library may come from an unpacked archive, whose files can be anything: a named pipe in
// place of a store file would block the reading forever, a link to /dev/zero would copy until the
// disk is full. Each is refused within a second with the sentence for a library that cannot be
// opened. The reading runs in a child with an alarm and a file size limit (AppleNotesLibraryChild),
// so that a reader that blocks or copies without end fails the test instead of hanging it or
// filling the disk.
TEST_F(AppleNotesLibraryTests, pipesAndDevicesAreRefusedAtOnce) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    // remove does not mind a file that is not there, as with the log and the shared memory, while
    // mkfifo fails on one that is. An ASSERT in here leaves only the lambda, not the test.
    const auto pipe = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    };
    const auto zero = [](const fs::path& file) {
        fs::remove(file);
        fs::create_symlink("/dev/zero", file);
    };
    const Case cases[] = {
        {"a pipe for the store", [&](const fs::path& c) { pipe(c / "NoteStore.sqlite"); }},
        {"/dev/zero for the store", [&](const fs::path& c) { zero(c / "NoteStore.sqlite"); }},
        {"a pipe for the log", [&](const fs::path& c) { pipe(c / "NoteStore.sqlite-wal"); }},
        {"/dev/zero for the shared memory", [&](const fs::path& c) { zero(c / "NoteStore.sqlite-shm"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, since the special file replaces or joins the files of the
        // store.
        const fs::path container = library();
        c.make(container);
        const Opening opening = openInChild(container);
        ASSERT_EQ(opening.end.exitStatus, 0) << "ended by signal " << opening.end.signal;
        EXPECT_EQ(opening.message, "Could not open the Notes library");
        // The child measures this around the opening alone, so the start of the process does not
        // count.
        EXPECT_LT(opening.took, testing::scaled(std::chrono::seconds(1)));
    }
    EXPECT_EQ(workingFoldersLeft(), 0u);

    // A page image that is a pipe is no page, so nobody renders it and waits.
    const fs::path container = library();
    // The store is intact here and only a picture is replaced, so the library opens in this
    // process. Page 1 drops out, and page 2 moves to the front of the list.
    fs::remove(container / "Accounts/A/Media/MEDIA-1/page.png");
    ASSERT_EQ(::mkfifo((container / "Accounts/A/Media/MEDIA-1/page.png").c_str(), 0600), 0);
    const Library notes(container);
    const auto pages = notes.scanPages("SCAN-1");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].imageURL, container / "Accounts/A/Media/MEDIA-2/2/page.png");
}

TEST_F(AppleNotesLibraryTests, exportedNotesMatchTheirRecords) {
    const Library notes(library());
    // Turns "no match" into -1, which is no note's key, so that each case can state one number.
    const auto key = [&](std::optional<Library::Note> note) { return note ? note->key : -1; };
    struct Case {
        std::string name, title, text;
        std::vector<std::string> attachments;
        std::int64_t expected;
    };
    // Traced through the rows: ATT-1 leads to note 100 although the title is that of 106. DUP has
    // rows 205 and 206, and the later one leads to 101. "Groceries" fits both 100 and 101, so the
    // text must contain a snippet: "- [ ] Buy milk" counts as "Buy milk" and gives 100. Without
    // the list marker "[x]" remains part of the line, and nothing matches.
    const Case cases[] = {
        {"an attachment decides over the title", "Scans", "", {"ATT-1"}, 100},
        {"unknown and deleted attachments fall back to the title", "Scans", "", {"NOPE", "ATT-GONE"}, 106},
        {"the later of two rows of one attachment wins", "x", "", {"DUP"}, 101},
        {"one title match needs no text", "  CYCLIC!! ", "anything", {}, 104},
        {"punctuation only never matches", " !? ", "", {}, -1},
        {"snippets tell shared titles apart", "Groceries", "# Groceries\n\n- [ ] Buy milk\n", {}, 100},
        {"checked boxes too", "groceries", "* [x] Call mum today", {}, 101},
        {"a checkbox without a list marker stays", "Groceries", "[x] Buy milk", {}, -1},
        {"neither snippet", "Groceries", "Something else", {}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(key(notes.note(c.title, c.text, c.attachments)), c.expected) << c.name;
    // Both "Groceries" and "Groceries!" are returned, since case and punctuation do not count. An
    // empty title matches nothing, rather than everything.
    EXPECT_EQ(notes.notes("groceries").size(), 2u);
    EXPECT_TRUE(notes.notes("").empty());
}

// The page comes out upright with each colour at its corner, whichever way the stored quad's
// y axis points.
TEST_F(AppleNotesLibraryTests, scanPagesAreStraightened) {
    const fs::path container = library();
    const Library notes(container);
    const auto expectCorners = [](const std::string& jpeg, int width, int height) {
        const auto image = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.height(), height);
        const auto colour = [&](int x, int y) { return image.getpoint(x, y); };
        // JPEG changes colours a little, so each channel may be off by 40. The pure corner colours
        // differ by 255 in at least one channel and cannot be confused.
        const auto near = [](std::vector<double> got, std::vector<double> want) {
            for (std::size_t i = 0; i < 3; ++i)
                if (std::abs(got[i] - want[i]) > 40) return false;
            return true;
        };
        // Samples lie a few pixels inside the edges, well within the 60 pixel squares unless the
        // page is turned or mirrored.
        EXPECT_TRUE(near(colour(5, 5), {255, 0, 0}));
        EXPECT_TRUE(near(colour(width - 6, 5), {0, 255, 0}));
        EXPECT_TRUE(near(colour(5, height - 6), {0, 0, 255}));
        EXPECT_TRUE(near(colour(width - 6, height - 6), {255, 255, 0}));
    };
    const auto pages = notes.scanPages("SCAN-1");
    ASSERT_EQ(pages.size(), 2u);
    expectCorners(Library::renderPage(pages[1]), 400, 300);  // the whole picture
    // A quad turned a quarter: the picture's top right corner is the page's top left.
    const Library::ScanPage turned{pages[1].imageURL, {{1, 1}, {1, 0}, {0, 1}, {0, 0}}};
    const auto image = Library::renderPage(turned);
    const auto decoded = vips::VImage::new_from_buffer(image.data(), image.size(), "");
    EXPECT_EQ(decoded.width(), 300);
    EXPECT_EQ(decoded.height(), 400);
    EXPECT_GT(decoded.getpoint(5, 5)[1], 200);  // green

    // A grid sheared sideways, cut along the shear: its lines come out straight again.
    auto grid = vips::VImage::black(400, 300).new_from_image({255, 255, 255});
    // Each line is 3 pixels wide and starts one before x, so its middle lies at x. The lines at
    // 50, 100 and so on are what the straightened page is measured against.
    for (int x = 50; x < 400; x += 50)
        grid = grid.insert(vips::VImage::black(3, 300).new_from_image({0, 0, 0}), x - 1, 0);
    for (int y = 50; y < 300; y += 50)
        grid = grid.insert(vips::VImage::black(400, 3).new_from_image({0, 0, 0}), 0, y - 1);
    // Moves each row right by 0.2 of its y, so the bottom at 300 shifts by 60 and the width grows
    // from 400 to 460. The white background keeps the uncovered corners from being taken for dark
    // lines.
    const auto sheared =
        grid.cast(VIPS_FORMAT_UCHAR)
            .affine({1, 0.2, 0, 1}, vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    ASSERT_EQ(sheared.width(), 460);
    sheared.write_to_file((root_ / "sheared.png").c_str());
    // The corners follow the shear as fractions of the new width: the top edge runs from 0 to 400
    // of 460, the bottom edge from 60 to 460.
    const Library::ScanPage skewed{root_ / "sheared.png", {{0, 1}, {400.0 / 460, 1}, {60.0 / 460, 0}, {1, 0}}};
    const auto straight = Library::renderPage(skewed);
    const auto page =
        vips::VImage::new_from_buffer(straight.data(), straight.size(), "").colourspace(VIPS_INTERPRETATION_B_W);
    ASSERT_EQ(page.width(), 400);
    // Returns the first dark column within 8 pixels of the expected place. If there is none, -100
    // is far from every line, so the comparison with line fails even when top and bottom are both
    // -100.
    const auto darkColumn = [&](int row, int near) {
        for (int x = std::max(0, near - 8); x <= std::min(page.width() - 1, near + 8); ++x) {
            if (page.getpoint(x, row)[0] < 100) return x;
        }
        return -100;
    };
    // Between rows 20 and 280 the shear moves a line by 52 pixels, so a page that was only cropped
    // would miss the limit of 2 by far. Row 20 lies above the first horizontal line, which would
    // otherwise be dark at every column.
    for (int line = 50; line < 400; line += 50) {
        const int top = darkColumn(20, line);
        const int bottom = darkColumn(page.height() - 20, line);
        EXPECT_LE(std::abs(top - bottom), 2) << "vertical line at " << line;
        EXPECT_LE(std::abs(top - line), 3) << "vertical line at " << line;
    }

    const auto failure = [](const Library::ScanPage& page) -> std::string {
        try {
            Library::renderPage(page);
        } catch (const Library::Failure& error) {
            return error.what();
        }
        return "no failure";
    };
    // The picture exists but the quad has three corners instead of four. As with the file that is
    // absent below, the failure gives the file's name and not its path.
    EXPECT_EQ(failure({pages[0].imageURL, {{0, 0}, {1, 0}, {0, 1}}}), "page.png");
    EXPECT_EQ(failure({container / "missing.png", pages[0].quad}), "missing.png");
}

// Opens the library TOVU_NOTES_LIBRARY names, for the tests above, and writes to
// TOVU_NOTES_REPORT the failure's sentence, its code (-1 for none) and the milliseconds the opening
// took. It runs as a process of its own: a child forked from the test would share the picture
// library's threads, and an allocator lock one of them held at the fork would never be let go in
// it. With TOVU_NOTES_AS_NOBODY it first drops to nobody. An alarm and a file size limit end a
// reader that blocks or copies without end.
TEST(AppleNotesLibraryChild, opensTheLibraryItIsGiven) {
    // In a normal run of all tests this one has no library to open, so it skips itself.
    if (!testing::isTestChild()) GTEST_SKIP() << "run by AppleNotesLibraryTests";
    const char* container = std::getenv("TOVU_NOTES_LIBRARY");
    const char* reportPath = std::getenv("TOVU_NOTES_REPORT");
    ASSERT_TRUE(container && reportPath);
    // Opened before any drop of rights, so that nobody can still write it.
    const int report = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(report, 0);
    if (std::getenv("TOVU_NOTES_AS_NOBODY")) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        ASSERT_EQ(::setgid(65534), 0);
        ASSERT_EQ(::setuid(65534), 0);
    }
    ::alarm(static_cast<unsigned>(testing::scaled(5.0)));
    ::signal(SIGXFSZ, SIG_IGN);
    // 64 << 20 is 64 MiB. With SIGXFSZ ignored, a write past the limit fails with an error the
    // reader can report, instead of ending the process. The alarm is left at its default and does
    // end it, which the parent sees as a signal.
    const rlimit limit{64 << 20, 64 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string message = "no failure";
    int code = -1;
    const auto started = std::chrono::steady_clock::now();
    try {
        const Library notes(container);
    } catch (const Library::Failure& error) {
        message = error.what();
        code = static_cast<int>(error.code());
    } catch (const std::exception& error) {
        // An exception that is not the library's own leaves the code at -1, but its message
        // replaces "no failure", so the parent can still tell it from a success.
        message = error.what();
    }
    // The library lives only inside the try block, so its destruction is part of the measured
    // time.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::string text = message + "\n" + std::to_string(code) + "\n" + std::to_string(took.count()) + "\n";
    // Written in one go after the opening has ended, through the descriptor opened at the start,
    // so the change of user does not matter.
    EXPECT_EQ(::write(report, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(report);
}

}  // namespace
}  // namespace tovu
