#pragma once

#include "TovuMarkdown/Commands/MarkdownCommand.h"
#include "TovuMarkdown/Commands/MarkdownFormattingState.h"
#include "TovuMarkdownEditor/Tables/MarkdownSourceSnapshot.h"
#include "TovuPlatform/text/Utf16Text.h"
#include "TovuPlatform/uuid/Uuid.h"
#include "TovuUI/Text/TextStorage.h"
#include "TovuUI/TextView/UndoManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovu {

// How an edit of the shown text came about.
enum class MarkdownEditKind { typing, paste, undo, redo, composition, other };

// One replaced range of the shown text as the host hears of it: a host that applies the records
// of a session in order to its copy of the text has the storage's text.
struct MarkdownEditTransaction {
    platform::Uuid sessionID;
    // In the text as it stood just before this edit.
    platform::Utf16Range replacedRange;
    std::u16string replacementText;
    std::uint64_t resultingRevision = 0;
    // The text view's selection after the change.
    platform::Utf16Range selection;
    MarkdownEditKind kind = MarkdownEditKind::other;
};

// An entry of the text view's "Insert Template" menu.
struct MarkdownEditorMenuItem {
    std::string id;
    std::u16string title;
    friend bool operator==(const MarkdownEditorMenuItem&, const MarkdownEditorMenuItem&) = default;
};

// One open note: the meeting point of the host and the editor's text view. The text view shows
// and edits `textStorage`, records its undo steps in `undoManager` and reports every edit through
// the host's onEdit with the next revision, so text, selection and revision outlive a view torn
// down and built again (the undo history does not: it is cleared at teardown).
//
// Contract: main thread only; hooks are called synchronously. An unset hook does nothing. Hooks
// the text view fills hold it weakly and answer false (or do nothing) once it is gone. `revision`,
// `selection` and `isFocused` are written by the editor only.
class MarkdownEditorSession {
public:
    MarkdownEditorSession(const std::u16string& text, platform::Uuid id, std::uint64_t revision);
    MarkdownEditorSession(const MarkdownEditorSession&) = delete;
    MarkdownEditorSession& operator=(const MarkdownEditorSession&) = delete;

    const platform::Uuid& id() const { return id_; }
    const std::shared_ptr<ui::TextStorage>& textStorage() const { return textStorage_; }
    const std::shared_ptr<ui::UndoManager>& undoManager() const { return undoManager_; }
    MarkdownFormattingState& formatting() { return formatting_; }
    const MarkdownFormattingState& formatting() const { return formatting_; }

    std::uint64_t revision = 0;
    platform::Utf16Range selection;
    bool isFocused = false;

    // Filled by the text view, called by the host.
    std::function<bool(platform::Utf16Range, const std::u16string&)> applyExternalEdit;
    std::function<void()> refreshRecordings;
    std::function<void()> refreshLinks;
    std::function<void(platform::Utf16Range)> reveal;
    std::function<void(platform::Utf16Range)> highlight;
    // Filled and called by a host that wants it; the editor leaves it alone.
    std::function<void(const std::vector<platform::Utf16Range>&)> highlightRanges;
    std::function<bool(MarkdownCommand)> performCommand;

    // Filled by the host, asked by the text view.
    std::vector<MarkdownEditorMenuItem> templateMenuItems;
    std::function<void(const std::string& id, platform::Utf16Range selection)> selectTemplateMenuItem;
    std::function<void(const std::u16string& word)> addWordToDictionary;
    std::function<std::function<void(platform::Utf16Range)>()> recordAudio;
    std::function<void(platform::Utf16Range)> onSelectionChange;

    // The note's Markdown as it would be saved: folded tables written back as their Markdown.
    std::u16string snapshot() const;
    // The same, to be put together later and on any thread.
    MarkdownSourceSnapshot sourceSnapshot() const;

private:
    platform::Uuid id_;
    std::shared_ptr<ui::TextStorage> textStorage_;
    std::shared_ptr<ui::UndoManager> undoManager_;
    MarkdownFormattingState formatting_;
};

}  // namespace tovu
