#pragma once

#include "TovuMarkdownEditor/Basics/MarkdownChipBar.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramEngine.h"
#include "TovuMarkdownEditor/Diagrams/MarkdownDiagramSelection.h"
#include "TovuPlatform/queues/MainQueue.h"
#include "TovuUI/Views/View.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovu {

// The view of one laid-out diagram over its block in the editor: draws it in the appearance's
// palette, lets the user select and copy the text of its labels, and offers "Open Large" and
// "Edit Source" through a chip bar shown while the pointer is over it, a context menu and the
// callbacks its host sets.
//
// Contract: main thread only. Coordinates are the view's (top-left origin); the drawing is
// scaled to the view's width. The selection lives while the view is first responder: a key, a new
// layout or losing focus clears it. Keys other than Escape go on to the superview (the text view),
// which becomes first responder; Escape only returns focus.
class MarkdownDiagramView : public ui::View {
public:
    using Layout = MarkdownDiagramEngine::Layout;
    struct MenuItem {
        std::string title;  // empty for a separator
        std::function<void()> action;
    };

    MarkdownDiagramView(std::string source, Layout layout, platform::MainQueue& queue = platform::MainQueue::shared());

    const std::string& source() const { return source_; }
    const Layout& diagram() const { return diagram_; }
    const std::vector<ZezuSelectableRun>& runs() const { return runs_; }
    const std::optional<std::pair<ZezuTextPosition, ZezuTextPosition>>& selection() const { return selection_; }
    MarkdownChipBar& chips() const { return *chips_; }

    std::function<void(MarkdownDiagramView&)> onExpand;
    std::function<void(MarkdownDiagramView&)> onShowSource;

    // A layout with another id replaces the shown one and clears the selection.
    void update(const Layout& layout);
    // The text of every label, as a copy joins it.
    std::u16string allText() const;
    // The selected text (every label without a selection) onto the general pasteboard.
    void copy();
    void selectAll();
    void expand();
    void showSource();
    // The context menu: copy ("Copy Text" without a selection), a separator, the two actions.
    std::vector<MenuItem> menuItems();

    // The point of the drawing's root space under a point of the view, and back.
    ui::Point drawingPoint(ui::Point viewPoint) const;
    ui::AffineTransform drawingToView() const;

    void setFrame(const ui::Rect& frame) override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirty) override;
    void mouseDown(const ui::MouseEvent& event) override;
    void mouseDragged(const ui::MouseEvent& event) override;
    void mouseUp(const ui::MouseEvent& event) override;
    void mouseEntered(const ui::MouseEvent& event) override;
    void mouseExited(const ui::MouseEvent& event) override;
    void rightMouseDown(const ui::MouseEvent& event) override;
    bool keyDown(const ui::KeyEvent& event) override;
    bool performKeyEquivalent(const ui::KeyEvent& event) override;
    bool acceptsFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    ui::Cursor cursorAt(ui::Point point) const override;

    // Told the items of a context menu to show at a point of the view (right click); none shows.
    std::function<void(std::vector<MenuItem> items, ui::Point at)> onMenu;

private:
    void updateAccessibility();
    ui::Point viewPoint(const ui::MouseEvent& event) const;

    std::string source_;
    Layout diagram_;
    std::vector<ZezuSelectableRun> runs_;
    std::optional<std::pair<ZezuTextPosition, ZezuTextPosition>> selection_;
    bool dragging_ = false;
    MarkdownChipBar* chips_ = nullptr;
};

}  // namespace tovu
