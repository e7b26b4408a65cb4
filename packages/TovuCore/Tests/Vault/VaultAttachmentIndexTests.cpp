/*
 * Exercises an index that finds a vault's attachments by name or by the end of their path. lookup
 * answers from the list already built and, when there is none, hands one build to a scheduler;
 * path and buildIfNeeded have the list ready by the time they return. Afterwards apply takes
 * changed paths and insert adds single ones, and additions are announced through the notification
 * center on the main queue. ManualIndex holds builds back and counts those notifications, so each
 * step can be checked in a fixed order.
 */
#include "TovuCore/Vault/VaultAttachmentIndex.h"

#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// An index whose builds wait until the test runs them, and a count of its notifications.
class ManualIndex {
public:
    // The scheduler only stores the work, so a test decides when a build runs by calling
    // scheduled[0]. Both callbacks capture this, so the object must stay where it was constructed.
    explicit ManualIndex(const fs::path& root)
        : index(root, [this](VaultAttachmentIndex::Work work) { scheduled.push_back(std::move(work)); }) {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            std::string(VaultAttachmentIndex::didChangeNotification), &index, [this](const auto&) { ++posts; });
    }
    // Posts still waiting on the shared main queue are delivered while the members exist. Only
    // then is the observer, whose handler writes to posts, removed.
    ~ManualIndex() {
        platform::MainQueue::shared().runDue();
        platform::NotificationCenter::defaultCenter().removeObserver(*token);
    }
    // Notifications arrive through the main queue, so it has to run before the count means
    // anything. Reading posts directly could miss one that is still queued.
    int postsSoFar() {
        platform::MainQueue::shared().runDue();
        return posts;
    }

    // Declared before index, so it is constructed first and destroyed last: the index's scheduler
    // appends to it.
    std::vector<VaultAttachmentIndex::Work> scheduled;
    VaultAttachmentIndex index;
    int posts = 0;

private:
    std::optional<platform::NotificationCenter::Token> token;
};

TEST(VaultAttachmentIndex, FirstLookupStartsOneBackgroundBuild) {
    TemporaryDirectory vault;
    writeFile(vault / "Attachments" / "Photo.PNG", "");
    ManualIndex manual(vault.path());
    EXPECT_EQ(manual.index.lookup("photo.png"), std::nullopt);
    // The second lookup finds a build already scheduled and adds no other, so scheduled still
    // holds one entry.
    EXPECT_EQ(manual.index.lookup("photo.png"), std::nullopt);
    ASSERT_EQ(manual.scheduled.size(), 1u);
    EXPECT_EQ(manual.postsSoFar(), 0);
    manual.scheduled[0]();
    EXPECT_EQ(manual.postsSoFar(), 1);
    EXPECT_EQ(manual.index.lookup("photo.png"), "Attachments/Photo.PNG");
    EXPECT_EQ(manual.index.lookup("PHOTO.png"), "Attachments/Photo.PNG");
    EXPECT_EQ(manual.index.walkCount(), 1u);

    // An empty vault's build is announced too.
    TemporaryDirectory empty;
    ManualIndex none(empty.path());
    // Builds without the scheduler: the post arrives although nothing in none.scheduled was run.
    none.index.buildIfNeeded();
    EXPECT_EQ(none.postsSoFar(), 1);
}

TEST(VaultAttachmentIndex, PrefersPathsNearTheRootAndTheExactSpelling) {
    TemporaryDirectory vault;
    // C.png and c.png in one folder are two files only on a case-sensitive file system, which the
    // spelling checks below need.
    for (const char* file : {"a.png", "Attachments/a.png", "Z/Y/a.png", "Attachments/b.png", "Notes/b.png",
                             "Notes/C.png", "Notes/c.png", "Travel/Trips/map.png", "Trips/map.png"}) {
        writeFile(vault / file, "");
    }
    VaultAttachmentIndex index(vault.path());
    EXPECT_EQ(index.path("a.png"), "a.png");
    EXPECT_EQ(index.path("b.png"), "Attachments/b.png");
    // No file is spelled C.PNG, so both candidates match only when case is ignored. They lie
    // equally deep, and precedes puts the capital first.
    EXPECT_EQ(index.path("C.PNG"), "Notes/C.png");
    EXPECT_EQ(index.path("c.png"), "Notes/c.png") << "the exact spelling wins";
    EXPECT_EQ(index.path("C.png"), "Notes/C.png");
    // Both map.png files end in Trips/map.png, and the one with fewer folders wins. Matching goes
    // by whole path parts, so "ips/map.png" further down finds nothing.
    EXPECT_EQ(index.path("Trips/map.png"), "Trips/map.png");
    EXPECT_EQ(index.path("trips/MAP.png"), "Trips/map.png");
    EXPECT_EQ(index.path("Travel/Trips/map.png"), "Travel/Trips/map.png");
    EXPECT_EQ(index.path("ips/map.png"), std::nullopt);
    EXPECT_EQ(index.path("absent.png"), std::nullopt);

    EXPECT_TRUE(VaultAttachmentIndex::precedes("Notes/A.png", "Notes/a.png"));
    EXPECT_FALSE(VaultAttachmentIndex::precedes("Notes/a.png", "Notes/a.png"));
    // Depth is compared before spelling: "z.png" at the root comes before "A/a.png" despite its
    // later letter.
    EXPECT_TRUE(VaultAttachmentIndex::precedes("z.png", "A/a.png"));
}

TEST(VaultAttachmentIndex, ListsNonNoteFilesOnly) {
    // A placeholder is judged by the file it stands for, so .x.png.icloud is listed as x.png while
    // .x.md.icloud is a note and is not. A dot name anywhere in the path hides it, and empty parts
    // are dropped, as in "/a//b.png".
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a.png", "a.png"},
        {"Notes/plan.md", std::nullopt},
        {"Notes/plan.MD", std::nullopt},
        {"README", "README"},
        {".hidden.png", std::nullopt},
        {".git/objects/x", std::nullopt},
        {"a/.b/c.png", std::nullopt},
        {".x.png.icloud", "x.png"},
        {"d/.x.md.icloud", std::nullopt},
        {"/a//b.png", "a/b.png"},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(VaultAttachmentIndex::listedPath(path), expected) << path;

    TemporaryDirectory vault;
    writeFile(vault / "x.png", "");
    writeFile(vault / ".cache" / "y.png", "");
    writeFile(vault / "d" / ".z.pdf.icloud", "");
    TemporaryDirectory outside;
    writeFile(outside / "far.png", "");
    fs::create_directory_symlink(outside.path(), vault / "linked");
    fs::create_symlink(outside / "far.png", vault / "near.png");
    VaultAttachmentIndex index(vault.path());
    EXPECT_EQ(index.path("x.png"), "x.png");
    EXPECT_EQ(index.path("y.png"), std::nullopt);
    EXPECT_EQ(index.path("z.pdf"), "d/z.pdf");
    EXPECT_EQ(index.path("far.png"), std::nullopt) << "links are not followed";
    EXPECT_EQ(index.path("near.png"), std::nullopt);
}

TEST(VaultAttachmentIndex, ChangedPathsKeepItCurrent) {
    TemporaryDirectory vault;
    writeFile(vault / "old.png", "");
    writeFile(vault / "Folder" / "inner.png", "");
    ManualIndex manual(vault.path());
    manual.index.apply({(vault / "dropped.png").native()});  // before any build: dropped
    manual.index.buildIfNeeded();
    EXPECT_EQ(manual.postsSoFar(), 1);

    fs::remove(vault / "old.png");
    // apply is told only that a path changed, not how. The file is gone from disk, so its entry is
    // dropped.
    manual.index.apply({(vault / "old.png").native()});
    EXPECT_EQ(manual.index.lookup("old.png"), std::nullopt);
    EXPECT_EQ(manual.postsSoFar(), 1) << "removals post nothing";

    writeFile(vault / "new.png", "");
    // One file under two spellings and one path outside the vault: the call adds a single entry
    // and posts once, taking the count from 1 to 2.
    manual.index.apply({(vault / "new.png").native(), (vault / "." / "new.png").native(), "/elsewhere/new.png"});
    EXPECT_EQ(manual.index.lookup("new.png"), "new.png");
    EXPECT_EQ(manual.postsSoFar(), 2);
    manual.index.apply({(vault / "new.png").native()});
    EXPECT_EQ(manual.postsSoFar(), 2) << "nothing new";

    fs::rename(vault / "Folder", vault / "Renamed");
    // The change names directories, and the entry for the file below them stays as it was.
    manual.index.apply({(vault / "Folder").native(), (vault / "Renamed").native()});
    EXPECT_EQ(manual.index.lookup("inner.png"), "Folder/inner.png") << "only the folder's own path was named";

    writeFile(vault / ".cloud.png.icloud", "");
    manual.index.apply({(vault / ".cloud.png.icloud").native()});
    EXPECT_EQ(manual.index.lookup("cloud.png"), "cloud.png");
    // insert takes a hidden name that listing would refuse, but a note is still kept out, as x.md
    // shows below.
    manual.index.insert("Attachments/.hidden-but-inserted.png");
    EXPECT_EQ(manual.index.lookup(".hidden-but-inserted.png"), "Attachments/.hidden-but-inserted.png");
    manual.index.insert("Notes/x.md");
    EXPECT_EQ(manual.index.lookup("x.md"), std::nullopt);
}

TEST(VaultAttachmentIndex, ChangesDuringTheBuildAreAppliedAfterIt) {
    TemporaryDirectory vault;
    ManualIndex manual(vault.path());
    // This lookup hands the build to the scheduler, where it waits as scheduled[0]. The apply
    // below therefore meets an index whose build has been asked for but is not finished, unlike
    // the apply made before any build in the test above.
    manual.index.lookup("late.png");
    writeFile(vault / "late.png", "");
    manual.index.apply({(vault / "late.png").native()});
    // The walk ran before the file came: only the change brings it in.
    manual.scheduled[0]();
    EXPECT_EQ(manual.index.lookup("late.png"), "late.png");
}

}  // namespace
}  // namespace tovu
