#include "NoteWriteRecorder.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

std::string memo(std::string_view status, std::string_view notePath = "", std::string_view origin = "") {
    std::string json = R"({"status":")" + std::string(status) + "\"";
    if (!notePath.empty()) json += R"(,"notePath":")" + std::string(notePath) + "\"";
    if (!origin.empty()) json += R"(,"origin":")" + std::string(origin) + "\"";
    return json + "}";
}

class NoteStoreMoving : public ::testing::Test {
protected:
    NoteStoreMoving() : root(directory / "Vault"), other(directory / "Other") {
        fs::create_directories(root);
        fs::create_directories(other);
    }

    NoteFile note(const std::string& path, std::string_view text) {
        testing::writeFile(root / path, text);
        return NoteStore(root, VaultLayout()).noteAt(root / path);
    }

    testing::TemporaryDirectory directory;
    fs::path root;
    fs::path other;
    testing::NoteWriteRecorder recorder;
};

TEST_F(NoteStoreMoving, FindsTheSettledRecordingOfANote) {
    NoteStore store(root, VaultLayout());
    testing::writeFile(root / "Recordings/Standup/transcript.json", memo("completed"));
    const NoteFile standup = note("Standup.md", "---\nsource_recording: Recordings/Standup\n---\nText\n");
    EXPECT_EQ(store.settledRecording(standup), root / "Recordings/Standup");

    testing::writeFile(root / "Recordings/Standup/transcript.json", memo("transcribing"));
    try {
        store.settledRecording(standup);
        FAIL();
    } catch (const NoteError& error) {
        EXPECT_EQ(error.code(), NoteErrorCode::recordingInProgress);
        EXPECT_EQ(error.name(), "Standup");
    }
    for (const char* source :
         {"Recordings/Deep/Standup", "Elsewhere/Standup", "../Recordings/x", "Recordings/Missing"}) {
        if (std::string_view(source) != "Recordings/Missing") {
            testing::writeFile(root / source / "transcript.json", memo("recording"));
        }
        EXPECT_FALSE(store.settledRecording(note("N.md", std::string("---\nsource_recording: ") + source + "\n---\n")))
            << source;
    }
    // The old fixed folders count whatever the layout calls its recordings.
    NoteStore media(root, VaultLayout("Media", "Attachments", "Chats", "Archive"));
    fs::create_directories(root / "dictation_recordings/dictation/Take");
    EXPECT_EQ(media.recordingDirectory("/dictation_recordings/dictation/Take/ "),
              root / "dictation_recordings/dictation/Take");
    EXPECT_EQ(media.recordingDirectory("Media/dictation/Take"), root / "Media/dictation/Take");
    EXPECT_FALSE(media.recordingDirectory("Recordings/Take"));
}

TEST_F(NoteStoreMoving, FindsTheTakesANoteEmbeds) {
    NoteStore store(root, VaultLayout());
    testing::writeFile(root / "Recordings/Own/transcript.json", memo("completed", "Day.md"));
    testing::writeFile(root / "Recordings/Take/transcript.json", memo("completed", "Gone.md", "take"));
    testing::writeFile(root / "Recordings/Shared/transcript.json", memo("completed", "Gone.md", "shareSheet"));
    testing::writeFile(root / "Recordings/Bare/mic.aac", "");
    const NoteFile day =
        note("Day.md",
             "![[Recordings/Take/mic.aac]] ![[Recordings/Own/mic.aac|300]] ![[Recordings/Take/mic.aac]]\n"
             "![[mic.aac]] ![[Recordings/Shared/mic.aac]] ![[Recordings/Bare/mic.aac]]");
    const auto takes = store.settledTakes(day, root / "Recordings/Own");
    EXPECT_EQ(takes, (std::vector<NoteStore::SettledTake>{{root / "Recordings/Take", "Recordings/Take", true},
                                                          {root / "Recordings/Shared", "Recordings/Shared", false}}));

    testing::writeFile(root / "Recordings/Take/transcript.json", memo("recording"));
    EXPECT_THROW(store.settledTakes(day, std::nullopt), NoteError);

    testing::writeFile(root / "Recordings/Name", "a file");
    EXPECT_EQ(NoteStore::availableDirectory("Name", root / "Recordings"), root / "Recordings/Name-2");
}

TEST_F(NoteStoreMoving, MovesWithinTheVaultUnderTheTitlesFileName) {
    NoteStore store(root, VaultLayout());
    const NoteFile ideas = note("Ideas.md", "[[Plan]]");
    testing::writeFile(root / "Linker.md", "[[Ideas]] [i](Ideas.md)\n");
    EXPECT_EQ(store.moveUpdatingLinks(ideas, "").note, ideas);
    EXPECT_EQ(store.lastLinkPassReads(), 0u);

    testing::writeFile(root / "Projects/Ideas.md", "taken");
    const auto moved = store.moveUpdatingLinks(ideas, "Projects");
    EXPECT_EQ(moved.note.relativePath, "Projects/Ideas 2.md");
    EXPECT_EQ(testing::readFile(root / "Linker.md"), "[[Projects/Ideas 2]] [i](Ideas%202.md)\n");

    // A note that a folder cannot hold stays where it is.
    EXPECT_THROW(store.relocate(moved.note, "Attachments"), NoteError);
    EXPECT_TRUE(fs::exists(moved.note.url));
    EXPECT_THROW(store.relocate(moved.note, "../Outside"), platform::FileError);
}

TEST_F(NoteStoreMoving, MovesIntoAnotherVaultWithItsRecordings) {
    NoteStore store(root, VaultLayout());
    testing::writeFile(root / "Recordings/Standup/transcript.json", memo("completed", "Standup.md"));
    testing::writeFile(root / "Recordings/Standup/mic.aac", "audio");
    testing::writeFile(root / "Recordings/Take/transcript.json", memo("completed", "Standup.md"));
    testing::writeFile(root / "Recordings/Shared/transcript.json", memo("completed", "Else.md"));
    testing::writeFile(other / "Recordings/Standup/transcript.json", "{}");
    const NoteFile standup = note("Standup.md",
                                  "---\nsource_recording: Recordings/Standup\n---\n"
                                  "![[Recordings/Take/mic.aac]] ![[Recordings/Shared/mic.aac]]\n");
    VaultLayout layout;
    layout.favorites = {VaultFavorite::note("Standup.md")};
    VaultLayout::save(layout, root);

    NoteStore otherStore(other, VaultLayout());
    const auto moved = store.move(standup, otherStore, "Meetings");
    EXPECT_EQ(moved.note.relativePath, "Meetings/Standup.md");
    EXPECT_EQ(testing::readFile(other / "Meetings/Standup.md"),
              "---\nsource_recording: Recordings/Standup-2\n---\n"
              "![[Recordings/Take/mic.aac]] ![[Recordings/Shared/mic.aac]]\n");
    EXPECT_EQ(testing::readFile(other / "Recordings/Standup-2/mic.aac"), "audio");
    EXPECT_TRUE(fs::exists(other / "Recordings/Take/transcript.json"));
    EXPECT_TRUE(fs::exists(other / "Recordings/Shared/transcript.json"));
    EXPECT_FALSE(fs::exists(standup.url));
    EXPECT_FALSE(fs::exists(root / "Recordings/Standup"));
    EXPECT_FALSE(fs::exists(root / "Recordings/Take"));
    EXPECT_TRUE(fs::exists(root / "Recordings/Shared"));  // embedded only: stays
    EXPECT_TRUE(VaultLayout::load(other).isFavorite(VaultFavorite::note("Meetings/Standup.md")));
    EXPECT_FALSE(VaultLayout::load(root).isFavorite(VaultFavorite::note("Standup.md")));
    EXPECT_EQ(recorder.written.back().rootURL, other);
}

TEST_F(NoteStoreMoving, KeepsARecordingThatAnotherNoteStillUses) {
    NoteStore store(root, VaultLayout());
    testing::writeFile(root / "Recordings/Standup/transcript.json", memo("completed"));
    const NoteFile standup = note("Standup.md", "---\nsource_recording: Recordings/Standup\n---\n");
    note("Summary.md", "![[Recordings/Standup/mic.aac]]");
    NoteStore otherStore(other, VaultLayout());
    store.move(standup, otherStore, "");
    EXPECT_TRUE(fs::exists(other / "Recordings/Standup/transcript.json"));
    EXPECT_TRUE(fs::exists(root / "Recordings/Standup/transcript.json"));
}

TEST_F(NoteStoreMoving, MovesBatchesNoteByNote) {
    NoteStore store(root, VaultLayout());
    testing::writeFile(root / "Recordings/Live/transcript.json", memo("recording"));
    const NoteFile live = note("Live.md", "---\nsource_recording: Recordings/Live\n---\n");
    const NoteFile a = note("A.md", "[[B]]");
    const NoteFile b = note("B.md", "[[A]]");
    const auto result = store.move({a, live, b}, store, "Done");
    ASSERT_EQ(result.moved.size(), 2u);
    EXPECT_EQ(result.moved[0].source, a);
    EXPECT_EQ(result.moved[0].note.relativePath, "Done/A.md");
    EXPECT_EQ(result.moved[1].note.relativePath, "Done/B.md");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].note, live);
    EXPECT_THROW(std::rethrow_exception(result.failures[0].error), NoteError);
    EXPECT_EQ(result.linkRewrittenPaths, (Paths{"Done/A.md", "Done/B.md"}));
    EXPECT_EQ(testing::readFile(root / "Done/A.md"), "[[Done/B]]");

    NoteStore otherStore(other, VaultLayout());
    const auto across = store.move({*store.noteAtRelativePath("Done/A.md"), live}, otherStore, "");
    EXPECT_EQ(across.moved.size(), 1u);
    EXPECT_EQ(across.failures.size(), 1u);
    EXPECT_TRUE(fs::exists(other / "A.md"));
}

}  // namespace
}  // namespace tovu
