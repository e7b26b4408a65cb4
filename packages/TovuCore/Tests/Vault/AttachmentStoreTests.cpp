/*
 * Checks how attachments are stored in a vault and how names embedded in notes are found again.
 * Writing and copying both clean the wanted name, pick a free one in the attachments folder and
 * return a path relative to the vault, even when many threads want the same name. A written file
 * is added to an index that has already been built, and is announced through the main queue.
 * Lookup goes the other way, from a name and an optional note to a file, and yields nothing when
 * the target lies outside the vault. Each test works in temporary folders of its own.
 */
#include "TovuCore/Vault/AttachmentStore.h"

#include "TovuCore/Vault/VaultAttachmentIndex.h"
#include "TovuCore/Vault/VaultFileListing.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/notifications/NotificationCenter.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace tovu {
namespace {

using tovu::testing::readFile;
using tovu::testing::TemporaryDirectory;
using tovu::testing::writeFile;
namespace fs = std::filesystem;

// Directory iteration includes names that start with a dot, so a hidden temporary file left behind
// would show up in the set. The folder must exist, or the iterator throws.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
    return names;
}

TEST(AttachmentStore, WritesUnderFreeSanitisedNames) {
    TemporaryDirectory vault;
    const AttachmentStore store(vault.path());
    EXPECT_EQ(store.write("1", "photo.jpg"), "Attachments/photo.jpg");
    // Numbering starts at 2, since the first file keeps the plain name.
    EXPECT_EQ(store.write("2", "photo.jpg"), "Attachments/photo 2.jpg");
    EXPECT_EQ(store.write("3", "photo.jpg"), "Attachments/photo 3.jpg");
    EXPECT_EQ(readFile(vault / "Attachments" / "photo 2.jpg"), "2");
    EXPECT_EQ(store.write("a", "archive.tar.gz"), "Attachments/archive.tar.gz");
    // Only the last extension counts as one, so the number goes before ".gz" and not before
    // ".tar".
    EXPECT_EQ(store.write("b", "archive.tar.gz"), "Attachments/archive.tar 2.gz");

    // Separators become spaces, an empty name gets a default, and a leading dot is dropped so the
    // file is not hidden. A long stem is cut to 120 characters while the extension stays whole.
    const std::pair<std::string, std::string> names[] = {
        {"a/b:c.png", "a b c.png"},
        {"", "Untitled"},
        {".png", "png"},
        {"x|y.PDF", "x y.PDF"},
        {std::string(200, 'n') + ".mov", std::string(120, 'n') + ".mov"},
    };
    for (const auto& [preferred, expected] : names)
        EXPECT_EQ(AttachmentStore::sanitizedName(preferred), expected) << preferred;
    // Only proposes a name and creates nothing: the plain name, 2 and 3 are taken, so 4 is next.
    // In a folder that does not exist, the wanted name is free.
    EXPECT_EQ(AttachmentStore::availableName("photo.jpg", vault / "Attachments"), "photo 4.jpg");
    EXPECT_EQ(AttachmentStore::availableName("new.jpg", vault / "Absent"), "new.jpg");
}

// Names as long as a file name may be, written and copied a dozen times each: every copy gets a
// name of its own within the 255-byte limit (the tenth used to fail with "File name too long"),
// and none loses its stem, not even one made of a single character longer than the room.
TEST(AttachmentStore, LongNamesTakeADozenFreeNamesWithinTheLimit) {
    std::string emoji, cjk, oneCharacter = "e";
    // With ".webp" this makes 253 bytes: " 2" still fits into 255, but " 10" would make 256, so
    // the stem has to shrink for two-digit numbers.
    for (int i = 0; i < 62; ++i) emoji += "\U0001F600";  // 248 bytes
    for (int i = 0; i < 82; ++i) cjk += "\u6F22";        // 246 bytes
    // One letter with 125 two-byte accents is 251 bytes, and ".pdf" fills the limit exactly. Even
    // " 2" then needs room taken from inside this single visible character.
    for (int i = 0; i < 125; ++i) oneCharacter += "\u0301";
    TemporaryDirectory vault;
    const AttachmentStore store(vault.path(), VaultLayout());
    const fs::path source = vault / "source.bin";
    writeFile(source, "picture");
    for (const std::string& preferred : {emoji + ".webp", cjk + ".png", oneCharacter + ".pdf"}) {
        SCOPED_TRACE(preferred.size());
        std::set<std::string> names;
        for (int copy = 0; copy < 12; ++copy) {
            // Alternates between the two ways in, so both must draw on the same set of taken
            // names.
            const std::string path = copy % 2 ? store.copy(source, preferred) : store.write("picture", preferred);
            const std::string name = fs::path(path).filename().native();
            EXPECT_LE(name.size(), 255u);
            EXPECT_TRUE(name.ends_with(preferred.substr(preferred.rfind('.')))) << name;
            // The first byte must survive the shortening, which shows that the stem was not thrown
            // away as a whole.
            EXPECT_EQ(name.substr(0, 1), preferred.substr(0, 1)) << name;
            EXPECT_EQ(readFile(vault / path), "picture");
            names.insert(name);
        }
        EXPECT_EQ(names.size(), 12u);
    }
}

TEST(AttachmentStore, SixteenWritersOfOneNameGetSixteenFiles) {
    TemporaryDirectory vault;
    const AttachmentStore store(vault.path(), VaultLayout());
    std::vector<std::string> paths(16);
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // `i` is captured by value because the loop changes it while threads run. Each thread
        // fills its own slot of a vector that was sized beforehand, so no lock is needed.
        writers.emplace_back([&, i] { paths[i] = store.write("bytes of writer " + std::to_string(i), "photo.jpg"); });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 16u);
    // Distinct names alone would not show that two writers had mixed their data, so each file must
    // hold the bytes of the writer that was given its path.
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(readFile(vault / paths[i]), "bytes of writer " + std::to_string(i));
    EXPECT_EQ(namesIn(vault / "Attachments").size(), 16u) << "no temporary file left behind";
}

TEST(AttachmentStore, CopiesThroughAHiddenIncomingItem) {
    TemporaryDirectory outside;
    writeFile(outside / "scan.pdf", "pdf bytes");
    TemporaryDirectory vault;
    VaultLayout layout;
    layout.attachments = "Files/Media";
    const AttachmentStore store(vault.path(), layout);
    EXPECT_EQ(store.copy(outside / "scan.pdf"), "Files/Media/scan.pdf");
    // The colon turns into a space, and together with the space after it shrinks to a single one.
    EXPECT_EQ(store.copy(outside / "scan.pdf", "Scan: May.pdf"), "Files/Media/Scan May.pdf");
    // Without a preferred name the source's own file name is used, and it is numbered when taken.
    EXPECT_EQ(store.copy(outside / "scan.pdf"), "Files/Media/scan 2.pdf");
    EXPECT_EQ(readFile(vault / "Files/Media/scan 2.pdf"), "pdf bytes");
    EXPECT_EQ(namesIn(vault / "Files/Media"), (std::set<std::string>{"scan.pdf", "Scan May.pdf", "scan 2.pdf"}));
    EXPECT_THROW(store.copy(outside / "absent.pdf"), platform::FileError);
    // The failed copy must leave nothing behind, not even its incoming item.
    EXPECT_EQ(namesIn(vault / "Files/Media").size(), 3u);
}

TEST(AttachmentStore, RefusesAnAttachmentsFolderReachedThroughALink) {
    TemporaryDirectory outside;
    TemporaryDirectory vault;
    fs::create_directory_symlink(outside.path(), vault / "Attachments");
    const AttachmentStore store(vault.path(), VaultLayout());
    EXPECT_THROW(store.write("x", "a.png"), platform::FileError);

    fs::create_directory(vault / "Real");
    fs::create_directory_symlink(outside.path(), vault / "Real" / "Linked");
    VaultLayout nested;
    // Here the link sits in the middle of the path, so checking only the last folder would miss
    // it.
    nested.attachments = "Real/Linked/Media";
    EXPECT_THROW(AttachmentStore(vault.path(), nested).copy(vault / "Real"), platform::FileError);
    // Nothing may have been created through either link, neither a folder nor a file.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(AttachmentStore, InsertsIntoAnExistingIndexAndAnnouncesTheFile) {
    TemporaryDirectory vault;
    std::vector<std::string> announced;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The default center is shared by the whole process, and the observer refers to the local
    // `announced`, so it has to be removed before the test ends.
    const auto token = center.addObserver(std::string(VaultFileListing::didChangeNotification), nullptr,
                                          [&](const platform::Notification& notification) {
                                              for (const auto& path : notification.userInfo.at("paths"))
                                                  announced.push_back(path);
                                          });
    const auto index = std::make_shared<VaultAttachmentIndex>(vault.path());
    const AttachmentStore store(vault.path(), VaultLayout(), index);
    store.write("x", "before.png");
    EXPECT_EQ(index->walkCount(), 0u) << "writing builds no index";

    index->buildIfNeeded();
    store.write("y", "after.png");
    // Found without another build, so the write itself added the entry.
    EXPECT_EQ(index->path("after.png"), "Attachments/after.png");
    // Announcements wait on the main queue and must be run before the observer is removed, or none
    // would be recorded.
    platform::MainQueue::shared().runDue();
    center.removeObserver(token);
    // Absolute paths in writing order. The file written before the index was built is announced
    // too.
    EXPECT_EQ(announced, (std::vector<std::string>{(vault / "Attachments/before.png").native(),
                                                   (vault / "Attachments/after.png").native()}));
}

TEST(AttachmentStore, ResolvesEmbedNamesInsideTheVaultOnly) {
    TemporaryDirectory vault;
    writeFile(vault / "img.png", "root");
    writeFile(vault / "Notes" / "img.png", "notes");
    writeFile(vault / "Notes" / "only-here.png", "notes");
    writeFile(vault / "Attachments" / "att.png", "attachments");
    writeFile(vault / "Deep" / "Down" / "far.png", "far");
    writeFile(vault / "Report.pdf", "pdf");
    // The percent sign is part of the real file name; the lookup must not decode it into a space.
    writeFile(vault / "my%20file.png", "escaped");
    TemporaryDirectory outside;
    writeFile(outside / "secret.png", "secret");
    // One link leads out of the vault and must not resolve. The next one stays inside and may,
    // under the link's own path rather than its target's.
    fs::create_symlink(outside / "secret.png", vault / "Attachments" / "leak.png");
    fs::create_symlink(vault / "img.png", vault / "Attachments" / "inside-link.png");

    const AttachmentStore store(vault.path(), VaultLayout());
    VaultAttachmentIndex index(vault.path());
    index.buildIfNeeded();
    // `note` is the path of the embedding note relative to the vault; without it there is no
    // folder to start from.
    struct Case {
        std::string name;
        std::optional<std::string> note;
        std::optional<fs::path> expected;
    };
    // A bare name is tried in the vault's root before the note's folder, so img.png from Notes
    // gives the root file. A name starting with ./ or ../ is taken from the note's folder only:
    // ./att.png finds nothing although Attachments has it, and ../../img.png climbs out of the
    // vault. A part after # is dropped, which leaves "#page=3" with no name.
    const Case cases[] = {
        {"img.png", "Notes/Trip.md", vault / "img.png"},
        {"only-here.png", "Notes/Trip.md", vault / "Notes/only-here.png"},
        {"only-here.png", "Top.md", vault / "Notes/only-here.png"},  // through the index
        {"att.png", "Top.md", vault / "Attachments/att.png"},
        {"./img.png", "Notes/Trip.md", vault / "Notes/img.png"},
        {"../img.png", "Notes/Trip.md", vault / "img.png"},
        {"../../img.png", "Notes/Trip.md", std::nullopt},
        {"./att.png", "Notes/Trip.md", std::nullopt},
        {"far.png", std::nullopt, vault / "Deep/Down/far.png"},
        {"sub/../far.png", std::nullopt, std::nullopt},
        {"/etc/passwd", std::nullopt, std::nullopt},
        {"https://example.com/a.png", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"Report.pdf#page=3", std::nullopt, vault / "Report.pdf"},
        {"#page=3", std::nullopt, std::nullopt},
        {"my%20file.png", std::nullopt, vault / "my%20file.png"},
        {"leak.png", std::nullopt, std::nullopt},
        {"inside-link.png", std::nullopt, vault / "Attachments/inside-link.png"},
        {"../" + outside.path().filename().native() + "/secret.png", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto note = c.note ? std::optional<std::string_view>(*c.note) : std::nullopt;
        EXPECT_EQ(store.url(c.name, note, &index), c.expected) << c.name;
    }
    EXPECT_EQ(store.url("far.png"), std::nullopt) << "without the index";
    // Top.md lies in the root, so the Notes folder is not among the places searched, and only the
    // index could have found the file.
    EXPECT_EQ(store.url("only-here.png", "Top.md"), std::nullopt);
}

}  // namespace
}  // namespace tovu
