/*
 * Runs a filing against a real vault and inbox on disk while one file call at a time is made to
 * fail, then checks what the vault holds. Each test lists, as phases, the file calls its filing
 * makes in order, and gives the vault's texts before and after. For each step the fixture builds
 * the vault, the capture and the session anew, runs the filing, compares the vault with the
 * permitted states and files once more. The tables follow the filing's order of file calls, so a
 * change to that order has to be made in them too.
 */
#include "TovuShareCapture/Filing/SharedCaptureFiling.h"

#include "TovuCore/History/NoteHistory.h"
#include "TovuCore/Session/VaultSession.h"

#include "TovuPlatform/json/Iso8601.h"
#include "TovuTestSupport/FaultSteps.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tovu {
namespace {

using platform::FileCall;
using testing::FaultPhase;
using testing::FaultStep;
namespace fs = std::filesystem;

constexpr FileCall openat = FileCall::openat;

std::vector<FileCall> replacement() { return testing::atomicReplacementCalls; }
// A file replaced atomically in a folder that is opened first.
std::vector<FileCall> held() {
    auto calls = replacement();
    calls.insert(calls.begin(), openat);
    return calls;
}

// A capture filed through an open vault session, with every file call of the filing failed once
// in turn: each note holds its old text or the filed one, the failure reaches the caller, and
// filing the capture again afterwards files it exactly once, with no copy or note made twice.
class SharedCaptureFilingFaults : public ::testing::Test {
protected:
    using Files = std::map<std::string, std::string>;

    // The vault's files outside hidden folders, by their texts.
    Files files() const {
        Files texts;
        for (auto it = fs::recursive_directory_iterator(vault); it != fs::recursive_directory_iterator(); ++it) {
            // A hidden file is left out like a hidden folder, and the walk does not go down into
            // the folder. Without this, what is kept in such a folder would count as a difference
            // from the expected texts.
            if (it->path().filename().string().starts_with(".")) {
                it.disable_recursion_pending();
            } else if (it->is_regular_file()) {
                // The keys are relative to the vault, so they match the paths the tests write out,
                // such as "Attachments/Report.pdf".
                texts[fs::relative(it->path(), vault).string()] = testing::readFile(it->path());
            }
        }
        return texts;
    }

    // Gives the fault helper three steps: build everything anew, file the capture, check the
    // result. The shape turns the plain capture into the one the test is about.
    void expectEachStepFailsCleanly(const std::vector<FaultPhase>& phases,
                                    const std::function<void(SharedCapture&)>& shape, const Files& before,
                                    const Files& after) {
        testing::failEachStepOnce(
            testing::faultTable(phases), folder.path(),
            [&] {
                // The session is closed and let go before the vault beneath it is deleted. In the
                // first round there is none yet.
                if (session) session->close();
                session.reset();
                fs::remove_all(vault);
                // The capture still has the previous round's id here, so this has to come before
                // it is replaced below. It leaves one capture in the inbox, which the calls to
                // front() and the size check rely on.
                fs::remove_all(inbox.directory(capture.id));
                fs::create_directories(vault);
                for (const auto& [path, text] : before) testing::writeFile(vault / path, text);
                // Written before the shape runs, because a shape may stage this file.
                testing::writeFile(folder / "report.pdf", "%PDF");
                capture = SharedCapture();
                capture.id = platform::Uuid::random();
                capture.createdAt = *platform::parseIso8601("2026-03-01T09:15:00Z");
                capture.typedText = "New";
                // Runs after the id is set, since files are staged under it, and before the write,
                // so that the capture file holds what it sets.
                shape(capture);
                inbox.write(capture);
                staged = inbox.staged().front();
                session = VaultSession::open(vault, {.applicationSupport = folder / "Support"});
            },
            [&] {
                // The session's history records a note on its own queue: done before anything is looked at.
                const auto flushed = [&] { session->history()->flush(); };
                SharedCaptureFiling filing(inbox, session);
                try {
                    (void)filing.file(*staged, false);
                } catch (...) {
                    // The queue is emptied on the failing path as well, and the exception is
                    // passed on so that the helper sees the failure reach the caller.
                    flushed();
                    throw;
                }
                flushed();
            },
            [&](const FaultStep&, int) {
                Files now = files();
                // A copy whose capture record was cut short is taken up again by the next filing.
                const Files withTheCopy = [&] {
                    Files texts = before;
                    texts["Attachments/Report.pdf"] = "%PDF";
                    return texts;
                }();
                EXPECT_TRUE(now == before || now == withTheCopy || now == after) << ::testing::PrintToString(now);
                SharedCaptureFiling filing(inbox, session);
                // The capture is read from the inbox again instead of reusing the staged one, so
                // the second filing starts from whatever the failed one managed to record.
                ASSERT_EQ(inbox.staged().size(), 1u);
                (void)filing.file(inbox.staged().front(), false);
                EXPECT_EQ(files(), after) << "filing again did not file the capture exactly once";
            },
            platform::FileFaultPlan::Threads::arming);
    }

    testing::PinnedTimeZone zone{"UTC"};
    // Declared before the vault and the inbox, which are built from its path, and destroyed after
    // the session, which works inside it.
    testing::TemporaryDirectory folder;
    const fs::path vault = folder / "Vault";
    const SharedCaptureInbox inbox{folder / "ShareInbox"};
    SharedCapture capture;
    std::optional<StagedCapture> staged;
    std::shared_ptr<VaultSession> session;
};

// The embed goes in before the typed text, each set off by a blank line: "Old\n" gains "\n", the
// embed, "\n\n" and then "New\n".
TEST_F(SharedCaptureFilingFaults, IntoAnExistingNoteWithAFile) {
    std::vector<FaultPhase> table = {
        {"hold the vault", {openat}},
        {"hold the vault again, its attachments folder and the shared file's folder",
         {openat, openat, openat, openat, openat}},
        {"open the shared file", {openat}},
        {"make the unnamed copy and sync it", {openat, FileCall::fsync}},
        {"note the name the copy takes", held()},
        {"give the copy its name and sync the folder", {FileCall::linkat, openat, FileCall::fsync}},
        {"record the copy in the capture", held()},
        {"find the note beneath the vault", {openat}},
        {"place the note in the store", {openat, openat}},
        {"read the note", {openat}},
        {"note the text the note is about to get", held()},
        {"place the note again to write it", {openat, openat}},
        {"take the vault's write lock", {openat}},
        {"read the text to compare", {openat}},
    };
    table.insert(table.end(), testing::checkedReplacementPhases.begin(), testing::checkedReplacementPhases.end());
    table.push_back({"record the note in the capture", held()});
    expectEachStepFailsCleanly(
        table,
        [&](SharedCapture& shaped) {
            shaped.destination = SharedCaptureDestination::existingNote("Notes/Target.md");
            shaped.files = {{inbox.stage(folder / "report.pdf", "Report.pdf", shaped.id), "Report.pdf", std::nullopt}};
        },
        {{"Notes/Target.md", "Old\n"}},
        {{"Notes/Target.md", "Old\n\n![[Attachments/Report.pdf]]\n\nNew\n"}, {"Attachments/Report.pdf", "%PDF"}});
}

// The capture has no title, so the note is named New.md after its typed text. Earlier.md is there
// to show that a neighbour in the same folder stays as it was.
TEST_F(SharedCaptureFilingFaults, AsANewNote) {
    const std::vector<FaultPhase> table = {
        {"hold the vault", {openat}},
        {"note the note about to be made", held()},
        {"hold the folder", {openat, openat}},
        {"take the vault's write lock", {openat}},
        {"write the note under a free name", replacement()},
        {"record the note in the capture", held()},
    };
    expectEachStepFailsCleanly(
        table, [&](SharedCapture& shaped) { shaped.destination = SharedCaptureDestination::newNote("Inbox"); },
        {{"Inbox/Earlier.md", "Earlier\n"}}, {{"Inbox/Earlier.md", "Earlier\n"}, {"Inbox/New.md", "New\n"}});
}

}  // namespace
}  // namespace tovu
