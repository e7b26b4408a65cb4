/*
 * Files captures from a temporary inbox into a temporary vault through a real session, and checks
 * the note, the attachments and the capture file that result. Most tests set up one capture, write
 * it to the inbox, file it and read the vault back from disk. Filing again starts from the capture
 * file, where the first filing recorded what it had done. Other tests give the filing paths and
 * links that lead out of the vault, or swap a folder while it works.
 */
#include "TovuShareCapture/Filing/SharedCaptureFiling.h"

#include "TovuCore/Session/VaultSession.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/FolderSwapper.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tovu {
namespace {

// Holds one capture that the tests alter between filings. A test that files several captures gives
// it a new id each time, so that each has an inbox folder of its own.
class SharedCaptureFilingTests : public ::testing::Test {
protected:
    // The inbox and the vault are made from folder_, which is declared before them and so exists
    // by then.
    SharedCaptureFilingTests() : inbox_(folder_ / "ShareInbox"), vault_(folder_ / "Vault") {
        std::filesystem::create_directories(vault_);
        capture_.id = platform::Uuid::random();
        capture_.createdAt = *platform::parseIso8601("2026-03-01T09:15:00Z");
        capture_.title = "Untitled";
    }

    // Writes the capture to the inbox and pairs the copy in memory with its folder, without
    // reading the file back. Tests that need what an earlier filing recorded call inbox_.staged()
    // instead.
    StagedCapture staged() {
        inbox_.write(capture_);
        return StagedCapture{capture_, inbox_.directory(capture_.id), std::nullopt};
    }

    // Opened on first use, so that a test can fill the vault beforehand, and then kept for all
    // filings of that test.
    const std::shared_ptr<VaultSession>& session() {
        if (!session_) session_ = VaultSession::open(vault_, {.applicationSupport = folder_ / "Support"});
        return session_;
    }

    // Makes a new filing object on each call, so nothing carries over between calls except the
    // session and what is on disk.
    std::optional<SharedCaptureFiling::Filed> file(bool hasAudio = false) {
        SharedCaptureFiling filing(inbox_, session());
        return filing.file(staged(), hasAudio);
    }

    testing::PinnedTimeZone zone_{"UTC"};
    testing::TemporaryDirectory folder_;
    std::shared_ptr<VaultSession> session_;
    SharedCaptureInbox inbox_;
    std::filesystem::path vault_;
    SharedCapture capture_;
};

// With no text, address or file, the voice note alone decides whether there is a note. Its name
// comes from the creation time and not from the title "Untitled": 09:15 UTC gives "09.15", which
// holds on any machine because the time zone is pinned.
TEST_F(SharedCaptureFilingTests, anEmptyCaptureFilesOnlyWithAVoiceNote) {
    EXPECT_EQ(file(false), std::nullopt);
    const auto filed = file(true);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->notePath, "Shared 2026-03-01 at 09.15.md");
    EXPECT_EQ(testing::readFile(vault_ / filed->notePath), "");
}

TEST_F(SharedCaptureFilingTests, appendsWithTheRightSeparator) {
    // One blank line has to stand between old and new text, whatever the old text ends with. "Old"
    // gains two newlines, "Old\n" one and "Old\n\n" none, while an empty note gets no separator at
    // all.
    const std::pair<std::string, std::string> cases[] = {
        {"Old", "Old\n\nNew\n"}, {"Old\n", "Old\n\nNew\n"}, {"Old\n\n", "Old\n\nNew\n"}, {"", "New\n"}};
    for (const auto& [before, after] : cases) {
        testing::writeFile(vault_ / "Notes/Target.md", before);
        capture_.id = platform::Uuid::random();
        capture_.typedText = "New";
        capture_.destination = SharedCaptureDestination::existingNote("Notes/Target.md");
        const auto filed = file();
        ASSERT_TRUE(filed);
        EXPECT_EQ(filed->notePath, "Notes/Target.md");
        EXPECT_EQ(testing::readFile(vault_ / "Notes/Target.md"), after);
        EXPECT_EQ(filed->noteText, after);
    }
}

TEST_F(SharedCaptureFilingTests, filingTwiceWritesAndCopiesOnce) {
    testing::writeFile(folder_ / "report.pdf", "%PDF");
    capture_.files = {{inbox_.stage(folder_ / "report.pdf", "Report.pdf", capture_.id), "Report.pdf", std::nullopt}};
    capture_.sourceURL = "https://example.com/";
    capture_.title = "Example";
    capture_.destination = SharedCaptureDestination::newNote("Inbox");
    const auto stagedCapture = staged();
    SharedCaptureFiling filing(inbox_, session());
    const auto first = filing.file(stagedCapture, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->notePath, "Inbox/Example.md");
    EXPECT_EQ(*first->noteText, "https://example.com/\n\n![[Attachments/Report.pdf]]\n");
    // Reads the capture file anew, because stagedCapture still holds the capture as it was before
    // the first filing.
    const auto again = filing.file(inbox_.staged().front(), false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->notePath, "Inbox/Example.md");
    // The path is known from the first filing, but there is no text, since this time no note was
    // written.
    EXPECT_EQ(again->noteText, std::nullopt);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(vault_)) {
        // The session's .tovu folder is left out of the count. What remains has to be the note and
        // its one attachment.
        files += entry.is_regular_file() && !entry.path().string().starts_with((vault_ / ".tovu").string()) ? 1 : 0;
    }
    EXPECT_EQ(files, 2u);
}

// A picture with a name as long as names go, shared into a vault that holds it nine times over,
// and a share of twelve pictures of one such name: each is filed under a name of its own (the tenth
// used to fail with "File name too long", leaving no note).
TEST_F(SharedCaptureFilingTests, longPictureNamesFilePastTheNinthCopy) {
    std::string stem;
    // With ".webp" the name takes 253 bytes. A number such as " 2" brings it to 255, the longest
    // name common file systems take, and " 10" would make it 256, so from the tenth copy on the
    // stem has to be shortened.
    for (int i = 0; i < 62; ++i) stem += "\U0001F600";  // 248 bytes
    const std::string picture = stem + ".webp";
    testing::writeFile(vault_ / "Attachments" / picture, "old");
    for (int n = 2; n <= 9; ++n)
        testing::writeFile(vault_ / "Attachments" / (stem + " " + std::to_string(n) + ".webp"), "old");
    testing::writeFile(folder_ / "shared.webp", "RIFF....WEBP");
    // The single picture is the tenth of its name. The twelve that follow meet all ten, and have
    // to find free names among themselves too.
    for (const int pictures : {1, 12}) {
        SCOPED_TRACE(pictures);
        capture_.id = platform::Uuid::random();
        capture_.files.clear();
        for (int n = 0; n < pictures; ++n)
            capture_.files.push_back(
                {inbox_.stage(folder_ / "shared.webp", picture, capture_.id), picture, std::nullopt});
        // A title of its own for each round keeps the two notes apart by name.
        capture_.title = "Pictures " + std::to_string(pictures);
        const auto filed = file();
        ASSERT_TRUE(filed);
        ASSERT_TRUE(filed->noteText);
        std::size_t embeds = 0;
        // Counts the embeds by their folder name, moving one byte past each hit so that the same
        // one is not found again.
        for (std::size_t at = 0; (at = filed->noteText->find("Attachments/", at)) != std::string::npos; ++at) ++embeds;
        EXPECT_EQ(embeds, static_cast<std::size_t>(pictures)) << *filed->noteText;
    }
    std::size_t stored = 0;
    for (const auto& entry : std::filesystem::directory_iterator(vault_ / "Attachments")) {
        // The native form is measured because the limit is in bytes, and one of these characters
        // takes four.
        EXPECT_LE(entry.path().filename().native().size(), 255u);
        ++stored;
    }
    // Nine pictures were there before, one came with the first share and twelve with the second. A
    // smaller number would mean that one picture replaced another.
    EXPECT_EQ(stored, 9u + 1 + 12);
}

// Without a title or a destination, the note takes its name from the typed text and goes into the
// vault's root.
TEST_F(SharedCaptureFilingTests, filesThroughAnOpenVaultSession) {
    capture_.typedText = "Through the session";
    inbox_.write(capture_);
    SharedCaptureFiling filing(inbox_, session());
    const auto filed = filing.file(inbox_.staged().front(), false);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->notePath, "Through the session.md");
    EXPECT_EQ(testing::readFile(vault_ / filed->notePath), "Through the session\n");
}

// A long shared text read from its own file is let go once the note's text holds it: the result's
// capture is without it, and the capture file, marked filed, still names the text file, which
// still holds it. A short one, inline in the capture file, stays with the capture.
TEST_F(SharedCaptureFilingTests, aLongSharedTextIsHeldByTheNoteAndItsFileAlone) {
    // Grows line by line until it is just past the limit, so it is the long case by less than one
    // line whatever the limit is.
    std::string text;
    while (text.size() <= SharedCapture::inlineSharedTextLimit) text += "A line of a shared chapter.\n";
    for (const auto& shared : {text, std::string("A short text")}) {
        capture_.id = platform::Uuid::random();
        capture_.sharedText = shared;
        inbox_.write(capture_);
        auto read = inbox_.staged(capture_.id);
        ASSERT_TRUE(read);
        const bool inItsFile = shared.size() > SharedCapture::inlineSharedTextLimit;
        EXPECT_EQ(read->sharedTextInItsFile, inItsFile);
        SharedCaptureFiling filing(inbox_, session());
        // The capture is moved in, so the filing holds the text alone and can let go of it. read
        // is not to be used after this.
        const auto filed = filing.file(std::move(*read), false);
        ASSERT_TRUE(filed);
        const std::string note = testing::readFile(vault_ / filed->notePath);
        // Twenty characters stay within the first line of either text, so line breaks further on
        // do not matter. For the shorter text, substr gives all twelve.
        EXPECT_TRUE(note.starts_with("> " + shared.substr(0, 20))) << note.substr(0, 40);
        EXPECT_EQ(filed->noteText, note);
        EXPECT_EQ(filed->capture.sharedText.has_value(), !inItsFile);
        const auto again = inbox_.staged(capture_.id);
        ASSERT_TRUE(again) << "the capture file no longer reads";
        // Dropping the text from the result must not drop it from the inbox, so the capture is
        // read back from disk and compared in full.
        EXPECT_EQ(again->capture.sharedText, shared);
        EXPECT_EQ(again->capture.notePath, filed->notePath);
        EXPECT_EQ(again->capture.state, SharedCapture::State::ready);
        // Looks at the JSON itself, since a capture read through the inbox has its text in either
        // case and would not show where that is kept.
        EXPECT_EQ(readSharedJsonFile(inbox_.directory(capture_.id) / SharedCapture::manifestFileName)
                      ->contains("sharedTextFile"),
                  inItsFile);
    }
}

// The capture file never names a text file that is gone: the capture would no longer read.
TEST_F(SharedCaptureFilingTests, aCaptureFileNamesOnlyATextFileThatIsThere) {
    capture_.sharedText.reset();
    capture_.typedText = "Kept";
    // The capture has no shared text, so no text file was ever written for it. The call has to
    // fail before the capture file is made.
    EXPECT_THROW(inbox_.writeNamingSharedTextFile(capture_), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(inbox_.directory(capture_.id) / SharedCapture::manifestFileName));
}

// Files one capture to ten destinations that must not be followed: absolute paths, paths that
// climb out, the hidden folder, a link and the attachments folder. Each has to end as a note in
// the vault's root, so that what the user typed is kept.
TEST_F(SharedCaptureFilingTests, hostileRecordsStayInsideTheVault) {
    testing::writeFile(folder_ / "outside.md", "outside");
    // Leads from inside the vault to the folder around it, so "linked/outside.md" reaches a file
    // that exists but is not the vault's.
    std::filesystem::create_directory_symlink(folder_.path(), vault_ / "linked");
    std::filesystem::create_directories(inbox_.directory(capture_.id) / "files");
    std::filesystem::create_symlink(folder_ / "outside.md", inbox_.directory(capture_.id) / "files/link.md");
    capture_.typedText = "remark";
    // Neither file may be copied: the first path climbs out of the capture's folder, and the
    // second is a link to a file outside it.
    capture_.files = {{"../../etc/passwd", "passwd", std::nullopt}, {"link.md", "link.md", std::nullopt}};
    const std::vector<SharedCaptureDestination> destinations = {
        SharedCaptureDestination::existingNote("/x"),
        SharedCaptureDestination::existingNote("a/../../b"),
        SharedCaptureDestination::existingNote(".tovu/x.md"),
        SharedCaptureDestination::existingNote("linked/outside.md"),
        SharedCaptureDestination::newNote("/x"),
        SharedCaptureDestination::newNote("a/../../b"),
        SharedCaptureDestination::newNote(".tovu"),
        SharedCaptureDestination::newNote("linked"),
        SharedCaptureDestination::newNote("Attachments"),
        SharedCaptureDestination::existingNote("Attachments/x.md"),
    };
    for (const auto& destination : destinations) {
        // A new id means a new inbox folder, so the link has to be made again for the second file
        // to be found.
        capture_.id = platform::Uuid::random();
        std::filesystem::create_directories(inbox_.directory(capture_.id) / "files");
        std::filesystem::create_symlink(folder_ / "outside.md", inbox_.directory(capture_.id) / "files/link.md");
        capture_.destination = destination;
        const auto filed = file();
        ASSERT_TRUE(filed) << destination.payload();
        // A path without a slash is one in the vault's root.
        EXPECT_EQ(filed->notePath.find('/'), std::string::npos) << destination.payload();
        EXPECT_TRUE(filed->capture.files[0].vaultPath == std::nullopt);
        EXPECT_TRUE(filed->capture.files[1].vaultPath == std::nullopt);
    }
    EXPECT_EQ(testing::readFile(folder_ / "outside.md"), "outside");
    EXPECT_FALSE(std::filesystem::exists(vault_ / ".tovu/x.md"));
    // The length is given because a string made from the literal alone would end at the zero byte
    // and be just "a", an ordinary name.
    EXPECT_FALSE(SharedCaptureFiling::isInsideVault(std::string("a\0b", 3)));
    // The check must not be too strict either: a leading "./" and a space in the name are
    // accepted.
    EXPECT_TRUE(SharedCaptureFiling::isInsideVault("./Notes/a b.md"));
}

// The note's folder swapped for a link to a folder outside that holds a note of the same name, at
// least 10,000 times and all through 100 filings into that note: nothing outside changes and no
// text from outside reaches the vault.
TEST_F(SharedCaptureFilingTests, aFolderSwappedForALinkNeverBringsOutsideTextIn) {
    const std::filesystem::path outside = folder_ / "Outside";
    testing::writeFile(outside / "Notes/Target.md", "canary");
    testing::writeFile(vault_ / "Notes/Target.md", "Old");
    std::filesystem::create_directory_symlink(outside / "Notes", vault_ / "Swap");
    // Taken before the swapping starts, so that any change outside the vault shows in the
    // comparison at the end.
    const auto before = testing::digestListing(outside);
    capture_.typedText = "New";
    capture_.destination = SharedCaptureDestination::existingNote("Notes/Target.md");

    testing::FolderSwapper swapper(vault_ / "Notes", vault_ / "Swap");
    for (int filing = 0; filing < 100; ++filing) {
        capture_.id = platform::Uuid::random();
        // A filing may fail when it meets the link in place of the folder, and that is allowed.
        // What counts is where text was read from and written to.
        try {
            file();
        } catch (const std::exception&) {
        }
    }
    // Swapping has to end before the checks, which would otherwise read through whichever of the
    // two stood at the path just then.
    swapper.stop();

    EXPECT_EQ(testing::digestListing(outside), before);
    ASSERT_FALSE(std::filesystem::is_symlink(vault_ / "Notes"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(vault_)) {
        // The link still leads to the outside note, where "canary" belongs, so links are skipped
        // and only the vault's own files are searched.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        EXPECT_EQ(testing::readFile(entry.path()).find("canary"), std::string::npos) << entry.path();
    }
    // Shows that at least one filing got through, as the test would otherwise pass with all of
    // them failing. Later ones append more text, hence the comparison of the beginning only.
    EXPECT_TRUE(testing::readFile(vault_ / "Notes/Target.md").starts_with("Old\n\nNew\n"));
}

// A filing stopped after its copy took a name in the vault but before the capture file recorded
// it finds that copy again: no second copy, and the note embeds the one there is.
class StoppedAfterNaming : public SharedCaptureFiling {
public:
    using SharedCaptureFiling::SharedCaptureFiling;
    // Cleared by the test before the second filing, so that the same object then runs to its end.
    bool stop = true;

protected:
    std::string copyIntoVault(const std::filesystem::path& source, const std::string& preferredName,
                              const AttachmentStore::BeforeNaming& beforeNaming) override {
        // The real copy is finished first, so the file has its name in the vault, while the
        // exception keeps its path from the caller, which therefore cannot record it.
        auto path = SharedCaptureFiling::copyIntoVault(source, preferredName, beforeNaming);
        if (stop) throw std::runtime_error("stopped");
        return path;
    }
};

TEST_F(SharedCaptureFilingTests, aCopyWhoseRecordWasCutShortIsNotMadeTwice) {
    testing::writeFile(folder_ / "scan.pdf", "%PDF scan");
    // Another attachment that must not be mistaken for the copy the stopped filing left behind.
    testing::writeFile(vault_ / "Attachments/other.pdf", "%PDF other");
    capture_.files = {{inbox_.stage(folder_ / "scan.pdf", "scan.pdf", capture_.id), "scan.pdf", std::nullopt}};
    capture_.typedText = "With a scan";
    StoppedAfterNaming filing(inbox_, session());
    EXPECT_THROW(filing.file(staged(), false), std::runtime_error);
    // The capture file does not know of the copy, so the second filing has to find it in some
    // other way.
    EXPECT_EQ(inbox_.staged().front().capture.files[0].vaultPath, std::nullopt);

    filing.stop = false;
    const auto filed = filing.file(inbox_.staged().front(), false);
    ASSERT_TRUE(filed);
    EXPECT_EQ(*filed->noteText, "![[Attachments/scan.pdf]]\n\nWith a scan\n");
    // This is the name a second copy would have taken, with scan.pdf already in use.
    EXPECT_FALSE(std::filesystem::exists(vault_ / "Attachments/scan 2.pdf"));
    // The note about the copy's name has done its work once the copy is recorded, and must not
    // stay in the capture's folder.
    EXPECT_FALSE(std::filesystem::exists(inbox_.directory(capture_.id) / SharedCaptureFiling::copyNoteFileName));
}

// A filed attachment is as readable as the notes beside it, not private as its staged copy is.
TEST_F(SharedCaptureFilingTests, aFiledAttachmentTakesTheModeOfANewVaultFile) {
    testing::writeFile(folder_ / "photo.png", "PNG");
    capture_.files = {{inbox_.stage(folder_ / "photo.png", "photo.png", capture_.id), "photo.png", std::nullopt}};
    capture_.typedText = "A photo";
    // Shows that the staged copy is private to begin with. Otherwise the comparison below could
    // pass by merely keeping its mode.
    const auto staged = std::filesystem::status(inbox_.directory(capture_.id) / "files/photo.png").permissions();
    EXPECT_EQ(staged & std::filesystem::perms::group_read, std::filesystem::perms::none);
    const auto filed = file();
    ASSERT_TRUE(filed);
    // Compared with the note's mode and not with a fixed number, since the mode of a new file
    // depends on the umask the tests run under.
    EXPECT_EQ(std::filesystem::status(vault_ / "Attachments/photo.png").permissions(),
              std::filesystem::status(vault_ / filed->notePath).permissions());
}

}  // namespace
}  // namespace tovu
