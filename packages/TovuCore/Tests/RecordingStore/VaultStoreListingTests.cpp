#include "TovuCore/RecordingStore/VaultStore.h"

#include "RecordingStoreTesting.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Recording/TakeProgress.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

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
        {"2025-03-04T09-10-11.250Z", 1741079411.25}, {"2025-03-04T09-10-11.250Z-2", 1741079411.25},
        {"2025-03-04T09-10-11Z", 1741079411},        {"2025-03-04T09-10-11.250Z-", std::nullopt},
        {"2025-03-04T09-10-11.250Z-2a", std::nullopt}, {"2025-03-04T09-10-11.250Z copy", std::nullopt},
        {"2025-03-04T09-10-11.250z", std::nullopt},  {"2025-03-04 09-10-11Z", std::nullopt},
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

// A vault with every kind of folder the listing meets.
struct FixtureVault {
    TemporaryDirectory folder;
    TemporaryDirectory outside;
    std::unique_ptr<NoteStore> notes;
    std::unique_ptr<VaultStore> store;

    FixtureVault() {
        const fs::path rec = root() / "Recordings";
        writeRecord(rec / "2025-03-04T09-10-11.250Z", record(1, 1000));
        // Legacy files, both generations.
        VoiceMemo legacy = record(2, 2000);
        legacy.markdownPath = "memo.md";
        writeRecord(rec / "2025-03-05T09-10-11.250Z", legacy, "memo.json");
        writeFile(rec / "2025-03-05T09-10-11.250Z/memo.md", "old markdown\n");
        writeRecord(rec / "Old session", record(3, 3000), "transcription.json");
        // A note's own recording.
        writeRecord(rec / "2025-03-06T09-10-11.250Z", record(4, 4000, VoiceMemo::Kind::note));
        // A cleaned microphone track pointing at the capture's place.
        VoiceMemo cleaned = record(5, 5000);
        cleaned.audioTracks = {{VoiceMemo::AudioTrack::Source::microphone, "me", "mic-cleaned.aac", 0, {}, {}}};
        writeRecord(rec / "2025-03-07T09-10-11.250Z", cleaned);
        writeFile(rec / "2025-03-07T09-10-11.250Z/mic.aac", "captured");
        // A record that names a file outside its folder, and a folder named with a line break.
        writeFile(rec / "2025-03-08T09-10-11.250Z/transcript.json",
                  std::string(encodeVoiceMemo(record(6, 6000))).replace(encodeVoiceMemo(record(6, 6000)).find("\"mic.aac\""), 9,
                                                                       "\"../x\""));
        writeRecord(rec / "2025-03-09T09-10-11.250Z\nx", record(7, 7000));
        // Dictations, a legacy one clashing with a current one.
        writeRecord(rec / "dictation/2025-03-10T09-10-11.250Z", record(8, 8000, VoiceMemo::Kind::dictation));
        writeRecord(root() / "dictation_recordings/2025-03-10T09-10-11.250Z", record(9, 9000, VoiceMemo::Kind::dictation));
        // "recordings" is a link to "Recordings", and a link leads out of the vault.
        fs::create_directory_symlink("Recordings", root() / "recordings");
        writeRecord(outside.path() / "2025-03-11T09-10-11.250Z", record(10, 10000));
        fs::create_directory_symlink(outside.path() / "2025-03-11T09-10-11.250Z", rec / "2025-03-11T09-10-11.250Z");
        writeFile(outside.path() / "canary", "untouched");

        notes = std::make_unique<NoteStore>(root());
        store = std::make_unique<VaultStore>(*notes);
    }
    fs::path root() const { return folder.path(); }
};

TEST(VaultStoreListing, DirectoriesNewestFirstEachOnceNeverThroughLinks) {
    FixtureVault vault;
    std::vector<std::pair<std::string, bool>> listed;
    for (const auto& directory : vault.store->recordingDirectories()) {
        listed.emplace_back(directory.relativePath, directory.isDictation);
        EXPECT_EQ(directory.directoryURL, vault.root() / directory.relativePath);
    }
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{
                          {"Recordings/dictation/2025-03-10T09-10-11.250Z", true},
                          {"dictation_recordings/2025-03-10T09-10-11.250Z", true},
                          {"Recordings/2025-03-08T09-10-11.250Z", false},
                          {"Recordings/2025-03-07T09-10-11.250Z", false},
                          {"Recordings/2025-03-06T09-10-11.250Z", false},
                          {"Recordings/2025-03-05T09-10-11.250Z", false},
                          {"Recordings/2025-03-04T09-10-11.250Z", false},
                          {"Recordings/Old session", false},
                      }));
    EXPECT_EQ(vault.store->metadataReads(), 0);
}

TEST(VaultStoreListing, TheFullListingMigratesRestoresAndPutsNoteRecordingsInTheTrash) {
    FixtureVault vault;
    const fs::path rec = vault.root() / "Recordings";
    EXPECT_EQ(vault.store->recordingListingEntry("Recordings/2025-03-05T09-10-11.250Z").kind, Lookup::needsMigration);

    std::vector<int> ids;
    for (const auto& session : vault.store->listMemos()) {
        ids.push_back(std::stoi(session.memo.id.uuidString().substr(24)));
        EXPECT_EQ(decodeVoiceMemo(readFile(session.metadataURL)), session.memo);
        EXPECT_EQ(session.memo.markdownPath, "transcript.md");
    }
    EXPECT_EQ(ids, (std::vector<int>{9, 8, 5, 3, 2, 1}));
    // Each record file once, the unsafe one included; nothing behind a link or in a folder named
    // with a line break is read.
    EXPECT_EQ(vault.store->metadataReads(), 8);

    EXPECT_FALSE(fs::exists(rec / "2025-03-05T09-10-11.250Z/memo.json"));
    EXPECT_FALSE(fs::exists(rec / "2025-03-05T09-10-11.250Z/memo.md"));
    EXPECT_EQ(readFile(rec / "2025-03-05T09-10-11.250Z/transcript.md"), "## Voice Memo Transcript\n\nWords 2.\n");
    EXPECT_FALSE(fs::exists(rec / "Old session/transcription.json"));
    EXPECT_EQ(readFile(rec / "Old session/transcript.md"), "## Voice Memo Transcript\n\nWords 3.\n");
    const auto restored = decodeVoiceMemo(readFile(rec / "2025-03-07T09-10-11.250Z/transcript.json"));
    EXPECT_EQ(restored->audioTracks->front(),
              (VoiceMemo::AudioTrack{VoiceMemo::AudioTrack::Source::microphone, "me", "mic.aac", 0, "mic-cleaned.aac", 1}));
    EXPECT_FALSE(fs::exists(rec / "2025-03-06T09-10-11.250Z"));
    bool trashed = false;
    for (const auto& folder : VaultTrash::trashFolders(rec / "2025-03-06T09-10-11.250Z")) {
        for (const auto& entry : fs::directory_iterator(folder)) trashed |= entry.path().filename().string().starts_with("2025-03-06");
    }
    EXPECT_TRUE(trashed);
    EXPECT_EQ(readFile(vault.outside.path() / "canary"), "untouched");
    EXPECT_EQ(readFile(vault.outside.path() / "2025-03-11T09-10-11.250Z/transcript.json"), encodeVoiceMemo(record(10, 10000)));

    // The cache now answers by id; a moved folder is found again by listing.
    const auto byID = vault.store->memoSession(uuid(1));
    ASSERT_TRUE(byID);
    fs::rename(rec / "2025-03-04T09-10-11.250Z", rec / "2025-03-04T09-10-11.250Z-2");
    EXPECT_EQ(vault.store->memoSession(uuid(1))->directoryURL, rec / "2025-03-04T09-10-11.250Z-2");
}

TEST(VaultStoreListing, SingleFolderLookups) {
    FixtureVault vault;
    const auto found = vault.store->recordingListingEntry(" /Recordings/2025-03-04T09-10-11.250Z/ ");
    ASSERT_EQ(found.kind, Lookup::found);
    EXPECT_EQ(found.session->memo.id, uuid(1));
    EXPECT_EQ(found.stamp, vault.store->recordingMetadataStamp("Recordings/2025-03-04T09-10-11.250Z"));
    EXPECT_EQ(found.stamp->size, static_cast<std::int64_t>(encodeVoiceMemo(record(1, 1000)).size()));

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
