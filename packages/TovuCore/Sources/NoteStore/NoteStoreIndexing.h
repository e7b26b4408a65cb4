#pragma once

#include "TovuCore/NoteStore/NoteMoveResults.h"
#include "TovuCore/Notes/NoteFile.h"

#include <string>
#include <string_view>
#include <vector>

namespace tovu {

// What a note store tells its vault's search index about the notes it changed, so that the index
// follows every change made through the store without anyone listening for notifications. The
// vault session gives its store one over its indexer; a store without one tells nobody.
//
// - Called in the store's turn, after the change is on disk, on the thread that made it. An
//   implementation must not call the store, and must not throw: the change itself succeeded.
// - Paths are vault-relative.
class NoteStoreIndexing {
public:
    virtual ~NoteStoreIndexing() = default;

    // The note now holds `text` (saved, created, duplicated, restored, a conflict copy written).
    virtual void noteWritten(const NoteFile& note, std::string_view text) = 0;
    // The same for a text the store's caller keeps until this returns, which an implementation
    // may read where it is instead of copying it: a new note of a shared book is held once.
    virtual void noteWrittenFrom(const NoteFile& note, const std::string& text) { noteWritten(note, text); }
    // The notes moved inside the vault (a note renamed or moved, a folder renamed).
    virtual void notesMoved(const std::vector<FolderPathMove>& moves) = 0;
    // The notes are gone from the vault (deleted, a folder deleted, moved into another vault).
    virtual void notesRemoved(const std::vector<std::string>& relativePaths) = 0;
};

}  // namespace tovu
