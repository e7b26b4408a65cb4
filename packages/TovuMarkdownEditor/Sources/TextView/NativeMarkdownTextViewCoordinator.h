#pragma once

#include "TovuMarkdown/Document/MarkdownDocumentStructure.h"
#include "TovuMarkdownEditor/TextView/MarkdownEditorSession.h"
#include "TovuMarkdownEditor/TextView/NativeMarkdownBackingTextView.h"
#include "TovuUI/TextView/TextView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tovu {

// The long-lived companion of one editor view: delegate of its backing text view and observer of
// the session's storage. It turns every change of the note's characters into transactions for
// the host's onEdit, advancing the session's revision once per record, keeps the session's
// selection and focus current, and fills the session's hooks while a view is attached.
//
// Contract:
// - Main thread only. Made only as a shared pointer: hooks hold it weakly and the view by its
//   liveness handle, so once either is gone they answer false or do nothing.
// - Records are in terms of the text just before each storage edit: a host applying them in
//   order to its copy has the storage's text. One change's records share one kind: composition
//   while marked text exists, else undo or redo, else typing for one edit of at most one unit,
//   else paste when any replacement is longer than one unit, else other.
// - Storage edits made outside the text view stay pending until the next change that goes
//   through it. Attribute-only edits record nothing.
// - A table edited in its grid changes no character: it is reported as an empty replacement at
//   the caret (the selection's start, length 0) with the selection, kind typing, so a host
//   replaying records never deletes the selected text.
class NativeMarkdownTextViewCoordinator : public ui::TextViewDelegate,
                                          public std::enable_shared_from_this<NativeMarkdownTextViewCoordinator> {
public:
    struct PendingCharacterEdit {
        platform::Utf16Range replacedRange;
        std::u16string replacementText;
    };

    static std::shared_ptr<NativeMarkdownTextViewCoordinator> make();
    ~NativeMarkdownTextViewCoordinator() override;

    // The host's newest onEdit; a missing one still advances revision and selection.
    std::function<void(const MarkdownEditTransaction&)> onEdit;
    // Whether a view that is not editable takes the session's outside edits.
    bool takesOutsideEditsWhileLocked = false;
    // Told after each reported change, with the range of the text it touched (restyling).
    std::function<void(platform::Utf16Range)> onTextChanged;

    // Takes the view and the session: the view edits the session's storage with the session's
    // undo manager, and the session's editor hooks reach this view.
    void attach(NativeMarkdownBackingTextView& view, std::shared_ptr<MarkdownEditorSession> session);
    // Empties the session's editor hooks (performCommand stays and does nothing once the view is
    // gone), clears focus and the undo history, and lets go of the view.
    void detach();

    NativeMarkdownBackingTextView* textView() const;
    const std::shared_ptr<MarkdownEditorSession>& session() const { return session_; }
    const MarkdownDocumentStructure& structure() const { return structure_; }
    const std::vector<PendingCharacterEdit>& pendingCharacterEdits() const { return pending_; }

    // A folded table's grid changed.
    void tableGridDidChange();

    void textDidChange(ui::TextView& view) override;
    void selectionDidChange(ui::TextView& view) override;

private:
    NativeMarkdownTextViewCoordinator() = default;
    void storageDidProcessEditing(const ui::TextStorage& storage, const ui::TextStorageEdit& edit);
    void report(const MarkdownEditTransaction& transaction);

    NativeMarkdownBackingTextView* view_ = nullptr;
    std::weak_ptr<void> viewAlive_;
    std::shared_ptr<MarkdownEditorSession> session_;
    std::uint64_t storageObserver_ = 0;
    std::vector<PendingCharacterEdit> pending_;
    std::optional<platform::Utf16Range> pendingReconciliationRange_;
    MarkdownDocumentStructure structure_;
};

}  // namespace tovu
