#pragma once

#include "TovuMarkdownEditor/Tables/MarkdownTableBlockAttachment.h"
#include "TovuMarkdownEditor/TextView/MarkdownTableBlockView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tovu::ui {
class TextView;
class UndoManager;
}  // namespace tovu::ui

namespace tovu {

// Lays a live MarkdownTableBlockView over each folded table's placeholder line of the note text
// view while the table is on screen or within 200 points of it, keeps the placeholder's line as
// tall as the table, and wires each view to the note: focus, scrolling, link opening, the undo
// manager, and every grid change, stored in the attachment and reported through onGridChange.
//
// Contract: main thread only. Views are made on first sight of their attachment and then kept,
// hidden out of the scan area, until removeAll(). An entry serves only the attachment object it
// was made for: entries are keyed by the attachment's serial ID, never by its address, and an
// entry whose attachment is gone is dropped at the next sync, so a new attachment can never be
// handed an old view. A table whose cell is being edited stays shown when scrolled away. A sync
// from inside a sync returns at once; a text view that is not laid out and sized syncs nothing.
// A text view inside a scroll view syncs on every scroll step, until removeAll() or another
// attach; the host may outlive the text view only once one of them ran.
// When a table's row changes height as it is edited, what the window shows below the row's old
// bottom (the rest of the table and the note after it) is moved as pixels and only the row's
// change is drawn, unless the host window cannot move them; then all of it is drawn again.
class MarkdownTableBlockHost {
public:
    explicit MarkdownTableBlockHost(platform::MainQueue& queue);
    ~MarkdownTableBlockHost();
    MarkdownTableBlockHost(const MarkdownTableBlockHost&) = delete;
    MarkdownTableBlockHost& operator=(const MarkdownTableBlockHost&) = delete;

    // The note's text view; its enclosing scroll view, when it has one, gives the visible area.
    void attach(ui::TextView* textView);
    void sync();
    void removeAll();

    std::function<void(const std::shared_ptr<MarkdownTableBlockAttachment>&)> onGridChange;
    std::shared_ptr<ui::UndoManager> documentUndoManager;
    // The note text view's hooks, handed to every table view.
    std::function<void()> onRequestNoteFocus;
    std::function<void(const ui::ScrollEvent&)> onForwardScroll;
    std::function<void(const std::u16string&)> onOpenURL;
    std::function<void(const std::u16string&)> onOpenWikilink;
    std::function<void(const std::u16string&)> onOpenTag;
    MarkdownReminder::Time reminderDefaultTime{9, 0};

    struct Entry {
        std::weak_ptr<MarkdownTableBlockAttachment> attachment;
        MarkdownTableBlockView* view = nullptr;
    };
    const std::map<std::uint64_t, Entry>& views() const { return views_; }

private:
    void wire(MarkdownTableBlockView& view, const std::shared_ptr<MarkdownTableBlockAttachment>& attachment);
    void contentSizeChanged(const std::weak_ptr<MarkdownTableBlockAttachment>& attachment, ui::Size size);
    bool rowsMoved(const MarkdownTableBlockView& view, double fromY, double by);
    ui::Rect placement(const MarkdownTableBlockAttachment& attachment, platform::Utf16Range range, double textWidth);

    platform::MainQueue& queue_;
    ui::TextView* textView_ = nullptr;
    std::map<std::uint64_t, Entry> views_;
    std::vector<std::uint64_t> visible_;
    std::shared_ptr<void> scrollObservation_;
    bool syncing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovu
