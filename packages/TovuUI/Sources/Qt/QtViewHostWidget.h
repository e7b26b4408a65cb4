#pragma once

#include "TovuUI/Views/View.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QPointF>
#include <QPointer>
#include <QRegion>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tovu::ui {

class Pasteboard;
class TextView;

// A Qt widget that shows a tree of views and feeds it Qt's events: keys (Ctrl as Command, Alt as
// Option, Meta as Control), the input method (preedit as marked text, commit as insertion, and
// its queries), mouse clicks counted into double and triple clicks, drags, the wheel, focus and
// cursors, hovering and tool tips, drops (files, pictures, HTML and text, handed to the views as
// a pasteboard) and drags out of the views (copies, as QDrags of the same types); the context
// menus views pop up show as QMenus. The root view fills the viewport;
// when it is a scroll view, the widget's scroll bars drive it.
class QtViewHostWidget : public QAbstractScrollArea {
public:
    explicit QtViewHostWidget(QWidget* parent = nullptr);
    // Shows a host that someone else owns (a sheet's), which must outlive the widget; the widget
    // sets the host's display, menu and screen hooks while it lives and clears them when it goes.
    explicit QtViewHostWidget(ViewHost& host, QWidget* parent = nullptr);
    ~QtViewHostWidget() override;

    ViewHost& host() { return host_; }
    View* setRootView(std::unique_ptr<View> root);

    // Asks the views to draw the whole viewport again (a subclass's own change of what it shows
    // comes this way, not through the viewport's update(), so that pixels a move left are not
    // taken for drawn).
    void redrawAll();

    // The text view taking text input: the first responder, when it is one.
    TextView* textInputView() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The menu a view popped up last, while it is shown (null once it closed).
    QMenu* shownMenu() const { return lastMenu_; }

    // What a drag carries, as the pasteboard a view's drop reads: local files as file URLs (one a
    // line), a picture as PNG, HTML, and text.
    static std::unique_ptr<Pasteboard> pasteboard(const QMimeData& data);

    // A Qt key event as the views read it (Ctrl as Command, Alt as Option, Meta as Control).
    static KeyEvent keyEvent(const QKeyEvent& event);
    // The widget showing a host, or null: where a popover anchored in that host goes on screen.
    static QtViewHostWidget* widgetShowing(const ViewHost& host);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is text
    // Tool tips of the view under the pointer; the pointer leaving the viewport ends hovering.
    bool viewportEvent(QEvent* event) override;

private:
    void layoutRoot();
    void syncScrollBars();
    void press(QMouseEvent* event);
    // Moves the viewport's pixels in a rect of the root view by `dy` (whole pixels only) within a
    // clip: what it uncovers is painted next, and what waited to be painted there moves with them.
    // The pixels move in the window's own image at the next paint, which then sends them to the
    // screen with what it draws; the X server is asked only to show the result, not to copy
    // pixels within itself first and wait for that. False when the pixels cannot move.
    bool moveViewportPixels(const Rect& source, double dy, const Rect& clip);
    // Asks for `area` of the viewport to be drawn by the views.
    void redraw(const QRect& area);
    // Makes the moves asked since the last paint in the window's image that `painter` draws into,
    // before anything is drawn; false when they cannot be made there, and then everything the
    // paint covers is drawn.
    bool applyMoves(QPainter& painter);

    // A move waiting for the next paint: the pixels of `area` shift by `dy`, within it.
    struct PendingMove {
        QRect area;
        int dy = 0;
    };
    std::vector<PendingMove> moves_;
    // Asked of the views since the last paint, where it lies once the pending moves are made.
    QRegion asked_;
    // Where the pending moves leave what the views drew: sent to the screen, not drawn again.
    QRegion moved_;
    // Which image the last paint drew into: the moves are made in that image only (one made anew,
    // for a resized window, holds nothing of what was drawn).
    std::optional<qint64> paintedImage_;

    std::unique_ptr<ViewHost> ownHost_;
    ViewHost& host_;
    bool syncing_ = false;
    int clickCount_ = 0;
    QElapsedTimer lastClick_;
    QPointF lastClickAt_;
    QPointer<QMenu> lastMenu_;
};

}  // namespace tovu::ui
