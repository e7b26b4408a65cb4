#include "TovuCore/RecordingStore/VaultStore.h"

#include "RecordingStoreTesting.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Recording/TakeProgress.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/ScopedEnvironment.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
using Lookup = RecordingListingLookup::Kind;

platform::Uuid uuid(int n) { return testing::recordingID(n); }

VoiceMemo record(int id, double created, std::optional<VoiceMemo::Kind> kind = VoiceMemo::Kind::voiceMemo) {
    VoiceMemo memo;
    memo.id = uuid(id);
    memo.createdAt = Date::fromUnix(created);
    memo.kind = kind;
    memo.transcript = "Words " + std::to_string(id) + ".";
    return memo;
}

void writeRecord(const fs::path& folder, const VoiceMemo& memo, std::string_view name = "transcript.json") {
    fs::create_directories(folder);
    writeFile(folder / name, encodeVoiceMemo(memo));
}

TEST(RecordingDirectoryName, StartDates) {
    struct Case {
        const char* name;
        std::optional<double> unix;
    };
    const Case cases[] = {
        {"2025-03-04T09-10-11.250Z", 1741079411.25},
        {"2025-03-04T09-10-11.250Z-2", 1741079411.25},
        {"2025-03-04T09-10-11Z", 1741079411},
        {"2025-03-04T09-10-11.250Z-", std::nullopt},
        {"2025-03-04T09-10-11.250Z-2a", std::nullopt},
        {"2025-03-04T09-10-11.250Z copy", std::nullopt},
        {"2025-03-04T09-10-11.250z", std::nullopt},
        {"2025-03-04 09-10-11Z", std::nullopt},
        {"Zeta call", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto date = RecordingDirectoryName::startDate(c.name);
        ASSERT_EQ(date.has_value(), c.unix.has_value()) << c.name;
        if (date) {
            EXPECT_DOUBLE_EQ(date->unixSeconds(), *c.unix) << c.name;
        }
    }
}

fs::path fixture() { return testing::sourceRoot() / "testdata/recordings/vault"; }

// A vault with every kind of folder the listing meets, copied from testdata/recordings/vault:
// "input" is the vault (legacy memo.json with memo.md and transcription.json, a note's own
// recording, a cleaned microphone track beside the captured one, a record naming "../x", a legacy
// dictation folder one of whose sessions clashes with a current one, notes); the test adds what a
// repository should not hold: "recordings" linked to "Recordings", a session linked in from
// "outside", and a folder named with a line break.
struct FixtureVault {
    static constexpr const char* lineBreakFolder = "Recordings/2025-03-09T09-10-11.250Z\nx";
    TemporaryDirectory folder;
    TemporaryDirectory outside;
    std::unique_ptr<NoteStore> notes;
    std::unique_ptr<VaultStore> store;

    FixtureVault() {
        fs::copy(fixture() / "input", root(), fs::copy_options::recursive);
        fs::copy(fixture() / "outside", outside.path(), fs::copy_options::recursive);
        fs::create_directories(root() / lineBreakFolder);
        fs::copy(fixture() / "linebreak/transcript.json", root() / lineBreakFolder / "transcript.json");
        fs::create_directory_symlink("Recordings", root() / "recordings");
        fs::create_directory_symlink(outside.path() / "2025-03-11T09-10-11.250Z",
                                     root() / "Recordings/2025-03-11T09-10-11.250Z");
        notes = std::make_unique<NoteStore>(root());
        store = std::make_unique<VaultStore>(*notes);
    }
    fs::path root() const { return folder.path(); }

    // Each item of the vault, a line each: "<path>\t<folder | file | link to ...>", line breaks in
    // names written as "\\n" and the outside folder as "<outside>".
    std::string tree() const {
        std::string text;
        for (const auto& [item, digest] : testing::digestListing(root())) {
            std::string path = item;
            std::string what = digest;
            for (std::size_t at; (at = path.find('\n')) != std::string::npos;) path.replace(at, 1, "\\n");
            if (what != "folder" && !what.starts_with("link to ")) what = "file";
            if (const std::size_t at = what.find(outside.path().string()); at != std::string::npos) {
                what.replace(at, outside.path().string().size(), "<outside>");
            }
            text += path + "\t" + what + "\n";
        }
        return text;
    }
};

TEST(VaultStoreListing, DirectoriesNewestFirstEachOnceNeverThroughLinks) {
    FixtureVault vault;
    std::string listed;
    for (const auto& directory : vault.store->recordingDirectories()) {
        listed += directory.relativePath + (directory.isDictation ? " dictation" : "") + "\n";
        EXPECT_EQ(directory.directoryURL, vault.root() / directory.relativePath);
    }
    testing::expectGoldenFile(listed, fixture() / "directories.golden.txt");
    EXPECT_EQ(vault.store->metadataReads(), 0);
}

// The listing as the app runs it, in a process of its own so that the note's recording goes to
// the user's real trash: the sessions, the record files it read and the note searches it made
// equal their golden copies, and so does every file the vault holds afterwards (a file without a
// golden copy is as it was); trash-list shows the note's recording, and nothing outside changed.
TEST(VaultStoreListing, TheFullListingMigratesRestoresAndPutsNoteRecordingsInTheTrash) {
    if (::system("command -v trash-list >/dev/null 2>&1") != 0) GTEST_SKIP() << "trash-cli is not installed";
    FixtureVault vault;
    TemporaryDirectory home;
    testing::ScopedEnvironment environment({{"HOME", home.path().string()},
                                            {"XDG_DATA_HOME", (home.path() / "data").string()},
                                            {"XDG_CONFIG_HOME", (home.path() / "config").string()}});
    const auto outsideBefore = testing::digestListing(vault.outside.path());
    const fs::path rec = vault.root() / "Recordings";
    EXPECT_EQ(vault.store->recordingListingEntry("Recordings/2025-03-05T09-10-11.250Z").kind, Lookup::needsMigration);

    const auto listed =
        testing::runCommand(std::string(TOVU_RECORDING_STORE_PROBE) + " '" + vault.root().string() + "' list");
    ASSERT_TRUE(listed.succeeded) << listed.output;
    testing::expectGoldenFile(listed.output, fixture() / "listing.golden.txt");
    testing::expectGoldenFile(vault.tree(), fixture() / "tree.golden.txt");
    for (const auto& [path, what] : testing::digestListing(vault.root())) {
        if (what == "folder" || what.starts_with("link to ")) continue;
        const std::string actual = readFile(vault.root() / path);
        const fs::path golden = fixture() / "expected" / path;
        const fs::path input = path.starts_with(FixtureVault::lineBreakFolder)
                                   ? fixture() / "linebreak" / fs::path(path).filename()
                                   : fixture() / "input" / path;
        const bool asInput = fs::exists(input) && readFile(input) == actual;
        if (std::getenv("TOVU_WRITE_GOLDEN") != nullptr && !asInput) {
            testing::expectGoldenFile(actual, golden);
        } else if (fs::exists(golden)) {
            EXPECT_EQ(actual, readFile(golden)) << path;
        } else {
            EXPECT_TRUE(asInput) << path << " changed or appeared";
        }
    }

    // trash-list prints "<date> <time> <original path>" for each item.
    std::string trashed;
    std::istringstream lines(testing::runCommand("trash-list").output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(vault.root().string());
        if (at != std::string::npos) trashed += "<vault>" + line.substr(at + vault.root().string().size()) + "\n";
    }
    testing::expectGoldenFile(trashed, fixture() / "trash-list.golden.txt");
    EXPECT_EQ(readFile(home.path() / "data/Trash/files/2025-03-06T09-10-11.250Z/transcript.json"),
              readFile(fixture() / "input/Recordings/2025-03-06T09-10-11.250Z/transcript.json"));
    EXPECT_EQ(testing::digestListing(vault.outside.path()), outsideBefore);

    // The cache now answers by id; a moved folder is found again by listing.
    VaultStore store(*vault.notes);
    const auto byID = store.memoSession(uuid(1));
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->directoryURL, rec / "2025-03-04T09-10-11.250Z");
    fs::rename(rec / "2025-03-04T09-10-11.250Z", rec / "2025-03-04T09-10-11.250Z-2");
    EXPECT_EQ(store.memoSession(uuid(1))->directoryURL, rec / "2025-03-04T09-10-11.250Z-2");
}

TEST(VaultStoreListing, SingleFolderLookups) {
    FixtureVault vault;
    const auto found = vault.store->recordingListingEntry(" /Recordings/2025-03-04T09-10-11.250Z/ ");
    ASSERT_EQ(found.kind, Lookup::found);
    EXPECT_EQ(found.session->memo.id, uuid(1));
    EXPECT_EQ(found.stamp, vault.store->recordingMetadataStamp("Recordings/2025-03-04T09-10-11.250Z"));
    EXPECT_EQ(found.stamp->size, static_cast<std::int64_t>(fs::file_size(
                                     fixture() / "input/Recordings/2025-03-04T09-10-11.250Z/transcript.json")));

    const auto note = vault.store->recordingListingEntry("Recordings/2025-03-06T09-10-11.250Z");
    EXPECT_EQ(note.kind, Lookup::missing);
    EXPECT_TRUE(note.stamp);
    EXPECT_FALSE(vault.store->recordingKind("Recordings/2025-03-06T09-10-11.250Z"));
    EXPECT_EQ(vault.store->recordingKind("Recordings/2025-03-04T09-10-11.250Z"), VoiceMemo::Kind::voiceMemo);
    for (const char* path : {"", "/", "Recordings", "Recordings/2025-03-04T09-10-11.250Z/inner",
                             "Recordings/2025-03-11T09-10-11.250Z", "Recordings/2025-03-09T09-10-11.250Z\nx"}) {
        const auto missing = vault.store->recordingListingEntry(path);
        EXPECT_EQ(missing.kind, Lookup::missing) << path;
        EXPECT_FALSE(missing.stamp) << path;
        EXPECT_FALSE(vault.store->memoSession(std::string_view(path))) << path;
    }

    // A record without a kind whose tracks hold a system track is a meeting.
    VoiceMemo old = record(20, 20000, std::nullopt);
    old.audioTracks = {{VoiceMemo::AudioTrack::Source::system, "them", "system.aac", 0, {}, {}}};
    writeRecord(vault.root() / "Recordings/Older", old);
    EXPECT_EQ(vault.store->recordingKind("Recordings/Older"), VoiceMemo::Kind::meeting);
}

TEST(TakeProgress, OneEntryPerFileWhateverItsSpelling) {
    TakeProgress& progress = TakeProgress::shared();
    const fs::path audio = "/vault/Recordings/a/mic.aac";
    progress.set("Transcribing…", "/vault/Recordings/./b/../a/mic.aac");
    EXPECT_EQ(progress.status(audio), "Transcribing…");
    progress.set(std::nullopt, audio);
    EXPECT_FALSE(progress.status(audio));
}

}  // namespace
}  // namespace tovu
