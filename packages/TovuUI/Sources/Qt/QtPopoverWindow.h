#pragma once

#include "TovuUI/Views/Popover.h"

#include <QWidget>

namespace tovu::ui {

// The Qt side of a Popover: a popup window (Qt::Popup) placed at the popover's frame over the
// widget showing its anchor, painting the popover's rounded background and view tree and feeding
// it the mouse and the keys. Qt closes a popup when the user clicks outside it; that, Escape and
// every other way the window goes away close the popover, so its owner hears of it once.
class QtPopoverWindow : public QWidget {
public:
    QtPopoverWindow(Popover& popover, QWidget* anchorWidget);
    ~QtPopoverWindow() override;

    // The window showing a popover's host, or null: where a popover anchored inside another
    // popover goes on screen.
    static QtPopoverWindow* windowShowing(const ViewHost& host);

    // Moves the window to the popover's frame.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Popover& popover_;
    QWidget* anchor_;
};

// Shows every popover anchored in a host that a QtViewHostWidget shows in a QtPopoverWindow;
// popovers elsewhere stay headless.
void installQtPopoverPresenters();

}  // namespace tovu::ui
