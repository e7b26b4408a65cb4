#include "TemporaryPreferences.h"

#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuCore/Vault/AttachmentStore.h"
#include "TovuCore/Vault/DailyNotes.h"
#include "TovuPlatform/dates/Calendar.h"
#include "TovuTestSupport/FolderSwapper.h"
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

// A vault with a note and a file beside the folder of a test.
struct TraversalVault {
    TraversalVault() {
        testing::useTemporaryPreferences();
        testing::writeFile(root / "Note.md", "[[canary]]");
        testing::writeFile(root / "A/f.txt", "file");
    }
    testing::TemporaryDirectory directory;
    const fs::path root = directory / "Vault";
};

// Paths that an agent or another program could hand the store to reach outside the vault.
TEST(NoteStoreTraversal, NothingOutsideTheVaultChanges) {
    TraversalVault vault;
    const auto& [directory, root] = vault;
    const fs::path outside = directory / "Outside";
    testing::writeFile(outside / "canary.md", "canary");
    testing::writeFile(outside / "Folder/inner.md", "inner");
    testing::writeFile(root / "Recordings/Take/transcript.json", R"({"status":"completed"})");
    fs::create_directory_symlink(outside, root / "Link");
    const auto before = snapshot(outside);

    NoteStore store(root, VaultLayout());
    NoteStore otherStore(directory / "Other", VaultLayout());
    const NoteFile inside = *store.noteAtRelativePath("Note.md");
    const NoteFile escaping(root / "../Outside/canary.md", "../Outside/canary.md", Date());
    const NoteFile absolute(outside / "canary.md", (outside / "canary.md").string(), Date());
    const NoteFile linked(root / "Link/canary.md", "Link/canary.md", Date());
    const std::vector<NoteFile> strangers{escaping, absolute, linked};
    const std::vector<std::string> paths{
        "../Outside",     "../Outside/canary.md",  (outside / "canary.md").string(), "Link",
        "Link/canary.md", std::string("A\0/x", 4), "A/../../Outside/canary.md"};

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
        attempt([&] { (void)store.write("overwritten", note, "canary", VersionCause::typing); });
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
        attempt([&] { store.move(inside, otherStore, path); });
        attempt([&] { store.renameFolder(path, "Renamed"); });
        attempt([&] { store.deleteFolder(path); });
        attempt([&] { store.deleteFile(path); });
        attempt([&] { store.renameFile(path, "renamed.md"); });
        attempt([&] { store.recordURL(path); });
        EXPECT_FALSE(store.recordingDirectory(path + "/Take")) << path;
    }
    attempt([&] { store.writeNewNoteText("new", outside / "new.md"); });
    attempt([&] { store.renameFile("A/f.txt", "../../Outside/canary.md"); });
    attempt([&] { store.renameFolder("A", "../Outside"); });
    attempt([&] { store.createFolder("../Outside", ""); });
    // A title is only ever a file name in the note's own folder.
    EXPECT_EQ(store.rename(inside, "../../Outside/canary", false, false).relativePath.find('/'), std::string::npos);

    EXPECT_EQ(snapshot(outside), before);
    EXPECT_GT(refused, 0u);
}

// Names with a NUL, which the file system would cut short, and every change of the vault's own
// state folder: refused before anything is touched, whatever the operation.
TEST(NoteStoreTraversal, NoNameWithANulAndNothingOfTheStateFolderChanges) {
    TraversalVault vault;
    const auto& [directory, root] = vault;
    const fs::path other = directory / "Other";
    testing::writeFile(root / ".tovu/layout.json", "{}");
    testing::writeFile(root / ".tovu/kept/state.md", "state");
    testing::writeFile(other / ".tovu/layout.json", "{}");
    NoteStore store(root, VaultLayout());
    NoteStore otherStore(other, VaultLayout());
    const NoteFile inside = *store.noteAtRelativePath("Note.md");
    const NoteFile stateNote(root / ".tovu/kept/state.md", ".tovu/kept/state.md", Date());
    // A deletion record of the kind another device could sync in, leading back into the state folder.
    auto deletedIntoState = *store.deleteNote(store.create("Doomed", "doomed", ""));
    deletedIntoState.originalPath = ".tovu/kept/Doomed.md";
    const platform::Calendar calendar(platform::TimeZone::named("UTC"), "en_US");
    const DailyNoteSettings inStateFolder(".tovu", "", std::nullopt, DailyNoteSettings::Source::tovu);
    const auto before = snapshot(directory.path());

    const std::string nul("x\0y", 3);
    const std::vector<std::pair<std::string, std::function<void()>>> withNul{
        {"createFolder", [&] { store.createFolder(nul, ""); }},
        {"create", [&] { store.create(nul, "text", ""); }},
        {"rename", [&] { store.rename(inside, nul, false, false); }},
        {"renameUpdatingLinks", [&] { store.renameUpdatingLinks(inside, nul, false, false); }},
        {"renameFolder", [&] { store.renameFolder("A", nul); }},
        {"renameFile", [&] { store.renameFile("A/f.txt", nul); }},
        {"renameFileUpdatingEmbeds", [&] { store.renameFileUpdatingEmbeds("A/f.txt", nul); }},
        {"renameFolderUpdatingLinks", [&] { store.renameFolderUpdatingLinks("A", nul); }},
        {"fileName", [&] { NoteStore::fileName(nul, "f.txt"); }},
    };
    for (const auto& [name, operation] : withNul) EXPECT_ANY_THROW(operation()) << name;

    // Paths with a NUL that, cut short there, name a note, a file or a folder that is there: no
    // operation may reach them, and none answers with something that is not on disk.
    const std::string nulFile("A/f.txt\0.md", 11);
    const std::string nulFolder("A\0/B", 4);
    const NoteFile nulNote(root / std::string("Note.md\0.md", 11), std::string("Note.md\0.md", 11), Date());
    const std::vector<std::pair<std::string, std::function<void()>>> nulPaths{
        {"read", [&] { store.read(nulNote); }},
        {"write", [&] { store.write("changed", nulNote, std::nullopt); }},
        {"guarded write", [&] { (void)store.write("changed", nulNote, "[[canary]]", VersionCause::typing); }},
        {"writeNewNoteText", [&] { store.writeNewNoteText("new", root / std::string("New.md\0.md", 11)); }},
        {"duplicate", [&] { store.duplicate(nulNote); }},
        {"deleteNote", [&] { store.deleteNote(nulNote); }},
        {"rename", [&] { store.rename(nulNote, "Renamed", false, false); }},
        {"renameUpdatingLinks", [&] { store.renameUpdatingLinks(nulNote, "Renamed", false, false); }},
        {"relocate a note", [&] { store.relocate(nulNote, "A"); }},
        {"relocate into", [&] { store.relocate(inside, nulFolder); }},
        {"moveUpdatingLinks", [&] { store.moveUpdatingLinks(inside, nulFolder); }},
        {"move a note", [&] { store.move(nulNote, otherStore, ""); }},
        {"move into", [&] { store.move(inside, otherStore, std::string(".\0/A", 4)); }},
        {"create in", [&] { store.create("New", "text", nulFolder); }},
        {"createFolder in", [&] { store.createFolder("New", nulFolder); }},
        {"renameFolder", [&] { store.renameFolder(nulFolder, "Renamed"); }},
        {"renameFolderUpdatingLinks", [&] { store.renameFolderUpdatingLinks(nulFolder, "Renamed"); }},
        {"renameFile", [&] { store.renameFile(nulFile, "g.txt"); }},
        {"renameFileUpdatingEmbeds", [&] { store.renameFileUpdatingEmbeds(nulFile, "g.txt"); }},
    };
    for (const auto& [name, operation] : nulPaths) EXPECT_ANY_THROW(operation()) << name;
    // A delete of something that is not there answers nothing, or is refused.
    const auto deletesNothing = [](const std::function<std::optional<DeletedNote>()>& operation) {
        try {
            return !operation();
        } catch (const std::exception&) {
            return true;
        }
    };
    EXPECT_TRUE(deletesNothing([&] { return store.deleteFolder(nulFolder); }));
    EXPECT_TRUE(deletesNothing([&] { return store.deleteFile(nulFile); }));
    EXPECT_TRUE(deletesNothing([&] { return store.deleteFile(std::string("A\0/f.txt", 9)); }));
    EXPECT_FALSE(store.noteAtRelativePath(nulNote.relativePath));
    EXPECT_TRUE(store.listNotesInFolder(nulFolder).empty());
    EXPECT_TRUE(store.contents(nulFolder).notePaths.empty());
    EXPECT_TRUE(store.previews({nulNote}).empty());
    EXPECT_TRUE(store.bodies({nulNote}).empty());

    // A batch never throws: its one note's failure is thrown here as a single move would.
    const auto refusedAlone = [](const NoteBatchMoveResult& result) {
        if (result.moved.empty() && result.failures.size() == 1) std::rethrow_exception(result.failures.front().error);
    };
    std::vector<std::pair<std::string, std::function<void()>>> stateFolder{
        {"write", [&] { store.write("changed", stateNote, std::nullopt); }},
        {"guarded write", [&] { (void)store.write("changed", stateNote, "state", VersionCause::typing); }},
        {"writeNewNoteText", [&] { store.writeNewNoteText("new", root / ".tovu/new.md"); }},
        {"duplicate", [&] { store.duplicate(stateNote); }},
        {"deleteNote", [&] { store.deleteNote(stateNote); }},
        {"rename", [&] { store.rename(stateNote, "Visible", false, false); }},
        {"relocate out", [&] { store.relocate(stateNote, ""); }},
        {"relocate in", [&] { store.relocate(inside, ".tovu"); }},
        {"move in", [&] { store.move(inside, store, ".tovu/kept"); }},
        {"move into another vault's", [&] { store.move(inside, otherStore, ".tovu"); }},
        {"move out to another vault", [&] { store.move(stateNote, otherStore, ""); }},
        {"renameUpdatingLinks", [&] { store.renameUpdatingLinks(stateNote, "Visible", false, false); }},
        {"moveUpdatingLinks out", [&] { store.moveUpdatingLinks(stateNote, ""); }},
        {"moveUpdatingLinks in", [&] { store.moveUpdatingLinks(inside, ".tovu"); }},
        {"renameFolderUpdatingLinks", [&] { store.renameFolderUpdatingLinks(".tovu", "Visible"); }},
        {"renameFolderUpdatingLinks onto", [&] { store.renameFolderUpdatingLinks("A", ".tovu"); }},
        {"renameFileUpdatingEmbeds", [&] { store.renameFileUpdatingEmbeds(".tovu/layout.json", "x.json"); }},
        {"batch move in", [&] { refusedAlone(store.move(std::vector{inside}, store, ".tovu")); }},
        {"batch move out", [&] { refusedAlone(store.move(std::vector{stateNote}, store, "")); }},
        {"restore into", [&] { store.restore(deletedIntoState); }},
        {"restoreItem into", [&] { (void)store.restoreItem(deletedIntoState); }},
    };
    for (const std::string path : {".tovu", ".tovu/kept", ".TOVU", "./.tovu"}) {
        stateFolder.emplace_back("createFolder in " + path, [&, path] { store.createFolder("New", path); });
        stateFolder.emplace_back("create in " + path, [&, path] { store.create("New", "text", path); });
        stateFolder.emplace_back("renameFolder " + path, [&, path] { store.renameFolder(path, "Visible"); });
        stateFolder.emplace_back("deleteFolder " + path, [&, path] { store.deleteFolder(path); });
        stateFolder.emplace_back("deleteFile " + path, [&, path] { store.deleteFile(path); });
        stateFolder.emplace_back("renameFile " + path, [&, path] { store.renameFile(path, "visible"); });
    }
    stateFolder.emplace_back("createFolder", [&] { store.createFolder(".tovu", ""); });
    stateFolder.emplace_back("createFolder", [&] { store.createFolder(".Tovu", ""); });
    stateFolder.emplace_back("renameFolder onto", [&] { store.renameFolder("A", ".TOVU"); });
    stateFolder.emplace_back("deleteFile inside", [&] { store.deleteFile(".tovu/layout.json"); });
    stateFolder.emplace_back("renameFile inside", [&] { store.renameFile(".tovu/layout.json", "other.json"); });
    for (const auto& [name, operation] : stateFolder) {
        try {
            operation();
            ADD_FAILURE() << name << " was not refused";
        } catch (const NoteError& error) {
            EXPECT_EQ(error.code(), NoteErrorCode::notANote) << name << ": " << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << name << ": " << error.what();
        }
    }

    // A daily note is never made in a hidden folder, the state folder included.
    EXPECT_THROW(store.dailyNote(Date(), inStateFolder, calendar), DailyNoteError);

    EXPECT_EQ(snapshot(directory.path()), before);
    // What the store answers afterwards names only what is there.
    EXPECT_TRUE(store.noteAtRelativePath("Note.md"));
    ASSERT_EQ(store.recentlyDeleted().size(), 1u);
    EXPECT_EQ(store.recentlyDeleted().front().originalPath, "Doomed.md");
}

// The store checks a path where it uses it: a folder of the vault swapped for a link to outside
// and back, at least 10,000 times and all through 150 rounds in which its notes are written,
// read, created, copied, renamed, moved in and out and deleted to the trash, and attachments are
// written, copied and deleted, never leads anything outside the vault to change.
TEST(NoteStoreTraversal, AFolderSwappedForALinkMidOperationLeavesTheOutsideAlone) {
    TraversalVault vault;
    const auto& [directory, root] = vault;
    const fs::path outside = directory / "Outside";
    // The same names as inside, so that a followed link would find something to change.
    testing::writeFile(outside / "Folder/Note.md", "canary");
    testing::writeFile(outside / "Folder/Renamed.md", "canary renamed");
    testing::writeFile(outside / "Folder/Deeper/other.md", "other");
    // A folder of the same name on both sides, for the walks that go into it.
    testing::writeFile(outside / "Folder/Sub/secret.md", "canary secret");
    // What the store and the attachments folder delete, copy into and read in a round.
    testing::writeFile(outside / "Folder/Doomed.md", "canary doomed");
    testing::writeFile(outside / "Folder/Gone/kept.md", "canary folder");
    testing::writeFile(outside / "Folder/Media/picture.png", "canary picture");
    testing::writeFile(outside / "Folder/Media/copied.png", "canary copied");
    testing::writeFile(directory / "Staged/copied.png", "staged");
    testing::writeFile(root / "Folder/Note.md", "note");
    testing::writeFile(root / "Folder/Sub/inside.md", "inside");
    fs::create_directory_symlink(outside / "Folder", root / "Swap");
    const auto before = testing::digestListing(outside);

    NoteStore store(root, VaultLayout());
    VaultLayout mediaLayout;
    mediaLayout.attachments = "Folder/Media";
    const AttachmentStore attachments(root, mediaLayout);
    NoteFile note = *store.noteAtRelativePath("Folder/Note.md");
    int round = 0;
    // Listings that reached the outside folder: only it has these notes.
    int listedOutside = 0;
    const auto countOutside = [&](const std::vector<std::string>& paths) {
        for (const auto& path : paths)
            listedOutside += path == "Folder/Deeper/other.md" || path == "Folder/Sub/secret.md";
    };
    // One round of everything; each step may be refused while the folder is the link.
    const auto operations = [&] {
        const auto attempt = [&](const std::function<void()>& operation) {
            try {
                operation();
            } catch (const std::exception&) {
            }
        };
        ++round;
        attempt([&] { store.write("written " + std::to_string(round), note, std::nullopt); });
        attempt([&] { store.read(note); });
        attempt([&] {
            (void)store.write("guarded " + std::to_string(round), note, store.read(note), VersionCause::typing);
        });
        attempt([&] { store.create("Created", "new", "Folder"); });
        attempt([&] { store.createFolder("Made", "Folder"); });
        attempt([&] { note = store.rename(note, "Renamed", true, false); });
        attempt([&] { note = store.rename(note, "Note", true, false); });
        attempt([&] { note = store.relocate(note, ""); });
        attempt([&] { note = store.relocate(note, "Folder"); });
        attempt([&] { store.renameFile("Folder/Made", "Made again"); });
        attempt([&] { store.deleteNote(store.create("Doomed", "doomed", "Folder")); });
        attempt([&] { store.deleteFolder(store.createFolder("Gone", "Folder")); });
        attempt([&] { store.deleteFile(attachments.write("picture", "picture.png")); });
        attempt([&] { store.deleteFile(attachments.copy(directory / "Staged/copied.png")); });
        attempt([&] {
            std::vector<std::string> paths;
            for (const auto& listed : store.listNotesInFolder("Folder")) paths.push_back(listed.relativePath);
            countOutside(paths);
        });
        attempt([&] { countOutside(store.contents("Folder").notePaths); });
    };
    testing::FolderSwapper swapper(root / "Folder", root / "Swap");
    for (int rounds = 0; rounds < 150; ++rounds) operations();
    swapper.stop();

    EXPECT_EQ(testing::digestListing(outside), before);  // no file changed, none appeared, none went
    EXPECT_EQ(listedOutside, 0);                         // no walk went on below the link
    ASSERT_FALSE(fs::is_symlink(root / "Folder"));
    // With the folder back in place, the same round goes through, into the vault.
    note = store.rename(store.relocate(note, "Folder"), "Note", true, false);
    ASSERT_EQ(note.relativePath, "Folder/Note.md");
    store.write("final", note, std::nullopt);
    EXPECT_EQ(testing::readFile(root / "Folder/Note.md"), "final");
    operations();
    // Deletes reach the trash and copies the attachments folder, of the vault.
    const auto deleted = store.deleteNote(store.create("Doomed", "doomed", "Folder"));
    ASSERT_TRUE(deleted && deleted->trashURL);
    EXPECT_EQ(testing::readFile(*deleted->trashURL), "doomed");
    EXPECT_EQ(testing::readFile(root / attachments.copy(directory / "Staged/copied.png")), "staged");
    EXPECT_EQ(testing::digestListing(outside), before);
}

}  // namespace
}  // namespace tovu
