/*
 * Checks how a vault's layout settings are cleaned, loaded, saved and cached, by writing layout
 * files into temporary vaults and comparing what comes back. Two tests share the corpus cases: one
 * compares each loaded layout with the expected one, the other saves a changed layout over each
 * file and loads it again. The cache tests change the file or the folders behind the cache's back
 * to find out when it reads anew. A load also fills occupiedLegacyFolders from a scan of the
 * vault's folders, so most expected layouts pass through scanned() first.
 */
#include "TovuCore/Vault/VaultLayout.h"

#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// The cases are read from the source tree, so the tests need it in place at run time.
fs::path corpus(std::string_view name) { return tovu::testing::sourceRoot() / "testdata" / "vault-layout" / name; }

// Counts the download requests made while it lives.
class DownloadRequests {
public:
    DownloadRequests() {
        // The handler keeps a pointer to this object and must not be called after the object is
        // gone; the destructor sees to that.
        platform::setCloudDownloadHandler([this](const fs::path& item) { requested.push_back(item); });
    }
    // Leaves no handler at all instead of putting an earlier one back, so two of these objects
    // must not be alive at once.
    ~DownloadRequests() { platform::setCloudDownloadHandler(nullptr); }
    std::vector<fs::path> requested;
};

// The layout of a vault whose scan found no legacy recording folders.
VaultLayout scanned(VaultLayout layout) {
    // A new VaultLayout lists both legacy folders as occupied, while a load lists those its scan
    // found. Without this step a default layout would differ from one loaded out of an empty
    // vault.
    layout.occupiedLegacyFolders.clear();
    return layout;
}

// Gives what the command printed to standard output. An empty string also stands for a pipe that
// could not be opened, and the exit status is dropped, so callers have to check for empty output
// themselves.
std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    // fread gives 0 at the end of the output, which ends the loop. The count goes to append
    // because the last block rarely fills the buffer and nothing terminates it.
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

TEST(VaultLayout, CleansFolderSettingsNamesAndLists) {
    // The value is split at slashes, each part is trimmed, and parts that are empty, "." or ".."
    // are dropped. Dropped is not resolved: "a/../b" gives "a/b", not "b". A leading slash rejects
    // the whole value, and so does having no part left; both give the fallback in the second
    // argument.
    const std::pair<std::string, std::string> folders[] = {
        {"  Voice / Calls/ ", "Voice/Calls"},
        {"a/../b", "a/b"},
        {"/Calls", "Recordings"},
        {"", "Recordings"},
        {".", "Recordings"},
        {"..", "Recordings"},
        {"../..", "Recordings"},
        {"a//b", "a/b"},
        {"\tx\t", "x"},
    };
    for (const auto& [value, expected] : folders)
        EXPECT_EQ(VaultLayout::sanitized(value, "Recordings"), expected) << value;

    EXPECT_EQ(VaultLayout::sanitizedName("  My\nVault  "), "My Vault");
    // Each line break character becomes a space of its own, so a carriage return with a line feed
    // leaves two spaces. Trimming touches the ends, not the inside.
    EXPECT_EQ(VaultLayout::sanitizedName("a\r\nb"), "a  b");
    EXPECT_EQ(VaultLayout::sanitizedName("   "), std::nullopt);
    EXPECT_EQ(VaultLayout::sanitizedName(std::nullopt), std::nullopt);
    std::string accented;
    // Each round adds one visible character made of two code points: one byte for the letter and
    // two for the accent. The limit of 120 counts visible characters, giving 360 bytes here.
    // Counting code points would keep just 60 letters, or 180 bytes, and counting bytes could
    // split an accent.
    for (int i = 0; i < 200; ++i) accented += "e\u0301";
    const auto cut = VaultLayout::sanitizedName(accented);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 120u * 3) << "120 characters of three bytes each";

    // Paths are cleaned before duplicates are removed, so "a/" and "./a" meet as one "a". The
    // blank entry has no fallback and disappears, and the result is sorted.
    EXPECT_EQ(VaultLayout::sanitizedPaths({"b", "a/", "b", " ", "./a"}), (std::vector<std::string>{"a", "b"}));
    // Letter case keeps entries apart, and the order is by byte value, which puts "B" before "a".
    EXPECT_EQ(VaultLayout::sanitizedPaths({"b", "B", "a"}), (std::vector<std::string>{"B", "a", "b"}));
}

TEST(VaultLayout, DefaultsAndTheFourFolderInitializer) {
    const VaultLayout& layout = VaultLayout::defaultLayout();
    EXPECT_EQ(layout.recordings, "Recordings");
    EXPECT_EQ(layout.attachments, "Attachments");
    EXPECT_EQ(layout.chats, "Chats");
    EXPECT_EQ(layout.archive, "Archive");
    EXPECT_TRUE(layout.remindersEnabled);
    EXPECT_FALSE(layout.showsToday);
    EXPECT_EQ(layout.occupiedLegacyFolders, (std::vector<std::string>{"recordings", "dictation_recordings"}));

    // The constructor cleans its arguments, and each one falls back to the default of its own
    // field: the absolute "/abs" becomes "Attachments" and the empty string becomes "Archive".
    const VaultLayout custom(" Audio/ ", "/abs", "AI", "");
    EXPECT_EQ(custom.recordings, "Audio");
    EXPECT_EQ(custom.attachments, "Attachments");
    EXPECT_EQ(custom.chats, "AI");
    EXPECT_EQ(custom.archive, "Archive");

    // Order of favorites and the legacy folders count.
    VaultLayout a, b;
    a.favorites = {VaultFavorite::note("x.md"), VaultFavorite::folder("y")};
    b.favorites = {VaultFavorite::folder("y"), VaultFavorite::note("x.md")};
    EXPECT_NE(a, b);
    EXPECT_NE(VaultLayout(), scanned(VaultLayout()));
}

// A file name in the corpus folder and the layout that a load must give when that file is the only
// thing in the vault.
struct CorpusCase {
    std::string file;
    VaultLayout expected;
};

// Each case starts from the defaults and sets just the fields in which its file must differ, so a
// field not named here is also checked to have kept its default.
std::vector<CorpusCase> corpusCases() {
    VaultLayout defaults = scanned(VaultLayout());

    VaultLayout lenient = defaults;
    lenient.name = "Kept";

    VaultLayout unknownKeys = defaults;
    unknownKeys.name = "My Vault";
    unknownKeys.recordings = "Voice/Calls";

    VaultLayout decomposed = defaults;
    // The letter and its accent stay two code points: loading must not recompose the user's
    // spelling, since the path is meant to match a folder name.
    decomposed.recordings = "Aufna\u0308hmen";
    decomposed.archive = "Archiv/A\u0308lter";
    // Canonically equal entries are one entry; the first spelling stays.
    decomposed.foldersUnderMore = {"B", "Cafe\u0301"};
    decomposed.favorites = {VaultFavorite::note("Re\u0301sume\u0301.md")};

    VaultLayout cleaning = defaults;
    cleaning.archive = "Old/Stuff";
    // These are the values after cleaning, with the folder list sorted; favorites keep their own
    // order instead.
    cleaning.foldersUnderMore = {"a", "b"};
    cleaning.foldersInSidebar = {"Recordings"};
    cleaning.listsUnderMore = {VaultList::links, VaultList::reminders};
    // A folder and a note with the same path are different favorites, so "Projects" stays twice.
    cleaning.favorites = {VaultFavorite::folder("Projects"), VaultFavorite::note("Inbox.md"),
                          VaultFavorite::note("Projects")};
    cleaning.meetingNotes = "Meetings";
    cleaning.newNotes = "a/b";
    cleaning.showsToday = true;
    cleaning.remindersEnabled = false;

    // The four arguments are recordings, attachments, chats and archive, in that order. This is
    // the one case that sets voiceMemoNotes and dailyNoteTemplate.
    VaultLayout full = scanned(VaultLayout("Media/Audio", "Media/Files", "AI", "Old"));
    full.name = "Work";
    full.foldersUnderMore = {"Projects/2023"};
    full.foldersInSidebar = {"Old"};
    full.listsUnderMore = {VaultList::links};
    full.favorites = {VaultFavorite::note("Inbox.md"), VaultFavorite::folder("Projects")};
    full.meetingNotes = "Meetings";
    full.voiceMemoNotes = "Memos";
    full.newNotes = "Inbox";
    full.dailyNoteTemplate = "Templates/Daily.md";

    // Seven of the twelve files must load as plain defaults. A load has to return a layout for
    // every file here; an exception would fail the test.
    return {
        {"empty-object.json", defaults},
        {"wrong-type-folder.json", defaults},
        {"wrong-type-array-element.json", defaults},
        {"lenient-types.json", lenient},
        {"null-values.json", defaults},
        {"unknown-keys.json", unknownKeys},
        {"nfd-folders.json", decomposed},
        {"cleaning.json", cleaning},
        {"full.json", full},
        {"not-json.json", defaults},
        {"array.json", defaults},
        {"deep.json", defaults},
    };
}

TEST(VaultLayout, LoadsEveryCorpusFileAsExpected) {
    for (const auto& c : corpusCases()) {
        // A new vault for each case keeps the legacy scan empty and the cases independent.
        TemporaryDirectory vault;
        writeFile(VaultLayout::layoutURL(vault.path()), readFile(corpus(c.file)));
        const VaultLayout loaded = VaultLayout::load(vault.path());
        EXPECT_EQ(loaded, c.expected) << c.file << "\n" << loaded.encoded().dump(2);
        // Byte-exact where canonical equality could hide a change of spelling.
        EXPECT_EQ(loaded.encoded().dump(), c.expected.encoded().dump()) << c.file;
    }
}

TEST(VaultLayout, SavingKeepsForeignKeysSortsKeysAndSetsBrokenFilesAside) {
    for (const auto& c : corpusCases()) {
        TemporaryDirectory vault;
        const fs::path file = VaultLayout::layoutURL(vault.path());
        const std::string original = readFile(corpus(c.file));
        writeFile(file, original);
        VaultLayout layout = VaultLayout::load(vault.path());
        // Where the file had a name, saving must now take the key out of it, not merely leave the
        // old value standing. The added favorite shows that an own key is rewritten.
        layout.name.reset();
        layout.favorites.push_back(VaultFavorite::note("Added.md"));
        VaultLayout::save(layout, vault.path());

        const std::string saved = readFile(file);
        const std::string quoted = "'" + file.native() + "'";
        // json.tool keeps the order of keys it finds unless told to sort, so equal output from
        // both runs means that the keys are sorted at every depth.
        const std::string asWritten = commandOutput("python3 -m json.tool " + quoted);
        // If python could not run, both outputs would be empty and equal, and the order check
        // would pass without checking anything.
        ASSERT_FALSE(asWritten.empty()) << c.file << ": python could not read the saved file";
        EXPECT_EQ(asWritten, commandOutput("python3 -m json.tool --sort-keys " + quoted))
            << c.file << ": keys not sorted";

        const auto savedObject = nlohmann::json::parse(saved);
        EXPECT_FALSE(savedObject.contains("name")) << c.file;
        // Stays null when the text does not parse, so broken text and valid JSON that is not an
        // object both take the else branch below.
        nlohmann::json before;
        try {
            before = platform::parseJson(original);
        } catch (const platform::JsonError&) {
        }
        if (before.is_object()) {
            for (const auto& [key, value] : before.items()) {
                // What a default layout encodes counts as the layout's own keys. The name and the
                // daily note template are optional and missing from that encoding, so they have to
                // be listed by hand.
                if (!VaultLayout().encoded().contains(key) && key != "name" && key != "dailyNoteTemplate") {
                    EXPECT_EQ(savedObject.at(key), value) << c.file << ": lost " << key;
                }
            }
        } else {
            // The old bytes must survive unchanged beside the new file, because nothing in them
            // could be merged into it.
            EXPECT_EQ(readFile(file.parent_path() / "layout.json.unreadable"), original) << c.file;
        }

        // The round trip is exact because a loaded layout is already clean; a layout with an
        // unsorted folder list would come back different.
        EXPECT_EQ(VaultLayout::load(vault.path()), layout) << c.file;
    }
}

TEST(VaultLayoutCache, MissingFileGivesDefaultsAsksForItAndIsCachedUntilItAppears) {
    DownloadRequests downloads;
    TemporaryDirectory vault;
    // The odd spelling of the root must not show in the download request, which is compared with
    // the plain path below.
    VaultLayoutCache cache(vault.path() / ".");
    EXPECT_EQ(cache.load(), scanned(VaultLayout()));
    EXPECT_EQ(downloads.requested, std::vector<fs::path>{VaultLayout::layoutURL(vault.path())});

    // Cached: the second load neither reads nor scans again.
    writeFile(vault / "recordings" / "2020-01-01" / "mic.aac", "");
    // The marker written above would make "recordings" occupied if the scan ran again. That a file
    // was missing is remembered like a loaded value.
    EXPECT_EQ(cache.load(), scanned(VaultLayout()));
    EXPECT_EQ(downloads.requested.size(), 1u);

    writeFile(VaultLayout::layoutURL(vault.path()), "{}");
    VaultLayout expected = scanned(VaultLayout());
    // The appearing file causes a new read together with a new scan, so the marker written earlier
    // is noticed now.
    expected.occupiedLegacyFolders = {"recordings"};
    EXPECT_EQ(cache.load(), expected);
    EXPECT_EQ(downloads.requested.size(), 1u) << "a file holding {} is no reason to download";
}

TEST(VaultLayoutCache, NoticesEveryChangeOfTheFile) {
    TemporaryDirectory vault;
    VaultLayoutCache cache(vault.path());
    const fs::path file = VaultLayout::layoutURL(vault.path());
    // Times are set by hand so that the test does not depend on the clock or on how fast it runs.
    // The lambda must return void, because a failing ASSERT_EQ returns from it, and from it alone.
    const auto setModified = [&](long nanoseconds) {
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    writeFile(file, R"({"chats":"AAAA"})");
    setModified(1);
    EXPECT_EQ(cache.load().chats, "AAAA");

    // Rewritten in place, same size, one nanosecond later.
    writeFile(file, R"({"chats":"BBBB"})");
    // Size, inode and whole seconds are unchanged here, so a cache comparing nothing finer would
    // still serve "AAAA".
    setModified(2);
    EXPECT_EQ(cache.load().chats, "BBBB");

    // Replaced by another file with the same size and time: a new inode.
    const fs::path other = file.parent_path() / "other.json";
    writeFile(other, R"({"chats":"CCCC"})");
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 2}};
    // The time is set before the swap, and it equals the one the current file has, so neither size
    // nor modification time gives the replacement away.
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    platform::replaceItem(other, file);
    EXPECT_EQ(cache.load().chats, "CCCC");
}

TEST(VaultLayoutCache, SaveReplacesOwnKeysAndServesTheSavedValueUntilInvalidated) {
    TemporaryDirectory vault;
    // The folder "sub" does not exist, so the path has to be simplified as text and not looked up
    // on disk.
    VaultLayoutCache cache(vault.path() / "sub" / "..");
    const fs::path file = VaultLayout::layoutURL(vault.path());
    writeFile(file, R"({"name": "Old", "theme": "dark", "dailyNoteTemplate": "T.md"})");
    VaultLayout layout = cache.load();
    layout.name.reset();
    layout.dailyNoteTemplate.reset();
    // Saved values are not cleaned: the cache serves exactly what was saved.
    layout.foldersUnderMore = {"b", "a"};
    cache.save(layout);

    const auto saved = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(saved.at("theme"), "dark");
    EXPECT_FALSE(saved.contains("name"));
    EXPECT_FALSE(saved.contains("dailyNoteTemplate"));
    // Thirteen keys of the layout's own and the foreign "theme" make 14. Writing the two absent
    // optional values as null would make it 16.
    EXPECT_EQ(saved.size(), 14u);
    // The save itself changed the file, yet it must not count as a change from outside, or this
    // load would read the file and return the sorted list.
    EXPECT_EQ(cache.load().foldersUnderMore, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(VaultLayout::load(vault.path()).foldersUnderMore, (std::vector<std::string>{"a", "b"})) << "read anew";

    // Dropping the cached value forces a read, and reading cleans the list into sorted order.
    cache.invalidate();
    EXPECT_EQ(cache.load().foldersUnderMore, (std::vector<std::string>{"a", "b"}));
}

TEST(VaultLayout, SaveCreatesTheStateFolderAndSetsAsideWhatItCannotRead) {
    TemporaryDirectory parent;
    const fs::path vault = parent / "New Vault";
    // Neither the vault folder nor the state folder inside it exists yet; saving has to create
    // both.
    VaultLayout::save(VaultLayout(), vault);
    EXPECT_TRUE(fs::is_regular_file(VaultLayout::layoutURL(vault)));

    // A folder where the file should be cannot be read; it is moved aside, not removed.
    TemporaryDirectory other;
    // Writing a file below "layout.json" makes that name a folder.
    writeFile(other / ".tovu" / "layout.json" / "inside.txt", "keep");
    VaultLayout::save(VaultLayout(), other.path());
    EXPECT_EQ(readFile(other / ".tovu" / "layout.json.unreadable" / "inside.txt"), "keep");
    EXPECT_TRUE(fs::is_regular_file(other / ".tovu" / "layout.json"));

    // A second broken file takes the next free name.
    writeFile(other / ".tovu" / "layout.json", "nope");
    // The name ending in "unreadable" already belongs to the folder set aside above. The number
    // keeps that earlier item from being overwritten.
    VaultLayout::save(VaultLayout(), other.path());
    EXPECT_EQ(readFile(other / ".tovu" / "layout.json.unreadable 2"), "nope");
}

TEST(VaultLayout, SaveRefusesTextThatIsNotUTF8AndKeepsTheOldFile) {
    TemporaryDirectory vault;
    VaultLayout::save(VaultLayout(), vault.path());
    const std::string before = readFile(VaultLayout::layoutURL(vault.path()));
    VaultLayout layout;
    // The byte 0xFF cannot occur in UTF-8, so this text has no JSON encoding.
    layout.foldersUnderMore = {"bad\xff"};
    // Encoding has to fail before the old file is touched; the comparison below would notice a
    // file that was emptied or moved aside.
    EXPECT_THROW(VaultLayout::save(layout, vault.path()), platform::JsonError);
    EXPECT_EQ(readFile(VaultLayout::layoutURL(vault.path())), before);
}

TEST(VaultLayout, LegacyFoldersCountOnlyWhenARecordingFolderHoldsAMarker) {
    struct Case {
        std::string name;
        std::vector<std::string> files;
        std::vector<std::string> expected;
    };
    // A marker counts when it lies in a subfolder of the legacy folder, not directly in it, and
    // the search also reaches one level further, below "dictation". Hidden subfolders are skipped,
    // but a hidden cloud placeholder counts as the file it stands for, so recordings not yet
    // downloaded are found too.
    const Case cases[] = {
        {"placeholder of a marker", {"recordings/2020-01-01/.memo.json.icloud"}, {"recordings"}},
        {"no marker", {"recordings/2020-01-01/notes.md"}, {}},
        {"hidden subfolder", {"recordings/.old/mic.aac"}, {}},
        {"marker directly in the legacy folder", {"recordings/mic.aac"}, {}},
        {"dictation subfolder", {"dictation_recordings/dictation/2020-05-05/mic.caf"}, {"dictation_recordings"}},
        {"both, in fixed order",
         {"dictation_recordings/a/transcript.md", "recordings/b/transcription.json"},
         {"recordings", "dictation_recordings"}},
    };
    for (const auto& c : cases) {
        TemporaryDirectory vault;
        // The files are empty because the scan goes by names, not by contents.
        for (const auto& file : c.files) writeFile(vault / file, "");
        EXPECT_EQ(VaultLayout::load(vault.path()).occupiedLegacyFolders, c.expected) << c.name;
    }

    // A legacy folder that is a link to recordings elsewhere is not looked into.
    TemporaryDirectory elsewhere;
    writeFile(elsewhere / "a" / "mic.aac", "");
    TemporaryDirectory vault;
    // The linked folder holds a layout that would count in a real "recordings" folder, so the
    // empty result comes from the link alone.
    fs::create_directory_symlink(elsewhere.path(), vault / "recordings");
    EXPECT_TRUE(VaultLayout::load(vault.path()).occupiedLegacyFolders.empty());
}

TEST(VaultLayout, DisplayNameFallsBackToTheFolderName) {
    TemporaryDirectory parent;
    const fs::path vault = parent / "Notes";
    writeFile(VaultLayout::layoutURL(vault), R"({"name": "   "})");
    // The blank name cleans to no name at all. The folder name must then come from the simplified
    // path, whose last part is "Notes" and not ".".
    EXPECT_EQ(VaultLayout::loadedDisplayName(vault / "."), "Notes");
    writeFile(VaultLayout::layoutURL(vault), R"({"name": " Work "})");
    EXPECT_EQ(VaultLayout::loadedDisplayName(vault), "Work");
}

}  // namespace
}  // namespace tovu
