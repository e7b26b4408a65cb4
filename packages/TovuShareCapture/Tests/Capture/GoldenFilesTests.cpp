/*
 * Compares what the inbox, the destination board, the choice encoder and filing write with
 * reference files under testdata/share-capture, and reads several of those references back. The
 * last test uses no reference: it makes a copy fail midway and checks that a second run picks up
 * from the progress saved in the inbox. Each test works in its own temporary directory. The
 * capture built by fullCapture feeds two of the tests, so a change to it can require new versions
 * of both capture-full.json and filed-note.md.
 */
#include "TovuCore/Session/VaultSession.h"
#include "TovuShareCapture/Capture/SharedCaptureInbox.h"
#include "TovuShareCapture/Destinations/CaptureChoice.h"
#include "TovuShareCapture/Filing/SharedCaptureFiling.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

// Resolved from the source root, so the lookup doesn't depend on the directory the tests are
// started from.
std::filesystem::path golden(const std::string& name) {
    return testing::sourceRoot() / "testdata/share-capture" / name;
}

// The values here must agree with capture-full.json. The filing test starts from the same capture
// and replaces the fields that would make it look already filed.
SharedCapture fullCapture() {
    SharedCapture capture;
    capture.id = *platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    capture.createdAt = *platform::parseIso8601("2026-03-01T09:15:00Z");
    capture.state = SharedCapture::State::ready;
    capture.sourceURL = "https://example.com/";
    capture.card = "```richlink\nurl: \"https://example.com/\"\ntitle: \"Example\"\n```\n";
    capture.sharedText = "one\n\ntwo";
    capture.typedText = "Nice";
    capture.title = "Example";
    capture.notePath = "Projects/Plan.md";
    capture.audioDuration = 12.5;
    // One entry has no vault path and the other has one, so both forms of a file entry are
    // compared with the reference.
    capture.files = {{"Report.pdf", "Report.pdf", std::nullopt},
                     {"Caf\u00E9 photo.png", "Caf\u00E9 photo.png", "Attachments/Caf\u00E9 photo.png"}};
    capture.destination = SharedCaptureDestination::existingNote("Projects/Plan.md");
    capture.vaultID = *platform::Uuid::parse("00000000-0000-0000-0000-0000000000AB");
    return capture;
}

TEST(GoldenFilesTests, captureFilesAreWrittenAsTheReferenceAndReadBack) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    const auto capture = fullCapture();
    inbox.write(capture);
    EXPECT_EQ(testing::readFile(inbox.directory(capture.id) / "capture.json"),
              testing::readFile(golden("capture-full.json")));

    // Shares its id with the full capture, so writing it replaces the same capture.json. The
    // comparison with the full reference therefore has to come before this write.
    SharedCapture minimal;
    minimal.id = capture.id;
    minimal.createdAt = capture.createdAt;
    minimal.title = "Untitled";
    inbox.write(minimal);
    EXPECT_EQ(testing::readFile(inbox.directory(capture.id) / "capture.json"),
              testing::readFile(golden("capture-minimal.json")));

    // Checks the opposite direction too: each reference file must parse into a capture equal to
    // the one built in code.
    for (const auto* name : {"capture-full.json", "capture-minimal.json"}) {
        EXPECT_EQ(nlohmann::json::parse(testing::readFile(golden(name))).get<SharedCapture>(),
                  std::string(name) == "capture-full.json" ? capture : minimal);
    }
    // Python's nulls read as absent; its unknown key is dropped on the next write.
    std::filesystem::create_directories(folder / "ShareInbox/python");
    // The directory is called "python" rather than after an id, and staged() must still find the
    // capture in it.
    std::filesystem::copy_file(golden("capture-python-nulls.json"), folder / "ShareInbox/python/capture.json");
    // Removes the minimal capture, so the one copied in above is the only one left and staged()
    // returns exactly one.
    std::filesystem::remove_all(inbox.directory(capture.id));
    const auto staged = inbox.staged();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_TRUE(staged[0].capture.files.empty());
    EXPECT_EQ(staged[0].capture.destination, SharedCaptureDestination::vaultRoot());
    EXPECT_EQ(staged[0].capture.vaultID, std::nullopt);
    inbox.write(staged[0].capture);
    EXPECT_EQ(testing::readFile(inbox.directory(staged[0].id()) / "capture.json").find("futureKey"), std::string::npos);
}

TEST(GoldenFilesTests, destinationListsAndChoicesAreTheReference) {
    testing::TemporaryDirectory folder;
    const SharedCaptureDestinationBoard board(folder / "ShareDestinations.json");
    const SharedCaptureDestinations destinations("Notes", platform::Uuid::parse("00000000-0000-0000-0000-0000000000AB"),
                                                 {"Inbox", "Work/Plans"}, {{"Work/Plans/Q1.md", "Q1"}}, {},
                                                 *platform::parseIso8601("2026-03-01T09:15:00Z"));
    board.write(destinations);
    // The board is compared as parsed JSON, so spacing and key order may differ from the
    // reference. The encoded choices further down must match their files character for character.
    EXPECT_EQ(nlohmann::json::parse(testing::readFile(board.fileURL())),
              nlohmann::json::parse(testing::readFile(golden("ShareDestinations.json"))));
    EXPECT_EQ(SharedCaptureDestinationBoard(golden("ShareDestinations.json")).read(), destinations);

    const CaptureChoice note{CaptureMode::note, std::nullopt, CaptureNoteTarget::path("Projects/Plan.md"),
                             std::nullopt};
    // Unlike the choice above, this one carries a vault id, so the encoder is checked both with
    // and without it.
    const CaptureChoice today{CaptureMode::note, std::nullopt, CaptureNoteTarget::todaysNote(), destinations.vaultID};
    EXPECT_EQ(encodeCaptureChoice(note), testing::readFile(golden("choice-note.json")));
    EXPECT_EQ(encodeCaptureChoice(today), testing::readFile(golden("choice-today.json")));
    EXPECT_EQ(decodeCaptureChoice(testing::readFile(golden("choice-today.json"))), today);
}

TEST(GoldenFilesTests, filingMakesTheReferenceNote) {
    // Keeps the result from varying with the time zone of the machine running the test.
    testing::PinnedTimeZone zone("UTC");
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    const auto vault = folder / "Vault";
    std::filesystem::create_directories(vault);
    auto capture = fullCapture();
    // Clearing the note path and card, and rebuilding the file list without vault paths, turns the
    // capture back into one not yet filed. The folder "Clippings" and the title "Example" then
    // give the expected note Clippings/Example.md.
    capture.card.reset();
    capture.notePath.reset();
    capture.state = SharedCapture::State::capturing;
    capture.destination = SharedCaptureDestination::newNote("Clippings");
    testing::writeFile(folder / "a.pdf", "%PDF");
    testing::writeFile(folder / "b.png", "PNG");
    // stage returns the name the capture must record for the staged file, so the entries are built
    // from its result before the capture is written.
    capture.files = {
        {inbox.stage(folder / "a.pdf", "Report.pdf", capture.id), "Report.pdf", std::nullopt},
        {inbox.stage(folder / "b.png", "Caf\u00E9 photo.png", capture.id), "Caf\u00E9 photo.png", std::nullopt}};
    inbox.write(capture);
    SharedCaptureFiling filing(inbox, VaultSession::open(vault, {.applicationSupport = folder / "Support"}));
    const auto filed = filing.file(inbox.staged().front(), false);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->notePath, "Clippings/Example.md");
    EXPECT_EQ(testing::readFile(vault / "Clippings/Example.md"), testing::readFile(golden("filed-note.md")));
    // Read from the inbox again rather than from the local capture, because filing has to write
    // the note path, the ready state and the vault paths back to disk.
    const auto recorded = inbox.staged().front().capture;
    EXPECT_EQ(recorded.notePath, "Clippings/Example.md");
    EXPECT_EQ(recorded.state, SharedCapture::State::ready);
    EXPECT_EQ(recorded.files[1].vaultPath, "Attachments/Caf\u00E9 photo.png");
}

// Filing that fails on the second of three files resumes with the files not yet copied.
class FailingSecondCopy : public SharedCaptureFiling {
public:
    using SharedCaptureFiling::SharedCaptureFiling;
    // Counts attempts, including the one that throws.
    int copies = 0;
    bool failSecond = true;

protected:
    // Throws before calling the base class, so nothing of the failing file reaches the vault. All
    // other calls do the real copy.
    std::string copyIntoVault(const std::filesystem::path& source, const std::string& preferredName,
                              const AttachmentStore::BeforeNaming& beforeNaming) override {
        ++copies;
        if (failSecond && copies == 2) {
            throw platform::FileError(platform::FileErrorCode::outOfSpace, source, 28, "The disk is full.");
        }
        return SharedCaptureFiling::copyIntoVault(source, preferredName, beforeNaming);
    }
};

TEST(GoldenFilesTests, aFailedCopyResumesWhereItStopped) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    const auto vault = folder / "Vault";
    std::filesystem::create_directories(vault);
    SharedCapture capture;
    capture.id = platform::Uuid::random();
    capture.title = "Three";
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        testing::writeFile(folder / name, name);
        capture.files.push_back({inbox.stage(folder / name, name, capture.id), name, std::nullopt});
    }
    inbox.write(capture);
    FailingSecondCopy filing(inbox, VaultSession::open(vault, {.applicationSupport = folder / "Support"}));
    EXPECT_THROW(filing.file(inbox.staged().front(), false), platform::FileError);
    // The first file's vault path must already be on disk although the run threw; the retry
    // depends on it to skip that file. The note must not exist yet, as its files are not all
    // copied.
    const auto partly = inbox.staged().front().capture;
    EXPECT_EQ(partly.files[0].vaultPath, "Attachments/one.txt");
    EXPECT_EQ(partly.files[1].vaultPath, std::nullopt);
    EXPECT_EQ(partly.notePath, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(vault / "Three.md"));

    filing.failSecond = false;
    filing.copies = 0;
    // Takes the capture from the inbox again, so filing is handed the entry that already has a
    // vault path for one.txt.
    const auto filed = filing.file(inbox.staged().front(), false);
    ASSERT_TRUE(filed);
    // Only two.txt and three.txt are copied this time, giving 2. Starting over from the first file
    // would give 3.
    EXPECT_EQ(filing.copies, 2);
    EXPECT_EQ(*filed->noteText, "![[Attachments/one.txt]]\n![[Attachments/two.txt]]\n![[Attachments/three.txt]]\n");
    // Looks for the numbered duplicate that copying one.txt a second time could leave beside the
    // first.
    EXPECT_FALSE(std::filesystem::exists(vault / "Attachments/one 2.txt"));
}

}  // namespace
}  // namespace tovu
