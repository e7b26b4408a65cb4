/*
 * Puts a Panel on screen through a presenter that creates one top-level window at the first
 * showing and then reuses it. The model leads: the panel's frame, colour and view tree are read
 * again at each sync or paint, while mouse and wheel events go straight to the panel's host in
 * window coordinates. The install functions register the factory and the screen list with Panel,
 * and have to run before a panel can get its window this way.
 */
#include "TovuUI/Qt/QtPanelWindow.h"

#include "TovuUI/Graphics/QPainterContext.h"
#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

namespace tovu::ui {

namespace {

Rect toRect(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}

QRect toQRect(const Rect& r) { return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height())); }

class QtPanelPresenter final : public Panel::Presenter {
public:
    explicit QtPanelPresenter(QWidget* parent) : parent_(parent) {}
    // The window has no Qt parent, so the presenter must delete it; deleting a null pointer, when
    // nothing was shown or the window is gone already, does nothing.
    ~QtPanelPresenter() override { delete window_.data(); }

    void present(Panel& panel) override {
        // The window keeps a reference to the panel of this first call, so that panel must outlive
        // it, and later calls reuse the window whatever panel they pass.
        if (!window_) window_ = new QtPanelWindow(panel, parent_);
        window_->sync();
        window_->show();
    }
    void frameChanged(Panel&) override {
        if (window_) window_->sync();
    }
    void dismiss(Panel&) override {
        // Hidden, not deleted, so the next present() can show the same window again.
        if (window_) window_->hide();
    }
    void contentChanged(Panel&) override {
        if (window_) window_->update();
    }

private:
    QPointer<QWidget> parent_;
    QPointer<QtPanelWindow> window_;
};

}  // namespace

// The QWidget parent is null on purpose of placement: the frame is then set in screen coordinates,
// and the link to the editor's window is made in sync() instead.
QtPanelWindow::QtPanelWindow(Panel& panel, QWidget* transientParent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      panel_(panel),
      transientParent_(transientParent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Leaves the pixels outside the rounded corners see-through; paintEvent fills only the rounded
    // shape.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking Qt reports moves only while a button is down, and the views would get no
    // plain moved events.
    setMouseTracking(true);
}

void QtPanelWindow::sync() {
    setGeometry(toQRect(panel_.frame()));
    if (transientParent_ && transientParent_->window()) {
        winId();  // the native window, so that it can be made transient
        // The other window may have no native handle yet; the link is then left out and tried
        // again at the next sync().
        if (auto* own = windowHandle(); own && transientParent_->window()->windowHandle()) {
            own->setTransientParent(transientParent_->window()->windowHandle());
        }
    }
    update();
}

void QtPanelWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = panel_.host().appearance();
    const Color fill = panel_.background().resolved(appearance);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), panel_.cornerRadius(), panel_.cornerRadius());
    painter.fillPath(rounded, QColor::fromRgbF(static_cast<float>(fill.red), static_cast<float>(fill.green),
                                               static_cast<float>(fill.blue), static_cast<float>(fill.alpha)));
    // Set after the fill so that the views, which draw into the full rectangle, are cut off at the
    // rounded corners too.
    painter.setClipPath(rounded);
    QPainterContext context(painter, height(), true, appearance);
    panel_.host().display(context, {0, 0, static_cast<double>(width()), static_cast<double>(height())});
}

// Whichever button was pressed, the views hear of a left click with count 1 and no modifiers.
void QtPanelWindow::mousePressEvent(QMouseEvent* event) {
    panel_.host().dispatchMouse(
        {MouseEvent::Type::down, MouseEvent::Button::left, {event->position().x(), event->position().y()}, 1, 0});
}

void QtPanelWindow::mouseReleaseEvent(QMouseEvent* event) {
    panel_.host().dispatchMouse(
        {MouseEvent::Type::up, MouseEvent::Button::left, {event->position().x(), event->position().y()}, 1, 0});
}

void QtPanelWindow::mouseMoveEvent(QMouseEvent* event) {
    const bool dragging = event->buttons() != Qt::NoButton;
    panel_.host().dispatchMouse({dragging ? MouseEvent::Type::dragged : MouseEvent::Type::moved,
                                 MouseEvent::Button::left,
                                 {event->position().x(), event->position().y()},
                                 1,
                                 0});
}

void QtPanelWindow::wheelEvent(QWheelEvent* event) {
    // Pixel deltas are used as they are when the device gives them. Otherwise the angle, in
    // eighths of a degree, becomes two points a degree: a notch of 120 is 15 degrees and scrolls
    // 30.
    const QPointF delta =
        event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0 * 2.0 : QPointF(event->pixelDelta());
    panel_.host().dispatchScroll({{event->position().x(), event->position().y()}, delta.x(), delta.y()});
}

std::unique_ptr<Panel::Presenter> makeQtPanelPresenter(QWidget* transientParent) {
    return std::make_unique<QtPanelPresenter>(transientParent);
}

void installQtScreenProvider() {
    // The provider asks Qt anew at each call, so a screen plugged in or removed shows up in the
    // next answer.
    Panel::setScreenProvider([] {
        std::vector<Screen> screens;
        // The primary screen goes first, whatever place Qt's list gives it; the loop skips it so
        // that it is not listed twice.
        if (auto* primary = QGuiApplication::primaryScreen())
            screens.push_back({toRect(primary->geometry()), toRect(primary->availableGeometry())});
        for (auto* screen : QGuiApplication::screens()) {
            if (screen == QGuiApplication::primaryScreen()) continue;
            screens.push_back({toRect(screen->geometry()), toRect(screen->availableGeometry())});
        }
        return screens;
    });
}

void installQtPanelPresenters() {
    installQtScreenProvider();
    Panel::setPresenterFactory([](ViewHost& parentHost) -> std::unique_ptr<Panel::Presenter> {
        QWidget* widget = QtViewHostWidget::widgetShowing(parentHost);
        // A host that no widget shows gets no presenter, as there is no window to stay above.
        if (!widget) return nullptr;
        return makeQtPanelPresenter(widget);
    });
}

}  // namespace tovu::ui
