/*
 * Finds the recordings in the vault, either as plain folders or as decoded sessions, and answers
 * questions about a single recording. The session listing runs from listMemosLocked through
 * collectMemos, which hands record files to collectRecord. That last step also writes: it moves
 * older records to the current file names, restores audio track paths and sends note recordings to
 * the Trash, so a listing can change the disk. The walks and the record updates run with mutex_
 * held, while the single-recording lookups resolve their path first and lock afterwards. Items are
 * reached through root_ by their path relative to the vault.
 */
#include "TovuCore/RecordingStore/VaultStore.h"

#include "TovuCore/RecordingStore/SessionNames.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/Recording/MemoMarkdownRenderer.h"
#include "TovuCore/Vault/VaultTrash.h"
#include "TovuPlatform/fs/DirectoryListing.h"
#include "TovuPlatform/fs/FileError.h"
#include "TovuPlatform/fs/PathText.h"

#include <fcntl.h>

#include <algorithm>
#include <set>

namespace tovu {

using session_names::hasControlCharacter;
using session_names::joined;

namespace {

namespace fs = std::filesystem;
using Identity = std::pair<std::uint64_t, std::uint64_t>;

// Records under the first two names are accepted beside MemoFile::metadata. The third is a
// markdown name which, found in a record's markdownPath, sends that record through
// migrateLegacyArtifacts.
constexpr std::string_view legacyRecord = "transcription.json";
constexpr std::string_view legacyMemoRecord = "memo.json";
constexpr std::string_view legacyMarkdown = "memo.md";
// Session folders lie one level down; anything deeper than this is no recording of ours.
constexpr int deepestWalk = 8;

// Device and inode identify the item itself, so one folder or file reached by two paths compares
// equal where the path strings would not.
Identity identityOf(const platform::ItemInfo& info) { return {info.identity.device, info.identity.inode}; }

}  // namespace

// O_DIRECTORY makes the open fail on anything but a directory. Callers catch platform::FileError
// and skip the folder, so one unreadable folder does not end a walk.
std::vector<platform::DirectoryEntry> VaultStore::listedFolder(const std::string& folder) const {
    return platform::directoryEntries(root_.place(folder).open(O_RDONLY | O_DIRECTORY), rootURL_ / folder);
}

// Goes by folder names and kinds alone and opens no record, so a folder without a readable record
// is reported too. Compare listMemos, which lists only what decodes.
std::vector<RecordingDirectory> VaultStore::recordingDirectories() {
    std::lock_guard lock(mutex_);
    // Both sides of the later comparison pass through standardizedPath, which is what lets plain
    // strings be compared.
    const std::string dictationPaths[] = {platform::standardizedPath(rootURL_ / layout_.dictation()).string(),
                                          platform::standardizedPath(rootURL_ / "dictation_recordings").string()};
    std::set<Identity> identities;
    std::set<std::string> paths;
    std::vector<RecordingDirectory> found;
    for (const fs::path& container : resolvableMemoDirectories()) {
        const fs::path standardized = platform::standardizedPath(container);
        const auto relative = platform::relativePathBelow(standardized, rootURL_);
        if (!relative) continue;
        std::vector<platform::DirectoryEntry> entries;
        try {
            // Held beneath the root: a container that is (or runs through) a link is not walked.
            entries = listedFolder(*relative);
        } catch (const platform::FileError&) {
            continue;
        }
        // Besides the two known paths, a container whose last component is "dictation" counts,
        // whatever its parent.
        const bool isDictation = std::find(std::begin(dictationPaths), std::end(dictationPaths),
                                           standardized.string()) != std::end(dictationPaths) ||
                                 standardized.filename() == "dictation";
        for (const auto& entry : entries) {
            if (entry.name.starts_with('.') || hasControlCharacter(entry.name)) continue;
            if (entry.kind != platform::ItemKind::directory) continue;
            // In an ordinary container this name marks a folder of dictations, not a recording, so
            // it must not show up as one.
            if (!isDictation && entry.name == "dictation") continue;
            const std::string folder = joined(*relative, entry.name);
            try {
                // Containers can overlap or reach one folder by different paths. The first
                // container to report a folder wins, and its isDictation flag stays with the
                // entry. A folder whose info cannot be read is left out.
                if (!identities.insert(identityOf(root_.place(folder).info())).second) continue;
            } catch (const platform::FileError&) {
                continue;
            }
            if (!paths.insert(folder).second) continue;
            found.push_back({folder, rootURL_ / folder, RecordingDirectoryName::startDate(entry.name), isDictation});
        }
    }
    // Dated folders come first, newest at the top, then undated ones by path. Folders dated 10:00
    // and 12:00 with undated "b" and "a" come out as 12:00, 10:00, a, b. Equal dates keep the
    // order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const RecordingDirectory& a, const RecordingDirectory& b) {
        if (a.startedAt && b.startedAt) return *a.startedAt > *b.startedAt;
        if (a.startedAt || b.startedAt) return a.startedAt.has_value();
        return a.relativePath < b.relativePath;
    });
    return found;
}

std::vector<VoiceMemoSession> VaultStore::listMemos() {
    std::lock_guard lock(mutex_);
    return listMemosLocked();
}

// Needs mutex_ held. Both maps live across all containers: sessions keeps one entry per memo ID,
// and visited remembers which record files were already decoded and under which ID.
std::vector<VoiceMemoSession> VaultStore::listMemosLocked() {
    std::map<platform::Uuid, VoiceMemoSession> sessions;
    std::map<Identity, platform::Uuid> visited;
    for (const fs::path& container : resolvableMemoDirectories()) {
        if (const auto relative = platform::relativePathBelow(platform::standardizedPath(container), rootURL_)) {
            collectMemos(*relative, sessions, visited);
        }
    }
    std::vector<VoiceMemoSession> listed;
    for (auto& [id, session] : sessions) {
        // The folder is noted before the session is moved from, since the move may empty it.
        directoriesByID_[id] = session.directoryURL;
        listed.push_back(std::move(session));
    }
    // The map hands sessions over in ID order, and the stable sort keeps that order between memos
    // created at the same moment.
    std::stable_sort(listed.begin(), listed.end(), [](const VoiceMemoSession& a, const VoiceMemoSession& b) {
        return a.memo.createdAt > b.memo.createdAt;
    });
    return listed;
}

void VaultStore::collectMemos(const std::string& container, std::map<platform::Uuid, VoiceMemoSession>& sessions,
                              std::map<Identity, platform::Uuid>& visited) {
    // Depth first over held folders; links are never followed.
    std::vector<std::pair<std::string, int>> pending{{container, 0}};
    while (!pending.empty()) {
        // The pair is copied out, because pop_back destroys the element it came from.
        const auto [folder, depth] = pending.back();
        pending.pop_back();
        std::vector<platform::DirectoryEntry> entries;
        try {
            entries = listedFolder(folder);
        } catch (const platform::FileError&) {
            continue;
        }
        for (const auto& entry : entries) {
            if (entry.name.starts_with('.')) continue;
            if (entry.kind == platform::ItemKind::directory) {
                // The container has depth 0. A folder at depth 7 still queues its children at
                // depth 8; records in those are read, but their own subfolders are not queued.
                if (depth < deepestWalk && !hasControlCharacter(entry.name))
                    pending.emplace_back(joined(folder, entry.name), depth + 1);
            } else if (entry.kind == platform::ItemKind::regularFile &&
                       (entry.name == MemoFile::metadata || entry.name == legacyRecord ||
                        entry.name == legacyMemoRecord)) {
                // A record straight in the container has no session folder of its own.
                if (folder != container) collectRecord(folder, entry.name, sessions, visited);
            }
        }
    }
}

// Adds at most one session for the record and runs with mutex_ held. A record that cannot be read,
// is too large or does not decode is skipped without a log entry; one that cannot be brought up to
// date is logged and left out.
void VaultStore::collectRecord(const std::string& folder, std::string_view name,
                               std::map<platform::Uuid, VoiceMemoSession>& sessions,
                               std::map<Identity, platform::Uuid>& visited) {
    const auto record = root_.place(joined(folder, name));
    std::optional<Identity> identity;
    std::string bytes;
    try {
        const platform::ItemInfo info = record.info();
        if (info.kind != platform::ItemKind::regularFile) return;
        identity = identityOf(info);
        // The same file met again, for instance through a container that lies inside another, is
        // not decoded twice: the session keeps its memo and takes the folder of the later path. If
        // no session is held for the noted ID, the record is read as usual.
        if (const auto seen = visited.find(*identity); seen != visited.end()) {
            if (const auto session = sessions.find(seen->second); session != sessions.end()) {
                session->second = VoiceMemoSession(rootURL_ / folder, session->second.memo, rootURL_);
                return;
            }
        }
        // Counted before the size check, so an oversized record adds to the count, while a reused
        // one does not.
        ++metadataReads_;
        if (info.size > largestRecordBytes) return;
        bytes = record.readFile();
    } catch (const platform::FileError&) {
        return;
    }
    auto memo = decodeVoiceMemo(bytes);
    if (!memo) return;
    // With both an older record and the current one in a folder, the current one wins. Without
    // this return the older memo would be saved over it further down.
    if (name != MemoFile::metadata && root_.place(joined(folder, MemoFile::metadata)).exists()) return;
    try {
        // The first step also sets markdownPath to the current name, which the second condition
        // then sees. A current record that points at memo.md is therefore finished after the first
        // step, while one read from memo.json goes through both.
        if (name == legacyMemoRecord || memo->markdownPath == legacyMarkdown)
            *memo = migrateLegacyArtifacts(std::move(*memo), folder);
        if (name != MemoFile::metadata || memo->markdownPath != MemoFile::markdown) {
            *memo = renameToTranscriptFiles(std::move(*memo), folder, name);
        }
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not bring the recording {} up to date: {}", platform::privateValue(folder),
                               platform::privateValue(std::string(error.what())));
        return;
    }
    if (memo->effectiveKind() == VoiceMemo::Kind::note) {
        // A note's own recording is no session of the list; it goes where the user can still find it.
        try {
            VaultTrash::trash(root_.place(folder));
            TovuLog::vault().info("Moved the note recording {} to the Trash", platform::privateValue(folder));
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not move the note recording {} to the Trash: {}",
                                   platform::privateValue(folder), platform::privateValue(std::string(error.what())));
        }
        // The note recording stays off the list even when moving it to the Trash failed.
        return;
    }
    // Restoring is optional. The memo is replaced only after the restored version was saved, so a
    // failure here lists the memo as it was read.
    try {
        if (auto restored = restoringCapturedAudioTracks(*memo, folder)) *memo = std::move(*restored);
    } catch (const std::exception&) {
    }
    // The ID is copied first because the memo is moved into the session on the next line. If two
    // folders hold the same ID, the one read last stays.
    const platform::Uuid id = memo->id;
    sessions.insert_or_assign(id, VoiceMemoSession(rootURL_ / folder, std::move(*memo), rootURL_));
    if (identity) visited[*identity] = id;
}

// Saves the new record before removing the old one, so a save that throws leaves memo.json in
// place for collectRecord's error path.
VoiceMemo VaultStore::migrateLegacyArtifacts(VoiceMemo memo, const std::string& folder) {
    const auto oldMarkdown = root_.place(joined(folder, memo.markdownPath));
    const auto markdown = root_.place(joined(folder, MemoFile::markdown));
    // When both markdown files exist nothing is moved, so the one under the current name is kept
    // and the old one stays where it is.
    if (memo.markdownPath != MemoFile::markdown && oldMarkdown.exists() && !markdown.exists()) {
        oldMarkdown.moveIfFree(markdown);
    }
    memo.markdownPath = std::string(MemoFile::markdown);
    saveLocked(VoiceMemoSession(rootURL_ / folder, memo, rootURL_), false);
    const auto legacy = root_.place(joined(folder, legacyMemoRecord));
    if (legacy.exists()) legacy.remove();
    return memo;
}

// Unlike migrateLegacyArtifacts, this renders the markdown anew from the memo instead of moving
// the old file. Removing the old record and old markdown is best effort, but a failed save or
// markdown write reaches collectRecord, which then drops the session.
VoiceMemo VaultStore::renameToTranscriptFiles(VoiceMemo memo, const std::string& folder, std::string_view recordName) {
    // Kept because markdownPath is overwritten next, yet the old name is needed at the end to
    // remove the file.
    const std::string oldMarkdown = memo.markdownPath;
    memo.markdownPath = std::string(MemoFile::markdown);
    const VoiceMemoSession session(rootURL_ / folder, memo, rootURL_);
    saveLocked(session, false);
    try {
        if (recordName != MemoFile::metadata) root_.place(joined(folder, recordName)).remove();
    } catch (const platform::FileError&) {
    }
    root_.place(joined(folder, MemoFile::markdown)).writeFileAtomically(MemoMarkdownRenderer::render(memo));
    try {
        if (oldMarkdown != MemoFile::markdown) root_.place(joined(folder, oldMarkdown)).remove();
    } catch (const platform::FileError&) {
    }
    return memo;
}

// Makes the raw microphone file the track's main path again and keeps the cleaned one as its
// derived file. A rewritten track no longer has the cleaned path, so the next listing finds
// nothing to change and does not save again. Returns nullopt when no track changed.
std::optional<VoiceMemo> VaultStore::restoringCapturedAudioTracks(const VoiceMemo& memo, const std::string& folder) {
    if (!memo.audioTracks) return std::nullopt;
    std::vector<VoiceMemo::AudioTrack> tracks = *memo.audioTracks;
    bool changed = false;
    for (auto& track : tracks) {
        if (track.source != VoiceMemo::AudioTrack::Source::microphone ||
            track.path != VoiceMemo::AudioFile::cleanedMicrophone || track.derivedPath) {
            continue;
        }
        // Without the raw file on disk the cleaned one is all there is, and the track keeps
        // pointing at it.
        if (!root_.place(joined(folder, VoiceMemo::AudioFile::microphone)).exists()) continue;
        track.path = std::string(VoiceMemo::AudioFile::microphone);
        track.derivedPath = std::string(VoiceMemo::AudioFile::cleanedMicrophone);
        track.derivedVersion = VoiceMemo::AudioFile::cleanedMicrophoneVersion;
        changed = true;
    }
    if (!changed) return std::nullopt;
    VoiceMemo restored = memo;
    restored.audioTracks = std::move(tracks);
    saveLocked(VoiceMemoSession(rootURL_ / folder, restored, rootURL_), false);
    return restored;
}

// Describes the current metadata file only. A folder that holds just an older record has no stamp.
std::optional<RecordingMetadataStamp> VaultStore::metadataStamp(const std::string& folder) const {
    try {
        const platform::ItemInfo info = root_.place(joined(folder, MemoFile::metadata)).info();
        return RecordingMetadataStamp{info.modifiedAt, static_cast<std::int64_t>(info.size)};
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

// Reads the kind straight from the record bytes without building a session. A note yields nullopt,
// the same answer as a missing record, in line with listMemos leaving notes out.
std::optional<VoiceMemo::Kind> VaultStore::recordingKind(std::string_view relativePath) {
    const auto directory = resolvedMemoDirectory(relativePath);
    const auto relative = directory ? platform::relativePathBelow(*directory, rootURL_) : std::nullopt;
    if (!relative) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto bytes = readRecordBytes(*relative);
    if (!bytes) return std::nullopt;
    ++metadataReads_;
    const auto kind = VoiceMemo::readingEffectiveKind(*bytes);
    if (kind == VoiceMemo::Kind::note) return std::nullopt;
    return kind;
}

std::optional<RecordingMetadataStamp> VaultStore::recordingMetadataStamp(std::string_view relativePath) {
    const auto directory = resolvedMemoDirectory(relativePath);
    if (!directory) return std::nullopt;
    const auto relative = platform::relativePathBelow(*directory, rootURL_);
    if (!relative) return std::nullopt;
    std::lock_guard lock(mutex_);
    return metadataStamp(*relative);
}

RecordingListingLookup VaultStore::recordingListingEntry(std::string_view relativePath) {
    const auto directory = resolvedMemoDirectory(relativePath);
    const auto relative = directory ? platform::relativePathBelow(*directory, rootURL_) : std::nullopt;
    if (!relative) return RecordingListingLookup::missing(std::nullopt);
    std::lock_guard lock(mutex_);
    // Taken before the session is read. If the record changes in between, the stamp is the older
    // one, and comparing it with a fresh stamp shows the difference.
    const auto stamp = metadataStamp(*relative);
    if (auto session = readSessionLocked(*directory)) return RecordingListingLookup::found(std::move(*session), stamp);
    // A file that cannot be checked counts as absent, so the lookup still gives an answer.
    const auto present = [&](std::string_view name) {
        try {
            return root_.place(joined(*relative, name)).exists();
        } catch (const platform::FileError&) {
            return false;
        }
    };
    // Metadata that exists but gave no session is reported as missing, with its stamp, even if an
    // older record lies beside it. Only a folder with an older record alone needs migration, which
    // collectRecord carries out during a listing.
    if (present(MemoFile::metadata)) return RecordingListingLookup::missing(stamp);
    if (present(legacyRecord) || present(legacyMemoRecord)) return RecordingListingLookup::needsMigration();
    return RecordingListingLookup::missing(stamp);
}

}  // namespace tovu
