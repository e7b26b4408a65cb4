#pragma once

#include "TovuMarkdown/Host/MarkdownEditorHost.h"

#include <memory>
#include <optional>
#include <string>

namespace tovu {

class VaultSession;

// How the saver of a vault editor host folds the editor's saves into writes: the text is written
// once no newer save came for `quiet` seconds, and at the latest `longest` seconds after the first
// save it holds, so steady typing is still written every few seconds.
struct VaultEditorSaving {
    double quiet = 0.5;
    double longest = 3;
};

// The editor's host port bound to one open vault, for an editor showing the note at `notePath`
// (vault-relative; none for text that is no note yet).
//
// - With a note, the note is loaded from beneath the vault root (never through a link; bytes
//   that are not UTF-8 load read-only) and saved by the note store's guarded write with the cause
//   typing, so a file changed outside goes into a conflict copy first, the version it replaced is
//   kept in the history and the search index hears of the new text. Saves are folded as `saving`
//   says and written on a queue of their own, never on the caller's thread; `flushSaves` writes
//   what is held and waits. A note gone from disk, or a write that fails, keeps the text in a
//   rescue note (the note's folder, else the vault root), to which later saves then go.
// - `watchChanges` hears of the note's file through the session's watcher (which leaves out this
//   process's own writes; the program starts the watcher), and first keeps the text found there
//   in the history as a version from outside.
// - Notes resolve through the session's search index (a link target as the note graph reads it);
//   `knowsEveryNote` stays unset, because the session cannot tell whether its index has caught up
//   with every note on disk, so no name is ever marked missing for good.
// - Pictures and embeds resolve as the vault's attachment store finds them (beside the vault root,
//   the note's folder, the attachments folder, then the attachment index); pasted and dropped
//   files are stored in the attachments folder, and their file name is the answer.
// - Recordings are those whose folder is a recording session of the vault; their card details
//   are read on the shared pool.
// - Completion items for note links (titles) and tags come from the index, on the shared pool.
// - The remote-image policy and the link openers are the program's: they are taken from `links`.
// - The closures hold the session weakly: once it is closed or gone they answer none, false or
//   nothing. A failure is logged and answers as not found or not stored.
MarkdownEditorHost vaultEditorHost(const std::shared_ptr<VaultSession>& session,
                                   std::optional<std::string> notePath = std::nullopt, MarkdownEditorHost links = {},
                                   VaultEditorSaving saving = {});

}  // namespace tovu
