#pragma once

#include "TovuCore/Waveform/WaveformFrameEngine.h"
#include "TovuCore/Waveform/WaveformLayer.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace tovu::ui {
class WaveformLinkDriver;
}

namespace tovu {

// The live waveform of a running recording. Frames are drawn on the shared render thread
// ("Tovu waveform") at the screen's rate by the view's own frame engine; the widget paints the
// newest one. Drawing runs only while the view is active, shown and in a visible window; when any
// of these ends one more frame is drawn (the frozen row) before the timer pauses. A feed has one
// consumer, so show a feed in one live view at a time. Main thread only.
class LiveWaveformView : public QWidget {
public:
    LiveWaveformView(std::shared_ptr<WaveformAudioFeed> feed, bool isActive = true,
                     WaveformStyle style = WaveformStyle::bars, QColor tint = QColor::fromRgbF(1, 1, 1, 0.5f),
                     QWidget* parent = nullptr);
    ~LiveWaveformView() override;

    // Starts the render thread in the background ahead of the first live view; returns at once.
    static void prepare();

    void setActive(bool isActive);
    void setStyle(WaveformStyle style);
    void setTint(const QColor& tint);
    bool isActive() const { return isActive_; }

    // For tests: whether frames are being driven, and whether the driver has been started.
    bool isRunning() const { return isRunning_; }
    bool isDriverStarted() const { return isDriverStarted_; }
    WaveformFrameEngine& engine() { return *engine_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateInputs();
    void updateDrawableSize();
    void startDriverIfReady();
    void updateRenderLoopState();
    bool windowIsVisible() const;

    std::shared_ptr<WaveformFrameEngine> engine_;
    std::shared_ptr<WaveformLayer> layer_;
    std::unique_ptr<ui::WaveformLinkDriver> driver_;
    WaveformStyle style_;
    QColor tint_;
    bool isActive_;
    bool isRunning_ = false;
    bool isDriverStarted_ = false;
    QPointer<QObject> watchedWindow_;
    QPointer<QObject> watchedHandle_;
};

}  // namespace tovu
