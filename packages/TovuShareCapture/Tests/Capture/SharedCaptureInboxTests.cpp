#include "TovuShareCapture/Capture/SharedCaptureInbox.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/json/Iso8601.h"
#include "TovuPlatform/text/Graphemes.h"
#include "TovuTestSupport/Commands.h"
#include "TovuTestSupport/Eventually.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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
        {"README", "README"},         {"README", "README 2"},         {"b:c|d.txt", "b c d.txt"},
        {"::.txt", "Untitled.txt"},   {"../../x.a/b", ".. x.a b"},    {"../evil.sh", "evil.sh"},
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

// A long shared text is kept beside the capture file, so that the many rewrites of a capture do
// not each write it out again; both that form and a record holding it read back whole.
TEST(SharedCaptureInboxTests, aLongSharedTextIsKeptBesideTheCaptureFile) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    std::string text;
    while (text.size() < 3 * SharedCapture::inlineSharedTextLimit) text += "Caf\u00E9 \"quoted\" line\\ \t\n";
    for (const std::string& shared : {text, text.substr(0, 100)}) {
        auto capture = captureAt("2026-03-01T00:00:00Z");
        capture.sharedText = shared;
        capture.typedText = "first";
        inbox.write(capture);
        const auto record = inbox.directory(capture.id) / "capture.json";
        const auto beside = inbox.directory(capture.id) / "shared-text.txt";
        EXPECT_LT(std::filesystem::file_size(record), 1024u);
        EXPECT_EQ(std::filesystem::exists(beside), shared.size() > SharedCapture::inlineSharedTextLimit);
        const auto inode = [&] {
            struct stat info {};
            return ::stat(beside.c_str(), &info) == 0 ? info.st_ino : 0;
        };
        const auto written = inode();
        capture.typedText = "second";
        inbox.write(capture);
        EXPECT_EQ(inode(), written) << "written again";
        EXPECT_EQ(inbox.staged(capture.id)->capture, capture);
        // A text that changed is written again, and what the record names is what reads.
        capture.sharedText = shared + "more";
        inbox.write(capture);
        EXPECT_EQ(inbox.staged(capture.id)->capture, capture);
        capture.sharedText.reset();
        inbox.write(capture);
        EXPECT_EQ(inbox.staged(capture.id)->capture, capture);
    }
    // A record of the earlier form, holding the long text itself.
    auto inline_ = captureAt("2026-03-01T00:00:00Z");
    inline_.sharedText = text;
    testing::writeFile(inbox.directory(inline_.id) / "capture.json", nlohmann::json(inline_).dump(2));
    EXPECT_EQ(inbox.staged(inline_.id)->capture, inline_);
    // A record naming a text file that is missing, a link, or outside its folder does not read.
    const auto named = captureAt("2026-03-01T00:00:00Z");
    testing::writeFile(folder / "outside.txt", "secret");
    std::filesystem::create_symlink(folder / "outside.txt", folder / "link.txt");
    for (const char* name : {"gone.txt", "../../outside.txt", "link.txt", ""}) {
        nlohmann::json json = named;
        json["sharedTextFile"] = name;
        std::filesystem::create_directories(inbox.directory(named.id));
        if (std::string_view(name) == "link.txt")
            std::filesystem::copy_symlink(folder / "link.txt", inbox.directory(named.id) / "link.txt");
        testing::writeFile(inbox.directory(named.id) / "capture.json", json.dump());
        EXPECT_FALSE(inbox.staged(named.id)) << name;
    }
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
    EXPECT_TRUE(testing::eventually([&] { return inbox.isHeldOpen(staged); }));
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // flock's child (sleep) may keep the descriptor a moment longer; it dies with its parent's group.
    EXPECT_TRUE(testing::eventually([&] { return !inbox.isHeldOpen(staged); }));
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

// A shared file that cannot be read is named as the user knows it, not by its copy in the inbox.
TEST(SharedCaptureInboxTests, aFileThatCannotBeReadIsNamedAsShared) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    const auto id = Uuid::random();
    // A socket cannot be opened for reading by anyone, whoever runs the test.
    const auto unreadable = folder / "Quarterly report.pdf";
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", unreadable.c_str());
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    try {
        inbox.stage(unreadable, "Quarterly report.pdf", id);
        ADD_FAILURE() << "a socket was staged";
    } catch (const platform::FileError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(unreadable.string()), std::string::npos) << message;
        EXPECT_EQ(message.find("ShareInbox"), std::string::npos) << message;
    }
    ::close(socket);
}

// What a removal cut short and a window that ended before writing its record left goes at the
// next sweep; a capture with its record, and one whose window still holds it, stay.
TEST(SharedCaptureInboxTests, theSweepClearsWhatWasCutShortAndNothingElse) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    const auto kept = captureAt("2026-03-01T00:00:00Z");
    inbox.write(kept);
    const auto abandoned = Uuid::random();
    std::filesystem::create_directories(inbox.directory(abandoned) / "files");
    testing::writeFile(inbox.directory(abandoned) / "files/half.bin", "half");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    std::filesystem::last_write_time(inbox.directory(abandoned), old);
    const auto held = Uuid::random();
    const auto lease = inbox.holdOpen(held);
    ASSERT_TRUE(lease);
    std::filesystem::last_write_time(inbox.directory(held), old);
    const auto fresh = Uuid::random();
    std::filesystem::create_directories(inbox.directory(fresh));
    // A window killed while it staged its files: its lock file is there, and nobody holds it.
    const auto killed = Uuid::random();
    { const auto gone = inbox.holdOpen(killed); }
    testing::writeFile(inbox.directory(killed) / "files/partial.bin", "part");
    const auto halfRemoved = folder / "ShareInbox" / (".discard-" + kept.id.uuidString() + "-1");
    testing::writeFile(halfRemoved / "files/rest.bin", "rest");
    // Folders of windows killed while they made them: one with its lock file, nobody holding it,
    // goes; one killed before its lock file was made goes once it is a minute old.
    const auto madeHalf = folder / "ShareInbox" / (".making-" + Uuid::random().uuidString() + "-1");
    testing::writeFile(madeHalf / ".open", "");
    const auto madeLockless = folder / "ShareInbox" / (".making-" + Uuid::random().uuidString() + "-2");
    std::filesystem::create_directories(madeLockless);
    const auto madeLocklessLongAgo = folder / "ShareInbox" / (".making-" + Uuid::random().uuidString() + "-3");
    std::filesystem::create_directories(madeLocklessLongAgo);
    std::filesystem::last_write_time(madeLocklessLongAgo, old);

    EXPECT_EQ(inbox.sweep(), 5u);
    EXPECT_FALSE(std::filesystem::exists(madeHalf));
    EXPECT_TRUE(std::filesystem::exists(madeLockless));
    EXPECT_FALSE(std::filesystem::exists(madeLocklessLongAgo));
    EXPECT_FALSE(std::filesystem::exists(inbox.directory(killed)));
    EXPECT_TRUE(std::filesystem::exists(inbox.directory(kept.id) / "capture.json"));
    EXPECT_FALSE(std::filesystem::exists(inbox.directory(abandoned)));
    EXPECT_FALSE(std::filesystem::exists(halfRemoved));
    EXPECT_TRUE(std::filesystem::exists(inbox.directory(held)));
    EXPECT_TRUE(std::filesystem::exists(inbox.directory(fresh)));

    inbox.discard(inbox.staged().front());
    EXPECT_TRUE(
        std::filesystem::is_empty(folder / "ShareInbox") ||
        std::none_of(std::filesystem::directory_iterator(folder / "ShareInbox"), std::filesystem::directory_iterator(),
                     [](const auto& entry) { return entry.path().filename().string().starts_with(".discard-"); }));
}

// A window killed at any moment of making its capture's folder leaves no capture folder that the
// next sweep keeps: the folder takes the capture's name only with its lock file held, so the sweep
// knows at once that its window is gone.
TEST(SharedCaptureInboxTests, aWindowKilledWhileItMakesItsCaptureFolderLeavesNoneTheSweepKeeps) {
    testing::TemporaryDirectory folder;
    const SharedCaptureInbox inbox(folder / "ShareInbox");
    const auto captureFolders = [&] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "ShareInbox", error)) {
            const auto name = entry.path().filename().string();
            if (!name.starts_with('.')) names.push_back(name);
        }
        return names;
    };
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Windows one after the other, each ending (its lease let go) once its folder is made.
            for (;;) inbox.holdOpen(Uuid::random());
        }
        ASSERT_TRUE(testing::eventually([&] { return captureFolders().size() >= 20; }));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        inbox.sweep();
        const auto left = captureFolders();
        EXPECT_TRUE(left.empty()) << "round " << round << ": " << left.size() << " left, " << left.front();
    }
}

}  // namespace
}  // namespace tovu
