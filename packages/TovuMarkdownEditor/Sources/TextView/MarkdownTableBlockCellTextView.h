#pragma once

#include "TovuMarkdown/Document/MarkdownReminder.h"
#include "TovuMarkdownEditor/Tables/MarkdownTableBlocks.h"
#include "TovuMarkdownEditor/TextView/MarkdownReminderTextViewHooks.h"
#include "TovuNetwork/URLLoading/URL.h"
#include "TovuUI/Menus/Menu.h"
#include "TovuUI/TextView/TextView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovu::platform {
class MainQueue;
}

namespace tovu {

class MarkdownLayoutManager;

// The editor of one cell of a table block view: a plain-text view on a text system of its own,
// laid out by the editor's MarkdownLayoutManager so the cell's inline Markdown (emphasis, code,
// links, tags, folded reminder chips) draws as in the note. The table view styles the text and
// decides what every event means for the grid; the cell only reports: its whole new text after
// each change, Tab and Shift-Tab, its menu's structure actions, focus gained and lost, scrolls.
// On its own it opens links, wikilinks and tags on a single click, opens the reminder popover for
// a chip and writes the popover's result back as a change like typing, and keeps its undo steps
// on the note's undo manager when it is given one.
//
// Contract: main thread only. Row and column are fixed for the view's life. Every callback starts
// unset; one that is unset does nothing (an unset onMoveFocus swallows Tab). A single click on a
// link, tag or chip opens it, refuses the focus when the cell had none, and swallows its
// mouse-up; a click inside the text the caret stands in edits instead. Return adds a line to the
// cell and the arrow keys never leave it. Any lookup that finds nothing ends silently.
class MarkdownTableBlockCellTextView : public ui::TextView,
                                       private ui::TextViewDelegate,
                                       private MarkdownReminderTextViewPort {
public:
    using StructureAction = MarkdownTableBlockStructureAction;

    MarkdownTableBlockCellTextView(std::int64_t row, std::int64_t column, platform::MainQueue& queue);
    ~MarkdownTableBlockCellTextView() override;

    std::int64_t row() const { return row_; }
    std::int64_t column() const { return column_; }

    std::function<void(std::int64_t, std::int64_t, const std::u16string&)> onEdit;
    std::function<void()> onIntrinsicChange;
    std::function<void(std::int64_t, std::int64_t, StructureAction)> onStructureAction;
    // Tab (true: forward) or Shift-Tab (false).
    std::function<void(std::int64_t, std::int64_t, bool)> onMoveFocus;
    std::function<void(MarkdownTableBlockCellTextView&)> onNeedsRestyle;
    std::function<void(MarkdownTableBlockCellTextView&)> onEndedEditing;
    std::function<void(const ui::ScrollEvent&)> forwardScroll;
    std::function<void(const std::u16string&)> onOpenURL;
    std::function<void(const std::u16string&)> onOpenWikilink;
    std::function<void(const std::u16string&)> onOpenTag;
    std::function<bool()> canDeleteRow;
    std::function<bool()> canDeleteColumn;
    // The texts of a grid row, for the reminder popover's title.
    std::function<std::vector<std::u16string>(std::int64_t)> rowCells;
    // The reminder editor's default time, 9:00 unless set.
    MarkdownReminder::Time reminderDefaultTime() const override { return defaultTime_; }
    void setReminderDefaultTime(MarkdownReminder::Time time) { defaultTime_ = time; }
    // Opens an absolute address when no onOpenURL is set: by default only http, https and mailto
    // leave Tovu, as from the note.
    std::function<void(const platform::URL&)> openURLInWorkspace;

    // The note's undo manager; none gives the cell its own.
    void setDocumentUndoManager(std::shared_ptr<ui::UndoManager> manager);
    const std::shared_ptr<ui::UndoManager>& documentUndoManager() const { return documentUndo_; }

    MarkdownReminderTextViewHooks& reminderHooks() { return *reminders_; }

    // The cell's context menu: the six structure items while editable, else the plain text items.
    std::shared_ptr<ui::Menu> menuForEvent(const ui::MouseEvent& event);

    // Puts the cell at another origin, its size kept, asking for no drawing: for the table, when
    // it says itself what moving its rows changes on the screen.
    void moveWithoutDisplay(ui::Point origin) { setFrameWithoutDisplay({origin, frame().size}); }

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool keyDown(const ui::KeyEvent& event) override;
    void mouseDown(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;
    void mouseDragged(const ui::MouseEvent& event) override;
    void rightMouseDown(const ui::MouseEvent& event) override;
    void scrollWheel(const ui::ScrollEvent& event) override;
    ui::Cursor cursorAt(ui::Point pointInView) const override;

private:
    // ui::TextViewDelegate
    void textDidChange(ui::TextView&) override;
    void selectionDidChange(ui::TextView&) override;

    // MarkdownReminderTextViewPort
    ui::TextView& reminderTextView() override { return *this; }
    MarkdownLayoutManager* reminderLayoutManager() override;
    bool applyReminderEdit(const MarkdownEdit& edit) override;
    ui::UndoManager* reminderUndoManager() override { return undoManager(); }
    bool revealReminderAsText(platform::Utf16Range span) override;
    std::shared_ptr<MarkdownReminderEditorModel> reminderEditorModel(platform::Utf16Range span,
                                                                     const platform::Calendar& calendar,
                                                                     std::function<Date()> now) override;

    std::optional<std::u16string> referenceTarget(ui::AttributeKey key, ui::Point pointInView);
    bool isNavigableReference(ui::Point pointInView);
    bool followReference(ui::Point pointInView);

    std::int64_t row_;
    std::int64_t column_;
    MarkdownReminder::Time defaultTime_{9, 0};
    std::shared_ptr<ui::UndoManager> documentUndo_;
    std::unique_ptr<MarkdownReminderTextViewHooks> reminders_;
    bool consumedMouseDownForNavigation_ = false;
    std::shared_ptr<bool> liveness_ = std::make_shared<bool>(true);
};

}  // namespace tovu
