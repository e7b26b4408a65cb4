/*
 * Reads, cleans, compares and writes a vault's layout settings. On reading, the JSON is decoded
 * through the sanitizing functions, with defaults for an unusable file, and a disk scan then finds
 * the legacy folders that hold recordings. Saving merges the encoded keys into the file's existing
 * object, so unknown keys survive, and replaces the file atomically. VaultLayoutCache wraps both
 * directions, comparing a file stamp to decide whether to read again and guarding its entry with a
 * mutex.
 */
#include "TovuCore/Vault/VaultLayout.h"

#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/VaultPaths.h"
#include "TovuPlatform/base/EnumNames.h"
#include "TovuPlatform/cloud/CloudPlaceholders.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"
#include "TovuPlatform/json/JsonParsing.h"
#include "TovuPlatform/text/CaseMapping.h"
#include "TovuPlatform/text/Graphemes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

namespace tovu {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Counted in graphemes, not bytes, when a display name is cut.
constexpr std::size_t maximumNameCharacters = 120;

// The keys the layout owns in the file, in the order a save removes them.
constexpr std::array<const char*, 15> layoutKeys = {
    "name",
    "recordings",
    "attachments",
    "chats",
    "archive",
    "foldersUnderMore",
    "foldersInSidebar",
    "favorites",
    "listsUnderMore",
    "meetingNotes",
    "voiceMemoNotes",
    "newNotes",
    "remindersEnabled",
    "dailyNoteTemplate",
    "showsToday",
};

constexpr std::array<std::string_view, 8> recordingMarkers = {
    "transcript.json", "transcript.md", "transcription.json", "transcription.md", "memo.json", "memo.md",
    "mic.aac",         "mic.caf",
};

// A present value of the wrong type under a strictly typed key makes the whole file unusable.
struct Undecodable {};

// A missing member and a null one are the same.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> stringMember(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) throw Undecodable();
    return value->get<std::string>();
}

// A missing list is empty, but one wrong element rejects the whole file: ["A", 3] throws and does
// not yield {"A"}.
std::vector<std::string> stringsMember(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value == nullptr) return {};
    if (!value->is_array()) throw Undecodable();
    std::vector<std::string> strings;
    for (const auto& element : *value) {
        if (!element.is_string()) throw Undecodable();
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

// The fallback serves both a missing key and text that cleans to nothing, so "recordings": ""
// gives "Recordings".
std::string folderMember(const json& object, const char* key, std::string_view fallback) {
    const auto value = stringMember(object, key);
    return value ? VaultLayout::sanitized(*value, fallback) : std::string(fallback);
}

// Whether a legacy folder holds a recording: one of its visible subfolders (or of a "dictation"
// subfolder's) directly holds a marker file or the marker's placeholder. Only existence counts;
// nothing is read and no symbolic link is followed.
bool holdsRecordings(const fs::path& folder) {
    std::vector<platform::DirectoryEntry> entries;
    try {
        entries = platform::directoryEntries(folder, platform::SymbolicLinks::describe);
    } catch (const platform::FileError&) {
        // A folder that is missing or cannot be listed counts as holding no recordings.
        return false;
    }
    for (const auto& entry : entries) {
        if (entry.name.starts_with('.') || entry.kind != platform::ItemKind::directory) continue;
        const fs::path subfolder = folder / entry.name;
        // In a folder "recordings", "recordings/x/memo.json" is found by the marker loop below and
        // "recordings/dictation/x/memo.json" by this recursion. "recordings/memo.json" does not
        // count, since markers are looked for only inside subfolders. When the recursion finds
        // nothing, the dictation folder is still checked for markers of its own.
        if (entry.name == VaultLayout::dictationSubfolder && holdsRecordings(subfolder)) return true;
        for (const auto marker : recordingMarkers) {
            if (platform::itemExists(subfolder / marker) ||
                platform::itemExists(subfolder / platform::cloudPlaceholderName(marker))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::optional<VaultLayoutCache::FileStamp> VaultLayoutCache::stampOf(const fs::path& file) {
    try {
        // Following the link stamps the target, so an edit to a linked layout file is noticed.
        const auto info = platform::itemInfo(file, platform::SymbolicLinks::follow);
        return FileStamp{info.modifiedNanoseconds, info.size, info.identity};
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

namespace {

VaultLayout read(const fs::path& vault) {
    const fs::path file = VaultLayout::layoutURL(vault);
    VaultLayout layout;
    std::optional<VaultLayout> decoded;
    // A failed read, a failed parse and a wrongly typed strict key all leave `decoded` empty, and
    // the layout then keeps its defaults.
    try {
        decoded = VaultLayout::decoded(platform::parseJson(platform::readFile(file)));
    } catch (const platform::FileError&) {
    } catch (const platform::JsonError&) {
    }
    if (decoded) {
        layout = std::move(*decoded);
    } else {
        // A vault in a synced folder may hold the file only as a placeholder.
        platform::requestCloudDownload(file);
    }
    // A new layout lists both legacy folders as occupied. Without clearing, the scan below would
    // add to that list and not replace it.
    layout.occupiedLegacyFolders.clear();
    const fs::path root = platform::standardizedPath(vault);
    for (const auto legacy : VaultLayout::legacyRecordingFolders) {
        if (holdsRecordings(root / legacy)) layout.occupiedLegacyFolders.emplace_back(legacy);
    }
    return layout;
}

// The file's JSON object, to merge the layout into. A file that cannot be read or parsed into an
// object is moved aside under a free "layout.json.unreadable" name rather than replaced: its
// other keys may be someone's settings. Moving keeps a symbolic link a link, so nothing from
// outside the vault is copied in.
json existingObject(const fs::path& file) {
    try {
        json parsed = platform::parseJson(platform::readFile(file));
        // Valid JSON that is not an object, such as an array, falls through to the move below, as
        // parse errors and the remaining read errors do.
        if (parsed.is_object()) return parsed;
    } catch (const platform::FileError& error) {
        // With no file there is nothing to set aside, and the save starts from an empty object.
        if (error.isMissing()) return json::object();
        // A failing disk or a lack of memory or descriptors says nothing about the file, which
        // stays where it is: the save fails instead.
        const int number = error.errorNumber();
        if (number == EIO || number == ENOSPC || number == ENOMEM || number == EMFILE || number == ENFILE) throw;
    } catch (const platform::JsonError&) {
    }
    // If the move throws, the save ends before writing, so the unreadable file is not overwritten.
    platform::moveToFreeName(file, file.parent_path(), std::string(VaultLayout::fileName) + ".unreadable",
                             {.numbering = platform::NameNumbering::afterName, .alsoTaken = {}});
    return json::object();
}

// dump throws on text that is not valid UTF-8. The error is turned into a platform::JsonError, the
// type that callers of save expect, and it is raised before the file is written.
std::string serialized(const json& object) {
    try {
        // nlohmann's objects keep their keys sorted.
        return object.dump(2);
    } catch (const json::type_error& error) {
        throw platform::JsonError(platform::JsonErrorCode::malformed,
                                  std::string("The layout holds text that is not UTF-8: ") + error.what());
    }
}

}  // namespace

// --- VaultList and NewNoteFolder ---

namespace vault_list {

constexpr auto listNames = enumNames<VaultList>({{VaultList::links, "links"}, {VaultList::reminders, "reminders"}});

std::string_view rawValue(VaultList list) { return listNames.name(list); }

std::optional<VaultList> fromRawValue(std::string_view raw) { return listNames.value(raw); }

// Every value other than links maps to reminders, so a new list needs its own case here.
VaultScope::Target target(VaultList list) {
    return list == VaultList::links ? VaultScope::Target::links() : VaultScope::Target::reminders();
}

}  // namespace vault_list

namespace new_note_folder {
namespace {

struct Description {
    std::string_view rawValue;
    std::string_view title;
    std::string_view icon;
};

// Indexed by the enum's numeric value, so the rows must keep the order of NewNoteFolder: meetings
// is 1 and selects the second row.
constexpr std::array<Description, 3> descriptions = {{
    {"notes", "Notes", "square.and.pencil"},
    {"meetings", "Meeting Notes", "person.2"},
    {"voiceMemos", "Voice Memo Notes", "mic"},
}};

const Description& describe(NewNoteFolder choice) { return descriptions[static_cast<std::size_t>(choice)]; }

}  // namespace

std::string_view rawValue(NewNoteFolder choice) { return describe(choice).rawValue; }
std::string_view title(NewNoteFolder choice) { return describe(choice).title; }
std::string_view icon(NewNoteFolder choice) { return describe(choice).icon; }

// The match is exact, letter case included: "meetings" is found, "Meetings" is not.
std::optional<NewNoteFolder> fromRawValue(std::string_view raw) {
    for (const auto choice : allCases) {
        if (describe(choice).rawValue == raw) return choice;
    }
    return std::nullopt;
}

}  // namespace new_note_folder

// --- The value ---

VaultLayout::VaultLayout(std::string_view recordings, std::string_view attachments, std::string_view chats,
                         std::string_view archive)
    : recordings(sanitized(recordings, defaultRecordings)),
      attachments(sanitized(attachments, defaultAttachments)),
      chats(sanitized(chats, defaultChats)),
      archive(sanitized(archive, defaultArchive)) {}

const VaultLayout& VaultLayout::defaultLayout() {
    // Allocated once and never destroyed, so the reference stays usable even while other static
    // objects are being torn down at exit.
    static const VaultLayout& layout = *new VaultLayout();
    return layout;
}

// A new field must be added here by hand, or layouts that differ only in it compare equal. The
// occupied legacy folders take part, so two layouts with the same stored settings differ when
// their disk scans did.
bool operator==(const VaultLayout& a, const VaultLayout& b) {
    using vault_paths::same;
    // An absent value and an empty string are different. When both are absent, `!x` ends the test
    // before either is dereferenced.
    const auto sameOptional = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
        return x.has_value() == y.has_value() && (!x || same(*x, *y));
    };
    return same(a.recordings, b.recordings) && same(a.attachments, b.attachments) && same(a.chats, b.chats) &&
           same(a.archive, b.archive) && sameOptional(a.name, b.name) && same(a.foldersUnderMore, b.foldersUnderMore) &&
           same(a.foldersInSidebar, b.foldersInSidebar) && a.listsUnderMore == b.listsUnderMore &&
           a.favorites == b.favorites && a.remindersEnabled == b.remindersEnabled &&
           same(a.meetingNotes, b.meetingNotes) && same(a.voiceMemoNotes, b.voiceMemoNotes) &&
           same(a.newNotes, b.newNotes) && sameOptional(a.dailyNoteTemplate, b.dailyNoteTemplate) &&
           a.showsToday == b.showsToday && same(a.occupiedLegacyFolders, b.occupiedLegacyFolders);
}

// --- Cleaning ---

std::string VaultLayout::sanitized(std::string_view value, std::string_view fallback) {
    // "Work / ../Notes" becomes "Work/Notes". A ".." is dropped and not resolved, so "A/../B"
    // gives "A/B" and the result cannot climb out of the vault.
    std::vector<std::string_view> kept;
    for (const auto piece : vault_paths::components(value)) {
        // Trimmed before the comparison, so that " .. " is recognised as "..".
        const auto trimmed = note_text::trimWhitespace(piece);
        if (!trimmed.empty() && trimmed != "." && trimmed != "..") kept.push_back(trimmed);
    }
    // A leading slash rejects the whole value: "/Notes" gives the fallback, not "Notes". The empty
    // test must also come before the use of kept.front() below.
    if (kept.empty() || value.starts_with('/')) return std::string(fallback);
    // The vault's own state folder holds none of the user's notes or files, in any letter case.
    if (platform::lowercased(kept.front()) == stateFolderName) return std::string(fallback);
    return note_text::joined(kept, "/");
}

std::optional<std::string> VaultLayout::sanitizedName(std::optional<std::string_view> name) {
    if (!name) return std::nullopt;
    // Each line break character becomes one space, which keeps the name on a single line:
    // "My\nVault" reads "My Vault". A name that is blank after trimming counts as absent, so
    // displayName uses the folder's name.
    std::string flattened(*name);
    std::replace(flattened.begin(), flattened.end(), '\n', ' ');
    std::replace(flattened.begin(), flattened.end(), '\r', ' ');
    const auto trimmed = note_text::trimWhitespaceAndNewlines(flattened);
    if (trimmed.empty()) return std::nullopt;
    // Cutting by graphemes keeps an accented letter or a joined emoji whole at the limit.
    return std::string(platform::graphemePrefix(trimmed, maximumNameCharacters));
}

std::vector<std::string> VaultLayout::sanitizedPaths(const std::vector<std::string>& list) {
    std::vector<std::string> cleaned;
    for (const auto& entry : list) {
        // The empty fallback marks a rejected entry, which is then skipped: {"B", "/x", "A", "B/"}
        // ends as {"A", "B"}.
        std::string path = sanitized(entry, "");
        if (!path.empty()) cleaned.push_back(std::move(path));
    }
    vault_paths::sortPlainUnique(cleaned);
    return cleaned;
}

// --- JSON ---

std::optional<VaultLayout> VaultLayout::decoded(const json& object) {
    if (!object.is_object()) return std::nullopt;
    try {
        // Filled locally, so a wrong type met halfway discards everything read so far and the
        // caller never gets a partial layout.
        VaultLayout layout;
        const auto name = stringMember(object, "name");
        layout.name = sanitizedName(name ? std::optional<std::string_view>(*name) : std::nullopt);
        layout.recordings = folderMember(object, "recordings", defaultRecordings);
        layout.attachments = folderMember(object, "attachments", defaultAttachments);
        layout.chats = folderMember(object, "chats", defaultChats);
        layout.archive = folderMember(object, "archive", defaultArchive);
        layout.foldersUnderMore = sanitizedPaths(stringsMember(object, "foldersUnderMore"));
        layout.foldersInSidebar = sanitizedPaths(stringsMember(object, "foldersInSidebar"));
        // Unknown list names and repeats are skipped without rejecting the file. Sorting
        // afterwards puts links before reminders whatever the order in the file, so equal
        // selections compare equal.
        for (const auto& raw : stringsMember(object, "listsUnderMore")) {
            const auto list = vault_list::fromRawValue(raw);
            if (list && std::find(layout.listsUnderMore.begin(), layout.listsUnderMore.end(), *list) ==
                            layout.listsUnderMore.end()) {
                layout.listsUnderMore.push_back(*list);
            }
        }
        std::sort(layout.listsUnderMore.begin(), layout.listsUnderMore.end());
        // Favorites keep the file's order, unlike the lists above, and the first of several equal
        // entries wins. Entries that cannot be parsed are dropped.
        for (const auto& stored : stringsMember(object, "favorites")) {
            const auto favorite = VaultFavorite::fromStored(stored);
            if (favorite && !layout.isFavorite(*favorite)) layout.favorites.push_back(*favorite);
        }
        // For these three, "" is a real value, the vault root, and so also serves as the fallback.
        layout.meetingNotes = folderMember(object, "meetingNotes", "");
        layout.voiceMemoNotes = folderMember(object, "voiceMemoNotes", "");
        layout.newNotes = folderMember(object, "newNotes", "");

        // These three are lenient: a value of the wrong type reads as the default.
        const json* reminders = member(object, "remindersEnabled");
        // On unless the file holds a literal false: a missing key, null or the text "false" all
        // leave reminders on.
        layout.remindersEnabled = reminders == nullptr || !reminders->is_boolean() || reminders->get<bool>();
        const json* dailyNoteTemplate = member(object, "dailyNoteTemplate");
        if (dailyNoteTemplate != nullptr && dailyNoteTemplate->is_string()) {
            std::string cleaned = sanitized(dailyNoteTemplate->get<std::string>(), "");
            if (!cleaned.empty()) layout.dailyNoteTemplate = std::move(cleaned);
        }
        const json* showsToday = member(object, "showsToday");
        // The reverse of reminders: only a literal true turns this on, and 1 or "true" reads as
        // false.
        layout.showsToday = showsToday != nullptr && showsToday->is_boolean() && showsToday->get<bool>();
        return layout;
    } catch (const Undecodable&) {
        return std::nullopt;
    }
}

// An absent name or daily-note template is left out and not written as null. The occupied legacy
// folders are not written, since each read finds them on disk. A key added here also belongs in
// `layoutKeys` and `decoded`.
json VaultLayout::encoded() const {
    json object = json::object();
    if (name) object["name"] = *name;
    object["recordings"] = recordings;
    object["attachments"] = attachments;
    object["chats"] = chats;
    object["archive"] = archive;
    object["foldersUnderMore"] = foldersUnderMore;
    object["foldersInSidebar"] = foldersInSidebar;
    json favoriteTexts = json::array();
    for (const auto& favorite : favorites) favoriteTexts.push_back(favorite.stored());
    object["favorites"] = std::move(favoriteTexts);
    json lists = json::array();
    for (const auto list : listsUnderMore) lists.push_back(vault_list::rawValue(list));
    object["listsUnderMore"] = std::move(lists);
    object["meetingNotes"] = meetingNotes;
    object["voiceMemoNotes"] = voiceMemoNotes;
    object["newNotes"] = newNotes;
    object["remindersEnabled"] = remindersEnabled;
    if (dailyNoteTemplate) object["dailyNoteTemplate"] = *dailyNoteTemplate;
    object["showsToday"] = showsToday;
    return object;
}

// --- The file ---

fs::path VaultLayout::layoutURL(const fs::path& vault) {
    return platform::standardizedPath(vault) / stateFolderName / fileName;
}

VaultLayout VaultLayout::load(const fs::path& vault) { return read(vault); }

void VaultLayout::save(const VaultLayout& layout, const fs::path& vault) {
    const fs::path file = layoutURL(vault);
    // Creates the state folder on a first save, before anything is moved or written in it.
    platform::createDirectories(file.parent_path());
    json object = existingObject(file);
    // Erased first because `encoded` omits absent values: without this, a cleared name would
    // survive from the old file. Saving a nameless layout over {"name": "Old", "other": 1} drops
    // "name" and keeps "other".
    for (const char* key : layoutKeys) object.erase(key);
    json encoded = layout.encoded();
    for (auto& [key, value] : encoded.items()) object[key] = std::move(value);
    platform::writeFileAtomically(file, serialized(object));
}

// --- VaultLayoutCache ---

VaultLayoutCache::VaultLayoutCache(const fs::path& vault) : vault_(platform::standardizedPath(vault)) {}

VaultLayout VaultLayoutCache::load() {
    // The stamp is taken before reading: a file that changes in between pairs new content with
    // the old stamp, and the next load reads again.
    const auto stamp = stampOf(VaultLayout::layoutURL(vault_));
    {
        std::lock_guard guard(lock_);
        // Two absent stamps are equal, so the defaults of a missing file are served from the cache
        // until the file appears.
        if (entry_ && entry_->stamp == stamp) return entry_->layout;
    }
    // The disk is read outside the lock, so a slow read does not block other threads. Two threads
    // may both read; the last to finish sets the entry, and if its stamp is outdated the next load
    // reads again.
    VaultLayout layout = read(vault_);
    std::lock_guard guard(lock_);
    entry_ = Entry{layout, stamp};
    return layout;
}

void VaultLayoutCache::save(const VaultLayout& layout) {
    // Runs before the entry is touched, so an exception leaves the earlier entry in place.
    VaultLayout::save(layout, vault_);
    const auto stamp = stampOf(VaultLayout::layoutURL(vault_));
    std::lock_guard guard(lock_);
    // The layout is kept as passed in, without another cleaning or disk scan, and a load returns
    // it unchanged while the stamp matches.
    entry_ = Entry{layout, stamp};
}

// Also the way to refresh the occupied legacy folders: recordings that come or go there do not
// alter the layout file's stamp, so a load would otherwise keep the earlier result.
void VaultLayoutCache::invalidate() {
    std::lock_guard guard(lock_);
    entry_.reset();
}

std::string VaultLayout::loadedDisplayName(const fs::path& vault) { return load(vault).displayName(vault); }

std::string VaultLayout::displayName(const fs::path& vault) const {
    // Without a name, a vault at "/vaults/Home" shows as "Home". Standardizing the path first
    // settles which component is the last.
    return name ? *name : platform::standardizedPath(vault).filename().native();
}

}  // namespace tovu
