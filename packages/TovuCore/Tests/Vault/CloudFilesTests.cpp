/*
 * Runs CloudFiles, ICloudPlaceholder and CatchUpReads against small temporary vaults in which a
 * file kept only in the cloud is an empty hidden ".name.icloud" entry. The first tests ask what a
 * path stands for and map between a file's path and its placeholder's. The later ones go through
 * CatchUpReads::text, which returns a future that gives either the text or the error. There a
 * cloud-only file is passed to the request callback and not read, and readers that block on a
 * condition variable show the limit on parallel reads.
 */
#include "TovuCore/Vault/CatchUpReads.h"
#include "TovuCore/Vault/CloudFiles.h"

#include "TovuPlatform/fs/FileError.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovu {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;
using Presence = CloudFiles::Presence;

// The directory entry itself decides, so a link to nothing still counts as downloaded. With
// both.md and its placeholder side by side the real file wins, and a missing parent folder gives
// absent, not an error.
TEST(CloudFiles, PresenceOfFilesPlaceholdersAndLinks) {
    TemporaryDirectory vault;
    writeFile(vault / "here.md", "x");
    writeFile(vault / ".away.md.icloud", "");
    writeFile(vault / "both.md", "x");
    writeFile(vault / ".both.md.icloud", "");
    fs::create_symlink("nowhere", vault / "dangling.md");
    fs::create_directory(vault / "folder");

    EXPECT_EQ(CloudFiles::presence(vault / "here.md"), Presence::downloaded);
    EXPECT_EQ(CloudFiles::presence(vault / "away.md"), Presence::cloudOnly);
    EXPECT_EQ(CloudFiles::presence(vault / "both.md"), Presence::downloaded);
    EXPECT_EQ(CloudFiles::presence(vault / "dangling.md"), Presence::downloaded);
    EXPECT_EQ(CloudFiles::presence(vault / "folder"), Presence::downloaded);
    EXPECT_EQ(CloudFiles::presence(vault / "absent.md"), Presence::absent);
    EXPECT_EQ(CloudFiles::presence(vault / "absent" / "below.md"), Presence::absent);
    EXPECT_TRUE(CloudFiles::isCloudOnly(vault / "away.md"));
}

// Path comparison is lexical, so the "/./" matters: url keeps the folder part as given, while file
// returns it normalized. "..icloud" leaves no name between the leading dot and the suffix, so it
// stands for nothing.
TEST(CloudFiles, PlaceholderPaths) {
    EXPECT_EQ(ICloudPlaceholder::url("/v/./Notes/Plan.md"), fs::path("/v/./Notes/.Plan.md.icloud"));
    EXPECT_EQ(ICloudPlaceholder::file("/v/./Notes/.x.png.icloud"), fs::path("/v/Notes/x.png"));
    EXPECT_EQ(ICloudPlaceholder::file("/v/Notes/x.png"), std::nullopt);
    EXPECT_EQ(ICloudPlaceholder::standingFor(".Plan.md.icloud"), "Plan.md");
    EXPECT_EQ(ICloudPlaceholder::standingFor("..icloud"), std::nullopt);
}

TEST(CatchUpReads, CloudOnlyFilesAreRequestedNotRead) {
    TemporaryDirectory vault;
    writeFile(vault / "note.md", "text \u00e9");
    writeFile(vault / ".away.md.icloud", "");
    writeFile(vault / "binary.md", "\xff\xfe");
    std::vector<fs::path> requested;
    std::mutex mutex;
    // The callback may run on another thread than the test, hence the lock around the vector.
    CatchUpReads reads({}, [&](const fs::path& url) {
        std::lock_guard lock(mutex);
        requested.push_back(url);
    });

    EXPECT_EQ(reads.text(vault / "note.md").get(), "text \u00e9");
    try {
        reads.text(vault / "away.md").get();
        FAIL() << "expected CloudOnly";
    } catch (const CatchUpReads::CloudOnly& error) {
        // Caught by hand, not with EXPECT_THROW, so that the path carried by the error can be
        // compared as well.
        EXPECT_EQ(error, CatchUpReads::CloudOnly(vault / "away.md"));
    }
    EXPECT_THROW(reads.text(vault / "absent.md").get(), platform::FileError);
    EXPECT_THROW(reads.text(vault / "binary.md").get(), CatchUpReads::NotText);
    std::lock_guard lock(mutex);
    EXPECT_EQ(requested, std::vector<fs::path>{vault / "away.md"});
}

TEST(CatchUpReads, AtMostTwoReadsRunAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int mostAtOnce = 0;
    int started = 0;
    bool release = false;
    CatchUpReads reads([](const fs::path&) { return false; }, {},
                       [&](const fs::path& url) {
                           std::unique_lock lock(mutex);
                           ++running;
                           ++started;
                           mostAtOnce = std::max(mostAtOnce, running);
                           changed.notify_all();
                           // Waiting gives up the mutex, which lets the second reader enter and be
                           // counted while the first is still inside.
                           changed.wait(lock, [&] { return release; });
                           --running;
                           return url.native();
                       });
    auto a = reads.text("a");
    auto b = reads.text("b");
    auto c = reads.text("c");
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait, so readers that started earlier are not
        // missed. The ten seconds only bound a failure.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == 2; }));
    }
    // The third waits while the first two hold the queue.
    EXPECT_EQ(c.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(started, 2);
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(a.get(), "a");
    EXPECT_EQ(b.get(), "b");
    EXPECT_EQ(c.get(), "c");
    // Each reader leaves before its place is taken: running goes to 2, falls to 1 when a or b
    // ends, and c brings it back to 2 at most.
    EXPECT_EQ(mostAtOnce, 2);
}

}  // namespace
}  // namespace tovu
