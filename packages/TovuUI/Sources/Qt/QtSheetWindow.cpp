#include "TovuUI/Qt/QtSheetWindow.h"

#include "TovuUI/Qt/QtPopoverWindow.h"

#include <QCloseEvent>
#include <QPointer>
#include <QString>

#include <cmath>

namespace tovu::ui {
namespace {

class QtSheetPresenter final : public Alert::Presenter {
public:
    explicit QtSheetPresenter(QWidget* parent) : parent_(parent) {}
    ~QtSheetPresenter() override {
        if (window_) {
            QObject::disconnect(destroyed_);
            delete window_.data();
        }
    }

    void present(Alert& alert) override {
        if (!parent_) return;
        if (!window_) {
            window_ = new QtSheetWindow(alert, parent_->window());
            // Qt deletes the sheet with the window under it: the alert then ends unanswered.
            destroyed_ = QObject::connect(window_.data(), &QObject::destroyed, [this, &alert] {
                window_ = nullptr;
                if (alert.isShown()) alert.end(Alert::abortResponse);
            });
        }
        window_->sync();
        window_->show();
        window_->raise();
        window_->activateWindow();
        window_->setFocus();
    }
    void dismiss(Alert&) override {
        // Hidden only: the event that ended the sheet may still be running in this window.
        if (window_) window_->hide();
    }

private:
    QPointer<QWidget> parent_;
    QPointer<QtSheetWindow> window_;
    QMetaObject::Connection destroyed_;
};

}  // namespace

QtSheetWindow::QtSheetWindow(Alert& alert, QWidget* parentWindow)
    : QtViewHostWidget(alert.host(), parentWindow), alert_(alert) {
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::WindowModal);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWindowTitle(QString::fromStdU16String(alert.messageText()));
}

void QtSheetWindow::sync() {
    const Size size = alert_.size();
    const int width = static_cast<int>(std::ceil(size.width));
    const int height = static_cast<int>(std::ceil(size.height));
    setFixedSize(width, height);
    if (QWidget* under = parentWidget()) {
        const QRect frame = under->geometry();
        move(frame.x() + (frame.width() - width) / 2, frame.y());
    }
    viewport()->update();
}

void QtSheetWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (Button* cancel = alert_.cancelButton()) cancel->action(*cancel);
}

void installQtSheetPresenters() {
    Alert::setPresenterFactory([](ViewHost& parentHost) -> std::unique_ptr<Alert::Presenter> {
        QWidget* widget = QtViewHostWidget::widgetShowing(parentHost);
        if (!widget) widget = QtPopoverWindow::windowShowing(parentHost);
        if (!widget) return nullptr;
        return std::make_unique<QtSheetPresenter>(widget);
    });
}

}  // namespace tovu::ui
