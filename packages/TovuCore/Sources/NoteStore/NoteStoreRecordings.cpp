/*
 * Finds the recording folders a note refers to and refuses to hand them over while one is still
 * being recorded or transcribed. The path in the note's front matter and the paths in its embeds
 * both pass through recordingDirectory, which accepts only direct children of a known recording
 * area; the metadata file inside the folder then tells its state and its note. settledRecording
 * and settledTakes take the store's turn and call a Locked twin, which expects the turn to be held
 * already. A note that cannot be read gives an empty result, whereas a recording in progress
 * throws.
 */
#include "TovuCore/NoteStore/NoteStore.h"

#include "TovuCore/Notes/EditableNoteDocument.h"
#include "TovuCore/Notes/NotePaths.h"
#include "TovuCore/Notes/NoteText.h"
#include "TovuCore/Vault/CloudFiles.h"
#include "TovuPlatform/fs/BeneathRoot.h"
#include "TovuPlatform/fs/Files.h"
#include "TovuPlatform/fs/FreeNames.h"
#include "TovuPlatform/fs/PathText.h"

#include <array>
#include <set>

namespace tovu {

namespace {

// Recording folders of older layouts, wherever the layout puts the recordings now.
constexpr std::array<std::string_view, 4> fixedRecordingAreas{"recordings", "dictation_recordings",
                                                              "recordings/dictation", "dictation_recordings/dictation"};

bool isInProgress(const VoiceMemo& memo) {
    return memo.status == VoiceMemo::Status::recording || memo.status == VoiceMemo::Status::transcribing;
}

// Whitespace is trimmed once more at the end because removing slashes can expose it: " /
// recordings/a / " gives "recordings/a".
std::string_view trimmingSlashes(std::string_view path) {
    path = note_text::trimWhitespaceAndNewlines(path);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return note_text::trimWhitespaceAndNewlines(path);
}

// The folder of the file an embed names: its target (the first non-empty piece around one "|")
// without its last component; empty for a bare file name.
std::string_view embeddedFolder(std::string_view inside) {
    std::string_view target = inside;
    // With the bar in first place nothing stands before it, so the text after it is the target:
    // "|recordings/a/x.m4a" and "recordings/a/x.m4a|Take" both give "recordings/a".
    if (const std::size_t bar = inside.find('|'); bar != std::string_view::npos) {
        target = bar == 0 ? inside.substr(1) : inside.substr(0, bar);
    }
    while (target.ends_with('/')) target.remove_suffix(1);
    return note_paths::parent(target);
}

}  // namespace

// Returns a standardized path directly below a recording area, or nullopt. The folder itself need
// not exist, so callers test for it or for its record.
std::optional<std::filesystem::path> NoteStore::recordingDirectory(std::string_view path) const {
    const std::string_view trimmed = trimmingSlashes(path);
    if (trimmed.empty()) return std::nullopt;
    const std::filesystem::path candidate = platform::standardizedPath(rootURL_ / std::string(trimmed));
    const auto parent = platform::relativePathBelow(candidate.parent_path(), rootURL_);
    if (!parent) return std::nullopt;
    // The parent must equal an area as a whole: "recordings/a" passes, while "recordings/a/b"
    // fails unless the layout itself names "recordings/a" as an area.
    const bool isArea =
        *parent == layout_.recordings || *parent == layout_.dictation() ||
        std::find(fixedRecordingAreas.begin(), fixedRecordingAreas.end(), *parent) != fixedRecordingAreas.end();
    if (!isArea) return std::nullopt;
    // A recording folder reached through a symbolic link is none of the vault's.
    try {
        const auto place = platform::BeneathRoot(rootURL_).place(*platform::relativePathBelow(candidate, rootURL_));
        if (place.exists() && place.info().kind == platform::ItemKind::symbolicLink) return std::nullopt;
    } catch (const platform::FileError& error) {
        // A missing area holds no recording yet, but its folder may still be named.
        if (!error.isMissing()) return std::nullopt;
    }
    return candidate;
}

std::optional<platform::BeneathRoot::Place> NoteStore::recordFile(const std::filesystem::path& directory) const {
    try {
        return placedIfThere(directory / std::string(MemoFile::metadata), rootURL_);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

// A missing record and one that cannot be read both give nullopt. The callers below then skip the
// progress check, so such a folder counts as settled.
std::optional<VoiceMemo> NoteStore::memo(const std::filesystem::path& directory) const {
    try {
        const auto file = recordFile(directory);
        return file ? VoiceMemo::readingStatus(file->readFile()) : std::nullopt;
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> NoteStore::settledRecording(const NoteFile& note) {
    Turn turn(turn_, feed_);
    return settledRecordingLocked(note);
}

std::optional<std::filesystem::path> NoteStore::settledRecordingLocked(const NoteFile& note) {
    std::string text;
    try {
        text = placed(note).readTextFile();
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    const auto source = EditableNoteDocument::frontMatterOf(text).value("source_recording");
    auto directory = source ? recordingDirectory(*source) : std::nullopt;
    // Here the folder alone is enough; settledTakesLocked also asks for a record file in it.
    if (!directory || !platform::itemExists(*directory)) return std::nullopt;
    if (const auto record = memo(*directory); record && isInProgress(*record)) {
        throw NoteError::recordingInProgress(note.title);
    }
    return directory;
}

std::vector<NoteStore::SettledTake> NoteStore::settledTakes(const NoteFile& note,
                                                            const std::optional<std::filesystem::path>& besides) {
    Turn turn(turn_, feed_);
    return settledTakesLocked(note, besides);
}

// Lists the folders in the order of their first embed. One take in progress throws and gives up
// the whole list, so a caller never gets part of it.
std::vector<NoteStore::SettledTake> NoteStore::settledTakesLocked(const NoteFile& note,
                                                                  const std::optional<std::filesystem::path>& besides) {
    std::string text;
    try {
        text = placed(note).readTextFile();
    } catch (const platform::FileError&) {
        return {};
    }
    std::set<std::filesystem::path> seen;
    // Seeding the set leaves this folder out of the result, and out of the progress check too. It
    // is standardized because recordingDirectory returns standardized paths, and the set compares
    // them as they stand.
    if (besides) seen.insert(platform::standardizedPath(*besides));
    std::vector<SettledTake> takes;
    for (std::size_t open = text.find("![["); open != std::string::npos; open = text.find("![[", open)) {
        const std::size_t close = text.find("]]", open + 3);
        // Without a "]]" after this point no later embed can be closed either.
        if (close == std::string::npos) break;
        const std::string_view inside = std::string_view(text).substr(open + 3, close - open - 3);
        // Moves past the closing brackets before any continue, so the search always advances: for
        // "![[recordings/a/x.m4a]]" at 0, close is 21 and the next search starts at 23.
        open = close + 2;
        const std::string embedded(embeddedFolder(inside));
        if (embedded.empty()) continue;
        const auto directory = recordingDirectory(embedded);
        if (!directory) continue;
        if (const auto file = recordFile(*directory); !file || !file->exists()) continue;
        // Several files of one take may be embedded; only the first one adds the folder.
        if (!seen.insert(*directory).second) continue;
        const auto record = memo(*directory);
        if (record && isInProgress(*record)) throw NoteError::recordingInProgress(note.title);
        // Takes that belong to another note are listed as well, marked as not owned.
        takes.push_back({*directory, embedded, isOwnedTake(record, note)});
    }
    return takes;
}

// Ownership needs a record that names a note. Any doubt, such as a failed look at the other note
// for a reason other than its absence, leaves the take unowned.
bool NoteStore::isOwnedTake(const std::optional<VoiceMemo>& memo, const NoteFile& note) const {
    if (!memo || !memo->notePath) return false;
    if (*memo->notePath == note.relativePath) return true;
    if (memo->origin != VoiceMemo::Origin::take) return false;
    // A take made for another note belongs to this one once that note is gone.
    try {
        return !itemOrPlaceholderBeneath(rootURL_, *memo->notePath).has_value();
    } catch (const platform::FileError& error) {
        // A folder on the way is gone, and the note with it.
        return error.isMissing();
    }
}

// Tries the plain name, then numbers from 2 upwards: with "Standup" taken, "Standup-2" is next.
// The folder is not created here.
std::filesystem::path NoteStore::availableDirectory(std::string_view name, const std::filesystem::path& parent) {
    std::filesystem::path candidate = parent / std::string(name);
    for (int number = 2; platform::itemExists(candidate); ++number) {
        candidate = parent / platform::fittedName(name, "-" + std::to_string(number));
    }
    return candidate;
}

}  // namespace tovu
