// The Notes import at real sizes, each beside its peer ("ratio" above 1 means ours is faster):
// - reading a 50,000-note library (2,000 folders, 20,000 attachments) beside `cp` of the store
//   plus the sqlite3 shell running the reader's four statements, by CPU time of this process and
//   of the children (goal: ratio at least 0.8); then 10,000 exported-note matches ("match_ms",
//   goal under 100);
// - straightening a 12-megapixel scanned page beside ImageMagick's `convert -distort Perspective`
//   on the same JPEG, by CPU time (goal: ratio at least 2).
// Run it pinned, e.g. `taskset -c 3 build/release/bench/bench_notes_import`.
#include <benchmark/benchmark.h>

#include "PeerRatio.h"
#include "TovuCore/Import/AppleNotesLibrary.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tovu;
namespace fs = std::filesystem;

// The folder has the same name on each run and is not emptied here, so files of an earlier run may
// still be in it. Callers have to overwrite or remove what they reuse.
fs::path scratch() {
    const fs::path folder = fs::temp_directory_path() / "tovu-bench-notes-import";
    fs::create_directories(folder);
    return folder;
}

// Waits for the shell command to end, so a reading taken before and after the call spans all of
// it. A nonzero status throws, which keeps a failed command from being timed as a fast one.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

const fs::path& library() {
    // The initializer runs once per process, so later calls return the same folder without
    // building the store again.
    static const fs::path container = [] {
        const fs::path folder = scratch() / "library";
        // The sqlite3 shell would open a database left from an earlier run, and CREATE TABLE would
        // then fail on the existing tables.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // All rows share one table and its primary key, so each kind has its own range: folders 1
        // to 2000, notes 10001 to 60000, attachments 100001 to 120000. A folder's parent is its
        // number divided by 20, always a smaller one, so there are no cycles: 2000 lies in 100,
        // 100 in 5, and 5 at the top. Each folder gets 25 notes, and the step of 7 puts each
        // attachment on a different note.
        std::ofstream(folder / "make.sql")
            << "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER, Z_NAME TEXT);\n"
               "INSERT INTO Z_PRIMARYKEY VALUES (5,'ICNote'),(6,'ICFolder'),(7,'ICAttachment'),(8,'ICMedia');\n"
               "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZIDENTIFIER TEXT, ZNOTE "
               "INTEGER,"
               " ZMEDIA INTEGER, ZPARENTATTACHMENT INTEGER, ZFILENAME TEXT, ZFOLDER INTEGER, ZPARENT INTEGER, ZTITLE1 "
               "TEXT,"
               " ZTITLE2 TEXT, ZSNIPPET TEXT, ZCREATIONDATE REAL, ZCREATIONDATE1 REAL, ZMODIFICATIONDATE REAL,"
               " ZMARKEDFORDELETION INTEGER, ZFOLDERTYPE INTEGER);\n"
               "BEGIN;\n"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
               " INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE2, ZPARENT, ZFOLDERTYPE)"
               " SELECT i, 6, 'Folder ' || i, CASE WHEN i > 20 THEN i / 20 ELSE NULL END, 0 FROM n;\n"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)"
               " INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZTITLE1, ZSNIPPET, ZFOLDER, ZCREATIONDATE, "
               "ZMODIFICATIONDATE)"
               " SELECT 10000 + i, 5, 'Note number ' || i, 'The first words of note ' || i, 1 + i % 2000, 700000000 + "
               "i,"
               " 700000000.5 + i FROM n;\n"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
               " INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZIDENTIFIER, ZNOTE)"
               " SELECT 100000 + i, 7, 'ATTACHMENT-' || i, 10000 + (i * 7) % 50000 + 1 FROM n;\n"
               "COMMIT;\n";
        // The stream above was a temporary, closed at the end of its statement, so the script is
        // completely on disk before the shell reads it.
        run("sqlite3 '" + (folder / "NoteStore.sqlite").string() + "' < '" + (folder / "make.sql").string() + "'");
        // The reader's four statements, for the shell.
        std::ofstream(folder / "read.sql")
            << "SELECT Z_ENT, Z_NAME FROM Z_PRIMARYKEY;\n"
               "SELECT Z_PK, ZTITLE2, ZPARENT, COALESCE(ZFOLDERTYPE, 0), COALESCE(ZMARKEDFORDELETION, 0) FROM "
               "ZICCLOUDSYNCINGOBJECT WHERE Z_ENT = 6;\n"
               "SELECT Z_PK, ZTITLE1, ZSNIPPET, COALESCE(ZCREATIONDATE, ZCREATIONDATE1), ZMODIFICATIONDATE, ZFOLDER,"
               " COALESCE(ZMARKEDFORDELETION, 0) FROM ZICCLOUDSYNCINGOBJECT WHERE Z_ENT = 5;\n"
               "SELECT ZIDENTIFIER, ZNOTE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_ENT = 7 AND ZNOTE IS NOT NULL;\n";
        return folder;
    }();
    return container;
}

void libraryBesidePeer(benchmark::State& state) {
    // Fetched before the timing starts, so building the store counts for neither side.
    const fs::path& container = library();
    const std::string copy = (scratch() / "copy.sqlite").string();
    // The copy is overwritten in each round, and && makes a failed cp fail the whole command, so
    // run throws instead of timing a read of a stale copy.
    const std::string peer = "cp '" + (container / "NoteStore.sqlite").string() + "' '" + copy + "' && sqlite3 '" +
                             copy + "' < '" + (container / "read.sql").string() + "' >/dev/null";
    double matchSeconds = 0;
    const auto [ours, theirs] = bench::timeAlternately(
        state,
        [&] {
            const double start = bench::processCPUSeconds();
            const AppleNotesLibrary notes(container);
            // Taken before the matching starts, so the value returned for the ratio covers the
            // constructor only.
            const double read = bench::processCPUSeconds() - start;
            const double matchStart = bench::processCPUSeconds();
            for (int index = 1; index <= 10000; ++index) {
                // The titles run from "Note number 5" to "Note number 50000" in steps of 5, all of
                // them present in the store. UNKNOWN equals none of its identifiers, which all
                // begin with ATTACHMENT.
                benchmark::DoNotOptimize(notes.note("Note number " + std::to_string(index * 5), "", {"UNKNOWN"}));
            }
            // Assigned, not added up, so match_ms shows the last round alone: 50 ms there would be
            // 5 microseconds per call.
            matchSeconds = bench::processCPUSeconds() - matchStart;
            return read;
        },
        [&] {
            const double before = bench::childCPUSeconds();
            run(peer);
            return bench::childCPUSeconds() - before;
        });
    state.counters["ratio"] = theirs / ours;
    state.counters["match_ms"] = matchSeconds * 1000;
}
BENCHMARK(libraryBesidePeer)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

void pageBesideImageMagick(benchmark::State& state) {
    const fs::path page = scratch() / "page.jpg";
    run("convert -size 4000x3000 plasma:fractal -quality 90 '" + page.string() + "'");
    // Corners are fractions of the page with y pointing up, in the order top left, top right,
    // bottom left, bottom right. The first becomes the peer's 200,210: 0.05 * 4000 and (1 - 0.93)
    // * 3000. The output size follows from them too: 3840 - 200 is 3640 wide and 2880 - 210 is
    // 2670 high. Changing a corner means changing the peer's command as well.
    const AppleNotesLibrary::ScanPage scan{page, {{0.05, 0.93}, {0.96, 0.97}, {0.02, 0.04}, {0.94, 0.08}}};
    // The same corners in ImageMagick's pixels (origin top left), each mapped to the output's corner.
    const std::string peer =
        "convert '" + page.string() +
        "' -distort Perspective '200,210 0,0  3840,90 3640,0  80,2880 0,2670  3760,2760 3640,2670' "
        "-crop 3640x2670+0+0 '" +
        (scratch() / "peer.jpg").string() + "'";
    const auto [ours, theirs] = bench::timeAlternately(
        state,
        [&] {
            const double start = bench::processCPUSeconds();
            benchmark::DoNotOptimize(AppleNotesLibrary::renderPage(scan));
            return bench::processCPUSeconds() - start;
        },
        [&] {
            // The peer works in child processes, so its cost is read from their CPU time; it
            // includes decoding page.jpg and encoding peer.jpg.
            const double before = bench::childCPUSeconds();
            run(peer);
            return bench::childCPUSeconds() - before;
        });
    state.counters["ratio"] = theirs / ours;
}
BENCHMARK(pageBesideImageMagick)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
