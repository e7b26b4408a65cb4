/*
 * Connects a frame engine running on the render thread to a widget on the main thread. The
 * driver's callback renders into the shared layer, the layer's present queues an update, and
 * paintEvent takes the newest frame. In the other direction, style, tint, activity and size are
 * pushed to the engine by updateInputs. Events of the view and its window all end in
 * updateRenderLoopState, which decides whether the driver runs.
 */
#include "TovuViews/Waveform/LiveWaveformView.h"

#include "TovuUI/Waveform/WaveformRenderThread.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QWindow>

#include <algorithm>

namespace tovu {

namespace {

// Rates are held to 60...120: a 144 Hz screen gives 120 and a 30 Hz one 60. With no screen, or a
// rate of zero, it is 120.
double screenRate(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0;
    return rate > 0 ? std::clamp(rate, 60.0, 120.0) : 120.0;
}

}  // namespace

LiveWaveformView::LiveWaveformView(std::shared_ptr<WaveformAudioFeed> feed, bool isActive, WaveformStyle style,
                                   QColor tint, QWidget* parent)
    : QWidget(parent),
      engine_(std::make_shared<WaveformFrameEngine>(std::move(feed))),
      layer_(std::make_shared<WaveformLayer>()),
      style_(style),
      tint_(tint),
      isActive_(isActive) {
    setAttribute(Qt::WA_TranslucentBackground);
    updateInputs();
    // A present on the render thread asks for a paint on this thread; the pointer guards against
    // a view already gone.
    QPointer<LiveWaveformView> self(this);
    layer_->setOnPresent([self] {
        // Queued on the application object because the view may be gone when the call arrives. The
        // pointer is tested on the main thread, where the view is also destroyed, so it can't
        // vanish between the test and the update.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->update();
            },
            Qt::QueuedConnection);
    });
    // The callback captures the shared pointers and not the view, so a frame on the render thread
    // touches no widget member and keeps what it uses alive.
    auto engine = engine_;
    auto layer = layer_;
    driver_ =
        std::make_unique<ui::WaveformLinkDriver>(screenRate(this), [engine, layer](double target, double nominal) {
            engine->recordPacing(target, nominal);
            engine->render(target, *layer, layer->nextDrawable());
        });
}

LiveWaveformView::~LiveWaveformView() {
    driver_.reset();  // waits until no frame runs
    // Cleared after the driver has stopped, so no frame can be calling the callback while it is
    // replaced.
    layer_->setOnPresent(nullptr);
}

void LiveWaveformView::prepare() {
    QThreadPool::globalInstance()->start([] { ui::WaveformRenderThread::shared(); });
}

void LiveWaveformView::updateInputs() {
    // Starts from the engine's present inputs so that fields not set here keep their values.
    auto inputs = engine_->inputs();
    inputs.style = style_;
    inputs.tint = {static_cast<float>(tint_.redF()), static_cast<float>(tint_.greenF()),
                   static_cast<float>(tint_.blueF()), static_cast<float>(tint_.alphaF())};
    inputs.isActive = isActive_;
    inputs.viewWidth = width();
    inputs.viewHeight = height();
    engine_->setInputs(inputs);
}

void LiveWaveformView::setStyle(WaveformStyle style) {
    if (style == style_) return;
    style_ = style;
    updateInputs();
}

void LiveWaveformView::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    updateInputs();
}

void LiveWaveformView::setActive(bool isActive) {
    if (isActive == isActive_) return;
    isActive_ = isActive;
    updateInputs();
    if (isActive) {
        // The engine is resumed on the render thread, where its frames are drawn, and the captured
        // pointer keeps it alive until then.
        auto engine = engine_;
        ui::WaveformRenderThread::shared().perform([engine] { engine->resume(); });
    }
    updateRenderLoopState();
}

void LiveWaveformView::updateDrawableSize() {
    // The layer is sized in device pixels while the engine's inputs are in points: 300 by 40
    // points at a ratio of 1.5 gives 450 by 60 pixels.
    const double scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 2;
    layer_->setDrawableSize(static_cast<int>(std::lround(width() * scale)),
                            static_cast<int>(std::lround(height() * scale)));
}

void LiveWaveformView::startDriverIfReady() {
    // Called from both resize and show, since either may come first; the driver starts once, when
    // there is a size to draw into. The state is applied straight after, so a view sized before it
    // is shown doesn't keep running.
    if (isDriverStarted_ || !driver_ || width() <= 0 || height() <= 0) return;
    isDriverStarted_ = true;
    driver_->start();
    updateRenderLoopState();
}

bool LiveWaveformView::windowIsVisible() const {
    const QWidget* top = window();
    if (!top || !top->isVisible() || top->isMinimized()) return false;
    // A window the system reports as unexposed (covered, on another desktop, unmapped) draws nothing.
    const QWindow* handle = top->windowHandle();
    // Without a native window there is no exposure to ask about, so the widget's own visibility
    // decides.
    return !handle || handle->isExposed();
}

void LiveWaveformView::updateRenderLoopState() {
    isRunning_ = isActive_ && isVisible() && windowIsVisible();
    if (driver_) driver_->setRunning(isRunning_);
}

void LiveWaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateDrawableSize();
    updateInputs();
    startDriverIfReady();
}

void LiveWaveformView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window's state changes reach its widget; exposure (covered, unmapped) reaches its QWindow.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    if (watchedHandle_ != window()->windowHandle()) {
        if (watchedHandle_) watchedHandle_->removeEventFilter(this);
        watchedHandle_ = window()->windowHandle();
        if (watchedHandle_) watchedHandle_->installEventFilter(this);
    }
    updateDrawableSize();
    startDriverIfReady();
    updateRenderLoopState();
}

void LiveWaveformView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateRenderLoopState();
}

void LiveWaveformView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A move to another screen can change the pixel ratio without changing the size in points, so
    // no resize would follow.
    if (event->type() == QEvent::ScreenChangeInternal) updateDrawableSize();
}

bool LiveWaveformView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ || watched == watchedHandle_) {
        switch (event->type()) {
            case QEvent::WindowStateChange:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Expose:
                updateRenderLoopState();
                break;
            default:
                break;
        }
    }
    // Watched events are observed and not consumed here, so the window still handles them.
    return QWidget::eventFilter(watched, event);
}

void LiveWaveformView::paintEvent(QPaintEvent*) {
    const auto* frame = layer_->takeNewest();
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    // Premultiplied BGRA bytes are Qt's ARGB32 premultiplied on a little-endian machine.
    const QImage image(frame->pixels.data(), frame->width, frame->height, frame->width * 4,
                       QImage::Format_ARGB32_Premultiplied);
    QPainter painter(this);
    // The image borrows the frame's pixels without a copy. Drawing into the whole rectangle
    // stretches a frame made for an earlier size, so the widget stays filled while being resized.
    painter.drawImage(QRectF(rect()), image);
}

}  // namespace tovu
