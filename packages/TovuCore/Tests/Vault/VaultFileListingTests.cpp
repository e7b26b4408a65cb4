/*
 * Checks which files of a vault folder are listed beside its notes, in what order, and how each
 * one is described. The listing cases write files with fixed modification times, call files with a
 * folder, a vault, a layout and a flag for going into subfolders, and compare relative paths.
 * Further cases cover links, including a folder swapped for a link during the walk, the detail
 * text, change notifications and the layout questions of AttachmentFolder. Notifications go
 * through the shared center and main queue, so that case drains the queue and removes its
 * observer.
 */
#include "TovuCore/Vault/VaultFileListing.h"

#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/FolderSwapper.h"
#include "TovuTestSupport/PinnedTimeZone.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

namespace tovu {
namespace {

using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// A newly built layout counts the legacy recording folders as occupied. Clearing them gives the
// layout of a vault that has none.
VaultLayout loadedDefault() {
    VaultLayout layout;
    layout.occupiedLegacyFolders.clear();
    return layout;
}

// Sets access and modification time alike, on a link itself and not on its target. A failed ASSERT
// leaves just this helper, so the calling test would run on with the wrong times.
void setModified(const fs::path& path, long seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<std::string> pathsOf(const std::vector<VaultFile>& files) {
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.relativePath);
    return paths;
}

// Newest comes first, and equal times fall back to the name with its digits read as a number, so
// file2 precedes file10. Plan.MD is left out as a note whatever the case of its extension, and
// .DS_Store is left out as well.
TEST(VaultFileListing, ListsNonNoteFilesNewestFirst) {
    TemporaryDirectory vault;
    writeFile(vault / "Notes" / "Plan.MD", "note");
    writeFile(vault / "Notes" / "old.png", "12");
    writeFile(vault / "Notes" / "file10.png", "");
    writeFile(vault / "Notes" / "file2.png", "");
    writeFile(vault / "Notes" / ".DS_Store", "");
    // A hidden name ending in .icloud stands for a file that is not on this disk. It is listed
    // under the name between the leading dot and the suffix, here photo.jpg.
    writeFile(vault / "Notes" / ".photo.jpg.icloud", "");
    // Without the leading dot and the suffix no name is left, so this one must not appear at all.
    writeFile(vault / "Notes" / "..icloud", "");
    writeFile(vault / "Notes" / "Sub" / "deep.pdf", "");
    writeFile(vault / "Attachments" / "readme.md", "kept");
    setModified(vault / "Notes" / "old.png", 1'000'000'000);
    setModified(vault / "Notes" / "file10.png", 1'600'000'000);
    setModified(vault / "Notes" / "file2.png", 1'600'000'000);
    setModified(vault / "Notes" / ".photo.jpg.icloud", 1'700'000'000);
    setModified(vault / "Notes" / "Sub" / "deep.pdf", 1'650'000'000);

    const auto files = VaultFileListing::files("Notes", vault.path(), loadedDefault(), false);
    EXPECT_EQ(pathsOf(files),
              (std::vector<std::string>{"Notes/photo.jpg", "Notes/file2.png", "Notes/file10.png", "Notes/old.png"}));
    // The placeholder has a length of its own, but that is not the size of photo.jpg, so the size
    // stays unset.
    EXPECT_EQ(files[0].size, std::nullopt);
    EXPECT_FALSE(files[0].isDownloaded);
    EXPECT_EQ(files[0].url, vault / "Notes" / "photo.jpg");
    EXPECT_EQ(files[3].size, 2);
    EXPECT_TRUE(files[3].isDownloaded);
    EXPECT_EQ(files[3].modifiedAt, Date::fromUnix(1'000'000'000));

    // With subfolders included, deep.pdf at 1,650,000,000 falls between photo.jpg at 1,700,000,000
    // and the two files at 1,600,000,000, hence index 1.
    EXPECT_EQ(pathsOf(VaultFileListing::files("Notes", vault.path(), loadedDefault(), true))[1], "Notes/Sub/deep.pdf");
    // The attachments folder holds no notes, so a Markdown file there is listed like any other
    // file.
    EXPECT_EQ(pathsOf(VaultFileListing::files("Attachments", vault.path(), loadedDefault(), false)),
              std::vector<std::string>{"Attachments/readme.md"});
    // An absent folder and an absent vault both give an empty list and no exception.
    EXPECT_TRUE(VaultFileListing::files("Absent", vault.path(), loadedDefault(), true).empty());
    EXPECT_TRUE(VaultFileListing::files("", vault.path() / "nowhere", loadedDefault(), true).empty());
}

TEST(VaultFileListing, WalkSkipsHiddenFoldersLinksAndRepeatedNames) {
    TemporaryDirectory vault;
    writeFile(vault / ".tovu" / "layout.json", "{}");
    writeFile(vault / "a" / "Photo.png", "");
    // Names that differ in case alone give one entry. Which spelling survives is left open, so the
    // count below accepts either, also on a file system where both writes reach the same file.
    writeFile(vault / "a" / "photo.png", "");
    writeFile(vault / "a" / ".clip.mov.icloud", "");
    // The .icloud rule is for files. A folder with such a name is a hidden folder: neither it nor
    // inside.png is listed, which leaves two paths, one photo and clip.mov.
    fs::create_directory(vault / "a" / ".Folder.icloud");
    writeFile(vault / "a" / ".Folder.icloud" / "inside.png", "");
    TemporaryDirectory outside;
    writeFile(outside / "secret.png", "");
    fs::create_directory_symlink(outside.path(), vault / "a" / "linked");
    fs::create_symlink(outside / "secret.png", vault / "a" / "secret.png");

    const auto paths = pathsOf(VaultFileListing::files("", vault.path(), loadedDefault(), true));
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& path) { return path == "a/Photo.png" || path == "a/photo.png"; }),
              1);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "a/clip.mov"), paths.end());
    // A folder reached through a link is not listed, asked for directly either.
    EXPECT_TRUE(VaultFileListing::files("a/linked", vault.path(), loadedDefault(), true).empty());
    // The link may also sit in the middle of the requested path: sub is a real folder, but it is
    // reached through linked.
    writeFile(outside / "sub" / "deeper.png", "");
    EXPECT_TRUE(VaultFileListing::files("a/linked/sub", vault.path(), loadedDefault(), true).empty());
}

// A folder of the vault swapped for a link to a folder outside with the same inner folder, at
// least 10,000 times and all through 200 listings of the vault and of that inner folder: no
// listing ever shows a file from outside.
TEST(VaultFileListing, AFolderSwappedForALinkNeverListsTheOutside) {
    TemporaryDirectory directory;
    const fs::path vault = directory / "Vault";
    // Both trees have the same inner path Media/Sub but different file names, so a walk that
    // strayed through the link would give itself away by showing outside.png.
    writeFile(vault / "Media/Sub/inside.png", "");
    writeFile(directory / "Outside/Media/Sub/outside.png", "");
    fs::create_directory_symlink(directory / "Outside/Media", vault / "Swap");

    testing::FolderSwapper swapper(vault / "Media", vault / "Swap");
    // 100 rounds with two folders each make the 200 listings. A listing may come back empty while
    // the swap is under way, so the loop checks names and not counts.
    for (int listing = 0; listing < 100; ++listing) {
        for (const char* folder : {"", "Media/Sub"}) {
            for (const auto& file : VaultFileListing::files(folder, vault, loadedDefault(), true)) {
                EXPECT_EQ(file.name(), "inside.png") << file.relativePath;
            }
        }
    }
    // The swapping has to end before the last checks, which rely on Media being the real folder
    // again.
    swapper.stop();
    ASSERT_FALSE(fs::is_symlink(vault / "Media"));
    EXPECT_EQ(pathsOf(VaultFileListing::files("Media/Sub", vault, loadedDefault(), true)),
              std::vector<std::string>{"Media/Sub/inside.png"});
}

TEST(VaultFileListing, KindsAndDetailText) {
    // The last extension decides, in any case: b.PDF is a pdf, while archive.tar.gz goes by "gz"
    // and is other. Raw values, further down, must match exactly, so "Video" gives nothing.
    const std::pair<std::string, VaultFileType> kinds[] = {
        {"a.png", VaultFileType::image},          {"b.PDF", VaultFileType::pdf},
        {"c.mov", VaultFileType::video},          {"d.m4a", VaultFileType::audio},
        {"archive.tar.gz", VaultFileType::other}, {"README", VaultFileType::other},
        {"x.unknownext", VaultFileType::other},
    };
    for (const auto& [name, kind] : kinds) EXPECT_EQ(vault_file_type::of(name), kind) << name;
    EXPECT_EQ(vault_file_type::symbolName(VaultFileType::pdf), "doc.richtext");
    EXPECT_EQ(vault_file_type::fromRawValue("video"), VaultFileType::video);
    EXPECT_EQ(vault_file_type::fromRawValue("Video"), std::nullopt);

    // The date text depends on time zone and locale. 1,710,000,000 is 16:00 UTC on 9 March 2024,
    // which is already 10 March eight hours further east.
    testing::PinnedTimeZone zone("UTC", "en_US");
    const Date now = Date::fromUnix(1'715'000'000);  // 2024-05-06
    VaultFile logo{.relativePath = "Projects/Site/logo.png",
                   .url = "/v/Projects/Site/logo.png",
                   .size = 1'500'000,
                   .modifiedAt = Date::fromUnix(1'710'000'000),
                   .createdAt = Date::fromUnix(1'710'000'000),
                   .isDownloaded = true};
    EXPECT_EQ(logo.name(), "logo.png");
    EXPECT_EQ(logo.folder(), "Projects/Site");
    EXPECT_EQ(logo.kind(), VaultFileType::image);
    // The folder is shown relative to the one being viewed: from Projects it is "Site", from
    // Projects/Site it drops out, and from the root "" it is the full "Projects/Site". Sizes count
    // in decimal units, so 1,500,000 bytes read as 1.5 MB.
    EXPECT_EQ(logo.detail(std::string("Projects"), now), "Site \u00B7 1.5 MB \u00B7 3/9/24");
    EXPECT_EQ(logo.detail(std::string("Projects/Site"), now), "1.5 MB \u00B7 3/9/24");
    EXPECT_EQ(logo.detail(std::string(""), now), "Projects/Site \u00B7 1.5 MB \u00B7 3/9/24");
    // Parts without a value vanish together with their separator. With no size and no viewed
    // folder, the date stands alone.
    logo.size.reset();
    EXPECT_EQ(logo.detail(std::nullopt, now), "3/9/24");
}

TEST(VaultFileListing, TouchesAndPosts) {
    // Each case holds a path, the answer with subfolders and the answer without. Paths are
    // compared part by part, so /v/AB is not below /v/A, the folder does not touch itself, and a
    // "." part is ignored.
    const std::tuple<std::string, bool, bool> cases[] = {
        {"/v/A/B/x.png", true, false}, {"/v/A/x.png", true, true},   {"/v/AB/x.png", false, false},
        {"/v/A", false, false},        {"/v/A/./x.png", true, true},
    };
    for (const auto& [path, deep, shallow] : cases) {
        EXPECT_EQ(VaultFileListing::touches({path}, "/v/A", true), deep) << path;
        EXPECT_EQ(VaultFileListing::touches({path}, "/v/A", false), shallow) << path;
    }

    std::vector<nlohmann::json> received;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver("TovuVaultFilesDidChange", nullptr, [&](const platform::Notification& note) {
        received.push_back(note.userInfo);
    });
    // An empty list posts nothing: the single notification counted at the end comes from the
    // thread.
    VaultFileListing::post({});
    // Joining first means the post has been made when the list is checked, so an empty list shows
    // that delivery waits for the queue.
    std::thread([] { VaultFileListing::post({"/v/a.png", "/v/b.png"}); }).join();
    EXPECT_TRUE(received.empty()) << "a post from another thread arrives on the main queue";
    platform::MainQueue::shared().runDue();
    // The observer captures a local vector by reference, so it has to leave the shared center
    // before this test returns.
    center.removeObserver(token);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (nlohmann::json{{"paths", {"/v/a.png", "/v/b.png"}}}));
}

TEST(AttachmentFolder, AttachmentsAndFolderFileLists) {
    VaultLayout layout = loadedDefault();
    EXPECT_FALSE(AttachmentFolder::isAttachments(std::string(""), layout));
    EXPECT_FALSE(AttachmentFolder::isAttachments(std::nullopt, layout));
    EXPECT_TRUE(AttachmentFolder::isAttachments(std::string("Attachments"), layout));
    EXPECT_FALSE(AttachmentFolder::isAttachments(std::string("Attachments/sub"), layout));
    // When recordings and attachments share one folder it counts as the recordings folder, so the
    // attachments answer turns false.
    layout.recordings = "Attachments";
    EXPECT_FALSE(AttachmentFolder::isAttachments(std::string("Attachments"), layout));

    const VaultLayout standard = loadedDefault();
    // The root and ordinary folders show files below their notes. The attachments folder, the
    // folders inside it and a missing folder do not.
    EXPECT_TRUE(AttachmentFolder::listsFilesBelowNotes(std::string(""), standard));
    EXPECT_FALSE(AttachmentFolder::listsFilesBelowNotes(std::string("Attachments"), standard));
    EXPECT_FALSE(AttachmentFolder::listsFilesBelowNotes(std::string("Attachments/x"), standard));
    EXPECT_FALSE(AttachmentFolder::listsFilesBelowNotes(std::nullopt, standard));
    EXPECT_TRUE(AttachmentFolder::listsFilesBelowNotes(std::string("Projects"), standard));
}

}  // namespace
}  // namespace tovu
