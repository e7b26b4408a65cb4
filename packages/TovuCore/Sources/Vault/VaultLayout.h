#pragma once

#include "TovuCore/Recording/VoiceMemo.h"
#include "TovuCore/Vault/VaultFavorite.h"
#include "TovuCore/Vault/VaultFolderKind.h"
#include "TovuCore/Vault/VaultScope.h"
#include "TovuPlatform/fs/Files.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// The fixed sidebar lists that a layout can move into the sidebar's more section.
enum class VaultList { links, reminders };

namespace vault_list {
inline constexpr std::array<VaultList, 2> allCases{VaultList::links, VaultList::reminders};
std::string_view rawValue(VaultList list);
std::optional<VaultList> fromRawValue(std::string_view raw);
// What the list selects in the sidebar.
VaultScope::Target target(VaultList list);
}  // namespace vault_list

// The kinds of new note that have a folder of their own in the layout.
enum class NewNoteFolder { notes, meetings, voiceMemos };

namespace new_note_folder {
inline constexpr std::array<NewNoteFolder, 3> allCases{NewNoteFolder::notes, NewNoteFolder::meetings,
                                                       NewNoteFolder::voiceMemos};
std::string_view rawValue(NewNoteFolder choice);
std::optional<NewNoteFolder> fromRawValue(std::string_view raw);
std::string_view title(NewNoteFolder choice);
// A system symbol name.
std::string_view icon(NewNoteFolder choice);
}  // namespace new_note_folder

// A vault's layout settings, kept in ".tovu/layout.json": the special folders, the display name,
// sidebar placement, favorites, the folders of new notes, the daily-note template and Today.
// Every folder path is vault-relative with "/" between components and "" for the vault root;
// reading the file cleans every path, values set directly are used as set. Text compares by
// canonical equivalence throughout, so a name written on one machine in composed form matches
// the same name on disk in decomposed form.
struct VaultLayout {
    static constexpr std::string_view defaultRecordings = "Recordings";
    static constexpr std::string_view defaultAttachments = "Attachments";
    static constexpr std::string_view defaultChats = "Chats";
    static constexpr std::string_view defaultArchive = "Archive";
    static constexpr std::string_view dictationSubfolder = "dictation";
    static constexpr std::array<std::string_view, 2> legacyRecordingFolders{"recordings", "dictation_recordings"};
    static constexpr std::string_view stateFolderName = ".tovu";
    static constexpr std::string_view fileName = "layout.json";

    std::string recordings{defaultRecordings};
    std::string attachments{defaultAttachments};
    std::string chats{defaultChats};
    std::string archive{defaultArchive};
    // The display name; absent means the vault folder's own name.
    std::optional<std::string> name;
    // Departures from the default sidebar placement (special folders under more, others not).
    std::vector<std::string> foldersUnderMore;
    std::vector<std::string> foldersInSidebar;
    std::vector<VaultList> listsUnderMore;
    std::vector<VaultFavorite> favorites;
    bool remindersEnabled = true;
    std::string meetingNotes;
    std::string voiceMemoNotes;
    std::string newNotes;
    std::optional<std::string> dailyNoteTemplate;
    bool showsToday = false;
    // The legacy recording folders that hold recordings; found on disk, never stored.
    std::vector<std::string> occupiedLegacyFolders{legacyRecordingFolders.begin(), legacyRecordingFolders.end()};

    // The default layout.
    VaultLayout() = default;
    // The four special folders, each cleaned with its default as fallback; everything else default.
    VaultLayout(std::string_view recordings, std::string_view attachments, std::string_view chats,
                std::string_view archive);
    static const VaultLayout& defaultLayout();

    // --- The layout file ---

    static std::filesystem::path layoutURL(const std::filesystem::path& vault);
    // The vault's layout through a process-wide cache that holds while the file is unchanged.
    // Reads the file now. Never fails: a missing or unusable file gives the defaults. A vault
    // session reads through its VaultLayoutCache instead.
    static VaultLayout load(const std::filesystem::path& vault);
    // Writes the layout's keys into the file's JSON object, keeping keys it does not know. A file
    // that cannot be read or parsed is set aside as "layout.json.unreadable" first. Throws
    // platform::FileError or platform::JsonError.
    static void save(const VaultLayout& layout, const std::filesystem::path& vault);
    // The loaded layout's display name.
    static std::string loadedDisplayName(const std::filesystem::path& vault);
    // `name`, else the vault folder's own name.
    std::string displayName(const std::filesystem::path& vault) const;

    // JSON form of the file: none when a key holds a value of the wrong type.
    static std::optional<VaultLayout> decoded(const nlohmann::json& json);
    nlohmann::json encoded() const;

    // --- Cleaning ---

    // The folder path with empty, ".", ".." and blank components dropped and the rest trimmed;
    // the fallback when nothing is left, the text begins with "/" or it leads into the vault's
    // state folder.
    static std::string sanitized(std::string_view value, std::string_view fallback);
    static std::optional<std::string> sanitizedName(std::optional<std::string_view> name);
    // Cleaned, without "" and repeats, in plain order.
    static std::vector<std::string> sanitizedPaths(const std::vector<std::string>& list);

    // --- Folder roles ---

    // The recordings, attachments and chats folders and the occupied legacy folders, in plain order.
    std::vector<std::string> nonNoteFolders() const;
    bool isNonNoteFolder(std::string_view folder) const;
    // Strictly below a non-note folder, by components.
    bool isInsideNonNoteFolder(std::string_view path) const;
    // The archive itself or any folder below it.
    bool isArchiveFolder(std::string_view folder) const;
    // Strictly below the archive.
    bool isArchivedNote(std::string_view path) const;
    bool canHoldNotes(std::string_view folder) const;
    // recordings, attachments, chats, archive.
    std::array<std::string, 4> setApartFolders() const;
    std::string dictation() const;
    VaultFolderKind kind(std::string_view folder) const;

    // --- Sidebar placement ---

    bool isUnderMore(std::string_view folder) const;
    bool isUnderMore(VaultList list) const;
    VaultLayout setting(std::string_view folder, bool underMore) const;
    VaultLayout setting(VaultList list, bool underMore) const;
    std::vector<VaultList> offeredLists() const;
    std::vector<VaultList> sidebarLists() const;
    std::vector<VaultList> moreLists() const;

    // --- Folders for new notes ---

    const std::string& noteFolder(NewNoteFolder choice) const;
    VaultLayout setting(std::string_view folder, NewNoteFolder choice) const;
    std::string folderForNewNote(VoiceMemo::Kind recording) const;
    std::string folderForNewNote(NewNoteFolder choice, std::string_view browsing) const;

    // --- Favorites ---

    bool isFavorite(const VaultFavorite& favorite) const;
    // Marking appends (moving an existing entry to the end); unmarking removes.
    VaultLayout setting(const VaultFavorite& favorite, bool isFavorite) const;
    // The note favorite of `from` made one of `to`, in place; none when `from` is no favorite.
    std::optional<VaultLayout> followingNote(std::string_view from, std::string_view to) const;
    std::optional<VaultLayout> forgettingNote(std::string_view path) const;

    // --- Following a renamed folder ---

    // Every folder setting (archive, the folders of new notes of each kind), sidebar entry and
    // favorite under `from` moved under `to`; the sidebar lists sorted, repeated favorites dropped.
    // None when the result equals this layout. Comparison is exact.
    std::optional<VaultLayout> followingFolder(std::string_view from, std::string_view to) const;
    // `to` and what follows `from` in `path`, when `path` is `from` or lies below it.
    static std::optional<std::string> relocated(std::string_view path, std::string_view from, std::string_view to);
    // Whether `path` is `container` or lies below it; false for an empty container.
    static bool isWithin(std::string_view path, std::string_view container);

    friend bool operator==(const VaultLayout& a, const VaultLayout& b);
};

// One vault's layout as its session keeps it: read again only when the file's modification time,
// size or inode changed since the last load or save; a save keeps the layout it wrote. Any thread
// may call it.
class VaultLayoutCache {
public:
    explicit VaultLayoutCache(const std::filesystem::path& vault);
    VaultLayoutCache(const VaultLayoutCache&) = delete;
    VaultLayoutCache& operator=(const VaultLayoutCache&) = delete;

    const std::filesystem::path& vault() const { return vault_; }
    // Never fails, as VaultLayout::load.
    VaultLayout load();
    // Throws as VaultLayout::save; the cache is unchanged then.
    void save(const VaultLayout& layout);
    // The next load reads the file.
    void invalidate();

private:
    // What tells one version of the layout file from another: an atomic save gives the file a new
    // inode, and an edit in place changes its time or size.
    struct FileStamp {
        std::int64_t modifiedNanoseconds = 0;
        std::uint64_t size = 0;
        platform::FileIdentity identity;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    struct Entry {
        VaultLayout layout;
        std::optional<FileStamp> stamp;  // absent when the file was missing
    };
    static std::optional<FileStamp> stampOf(const std::filesystem::path& file);

    const std::filesystem::path vault_;
    std::mutex lock_;
    std::optional<Entry> entry_;
};

}  // namespace tovu
