#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlockIndex.h"

namespace tovu {

MarkdownEditorSession::MarkdownEditorSession(const std::u16string& text, platform::Uuid id, std::uint64_t revision)
    : revision(revision),
      id_(id),
      textStorage_(std::make_shared<ui::TextStorage>(text)),
      undoManager_(std::make_shared<ui::UndoManager>()) {
    // Outside changes and snapshots read the note's source back through its table blocks.
    MarkdownTableBlockIndex::keep(*textStorage_);
}

std::u16string MarkdownEditorSession::snapshot() const { return MarkdownTableBlocks::markdownSource(*textStorage_); }

MarkdownSourceSnapshot MarkdownEditorSession::sourceSnapshot() const {
    return MarkdownSourceSnapshot::take(*textStorage_);
}

}  // namespace tovu
