#pragma once

#include <cstdint>

namespace tovu {

// How far a vault's search index has come with the vault's files, as the vault session that keeps
// it in step tells it (VaultSession::indexProgress). A caller that searches decides from it what to
// say beside the hits: while the index is being built, ranked search finds only the notes indexed
// so far, and a plain text search of the files is the one that sees everything.
struct SearchIndexProgress {
    enum class State {
        // The index held no note when the session opened it (new, or made again for a new
        // schema) and its first pass over the files has not ended.
        building,
        // A pass over an index that held notes, or changes the watcher reported, are being
        // applied: search answers from the index as it stands, behind the files by these notes.
        catchingUp,
        // Nothing is waiting: the index holds the notes as the last pass and the watcher's reports
        // found them.
        current,
        // Nobody in this process keeps the index in step (a read-only session): it is as current
        // as the process that writes it made it.
        notFollowed,
    };

    State state = State::current;
    // Of the pass running: the notes it found it must read, and how many of those it has read.
    // Both 0 while it is still comparing the files with the index, and when nothing runs.
    std::int64_t notesToRead = 0;
    std::int64_t notesRead = 0;

    friend bool operator==(const SearchIndexProgress&, const SearchIndexProgress&) = default;
};

}  // namespace tovu
