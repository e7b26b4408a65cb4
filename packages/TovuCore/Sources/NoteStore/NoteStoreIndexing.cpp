#include "TovuCore/NoteStore/NoteStoreIndexing.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"

namespace tovu {

// The store's side of the wiring: each change it made on disk is told to its indexing, which
// must not throw; should it, the change still stands and the next reconcile catches the index up.

void NoteStore::indexWrittenLocked(std::string_view text, const std::filesystem::path& url) {
    if (!services_.indexing) return;
    try {
        services_.indexing->noteWritten(noteAtLocked(url), text);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not index a written note: {}", platform::publicValue(error.what()));
    }
}

void NoteStore::indexWrittenLocked(const std::string& text, const std::filesystem::path& url) {
    if (!services_.indexing) return;
    try {
        services_.indexing->noteWrittenFrom(noteAtLocked(url), text);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not index a written note: {}", platform::publicValue(error.what()));
    }
}

void NoteStore::indexFromDiskLocked(const std::vector<std::string>& relativePaths) {
    if (!services_.indexing) return;
    for (const auto& path : relativePaths) {
        try {
            const NoteFile note = noteAtLocked(rootURL_ / path);
            services_.indexing->noteWrittenFrom(note, placed(note).readTextFile());
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not index {}: {}", platform::publicValue(path),
                                   platform::publicValue(error.what()));
        }
    }
}

void NoteStore::indexMovedLocked(const std::vector<FolderPathMove>& moves) {
    if (!services_.indexing || moves.empty()) return;
    try {
        services_.indexing->notesMoved(moves);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not index moved notes: {}", platform::publicValue(error.what()));
    }
}

void NoteStore::indexRemovedLocked(const std::vector<std::string>& relativePaths) {
    if (!services_.indexing || relativePaths.empty()) return;
    try {
        services_.indexing->notesRemoved(relativePaths);
    } catch (const std::exception& error) {
        TovuLog::vault().error("Could not remove notes from the index: {}", platform::publicValue(error.what()));
    }
}

}  // namespace tovu
