#include "TemporaryPreferences.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuTestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tovu {
namespace {

namespace fs = std::filesystem;

// Every file below the folder with its content, and every folder, to see that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(entry.path(), folder).string();
        items[path] = entry.is_regular_file() ? testing::readFile(entry.path()) : "<folder>";
    }
    return items;
}

// Paths that an agent or another program could hand the store to reach outside the vault.
TEST(NoteStoreTraversal, NothingOutsideTheVaultChanges) {
    testing::useTemporaryPreferences();
    testing::TemporaryDirectory directory;
    const fs::path root = directory / "Vault";
    const fs::path outside = directory / "Outside";
    testing::writeFile(outside / "canary.md", "canary");
    testing::writeFile(outside / "Folder/inner.md", "inner");
    testing::writeFile(root / "Note.md", "[[canary]]");
    testing::writeFile(root / "A/f.txt", "file");
    testing::writeFile(root / "Recordings/Take/transcript.json", R"({"status":"completed"})");
    fs::create_directory_symlink(outside, root / "Link");
    const auto before = snapshot(outside);

    NoteStore store(root, VaultLayout());
    const NoteFile inside = *store.noteAtRelativePath("Note.md");
    const NoteFile escaping(root / "../Outside/canary.md", "../Outside/canary.md", Date());
    const NoteFile absolute(outside / "canary.md", (outside / "canary.md").string(), Date());
    const NoteFile linked(root / "Link/canary.md", "Link/canary.md", Date());
    const std::vector<NoteFile> strangers{escaping, absolute, linked};
    const std::vector<std::string> paths{"../Outside", "../Outside/canary.md", (outside / "canary.md").string(),
                                         "Link",       "Link/canary.md",       std::string("A\0/x", 4),
                                         "A/../../Outside/canary.md"};

    std::size_t refused = 0;
    const auto attempt = [&](const std::function<void()>& operation) {
        try {
            operation();
        } catch (const std::exception&) {
            ++refused;
        }
    };
    for (const auto& note : strangers) {
        attempt([&] { store.read(note); });
        attempt([&] { store.write("overwritten", note, std::nullopt); });
        attempt([&] { store.write("overwritten", note, "canary", VersionCause::typing); });
        attempt([&] { NoteStore::write("overwritten", note, "canary", root, std::nullopt); });
        attempt([&] { store.duplicate(note); });
        attempt([&] { store.deleteNote(note); });
        attempt([&] { store.rename(note, "Renamed", false, false); });
        attempt([&] { store.relocate(note, ""); });
        attempt([&] { store.settledRecording(note); });
        EXPECT_TRUE(store.previews({note}).empty());
        EXPECT_TRUE(store.bodies({note}).empty());
    }
    for (const auto& path : paths) {
        EXPECT_FALSE(store.noteAtRelativePath(path)) << path;
        EXPECT_TRUE(store.listNotesInFolder(path).empty()) << path;
        EXPECT_TRUE(store.contents(path).notePaths.empty()) << path;
        attempt([&] { store.createFolder("New", path); });
        attempt([&] { store.create("New", "text", path); });
        attempt([&] { store.relocate(inside, path); });
        attempt([&] { store.move(inside, directory / "Other", path); });
        attempt([&] { store.renameFolder(path, "Renamed"); });
        attempt([&] { store.deleteFolder(path); });
        attempt([&] { store.deleteFile(path); });
        attempt([&] { store.renameFile(path, "renamed.md"); });
        attempt([&] { store.recordURL(path); });
        EXPECT_FALSE(store.recordingDirectory(path + "/Take")) << path;
    }
    attempt([&] { NoteStore::writeNewNoteText("new", outside / "new.md", root); });
    attempt([&] { store.renameFile("A/f.txt", "../../Outside/canary.md"); });
    attempt([&] { store.renameFolder("A", "../Outside"); });
    attempt([&] { store.createFolder("../Outside", ""); });
    // A title is only ever a file name in the note's own folder.
    EXPECT_EQ(store.rename(inside, "../../Outside/canary", false, false).relativePath.find('/'), std::string::npos);

    EXPECT_EQ(snapshot(outside), before);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace tovu
