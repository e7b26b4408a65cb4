/*
 * Turns changes on disk into work for the search index. The index methods add closures to the
 * feed, which runs them when the turn ends, while the queue methods take reports from the vault's
 * other writer and sort them into written, moved or removed notes. Without an indexing service
 * nothing is queued, and exceptions are logged so that they can't fail a change already made.
 */
#include "TovuCore/NoteStore/NoteStoreIndexing.h"

#include "TovuCore/Diagnostics/TovuLog.h"
#include "TovuCore/NoteStore/NoteStore.h"
#include "TovuPlatform/fs/Files.h"

namespace tovu {

// The store's side of the wiring: each change it made on disk is queued for its indexing in the
// turn that made it, and indexed once the turn is let go (the Turn runs the feed). The indexing
// must not throw; should it, the change still stands and the next reconcile catches the index up.

namespace {

void logged(const char* what, const std::exception& error) {
    TovuLog::vault().error("Could not index {}: {}", platform::publicValue(what), platform::publicValue(error.what()));
}

}  // namespace

// Builds the note from the item info the caller already has, so the file is not looked at again.
NoteFile NoteStore::writtenNote(const std::filesystem::path& url, const std::string& relativePath,
                                const platform::ItemInfo& written) {
    NoteFile note(url, relativePath, written.modifiedAt, written.createdAt);
    note.fileSize = static_cast<std::int64_t>(written.size);
    return note;
}

void NoteStore::indexWritten(NoteFile note, std::string text) {
    if (!services_.indexing) return;
    // The closure owns the note and the text, since it runs after this method has returned. It
    // needs its own try for the same reason: the caller's is gone by then.
    feed_.add([indexing = services_.indexing, note = std::move(note), text = std::move(text)] {
        try {
            indexing->noteWrittenFrom(note, text);
        } catch (const std::exception& error) {
            logged("a written note", error);
        }
    });
}

void NoteStore::indexWrittenLocked(std::string_view text, const std::filesystem::path& url) {
    if (!services_.indexing) return;
    try {
        indexWritten(noteAtLocked(url), std::string(text));
    } catch (const std::exception& error) {
        logged("a written note", error);
    }
}

// Queues a reference to `text` instead of a copy, so a large text is held once. The caller must
// keep the string alive and unchanged until the feed has run, which means it has to outlive the
// turn.
void NoteStore::indexWrittenViewLocked(const std::string& text, const std::filesystem::path& url) {
    if (!services_.indexing) return;
    try {
        // The inner try covers the indexing when the feed runs; the outer one covers noteAtLocked
        // and the queuing now.
        feed_.add([indexing = services_.indexing, note = noteAtLocked(url), &text] {
            try {
                indexing->noteWrittenFrom(note, text);
            } catch (const std::exception& error) {
                logged("a written note", error);
            }
        });
    } catch (const std::exception& error) {
        logged("a written note", error);
    }
}

void NoteStore::indexFromDiskLocked(const std::vector<std::string>& relativePaths) {
    if (!services_.indexing) return;
    for (const auto& path : relativePaths) {
        // One try per path, so a note that can't be read is logged and the rest are still indexed.
        try {
            NoteFile note = noteAtLocked(rootURL_ / path);
            std::string text = placed(note).readTextFile();
            indexWritten(std::move(note), std::move(text));
        } catch (const std::exception& error) {
            TovuLog::vault().error("Could not index {}: {}", platform::publicValue(path),
                                   platform::publicValue(error.what()));
        }
    }
}

void NoteStore::indexMovedLocked(const std::vector<FolderPathMove>& moves) { indexMoved(moves); }

void NoteStore::indexMoved(const std::vector<FolderPathMove>& moves) {
    if (!services_.indexing || moves.empty()) return;
    feed_.add([indexing = services_.indexing, moves] {
        try {
            indexing->notesMoved(moves);
        } catch (const std::exception& error) {
            logged("moved notes", error);
        }
    });
}

void NoteStore::indexRemovedLocked(const std::vector<std::string>& relativePaths) { indexRemoved(relativePaths); }

void NoteStore::indexRemoved(const std::vector<std::string>& relativePaths) {
    if (!services_.indexing || relativePaths.empty()) return;
    feed_.add([indexing = services_.indexing, relativePaths] {
        try {
            indexing->notesRemoved(relativePaths);
        } catch (const std::exception& error) {
            logged("removed notes", error);
        }
    });
}

// --- What the vault's other writer reports ---

void NoteStore::queueWrittenFile(const std::string& relativePath, std::string_view text,
                                 const platform::ItemInfo& written) {
    // Files that are not notes are ignored. The text and item info come from the writer, so
    // nothing is read back from disk.
    if (!services_.indexing || !isNote(relativePath)) return;
    try {
        indexWritten(writtenNote(rootURL_ / relativePath, relativePath, written), std::string(text));
    } catch (const std::exception& error) {
        logged("a written note", error);
    }
}

void NoteStore::queueMovedFile(const std::string& from, const std::string& to) {
    if (!services_.indexing) return;
    try {
        // A move can cross the line between note and other file. Note to note keeps the entry and
        // moves it; "a.md" to a name that is no note removes it; anything else is treated as a
        // change at `to`, which is read from disk if it is a note there and ignored if not.
        if (isNote(from) && isNote(to)) {
            indexMoved({{from, to}});
        } else if (isNote(from)) {
            indexRemoved({from});
        } else {
            queueChangedFile(to);
        }
    } catch (const std::exception& error) {
        logged("a moved note", error);
    }
}

void NoteStore::queueChangedFile(const std::string& relativePath) {
    if (!services_.indexing || !isNote(relativePath)) return;
    try {
        // Dates, size and text are all taken through the same place.
        const platform::BeneathRoot::Place file = placed(rootURL_ / relativePath, rootURL_);
        indexWritten(writtenNote(file.path(), relativePath, file.info()), file.readTextFile());
    } catch (const std::exception& error) {
        logged("a changed note", error);
    }
}

void NoteStore::queueRemovedFile(const std::string& relativePath) {
    if (!services_.indexing || !isNote(relativePath)) return;
    try {
        indexRemoved({relativePath});
    } catch (const std::exception& error) {
        logged("a removed note", error);
    }
}

// Runs what the queue methods added; they take no turn of their own whose end would do it.
void NoteStore::indexQueued() { feed_.runAll(); }

}  // namespace tovu
