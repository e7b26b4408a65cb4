#pragma once

#include "TovuCore/Notes/NoteFile.h"
#include "TovuCore/Vault/VaultLayout.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tovu {

// What renaming a note and following its links did.
struct NoteRenameResult {
    // The note under its new name, looked up after the link pass.
    NoteFile note;
    // Notes whose links could not be brought up to date, ascending.
    std::vector<std::string> linkUpdateFailures;
    // Notes whose text the link pass rewrote, ascending.
    std::vector<std::string> rewrittenPaths;
};

// What moving one note did.
struct NoteMoveResult {
    NoteFile note;
    // Always empty for a move into another vault, where no links are rewritten.
    std::vector<std::string> linkUpdateFailures;
};

// What moving several notes did: each note moved or failed on its own.
struct [[nodiscard]] NoteBatchMoveResult {
    struct Moved {
        // The note as it was before the move, and after it.
        NoteFile source;
        NoteFile note;
    };
    struct Failure {
        NoteFile note;
        std::exception_ptr error;
    };

    // In the order of the request.
    std::vector<Moved> moved;
    std::vector<Failure> failures;
    std::vector<std::string> linkUpdateFailures;
    std::vector<std::string> linkRewrittenPaths;
};

// One note that a folder rename carried along.
struct FolderPathMove {
    std::string from;
    std::string to;
    friend bool operator==(const FolderPathMove&, const FolderPathMove&) = default;
};

// What renaming a folder did; its links are rewritten by a link pass afterwards.
struct FolderRename {
    std::string from;
    // Equal to `from` when nothing moved.
    std::string to;
    // One per note of the folder, in its contents' order.
    std::vector<FolderPathMove> notes;
    bool holdsOtherFiles = false;
    // The layout after its folder references followed the rename; none when nothing changed.
    std::optional<VaultLayout> layout;
};

}  // namespace tovu
