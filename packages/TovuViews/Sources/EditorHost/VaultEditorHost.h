#pragma once

#include "TovuMarkdown/Host/MarkdownEditorHost.h"

#include <memory>
#include <optional>
#include <string>

namespace tovu {

class VaultSession;

// The editor's host port bound to one open vault, for an editor showing the note at `notePath`
// (vault-relative; none for text that is no note yet).
//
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
                                   std::optional<std::string> notePath = std::nullopt, MarkdownEditorHost links = {});

}  // namespace tovu
