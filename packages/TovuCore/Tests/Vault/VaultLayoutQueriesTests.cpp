/*
 * Checks the questions a vault layout answers without touching the disk: which folders hold notes,
 * what kind a folder is, where folders and lists appear in the sidebar, where a new note goes, and
 * how favorites follow renames. The setting calls return a changed copy, so they can be chained
 * and the original compared afterwards. Favorites are tested apart first, in their stored text
 * form, and then as part of a layout. Paths are relative to the vault, with "" for the root.
 */
#include "TovuCore/Vault/VaultLayout.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

using Strings = std::vector<std::string>;

// As loaded from a vault without legacy recording folders.
VaultLayout defaultLayoutAsLoaded() {
    VaultLayout layout;
    layout.occupiedLegacyFolders.clear();
    return layout;
}

TEST(VaultLayoutQueries, NonNoteFoldersAndThePathsInsideThem) {
    EXPECT_EQ(defaultLayoutAsLoaded().nonNoteFolders(), (Strings{"Attachments", "Chats", "Recordings"}));
    VaultLayout legacy = defaultLayoutAsLoaded();
    legacy.occupiedLegacyFolders = {"recordings"};
    EXPECT_EQ(legacy.nonNoteFolders(), (Strings{"Attachments", "Chats", "Recordings", "recordings"}));
    // A newly built layout has not looked at a vault and takes both legacy folders as occupied,
    // which keeps notes out of them until a load says otherwise.
    EXPECT_EQ(VaultLayout().nonNoteFolders(),
              (Strings{"Attachments", "Chats", "Recordings", "dictation_recordings", "recordings"}));
    VaultLayout shared = defaultLayoutAsLoaded();
    // Two roles in one folder give a single entry.
    shared.attachments = "Recordings";
    EXPECT_EQ(shared.nonNoteFolders(), (Strings{"Chats", "Recordings"}));

    const VaultLayout layout = defaultLayoutAsLoaded();
    // A folder is not inside itself, and whole path parts are compared, so "Recordings 2" is no
    // match. Extra slashes are ignored, but case counts. Archive is absent from the non-note
    // folders because it holds notes.
    const std::pair<std::string, bool> inside[] = {
        {"Recordings", false},
        {"", false},
        {"Recordings/2024/call.md", true},
        {"/Recordings//call.md", true},
        {"Recordings 2/call.md", false},
        {"recordings/call.md", false},
        {"Chats/a.jsonl", true},
        {"Archive/old.md", false},
    };
    for (const auto& [path, expected] : inside) EXPECT_EQ(layout.isInsideNonNoteFolder(path), expected) << path;

    VaultLayout media = defaultLayoutAsLoaded();
    // With a nested folder just that folder is set apart; its parent Media still takes notes.
    media.recordings = "Media/Audio";
    EXPECT_TRUE(media.isInsideNonNoteFolder("Media/Audio/x.md"));
    EXPECT_FALSE(media.isInsideNonNoteFolder("Media/x.md"));

    // Composed and decomposed spellings of a name are one folder.
    VaultLayout accented = defaultLayoutAsLoaded();
    accented.recordings = "Aufna\u0308hmen";
    EXPECT_TRUE(accented.isInsideNonNoteFolder("Aufn\u00e4hmen/a.md"));
    EXPECT_TRUE(accented.isNonNoteFolder("Aufn\u00e4hmen"));
}

TEST(VaultLayoutQueries, ArchiveNotesAndKinds) {
    const VaultLayout layout = defaultLayoutAsLoaded();
    EXPECT_TRUE(layout.isArchiveFolder("Archive"));
    EXPECT_TRUE(layout.isArchiveFolder("Archive/2023"));
    EXPECT_FALSE(layout.isArchiveFolder("Archived"));
    EXPECT_FALSE(layout.isArchiveFolder(""));
    // The path of a note is expected here, so "Archive" means a note of that name in the root,
    // which is not archived.
    EXPECT_FALSE(layout.isArchivedNote("Archive"));
    EXPECT_TRUE(layout.isArchivedNote("Archive/old.md"));

    EXPECT_TRUE(layout.canHoldNotes(""));
    EXPECT_TRUE(layout.canHoldNotes("Archive"));
    EXPECT_FALSE(layout.canHoldNotes("Chats"));
    EXPECT_FALSE(layout.canHoldNotes("Chats/sub"));

    // The kind belongs to the exact folder: Archive/2023 counts as an archive folder above, but
    // its kind is a plain folder.
    EXPECT_EQ(layout.kind("Archive"), VaultFolderKind::archive);
    EXPECT_EQ(layout.kind("Archive/2023"), VaultFolderKind::folder);
    EXPECT_EQ(layout.kind("Attachments"), VaultFolderKind::attachments);
    VaultLayout files = defaultLayoutAsLoaded();
    // When two roles share a folder, recordings takes precedence over attachments.
    files.recordings = "Files";
    files.attachments = "Files";
    EXPECT_EQ(files.kind("Files"), VaultFolderKind::recordings);

    EXPECT_EQ(layout.dictation(), "Recordings/dictation");
    EXPECT_EQ(layout.setApartFolders(), (std::array<std::string, 4>{"Recordings", "Attachments", "Chats", "Archive"}));
    EXPECT_EQ(rawValue(VaultFolderKind::attachments), "attachments");
    EXPECT_EQ(vaultFolderKind("chats"), VaultFolderKind::chats);
    EXPECT_EQ(vaultFolderKind("Chats"), std::nullopt);
}

// Archive sits under More by default and other folders sit in the sidebar. The two lists store
// departures from that, so moving a folder back to its default place removes its entry and adds
// none to the other list.
TEST(VaultLayoutQueries, SidebarPlacementRecordsOnlyDepartures) {
    const VaultLayout layout = defaultLayoutAsLoaded();
    EXPECT_TRUE(layout.isUnderMore("Archive"));
    EXPECT_FALSE(layout.isUnderMore("Archive/2023"));
    EXPECT_FALSE(layout.isUnderMore(""));

    const VaultLayout inSidebar = layout.setting("Archive", false);
    EXPECT_EQ(inSidebar.foldersInSidebar, Strings{"Archive"});
    EXPECT_FALSE(inSidebar.isUnderMore("Archive"));
    const VaultLayout back = inSidebar.setting("Archive", true);
    EXPECT_TRUE(back.foldersInSidebar.empty());
    EXPECT_TRUE(back.foldersUnderMore.empty());

    const VaultLayout projects = layout.setting("Projects", true).setting("Ideas", true);
    // The stored list is sorted, not kept in the order of the calls.
    EXPECT_EQ(projects.foldersUnderMore, (Strings{"Ideas", "Projects"}));
    EXPECT_TRUE(projects.setting("Projects", false).setting("Ideas", false).foldersUnderMore.empty());

    // The root has no placement, so setting it either way changes nothing.
    EXPECT_EQ(layout.setting("", true), layout);
    EXPECT_EQ(layout.setting("", false), layout);

    VaultLayout both = layout;
    // A folder found in both lists is treated as under More.
    both.foldersUnderMore = {"X"};
    both.foldersInSidebar = {"X"};
    EXPECT_TRUE(both.isUnderMore("X"));
}

TEST(VaultLayoutQueries, SidebarLists) {
    VaultLayout layout = defaultLayoutAsLoaded();
    EXPECT_EQ(layout.offeredLists(), (std::vector<VaultList>{VaultList::links, VaultList::reminders}));
    // A disabled list is offered nowhere, neither in the sidebar nor under More, yet its recorded
    // placement stays and still applies if it is enabled again.
    layout.remindersEnabled = false;
    layout.listsUnderMore = {VaultList::reminders};
    EXPECT_EQ(layout.offeredLists(), std::vector<VaultList>{VaultList::links});
    EXPECT_EQ(layout.sidebarLists(), std::vector<VaultList>{VaultList::links});
    EXPECT_TRUE(layout.moreLists().empty());
    EXPECT_TRUE(layout.isUnderMore(VaultList::reminders));

    const VaultLayout moved =
        defaultLayoutAsLoaded().setting(VaultList::reminders, true).setting(VaultList::links, true);
    // Lists keep their fixed order, links before reminders, although reminders was moved first.
    EXPECT_EQ(moved.listsUnderMore, (std::vector<VaultList>{VaultList::links, VaultList::reminders}));
    EXPECT_EQ(moved.moreLists(), (std::vector<VaultList>{VaultList::links, VaultList::reminders}));
    EXPECT_TRUE(moved.setting(VaultList::links, false).sidebarLists() == std::vector<VaultList>{VaultList::links});

    EXPECT_EQ(vault_list::target(VaultList::links), VaultScope::Target::links());
    EXPECT_EQ(vault_list::fromRawValue("tags"), std::nullopt);
}

TEST(VaultLayoutQueries, FoldersForNewNotes) {
    VaultLayout layout = defaultLayoutAsLoaded();
    layout.meetingNotes = "Meetings";
    EXPECT_EQ(layout.folderForNewNote(VoiceMemo::Kind::meeting), "Meetings");
    EXPECT_EQ(layout.folderForNewNote(VoiceMemo::Kind::dictation), "");
    // A folder inside Recordings can't hold notes, so the setting is passed over and the note goes
    // to the root.
    layout.meetingNotes = "Recordings/Meetings";
    EXPECT_EQ(layout.folderForNewNote(VoiceMemo::Kind::meeting), "");

    layout.newNotes = "Inbox";
    // The current folder wins if it can hold notes. Attachments can't, so the note goes to the
    // configured Inbox instead.
    EXPECT_EQ(layout.folderForNewNote(NewNoteFolder::notes, "Projects"), "Projects");
    EXPECT_EQ(layout.folderForNewNote(NewNoteFolder::notes, "Attachments"), "Inbox");
    EXPECT_EQ(defaultLayoutAsLoaded().folderForNewNote(NewNoteFolder::notes, ""), "");

    // Spaces and slashes around the name are removed here, but a text that begins with a slash, as
    // in the next line, ends up as the root "".
    EXPECT_EQ(layout.setting(" /Inbox/ ", NewNoteFolder::notes).newNotes, "Inbox");
    EXPECT_EQ(layout.setting("/Inbox", NewNoteFolder::notes).newNotes, "");
    EXPECT_EQ(layout.setting("Memos", NewNoteFolder::voiceMemos).noteFolder(NewNoteFolder::voiceMemos), "Memos");

    EXPECT_EQ(new_note_folder::title(NewNoteFolder::meetings), "Meeting Notes");
    EXPECT_EQ(new_note_folder::icon(NewNoteFolder::notes), "square.and.pencil");
    EXPECT_EQ(new_note_folder::fromRawValue("voiceMemos"), NewNoteFolder::voiceMemos);
    EXPECT_EQ(new_note_folder::fromRawValue("memos"), std::nullopt);
}

TEST(VaultFavorite, StoredFormsBothWays) {
    struct Case {
        std::string stored;
        std::optional<VaultFavorite> expected;
    };
    // A trailing slash marks a folder, and its absence a note. Spaces around each part are
    // trimmed, and empty, "." and ".." parts are dropped, so "../a.md" stays within the vault as
    // a.md. A leading slash or a text with no parts left gives no favorite.
    const Case cases[] = {
        {"Notes/Plan.md", VaultFavorite::note("Notes/Plan.md")},
        {"Projects/", VaultFavorite::folder("Projects")},
        {" Notes / Plan.md ", VaultFavorite::note("Notes/Plan.md")},
        {"Projects//Sub/", VaultFavorite::folder("Projects/Sub")},
        {"./a.md", VaultFavorite::note("a.md")},
        {"../a.md", VaultFavorite::note("a.md")},
        {"/Notes/Plan.md", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(VaultFavorite::fromStored(c.stored), c.expected) << c.stored;

    EXPECT_EQ(VaultFavorite::note("Notes/Plan.md").name(), "Plan");
    EXPECT_EQ(VaultFavorite::folder("Projects").name(), "Projects");
    EXPECT_EQ(VaultFavorite::folder("Projects").stored(), "Projects/");
    // Notes lose their extension in the displayed name, but a dot in a folder name is part of it.
    EXPECT_EQ(VaultFavorite::folder("v1.2").name(), "v1.2");
    EXPECT_NE(VaultFavorite::note("Projects"), VaultFavorite::folder("Projects"));
    EXPECT_EQ(VaultFavorite::note("Re\u0301sume\u0301.md"), VaultFavorite::note("R\u00e9sum\u00e9.md"));
    // The two spellings compare equal, so their hashes must agree as well, or a hashed set could
    // hold both.
    EXPECT_EQ(std::hash<VaultFavorite>()(VaultFavorite::note("Re\u0301sume\u0301.md")),
              std::hash<VaultFavorite>()(VaultFavorite::note("R\u00e9sum\u00e9.md")));
}

TEST(VaultFavorite, LayoutEditsFollowNotes) {
    using Favorites = std::vector<VaultFavorite>;
    VaultLayout layout = defaultLayoutAsLoaded();
    // A note and a folder share the path A.md here, to show that the edits below go by kind as
    // well as by path.
    layout.favorites = {VaultFavorite::note("A.md"), VaultFavorite::folder("A.md"), VaultFavorite::note("C.md")};

    // The renamed note keeps its place in the list, and the folder of the same path is untouched.
    EXPECT_EQ(layout.followingNote("A.md", "B.md")->favorites,
              (Favorites{VaultFavorite::note("B.md"), VaultFavorite::folder("A.md"), VaultFavorite::note("C.md")}));
    // C.md is a favorite already, so the entry for A.md disappears and the existing one stays
    // where it was, which avoids a duplicate.
    EXPECT_EQ(layout.followingNote("A.md", "C.md")->favorites,
              (Favorites{VaultFavorite::folder("A.md"), VaultFavorite::note("C.md")}));
    EXPECT_EQ(layout.followingNote("A.md", "A.md")->favorites, layout.favorites);
    // No value means that no favorite was concerned. Renaming a note to its own name, just above,
    // does return a layout, with the same favorites.
    EXPECT_EQ(layout.followingNote("Z.md", "Y.md"), std::nullopt);

    EXPECT_EQ(layout.forgettingNote("Z.md"), std::nullopt);
    EXPECT_EQ(layout.forgettingNote("A.md")->favorites,
              (Favorites{VaultFavorite::folder("A.md"), VaultFavorite::note("C.md")}));

    // Adding a favorite that is already there moves it to the end, so A.md goes from first to
    // last, and doing it twice still leaves one entry.
    const auto twice = layout.setting(VaultFavorite::note("A.md"), true).setting(VaultFavorite::note("A.md"), true);
    EXPECT_EQ(twice.favorites,
              (Favorites{VaultFavorite::folder("A.md"), VaultFavorite::note("C.md"), VaultFavorite::note("A.md")}));
    EXPECT_EQ(layout.setting(VaultFavorite::note("Q.md"), false), layout);
    EXPECT_FALSE(layout.setting(VaultFavorite::folder("A.md"), false).isFavorite(VaultFavorite::folder("A.md")));
}

}  // namespace
}  // namespace tovu
