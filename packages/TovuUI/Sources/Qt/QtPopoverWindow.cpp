/*
 * Shows a Popover in a popup window that is a Qt child of the widget showing its anchor. The
 * presenter creates the window when first needed, places it by the popover's frame and hides it on
 * dismissal; input goes from the window to the popover's host. Closing runs both ways, since a
 * hide begun by Qt must also end the popover, which hideEvent sees to. A registry of live windows
 * lets a popover or a sheet find the popover window it was opened from.
 */
#include "TovuUI/Qt/QtPopoverWindow.h"

#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Graphics/SystemColors.h"
#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>
#include <vector>

namespace tovu::ui {
namespace {

constexpr double popoverCornerRadius = 10;

class QtPopoverPresenter final : public Popover::Presenter {
public:
    explicit QtPopoverPresenter(QWidget* anchor) : anchor_(anchor) {}
    // Qt may have deleted the window with its parent, the anchor widget; the QPointer is null then
    // and the delete does nothing.
    ~QtPopoverPresenter() override { delete window_.data(); }

    void present(Popover& popover) override {
        // With the anchor widget gone there is nothing to place the window over, so nothing is
        // shown.
        if (!anchor_) return;
        if (!window_) window_ = new QtPopoverWindow(popover, anchor_);
        window_->sync();
        window_->show();
        // Keys reach keyPressEvent only while the window has the focus.
        window_->setFocus();
    }
    void dismiss(Popover&) override {
        if (window_) window_->hide();
    }
    void contentChanged(Popover&) override {
        // A full sync, not just a repaint, because new content may come with a new frame.
        if (window_) window_->sync();
    }

private:
    QPointer<QWidget> anchor_;
    QPointer<QtPopoverWindow> window_;
};

// The constructor adds each window and the destructor removes it, so the list holds no dangling
// pointers.
std::vector<QtPopoverWindow*>& liveWindows() {
    static std::vector<QtPopoverWindow*> windows;
    return windows;
}

MouseEvent mouse(MouseEvent::Type type, const QMouseEvent& event) {
    return {type, MouseEvent::Button::left, {event.position().x(), event.position().y()}, 1, 0};
}

}  // namespace

QtPopoverWindow::QtPopoverWindow(Popover& popover, QWidget* anchorWidget)
    : QWidget(anchorWidget, Qt::Popup | Qt::FramelessWindowHint), popover_(popover), anchor_(anchorWidget) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    liveWindows().push_back(this);
}

QtPopoverWindow::~QtPopoverWindow() { std::erase(liveWindows(), this); }

QtPopoverWindow* QtPopoverWindow::windowShowing(const ViewHost& host) {
    for (QtPopoverWindow* window : liveWindows())
        if (&window->popover_.host() == &host) return window;
    return nullptr;
}

void QtPopoverWindow::sync() {
    const Rect frame = popover_.frame();
    QWidget* origin = anchor_;
    // A scroll area draws its views in its viewport, so the frame counts from there; a popover
    // window used as anchor is no scroll area and maps from itself.
    if (auto* host = dynamic_cast<QAbstractScrollArea*>(anchor_)) origin = host->viewport();
    const QPoint at =
        origin->mapToGlobal(QPoint(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y()))));
    // Sizes round up so that a fraction of a point is not cut off: a width of 200.2 gives 201.
    setGeometry(at.x(), at.y(), static_cast<int>(std::ceil(frame.width())),
                static_cast<int>(std::ceil(frame.height())));
    update();
}

void QtPopoverWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = popover_.host().appearance();
    const Color fill = SystemColors::menuBackground().resolved(appearance);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), popoverCornerRadius, popoverCornerRadius);
    painter.fillPath(rounded, QColor::fromRgbF(static_cast<float>(fill.red), static_cast<float>(fill.green),
                                               static_cast<float>(fill.blue), static_cast<float>(fill.alpha)));
    painter.setClipPath(rounded);
    QPainterContext context(painter, height(), true, appearance);
    popover_.host().display(context, {0, 0, static_cast<double>(width()), static_cast<double>(height())});
}

void QtPopoverWindow::mousePressEvent(QMouseEvent* event) {
    // A popup hears the click outside it first: Qt then closes it, which closes the popover.
    if (!rect().contains(event->position().toPoint())) {
        QWidget::mousePressEvent(event);
        return;
    }
    popover_.host().dispatchMouse(mouse(MouseEvent::Type::down, *event));
}

void QtPopoverWindow::mouseReleaseEvent(QMouseEvent* event) {
    popover_.host().dispatchMouse(mouse(MouseEvent::Type::up, *event));
}

void QtPopoverWindow::mouseMoveEvent(QMouseEvent* event) {
    const bool dragging = event->buttons() != Qt::NoButton;
    popover_.host().dispatchMouse(mouse(dragging ? MouseEvent::Type::dragged : MouseEvent::Type::moved, *event));
}

void QtPopoverWindow::keyPressEvent(QKeyEvent* event) {
    // Keys the popover does not take go to QWidget, which closes a popup on Escape; that ends in
    // hideEvent.
    if (!popover_.dispatchKey(QtViewHostWidget::keyEvent(*event))) QWidget::keyPressEvent(event);
}

void QtPopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window also hides when the presenter dismisses it, so close() is called only while the
    // popover still counts as shown.
    if (popover_.isShown()) popover_.close();
}

void installQtPopoverPresenters() {
    Popover::setPresenterFactory([](ViewHost& anchorHost) -> std::unique_ptr<Popover::Presenter> {
        QWidget* widget = QtViewHostWidget::widgetShowing(anchorHost);
        // The second lookup serves a popover anchored inside another one, whose host lives in a
        // popover window and not in a view host widget.
        if (!widget) widget = QtPopoverWindow::windowShowing(anchorHost);
        if (!widget) return nullptr;
        return std::make_unique<QtPopoverPresenter>(widget);
    });
}

}  // namespace tovu::ui
