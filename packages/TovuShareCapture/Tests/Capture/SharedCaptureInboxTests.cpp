#include "TovuShareCapture/Capture/SharedCaptureInbox.h"

#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tovu {
namespace {

using platform::Uuid;

SharedCapture captureAt(const char* time) {
    SharedCapture capture;
    capture.id = Uuid::random();
    capture.createdAt = *platform::parseIso8601(time);
    capture.title = "Untitled";
    return capture;
}

TEST(SharedCaptureInboxTests, stagesUnderCleanFreeNames) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    testing::writeFile(folder / "source.bin", "bytes");
    const auto id = Uuid::random();
    const std::pair<std::string, std::string> cases[] = {
        {"Report.pdf", "Report.pdf"}, {"Report.pdf", "Report 2.pdf"}, {"Report.pdf", "Report 3.pdf"},
        {"README", "README"},         {"README", "README 2"},          {"b:c|d.txt", "b c d.txt"},
        {"::.txt", "Untitled.txt"},   {"../../x.a/b", ".. x.a b"},        {"../evil.sh", "evil.sh"},
    };
    for (const auto& [preferred, expected] : cases) {
        const auto staged = inbox.stage(folder / "source.bin", preferred, id);
        EXPECT_EQ(staged, expected) << preferred;
        EXPECT_EQ(testing::readFile(inbox.directory(id) / "files" / staged), "bytes");
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inbox.directory(id) / "files"), {}), 9);
}

TEST(SharedCaptureInboxTests, listsReadableCapturesOldestFirst) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    EXPECT_TRUE(inbox.staged().empty());
    const auto late = captureAt("2026-03-02T00:00:00Z");
    const auto first = captureAt("2026-03-01T00:00:00Z");
    const auto second = captureAt("2026-03-01T00:00:00Z");
    for (const auto* capture : {&late, &first, &second}) inbox.write(*capture);
    testing::writeFile(inbox.directory(first.id) / "context.aac", "");
    testing::writeFile(inbox.directory(late.id) / "context.aac", "a");
    testing::writeFile(folder / "ShareInbox/broken/capture.json", R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff"})");
    std::filesystem::create_directories(folder / "ShareInbox/empty");
    std::filesystem::create_directory_symlink(inbox.directory(late.id), folder / "ShareInbox/link");
    const auto staged = inbox.staged();
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_EQ(staged[2].id(), late.id);
    EXPECT_EQ(staged[2].audioURL, inbox.directory(late.id) / "context.aac");
    EXPECT_EQ(staged[0].audioURL, std::nullopt);
    EXPECT_EQ(staged[0].capture.createdAt, staged[1].capture.createdAt);
    EXPECT_TRUE(std::filesystem::exists(folder / "ShareInbox/broken/capture.json"));
}

TEST(SharedCaptureInboxTests, theLeaseIsALockOtherProcessesSee) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    auto capture = captureAt("2026-03-01T00:00:00Z");
    inbox.write(capture);
    const StagedCapture staged{capture, inbox.directory(capture.id), std::nullopt};
    EXPECT_FALSE(inbox.isHeldOpen(staged));
    const auto lock = (inbox.directory(capture.id) / ".open").string();
    {
        auto lease = inbox.holdOpen(capture.id);
        ASSERT_TRUE(lease);
        EXPECT_EQ(inbox.holdOpen(capture.id), nullptr);
        EXPECT_TRUE(inbox.isHeldOpen(staged));
        EXPECT_FALSE(inbox.isReadyToIngest(staged));
        EXPECT_FALSE(testing::runCommand("flock -n " + lock + " true").succeeded);
        auto ready = staged;
        ready.capture.state = SharedCapture::State::ready;
        EXPECT_TRUE(inbox.isReadyToIngest(ready));
    }
    EXPECT_TRUE(testing::runCommand("flock -n " + lock + " true").succeeded);
    EXPECT_TRUE(inbox.isReadyToIngest(staged));

    // Another process holding the lock.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        execlp("flock", "flock", lock.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool held = false;
    for (int attempt = 0; attempt < 200 && !held; ++attempt) {
        held = inbox.isHeldOpen(staged);
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(held);
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // flock's child (sleep) may keep the descriptor a moment longer; it dies with its parent's group.
    bool released = false;
    for (int attempt = 0; attempt < 300 && !released; ++attempt) {
        released = !inbox.isHeldOpen(staged);
        if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(released);
}

TEST(SharedCaptureInboxTests, stagedFilesAreFoundOnlyAsPlainFilesInTheirFolder) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    auto capture = captureAt("2026-03-01T00:00:00Z");
    std::filesystem::create_directories(folder / "album/inner");
    const auto name = inbox.stage(folder / "album", "album", capture.id);  // a folder copies too
    EXPECT_TRUE(std::filesystem::is_directory(inbox.directory(capture.id) / "files/album/inner"));
    testing::writeFile(folder / "secret", "secret");
    testing::writeFile(inbox.directory(capture.id) / "files/real.txt", "real");
    std::filesystem::create_symlink(folder / "secret", inbox.directory(capture.id) / "files/link.txt");
    const StagedCapture staged{capture, inbox.directory(capture.id), std::nullopt};
    EXPECT_EQ(staged.url({"real.txt", "real.txt", std::nullopt}), inbox.directory(capture.id) / "files/real.txt");
    for (const char* hostile : {"link.txt", "../../secret", "../capture.json", "", ".", "missing.txt"}) {
        EXPECT_EQ(staged.url({hostile, "x", std::nullopt}), std::nullopt) << hostile;
    }
    EXPECT_EQ(staged.url({name, "x", std::nullopt}), std::nullopt);  // a folder is no file
    inbox.discard(staged);
    EXPECT_FALSE(std::filesystem::exists(inbox.directory(capture.id)));
    EXPECT_TRUE(std::filesystem::exists(folder / "secret"));
}

}  // namespace
}  // namespace tovu
