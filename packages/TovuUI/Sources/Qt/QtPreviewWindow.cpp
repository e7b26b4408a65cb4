/*
 * Gives a PreviewPanel a top-level window built on the view host widget, with a host of its own
 * that holds the panel's view. The presenter creates the window at the first showing and hides it
 * on dismissal. The title bar's close button only asks the panel to order out, and the hiding
 * comes back through the presenter.
 */
#include "TovuUI/Qt/QtPreviewWindow.h"

#include "TovuUI/Qt/QtViewHostWidget.h"

#include <QCloseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QString>

namespace tovu::ui {

namespace {

class QtPreviewWindow final : public QtViewHostWidget {
public:
    explicit QtPreviewWindow(PreviewPanel& panel) : panel_(panel) {
        setWindowFlag(Qt::Window);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        // The host owns the view; this pointer is only borrowed, for present() to hand it the
        // keys.
        view_ = setRootView(std::make_unique<PreviewPanelView>(panel));
    }

    void sync() {
        setWindowTitle(QString::fromStdString(panel_.title()));
        const Rect& frame = panel_.frame();
        setGeometry(qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height()));
        redrawAll();
    }

    void present() {
        sync();
        show();
        raise();
        activateWindow();
        setFocus();
        // Qt's focus brings keys to the widget; the first responder decides which view in the host
        // gets them.
        host().makeFirstResponder(view_);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The panel hides the window itself when it orders out.
        event->ignore();
        panel_.orderOut();
    }

private:
    PreviewPanel& panel_;
    View* view_ = nullptr;
};

class QtPreviewPresenter final : public PreviewPanel::Presenter {
public:
    ~QtPreviewPresenter() override { delete window_.data(); }

    void present(PreviewPanel& panel) override {
        if (!window_) window_ = new QtPreviewWindow(panel);
        window_->present();
    }
    void dismiss(PreviewPanel&) override {
        if (window_) window_->hide();
    }
    void contentChanged(PreviewPanel&) override {
        // A hidden window can skip the update, because present() syncs before it shows.
        if (window_ && window_->isVisible()) window_->sync();
    }

private:
    QPointer<QtPreviewWindow> window_;
};

}  // namespace

std::unique_ptr<PreviewPanel::Presenter> makeQtPreviewPresenter() { return std::make_unique<QtPreviewPresenter>(); }

}  // namespace tovu::ui
