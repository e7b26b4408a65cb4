/*
 * Checks that recordingEmbedDetails answers for a file directly in a session folder of the vault
 * and refuses other places. One memo is started in a temporary vault, then looked up by its own
 * path, through a nested folder, in an empty folder and from a copy outside.
 */
#include "TovuCore/Playback/RecordingEmbedLookup.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/RecordingStore/VaultStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

TEST(RecordingEmbedLookup, OnlyAudioOfTheVaultsSessionsHasDetails) {
    TemporaryDirectory folder;
    NoteStore notes(folder.path());
    VaultStore store(notes);
    store.prepare();
    const auto session =
        store.beginMemo(VoiceMemo::Kind::voiceMemo, Date::fromUnix(1767344640), platform::Uuid::random(), "");
    const auto reads = store.metadataReads();

    const auto details = recordingEmbedDetails(store, session.directoryURL / "mic.aac");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->fallbackTitle, "Voice memo");
    EXPECT_EQ(details->status, "Recording\u2026");
    EXPECT_TRUE(details->peaks.empty());
    // The same file named through "." and ".." is the same session.
    EXPECT_TRUE(
        recordingEmbedDetails(store, session.directoryURL / ".." / session.directoryURL.filename() / "." / "mic.aac"));

    // A folder below the session folder, a folder without a record, a session outside the vault.
    fs::create_directories(session.directoryURL / "nested");
    // The nested folder gets a valid record, so the refusal must come from its depth and not from
    // a missing file.
    fs::copy_file(session.metadataURL, session.directoryURL / "nested" / "transcript.json");
    EXPECT_FALSE(recordingEmbedDetails(store, session.directoryURL / "nested" / "mic.aac"));
    const auto beforeEmpty = store.metadataReads();
    fs::create_directories(store.recordingsURL() / "Empty");
    EXPECT_FALSE(recordingEmbedDetails(store, store.recordingsURL() / "Empty" / "mic.aac"));
    EXPECT_EQ(store.metadataReads(), beforeEmpty);  // nothing to read, nothing read
    // The copy is a complete session; its place outside the recordings folder is what rules it
    // out.
    TemporaryDirectory outside;
    fs::copy(session.directoryURL, outside / "Session", fs::copy_options::recursive);
    EXPECT_FALSE(recordingEmbedDetails(store, outside / "Session" / "mic.aac"));
    // Proves that the counter moves at all; otherwise the equality above would hold for a counter
    // stuck at one value.
    EXPECT_GT(store.metadataReads(), reads);
}

}  // namespace
}  // namespace tovu
