/*
 * Runs a Sheet in a modal dialog whose parent is the top-level window under it. The dialog shows
 * the sheet's existing host, so events and painting come from the view host widget, and only size,
 * place and closing are handled here. The presenter makes the window once and hides it on
 * dismissal; deletion waits for the presenter or for the parent window, whichever goes first.
 */
#include "TovuUI/Qt/QtSheetWindow.h"

#include "TovuUI/Qt/QtPopoverWindow.h"

#include <QCloseEvent>
#include <QPointer>
#include <QString>

#include <cmath>

namespace tovu::ui {
namespace {

class QtSheetPresenter final : public Sheet::Presenter {
public:
    explicit QtSheetPresenter(QWidget* parent) : parent_(parent) {}
    ~QtSheetPresenter() override {
        if (window_) {
            // The handler captures this presenter, so it is cut off before the delete sets off the
            // destroyed signal.
            QObject::disconnect(destroyed_);
            delete window_.data();
        }
    }

    void present(Sheet& sheet) override {
        if (!parent_) return;
        if (!window_) {
            window_ = new QtSheetWindow(sheet, parent_->window());
            // Qt deletes the sheet's window with the window under it; the parent host going has
            // ended the sheet by then, so only the pointer is left to clear.
            destroyed_ = QObject::connect(window_.data(), &QObject::destroyed, [this] { window_ = nullptr; });
        }
        window_->sync();
        window_->show();
        window_->raise();
        window_->activateWindow();
        window_->setFocus();
    }
    void dismiss(Sheet&) override {
        // Hidden only: the event that ended the sheet may still be running in this window.
        if (window_) window_->hide();
    }

private:
    QPointer<QWidget> parent_;
    QPointer<QtSheetWindow> window_;
    QMetaObject::Connection destroyed_;
};

}  // namespace

QtSheetWindow::QtSheetWindow(Sheet& sheet, QWidget* parentWindow)
    : QtViewHostWidget(sheet.host(), parentWindow), sheet_(sheet) {
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWindowTitle(QString::fromStdU16String(sheet.windowTitle()));
}

void QtSheetWindow::sync() {
    const Size size = sheet_.size();
    const int width = static_cast<int>(std::ceil(size.width));
    const int height = static_cast<int>(std::ceil(size.height));
    const Size least = sheet_.minimumSize();
    // A minimum equal to the size means the user cannot resize the sheet; otherwise it opens at
    // its size and can shrink to the minimum.
    if (least == size) {
        setFixedSize(width, height);
    } else {
        setMinimumSize(static_cast<int>(std::ceil(least.width)), static_cast<int>(std::ceil(least.height)));
        resize(width, height);
    }
    if (QWidget* under = parentWidget()) {
        const QRect frame = under->geometry();
        // Centred across, level with the top of the parent's content: a 400 wide sheet over an 800
        // wide window at x 100 lands at x 300.
        move(frame.x() + (frame.width() - width) / 2, frame.y());
    }
    redrawAll();
}

void QtSheetWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window up; it hides only if the views answer Escape by ending
    // the sheet, which comes back as dismiss().
    event->ignore();
    KeyEvent escape;
    escape.key = Key::escape;
    escape.characters = escape.charactersIgnoringModifiers = u"\x1b";
    host().dispatchKey(escape);
}

void installQtSheetPresenters() {
    Sheet::setPresenterFactory([](ViewHost& parentHost) -> std::unique_ptr<Sheet::Presenter> {
        // This also finds a sheet's own window, as that is a view host widget too, so a sheet can
        // open over another sheet.
        QWidget* widget = QtViewHostWidget::widgetShowing(parentHost);
        if (!widget) widget = QtPopoverWindow::windowShowing(parentHost);
        if (!widget) return nullptr;
        return std::make_unique<QtSheetPresenter>(widget);
    });
}

}  // namespace tovu::ui
