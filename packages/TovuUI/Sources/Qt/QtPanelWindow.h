#pragma once

#include "TovuUI/Views/Panel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tovu::ui {

// The Qt side of a Panel: a frameless, translucent tool window that never takes focus or
// activates (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus,
// WA_ShowWithoutActivating), transient for the editor's window so that it stays above it and
// keys stay with the text view. It paints the panel's rounded background and view tree and feeds
// it mouse events.
class QtPanelWindow : public QWidget {
public:
    QtPanelWindow(Panel& panel, QWidget* transientParent);

    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    Panel& panel_;
    QPointer<QWidget> transientParent_;
};

// A presenter that shows the panel in a QtPanelWindow transient for the given widget's window.
std::unique_ptr<Panel::Presenter> makeQtPanelPresenter(QWidget* transientParent);

// Makes Panel::screens() answer Qt's screens with their available geometry.
void installQtScreenProvider();

// Makes Panel::makePresenter give panels of a host shown in a QtViewHostWidget a window transient
// for that widget, and installs the screen provider.
void installQtPanelPresenters();

}  // namespace tovu::ui
