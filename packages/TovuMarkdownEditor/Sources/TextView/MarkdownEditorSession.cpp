#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"

#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"

namespace tovu {

MarkdownEditorSession::MarkdownEditorSession(const std::u16string& text, platform::Uuid id, std::uint64_t revision)
    : revision(revision),
      id_(id),
      textStorage_(std::make_shared<ui::TextStorage>(text)),
      undoManager_(std::make_shared<ui::UndoManager>()) {}

std::u16string MarkdownEditorSession::snapshot() const { return MarkdownTableBlocks::markdownSource(*textStorage_); }

}  // namespace tovu
